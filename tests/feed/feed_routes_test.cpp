// The feed's routes over real loopback HTTP: the Host check, the CORS grant, the envelopes, the
// widget files and the icon relay.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_dirs.h"
#include "feed/icon_relay.h"
#include "feed/icue_bridge.h"
#include "feed_client.h"
#include "net/fake_http_client.h"
#include "net/service_urls.h"

namespace ryx::icue_bridge {
namespace {

using net::FakeHttpClient;
using test::get;
using test::raw_request;
using test::Reply;

constexpr const char* kIconHost = "icons.example";

// Runs a real bridge over a scratch widget folder, with canned answers behind its methods. Tests
// change the members and ask again, or call serve() with other methods. The bridge is declared
// after the folder, the client and the cache it uses, so it is destroyed before them.
class FeedRoutes : public ::testing::Test {
 protected:
  ryx::testing::TempDir dir;
  // One level below the scratch folder, so that files can be planted outside the root and still be
  // cleaned up with it.
  std::filesystem::path root = dir.path() / "veldran-items";
  Json shopping = Json{{"loading", true}};
  Json favorites = Json::array();
  Json items = Json::array();
  Json quests = Json::array();
  std::vector<std::string> item_sources;
  std::mutex mu;
  FakeHttpClient http;
  IconCache cache;
  std::unique_ptr<Bridge> bridge;
  uint16_t port = 0;

  void SetUp() override {
    std::filesystem::create_directories(root / "resources");
    // The name begins with the root's own name, so a folder check that compared bare text prefixes
    // would let it through.
    std::filesystem::create_directories(dir.path() / "veldran-items-evil");
    write(root / "index.html", "<html>widget</html>");
    write(root / "diag.html", "diag");
    write(root / "builder.html", "builder");
    write(root / "manifest.json", "{}");
    write(root / "resources" / "icon.svg", "<svg/>");
    // The name holds a literal percent sign, which shows whether paths are decoded before the
    // lookup.
    write(root / "a%5cb.txt", "percent");
    write(root / "data.bin", "bin");
    // Lies directly above the root, as the target of the climbing paths and of a link.
    write(dir.path() / "config.json", "{\"secret\": 1}");
    write(dir.path() / "veldran-items-evil" / "index.html", "evil");
    serve(methods());
  }

  static void write(const std::filesystem::path& p, const std::string& text) {
    ASSERT_TRUE(os::replace_file_atomically(p, text));
  }

  // The lambdas read the members on each call and return copies, so a value changed in a test
  // shows in the next answer without a new bridge.
  FeedMethods methods() {
    FeedMethods m;
    m.get_shopping_list = [this] {
      std::lock_guard lk(mu);
      return shopping;
    };
    m.get_favorites = [this] {
      std::lock_guard lk(mu);
      return favorites;
    };
    m.icue_items = [this](const std::string& source) {
      std::lock_guard lk(mu);
      // Records the source after the route has normalised it, for comparison with the source in
      // the envelope.
      item_sources.push_back(source);
      return items;
    };
    m.icue_quests = [this] {
      std::lock_guard lk(mu);
      return quests;
    };
    return m;
  }

  void serve(FeedMethods m) {
    // The old bridge is stopped before it is replaced. The new one gets a port of its own, so port
    // changes with each serve().
    if (bridge) bridge->stop();
    BridgeOptions o;
    o.methods = std::move(m);
    o.widget_root = root;
    o.icon_host = kIconHost;
    o.icon_client = [this] { return &http; };
    o.icon_cache = &cache;
    bridge = std::make_unique<Bridge>(std::move(o));
    auto bound = bridge->listen(0);
    ASSERT_TRUE(bound);
    port = *bound;
  }

  Json json(const std::string& target) {
    Reply r = get(port, target);
    EXPECT_EQ(r.status, 200) << target;
    // Parsing without exceptions turns a malformed body into a discarded value, so the test fails
    // in its comparisons and is not cut off by a throw.
    return Json::parse(r.body, nullptr, false);
  }
};

// The Host header alone decides: a page under any other name that resolves to 127.0.0.1 carries
// that name.
TEST_F(FeedRoutes, OnlyLoopbackHostNamesAreServed) {
  struct Case {
    const char* name;
    std::string headers;
    int status;
  };
  // A fixed number, while the bridge listens where the system put it: the port in a Host header
  // need not be the real one.
  const std::string p = std::to_string(8777);
  const Case cases[] = {
      {"ipv4 with port", "Host: 127.0.0.1:" + p + "\r\n", 200},
      {"ipv4", "Host: 127.0.0.1\r\n", 200},
      {"localhost with port", "Host: localhost:" + p + "\r\n", 200},
      {"localhost upper case", "Host: LOCALHOST\r\n", 200},
      {"localhost empty port", "Host: localhost:\r\n", 200},
      {"ipv6 bare", "Host: ::1\r\n", 200},
      {"ipv6 bracketed", "Host: [::1]\r\n", 200},
      {"ipv6 bracketed with port", "Host: [::1]:" + p + "\r\n", 403},
      {"look-alike subdomain", "Host: localhost.evil.example\r\n", 403},
      {"look-alike resolver", "Host: 127.0.0.1.nip.io\r\n", 403},
      {"look-alike resolver with port", "Host: 127.0.0.1.nip.io:" + p + "\r\n", 403},
      {"other domain", "Host: evil.example:" + p + "\r\n", 403},
      {"prefix of a name", "Host: localhos\r\n", 403},
      {"decimal address", "Host: 2130706433\r\n", 403},
      {"other loopback address", "Host: 127.0.0.2\r\n", 403},
      {"empty", "Host: \r\n", 403},
      {"missing", "", 403},
      {"doubled", "Host: 127.0.0.1\r\nHost: evil.example\r\n", 403},
      {"doubled, both loopback", "Host: 127.0.0.1\r\nHost: localhost\r\n", 403},
      {"two ports", "Host: localhost:1:2\r\n", 403},
  };
  for (const auto& c : cases) {
    for (const char* method : {"GET", "HEAD"}) {
      // Sent with raw_request, since get() would add a valid Host of its own and spoil the missing
      // and doubled cases.
      Reply r = raw_request(port, method, "/health", c.headers);
      EXPECT_EQ(r.status, c.status) << c.name << " " << method;
      // A HEAD answer has no body to compare, so the text is checked for GET alone.
      if (c.status == 403 && std::string(method) == "GET") {
        EXPECT_EQ(r.body, R"({"error":"loopback only"})") << c.name;
      }
    }
  }
  // Every GET route, the widget's files included, is behind the check.
  for (const char* target : {"/", "/index.html", "/shopping.json", "/favorites.json", "/items.json",
                             "/quests.json", "/icon?u=x", "/diag", "/builder", "/resources/icon.svg"})
    EXPECT_EQ(raw_request(port, "GET", target, "Host: evil.example\r\n").status, 403) << target;
}

TEST_F(FeedRoutes, OptionsAnswersNoContentToLoopbackHostsOnly) {
  // The path names nothing the feed serves: OPTIONS is answered for any path once the Host passes.
  Reply r = raw_request(port, "OPTIONS", "/anything", "Host: 127.0.0.1\r\nOrigin: file://\r\n");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(*r.header("access-control-allow-methods"), "GET, OPTIONS");
  EXPECT_EQ(*r.header("access-control-allow-headers"), "Content-Type");
  EXPECT_EQ(*r.header("access-control-allow-origin"), "file://");
  EXPECT_TRUE(r.body.empty());
  Reply plain = raw_request(port, "OPTIONS", "/", "Host: localhost\r\n");
  EXPECT_EQ(plain.status, 204);
  // Without an Origin in the request there is nobody to grant access to, so the header is left
  // out.
  EXPECT_FALSE(plain.has("access-control-allow-origin"));
  // A page under a name that resolves here gets the same refusal as its GET would.
  for (const std::string host : {"Host: evil.example\r\n", "", "Host: 127.0.0.1.nip.io\r\n"}) {
    Reply refused = raw_request(port, "OPTIONS", "/favorites.json", host + "Origin: null\r\n");
    EXPECT_EQ(refused.status, 403) << host;
    EXPECT_EQ(refused.body, R"({"error":"loopback only"})") << host;
    EXPECT_FALSE(refused.has("access-control-allow-methods")) << host;
  }
}

// A browser that guards private networks asks first when a public page (or a sandboxed frame of
// one, whose origin is "null") reaches for 127.0.0.1; the feed never says yes.
TEST_F(FeedRoutes, APrivateNetworkPreflightIsNeverGranted) {
  for (const char* origin : {"null", "file://", "https://evil.example"}) {
    for (const char* host : {"127.0.0.1", "evil.example"}) {
      Reply r = raw_request(port, "OPTIONS", "/favorites.json",
                            std::string("Host: ") + host + "\r\nOrigin: " + origin +
                                "\r\nAccess-Control-Request-Method: GET\r\n"
                                "Access-Control-Request-Private-Network: true\r\n");
      EXPECT_EQ(r.status, 403) << origin << " " << host;
      EXPECT_FALSE(r.has("access-control-allow-origin")) << origin << " " << host;
      EXPECT_FALSE(r.has("access-control-allow-private-network")) << origin;
      EXPECT_FALSE(r.has("access-control-allow-methods")) << origin;
    }
  }
}

TEST_F(FeedRoutes, OnlyNonWebOriginsGetTheGrant) {
  struct Case {
    const char* origin;
    bool granted;
  };
  const Case cases[] = {
      {"file://", true},
      {"qrc://widget", true},
      {"null", true},
      {"qrc:", true},
      {"https://evil.example", false},
      {"http://127.0.0.1:8777", false},
      {"nullx", false},
      {"nullevil.example", false},
      {"Null", false},
      {"file:x@evil.example", false},
      {"file://x@evil.example", false},
      {"file://evil.example:8777", false},
      {"file:///etc", false},
      {"qrc:evil.example", false},
      {"qrc://widget.local", true},
      {"qrcevil:", false},
      {"File://", false},
      {"fil", false},
      {"filex:", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A data route, a fixed answer and an unknown path: the grant depends on the origin and not on
    // the status.
    for (const char* target : {"/health", "/nope", "/shopping.json"}) {
      Reply r = get(port, target, std::string("Origin: ") + c.origin + "\r\n");
      // A lost connection has no headers either, so without this check it would pass as a correct
      // refusal.
      ASSERT_NE(r.status, 0) << c.origin;
      const std::string* allow = r.header("access-control-allow-origin");
      EXPECT_EQ(allow != nullptr, c.granted) << c.origin << " " << target;
      if (c.granted) {
        EXPECT_EQ(*allow, c.origin);
        // The answer differs by origin, and Vary tells a cache not to hand one origin's copy to
        // another.
        EXPECT_EQ(*r.header("vary"), "Origin");
      } else {
        EXPECT_FALSE(r.has("vary")) << c.origin;
      }
      EXPECT_FALSE(r.has("access-control-allow-credentials"));
    }
  }
  // A refused Host still carries the grant: the page can read why.
  Reply refused = raw_request(port, "GET", "/health", "Host: evil.example\r\nOrigin: null\r\n");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(*refused.header("access-control-allow-origin"), "null");
}

TEST_F(FeedRoutes, OrdinaryAnswersCarryTheirHeaders) {
  Reply r = get(port, "/health");
  EXPECT_EQ(*r.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(*r.header("cache-control"), "no-store");
  EXPECT_EQ(*r.header("x-content-type-options"), "nosniff");
  // rfind with position 0 tests for a prefix, so the server may add text after its name.
  EXPECT_EQ(r.header("server")->rfind("RyxHelperICUE/1.0", 0), 0u);
  EXPECT_EQ(std::stoul(*r.header("content-length")), r.body.size());
  Json health = Json::parse(r.body);
  EXPECT_EQ(health["ok"], true);
  EXPECT_EQ(health["app"], "Ryx Helper");
  // The bridge was asked for port 0, so this must be the port it really got.
  EXPECT_EQ(health["port"], port);
  EXPECT_TRUE(health["ts"].is_number_integer());

  Reply post =
      raw_request(port, "POST", "/health", "Host: 127.0.0.1\r\nContent-Length: 0\r\nOrigin: null\r\n");
  // Unsupported methods get 501 and no grant, although the origin "null" would earn one on a GET.
  EXPECT_EQ(post.status, 501);
  EXPECT_FALSE(post.has("access-control-allow-origin"));
  EXPECT_EQ(raw_request(port, "DELETE", "/index.html", "Host: 127.0.0.1\r\n").status, 501);
}

TEST_F(FeedRoutes, ShoppingFeedFollowsTheListsStates) {
  // The loading state comes from an object in place of the list; the envelope still has an items
  // array, so a widget can read it in every state checked here.
  Json loading = json("/shopping.json");
  EXPECT_EQ(loading["state"], "loading");
  EXPECT_EQ(loading["items"], Json::array());
  EXPECT_TRUE(loading["ts"].is_number_integer());
  EXPECT_FALSE(loading.contains("error"));
  EXPECT_FALSE(loading.contains("source"));

  shopping = Json::array();
  EXPECT_EQ(json("/shopping.json")["state"], "empty");

  // Four rows go in and two come out. A null name becomes empty text, a null count 0 and a fir of
  // 0 false, but a count that is text drops its row, as does an entry that is no object.
  shopping = Json::parse(R"([
    {"id": "a", "name": "Bolts", "count": 3, "fir": true, "icon": "https://icons.example/a.webp"},
    {"name": null, "count": null, "fir": 0},
    {"name": "Bad", "count": "many"},
    "not a row"
  ])");
  Json out = json("/shopping.json");
  EXPECT_EQ(out["state"], "ok");
  // The id is gone: only the fields this route knows are passed on.
  EXPECT_EQ(out["items"], Json::parse(R"([
    {"name": "Bolts", "count": 3, "fir": true, "icon": "https://icons.example/a.webp"},
    {"name": "", "count": 0, "fir": false, "icon": ""}
  ])"));
}

TEST_F(FeedRoutes, FavouritePricesAreTruncatedOrNull) {
  favorites = Json::parse(R"([
    {"name": "Ledx", "price": 38888.7, "noFlea": false, "icon": "i", "id": "x"},
    {"name": "Keycard", "price": null, "noFlea": true, "icon": null},
    {"name": "Text price", "price": "12"}
  ])");
  Json out = json("/favorites.json");
  EXPECT_EQ(out["state"], "ok");
  // 38888.7 is cut to 38888 and not rounded up to 38889. A price given as text becomes null and
  // its row stays, unlike a shopping row with a bad count.
  EXPECT_EQ(out["items"], Json::parse(R"([
    {"name": "Ledx", "price": 38888, "noFlea": false, "icon": "i"},
    {"name": "Keycard", "price": null, "noFlea": true, "icon": ""},
    {"name": "Text price", "price": null, "noFlea": false, "icon": ""}
  ])"));
  favorites = Json::array();
  EXPECT_EQ(json("/favorites.json")["state"], "empty");
}

TEST_F(FeedRoutes, ItemsKeepTheirFieldsInOrderAndDropEmptyOnes) {
  items = Json::parse(R"([
    {"hideoutText": "", "questCount": 0, "fir": false, "extra": 1, "id": "a", "icon": null,
     "questNames": [], "price": 0, "wiki": "w"},
    {"id": "b"}
  ])");
  Json out = json("/items.json");
  EXPECT_EQ(out["state"], "ok");
  // The dump also pins the order, which is the feed's and not the input's. Null, empty text and
  // the unknown field "extra" go, while 0, false and the empty questNames list stay.
  EXPECT_EQ(out["items"][0].dump(),
            R"({"id":"a","name":"","wiki":"w","price":0,"fir":false,"questCount":0,"questNames":[]})");
  // id and name are present in a row even when the input has no name.
  EXPECT_EQ(out["items"][1].dump(), R"({"id":"b","name":""})");
  // source comes before ts.
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "items", "source", "ts"}));
}

TEST_F(FeedRoutes, ItemsSourceIsFavouritesUnlessShopping) {
  struct Case {
    const char* query;
    const char* source;
  };
  // The first source with a value wins, so "?source=&source=shopping" gives shopping. Letter case
  // is ignored and %70 is decoded to "p". An unknown value or a misspelt key falls back to
  // favourites.
  const Case cases[] = {
      {"", "favorites"},
      {"?source=SHOPPING", "shopping"},
      {"?source=shopping&source=favorites", "shopping"},
      {"?source=&source=shopping", "shopping"},
      {"?source=", "favorites"},
      {"?source=Favorites", "favorites"},
      {"?source=other", "favorites"},
      {"?source=shop%70ing", "shopping"},
      {"?sources=shopping", "favorites"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the size check below proves one bridge call per request.
    item_sources.clear();
    Json out = json(std::string("/items.json") + c.query);
    EXPECT_EQ(out["source"], c.source) << c.query;
    ASSERT_EQ(item_sources.size(), 1u);
    EXPECT_EQ(item_sources[0], c.source) << c.query;
  }
  items = Json{{"loading", true}};
  Json loading = json("/items.json?source=shopping");
  EXPECT_EQ(loading["state"], "loading");
  EXPECT_EQ(loading["items"], Json::array());
}

TEST_F(FeedRoutes, QuestRowsDropEmptyFields) {
  quests = Json::parse(R"([
    {"id": "q1", "name": "Q", "trader": null, "traderImg": "", "map": null, "level": null,
     "kappa": false, "objectives": [], "objectiveCount": 0, "status": "", "wiki": null}
  ])");
  Json out = json("/quests.json");
  EXPECT_EQ(out["state"], "ok");
  // Unlike questNames in an item row, an empty objectives list is left out here. The zero count
  // and the false kappa carry meaning and stay.
  EXPECT_EQ(out["items"][0].dump(), R"({"id":"q1","name":"Q","kappa":false,"objectiveCount":0})");
  quests = Json::array();
  EXPECT_EQ(json("/quests.json")["state"], "empty");
}

TEST_F(FeedRoutes, FailuresBecomeErrorEnvelopes) {
  FeedMethods m = methods();
  // Only the favourites and items methods are made to throw; the exception's text must reach the
  // error field.
  m.get_favorites = []() -> Json { throw std::runtime_error("market down"); };
  m.icue_items = [](const std::string&) -> Json { throw std::runtime_error("no rows"); };
  serve(m);
  Json out = json("/favorites.json");
  // Compared as a whole: an error envelope has neither a timestamp nor, for items, a source.
  // json() also expects status 200, so the failure is told in the body alone.
  EXPECT_EQ(out, Json::parse(R"({"state": "error", "items": [], "error": "market down"})"));
  EXPECT_EQ(json("/items.json"), Json::parse(R"({"state": "error", "items": [], "error": "no rows"})"));

  // Methods left unset mean that there is no engine yet. That gives 503, which sets it apart from
  // a method that ran and failed.
  serve(FeedMethods{});
  for (const char* route : {"/shopping.json", "/favorites.json", "/items.json", "/quests.json"}) {
    Reply r = get(port, route);
    EXPECT_EQ(r.status, 503) << route;
    EXPECT_EQ(Json::parse(r.body),
              Json::parse(R"({"state": "error", "items": [], "error": "engine not ready"})"));
  }
  // Health needs none of the methods and answers all the same.
  EXPECT_EQ(get(port, "/health").status, 200);
}

// Paths are taken as sent: never percent-decoded, backslashes as separators, dot parts resolved
// without rising above the folder.
TEST_F(FeedRoutes, WidgetFilesStayInsideTheFolder) {
  struct Case {
    const char* name;
    std::string target;
    int status;
    std::string body;
  };
  // A climb stops at the root: "/../config.json" looks for config.json inside the folder, where
  // there is none, and ends in 404. The encoded climb is taken as one literal file name. Empty
  // parts are skipped, so "//index.html" is the index, and the query is cut off before the path is
  // read.
  const Case cases[] = {
      {"root", "/", 200, "<html>widget</html>"},
      {"index", "/index.html", 200, "<html>widget</html>"},
      {"index with query", "/index.html?x=../../config.json", 200, "<html>widget</html>"},
      {"diag", "/diag", 200, "diag"},
      {"builder", "/builder", 200, "builder"},
      {"icon", "/resources/icon.svg", 200, "<svg/>"},
      {"backslash separators", "/resources\\icon.svg", 200, "<svg/>"},
      {"dot parts", "/./resources/../resources/./icon.svg", 200, "<svg/>"},
      {"climb clamped at the root", "/../config.json", 404, ""},
      {"climb twice", "/../../config.json", 404, ""},
      {"backslash climb", "/..\\..\\config.json", 404, ""},
      {"encoded climb not decoded", "/%2e%2e%2fconfig.json", 404, ""},
      {"encoded backslash names a file", "/a%5cb.txt", 200, "percent"},
      {"sibling folder", "/../veldran-items-evil/index.html", 404, ""},
      {"folder", "/resources", 404, ""},
      {"folder with slash", "/resources/", 404, ""},
      {"missing", "/nope.html", 404, ""},
      {"double slash", "//index.html", 200, "<html>widget</html>"},
      {"very long", "/" + std::string(3000, 'a'), 404, ""},
      {"many climbs",
       "/" +
           [] {
             std::string s;
             // Three hundred climbs, far more than the real depth, show that the clamp holds for
             // long paths too.
             for (int i = 0; i < 300; ++i) s += "../";
             return s;
           }() +
           "config.json",
       404, ""},
  };
  for (const auto& c : cases) {
    Reply r = get(port, c.target);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
    if (c.status == 404) {
      // The body is the same for climbs, folders and missing files, so the answer does not tell
      // what exists outside.
      EXPECT_EQ(r.body, R"({"error":"not found"})") << c.name;
    }
  }
  EXPECT_EQ(*get(port, "/resources/icon.svg").header("content-type"), "image/svg+xml");
  EXPECT_EQ(*get(port, "/index.html").header("content-type"), "text/html");
  EXPECT_EQ(*get(port, "/manifest.json").header("content-type"), "application/json");
  // An extension without a known type falls back to plain bytes.
  EXPECT_EQ(*get(port, "/data.bin").header("content-type"), "application/octet-stream");
  // A NUL byte never reaches the folder.
  EXPECT_EQ(raw_request(port, "GET", std::string("/index.html\0.svg", 16), "Host: 127.0.0.1\r\n").status,
            400);
}

#ifndef _WIN32
// A link that leaves the folder gives 403, whether it is a file or a folder on the way. A link to
// another file inside the folder is served, so links as such are not refused.
TEST_F(FeedRoutes, LinksAreResolvedBeforeTheFolderCheck) {
  std::filesystem::create_symlink(dir.path() / "config.json", root / "link.json");
  std::filesystem::create_directory_symlink(dir.path() / "veldran-items-evil", root / "evil");
  std::filesystem::create_symlink(root / "index.html", root / "inner.html");
  EXPECT_EQ(get(port, "/link.json").body, R"({"error":"forbidden"})");
  EXPECT_EQ(get(port, "/link.json").status, 403);
  EXPECT_EQ(get(port, "/evil/index.html").status, 403);
  EXPECT_EQ(get(port, "/inner.html").body, "<html>widget</html>");
}

TEST_F(FeedRoutes, AnUnreadableFileAnswers500) {
  write(root / "locked.html", "x");
  std::filesystem::permissions(root / "locked.html", std::filesystem::perms::none);
  // Some accounts, such as root, can open the file despite its permissions. The 500 cannot be
  // provoked there, so the test is skipped.
  if (std::FILE* f = std::fopen((root / "locked.html").c_str(), "rb")) {
    std::fclose(f);
    GTEST_SKIP() << "running with rights that read any file";
  }
  Reply r = get(port, "/locked.html");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"read failed"})");
}
#endif

TEST_F(FeedRoutes, HeadGivesTheLengthWithoutTheBody) {
  for (const char* target : {"/index.html", "/health", "/nope"}) {
    // The same target is fetched with GET first, which gives the status and length that HEAD has
    // to repeat.
    Reply full = get(port, target);
    test::RawConnection c(port);
    // No "Connection: close" here, since the next request goes over the same connection.
    ASSERT_TRUE(c.send(std::string("HEAD ") + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    Reply head = c.read_reply(true);
    EXPECT_EQ(head.status, full.status) << target;
    EXPECT_EQ(*head.header("content-length"), std::to_string(full.body.size())) << target;
    // The connection stays usable and holds no body bytes: the next answer starts right away.
    ASSERT_TRUE(c.send("GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
    // Stray body bytes from the HEAD answer would stand before this status line and spoil the
    // parsed code.
    EXPECT_EQ(c.read_reply().status, 200) << target;
  }
}

// ---- the icon relay -----------------------------------------------------------------------

std::string icon_target(const std::string& url) {
  std::string out = "/icon?u=";
  for (char ch : url) {
    // Made unsigned, because isalnum is undefined for negative values and a negative byte would
    // print as more than two hex digits.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the closing NUL; ":" becomes "%3A".
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

TEST_F(FeedRoutes, IconsComeOnlyFromTheIconHostOverHttps) {
  const std::string refusal = R"({"error":"only https://icons.example icons"})";
  // Near misses around the host: a wrong scheme, the icon host as a prefix of another name, user
  // information before it, no scheme at all, and a backslash that parsers may read in different
  // ways.
  for (const std::string url :
       {"http://icons.example/a.webp", "https://evil.example/a.webp",
        "https://icons.example.evil.example/a.webp", "https://user@icons.example/a.webp",
        "ftp://icons.example/a.webp", "//icons.example/a.webp", "", "https:icons.example/a",
        "https://evil.example\\@icons.example/a", "https://[::1]/a"}) {
    Reply r = get(port, icon_target(url));
    EXPECT_EQ(r.status, 400) << url;
    EXPECT_EQ(r.body, refusal) << url;
  }
  EXPECT_EQ(get(port, "/icon").status, 400);
  // The refusal comes before any fetch, so none of these addresses is contacted.
  EXPECT_EQ(http.request_count(), 0u);
}

// Plain HTTP only for a stand-in on this machine, and then only on the port the setting names.
TEST(IconRelay, TheIconOriginDecidesSchemeHostAndPort) {
  struct Case {
    const char* setting;
    const char* url;
    const char* fetched;  // nullptr: refused
  };
  // An http setting holds for loopback names and pins the port, so 9999 is refused where 8790 is
  // set. For any other host the setting is raised to https, and an http address is then refused. A
  // setting without a scheme means https, even for localhost, and "icons.example" without a port
  // accepts 444.
  const Case cases[] = {
      {"http://127.0.0.1:8790", "http://127.0.0.1:8790/a-icon.webp", "http://127.0.0.1:8790/a-icon.webp"},
      {"http://127.0.0.1:8790", "http://127.0.0.1:9999/a-icon.webp", nullptr},
      {"http://127.0.0.1:8790", "https://127.0.0.1:8790/a-icon.webp", nullptr},
      {"http://localhost", "http://localhost/a", "http://localhost/a"},
      {"http://[::1]:81", "http://[::1]:81/a", "http://[::1]:81/a"},
      {"http://icons.example", "http://icons.example/a", nullptr},
      {"http://icons.example", "https://icons.example/a", "https://icons.example/a"},
      {"localhost:8443", "https://localhost:8443/a", "https://localhost:8443/a"},
      {"icons.example", "https://icons.example:444/a", "https://icons.example:444/a"},
  };
  for (const Case& c : cases) {
    // A new client and cache for each case, so that the request count starts at zero and no
    // earlier icon can answer.
    FakeHttpClient http;
    // Only the expected address gets a reply; a fetch of anything else would not yield the 200
    // checked below.
    if (c.fetched != nullptr) http.route(c.fetched, FakeHttpClient::reply(200, "IMG"));
    IconCache cache;
    IconResult got = relay_icon(c.url, c.setting, &http, cache);
    if (c.fetched == nullptr) {
      EXPECT_EQ(got.status, 400) << c.setting << " " << c.url;
      EXPECT_EQ(http.request_count(), 0u) << c.setting << " " << c.url;
    } else {
      EXPECT_EQ(got.status, 200) << c.setting << " " << c.url << " " << got.error;
      ASSERT_EQ(http.request_count(), 1u) << c.setting << " " << c.url;
      EXPECT_EQ(http.requests()[0].url, c.fetched);
    }
  }
  EXPECT_EQ(net::icon_origin("http://127.0.0.1:8790").base(), "http://127.0.0.1:8790");
  // Raising the scheme keeps the port and lower-cases the host.
  EXPECT_EQ(net::icon_origin("http://Icons.Example:8790").base(), "https://icons.example:8790");
  EXPECT_EQ(net::icon_origin("icons.example").base(), "https://icons.example");
}

TEST_F(FeedRoutes, AnIconIsFetchedOnceAndServedFromMemory) {
  const std::string url = "https://icons.example/item-grid.webp";
  http.route(url, {FakeHttpClient::response(200, "IMG", {{"Content-Type", "image/png"}}), {}, false});
  // The second round must give the same body and headers from the cache, including the stored
  // content type.
  for (int i = 0; i < 2; ++i) {
    Reply r = get(port, icon_target(url), "Origin: file://\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "IMG");
    EXPECT_EQ(*r.header("content-type"), "image/png");
    EXPECT_EQ(*r.header("cache-control"), "public, max-age=86400");
    EXPECT_EQ(*r.header("access-control-allow-origin"), "file://");
    // Icons are sent without the nosniff header that the JSON answers carry, and with a lifetime
    // of a day in place of no-store.
    EXPECT_FALSE(r.has("x-content-type-options"));
  }
  // Two requests to the feed, one to the icon host.
  ASSERT_EQ(http.request_count(), 1u);
  const auto req = http.requests()[0];
  EXPECT_EQ(req.url, url);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(*net::find_header(req.headers, "User-Agent"), "RyxHelper-iCUE");
  EXPECT_EQ(req.total_timeout, std::chrono::milliseconds(15000));
  // The client must not follow redirects by itself, since only the first address was checked
  // against the icon host.
  EXPECT_EQ(req.max_redirects, 0);
  EXPECT_LE(req.max_body_bytes, ICON_MAX_BYTES);

  Reply head = get(port, icon_target(url), "", "HEAD");
  EXPECT_EQ(head.status, 200);
  // The three bytes of "IMG", known from the cache without sending them.
  EXPECT_EQ(*head.header("content-length"), "3");

  // Without a Content-Type the icon is a webp.
  http.route("https://icons.example/b", FakeHttpClient::reply(200, "B"));
  EXPECT_EQ(*get(port, icon_target("https://icons.example/b")).header("content-type"), "image/webp");
}

TEST_F(FeedRoutes, AFailedFetchAnswers502AndIsTriedAgain) {
  const std::string url = "https://icons.example/a.webp";
  // Queued replies are used up one per fetch, so each request below meets the next outcome for the
  // same address.
  http.push(FakeHttpClient::failure("timed out"));
  Reply r = get(port, icon_target(url));
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, R"({"error":"fetch failed: timed out"})");
  http.push(FakeHttpClient::reply(404, "no"));
  // The icon host's own status is not passed on: its 404 becomes 502 like any other failed fetch.
  EXPECT_EQ(get(port, icon_target(url)).status, 502);
  // A redirect is never followed, wherever it points.
  http.push({FakeHttpClient::response(302, "", {{"Location", "https://evil.example/x"}}), {}, false});
  EXPECT_EQ(get(port, icon_target(url)).status, 502);
  // None of the three failures was stored, so the next request fetches again.
  EXPECT_EQ(cache.size(), 0u);
  http.push(FakeHttpClient::reply(200, "OK"));
  EXPECT_EQ(get(port, icon_target(url)).body, "OK");
  // Three failures and one success, all for the icon's own address: the redirect target was never
  // asked.
  EXPECT_EQ(http.request_count(), 4u);
  for (const auto& req : http.requests()) EXPECT_EQ(req.url, url);
}

TEST_F(FeedRoutes, TheCacheIsEmptiedWhenItHoldsFourHundred) {
  // Fills the cache directly up to its limit, which saves 400 round trips.
  for (size_t i = 0; i < ICON_CACHE_MAX; ++i)
    cache.store("https://icons.example/" + std::to_string(i), {"image/webp", "x"});
  EXPECT_EQ(cache.size(), 400u);
  http.push(FakeHttpClient::reply(200, "NEW"));
  EXPECT_EQ(get(port, icon_target("https://icons.example/new")).body, "NEW");
  // The new icon did not push out a single old one: the full cache was emptied and then took the
  // new entry.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.find("https://icons.example/new"));
  EXPECT_FALSE(cache.find("https://icons.example/0"));
}

}  // namespace
}  // namespace ryx::icue_bridge
