/*
 * Tests the wiki guide lookup with canned HTTP answers, a temporary cache folder and a clock the
 * tests set themselves. A lookup takes up to two requests, one for the article's section list and
 * one for the wikitext of the chosen section, and each is routed by its exact URL. The tests then
 * compare the returned JSON, the cache file and the number of requests, which is what tells a
 * cached answer from a fetched one. Link parsing and URL building are also checked directly.
 */
#include "quests/quest_guide.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/test_dirs.h"
#include "net/fake_http_client.h"
#include "net/service_urls.h"
#include "platform/os.h"

namespace ryx::quests {
namespace {

using net::FakeHttpClient;
using nlohmann::ordered_json;

constexpr const char* kApi = "https://wiki.test/api.php";
constexpr const char* kDomain = "wiki.test";
// Has escapes and a trailing slash on purpose: the title in it decodes to "The Hunter's Path" and
// goes out form-encoded as The+Hunter%27s+Path. The cache key is the link as given, not the title.
constexpr const char* kLink = "https://wiki.test/wiki/The%20Hunter%27s%20Path/";
// A quarter of a second is exact in binary, so the time survives the trip through JSON text
// unchanged.
constexpr double kT0 = 1'760'000'000.25;

// The page must already be form-encoded. The parameter order counts too, since these strings are
// compared with the URLs requested.
std::string sections_url(const std::string& page) {
  return std::string(kApi) + "?action=parse&page=" + page + "&prop=sections&format=json";
}
std::string section_url(const std::string& page, const std::string& index) {
  return std::string(kApi) + "?action=parse&page=" + page + "&section=" + index +
         "&prop=wikitext&format=json";
}
// Takes the section list as raw JSON, so a case can give an index as a string or as a number.
std::string sections_body(const std::string& sections) {
  return R"({"parse":{"title":"T","sections":)" + sections + "}}";
}
// Built through the JSON library, so quotes and newlines in the text are escaped.
std::string wikitext_body(const std::string& text) {
  return ordered_json{{"parse", {{"title", "T"}, {"wikitext", {{"*", text}}}}}}.dump();
}

// One guide per test, with its own folder, client and clock.
class QuestGuideTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  FakeHttpClient client;
  double now = kT0;
  // Declared last because it is built from the members above and must go before them. The clock
  // reads now at each call, so a test moves time by assigning to it.
  QuestGuide guide{client, tmp.path(), [this] { return now; }, kApi, kDomain};

  // The usual article: a guide in section 2.
  void route_article(const std::string& page = "The+Hunter%27s+Path",
                     const std::string& text = "== Guide ==\nGo '''north'''.") {
    // Guide is second in the list, so a lookup that simply took the first section would ask for a
    // URL with no route here.
    client.route(sections_url(page),
                 FakeHttpClient::reply(
                     200, sections_body(R"([{"line":"Rewards","index":"1"},{"line":"Guide","index":"2"}])")));
    client.route(section_url(page, "2"), FakeHttpClient::reply(200, wikitext_body(text)));
  }
  ordered_json cache() const {
    // Parsing does not throw: bad text gives a discarded value, which is why tests check
    // is_object() before they look inside.
    return ordered_json::parse(testing::read_text(guide.cache_path()), nullptr, false);
  }
  bool cache_exists() const { return std::filesystem::exists(guide.cache_path()); }
};

TEST_F(QuestGuideTest, FetchesSectionsThenTheGuideSectionAndCachesTheCleanText) {
  route_article();
  ordered_json result = guide.get_quest_guide(kLink);

  // Compared as text, so the order of the members is checked as well: text, then url.
  EXPECT_EQ(result.dump(), std::string(R"({"text":"Go north.","url":")") + kLink + R"("})");
  auto requests = client.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, sections_url("The+Hunter%27s+Path"));
  EXPECT_EQ(requests[1].url, section_url("The+Hunter%27s+Path", "2"));
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    ASSERT_NE(r.headers.size(), 0u);
    EXPECT_EQ(net::find_header(r.headers, "User-Agent") ? *net::find_header(r.headers, "User-Agent") : "",
              "RyxHelper/2.0 (+https://ryx-helper.example)");
    EXPECT_EQ(r.total_timeout, std::chrono::milliseconds(20'000));
  }
  ordered_json stored = cache();
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored[kLink]["text"], "Go north.");
  EXPECT_DOUBLE_EQ(stored[kLink]["ts"].get<double>(), kT0);

  // Served from the file now.
  EXPECT_EQ(guide.get_quest_guide(kLink), result);
  EXPECT_EQ(client.request_count(), 2u);
}

// A title counts when it equals "guide" or "walkthrough" after trimming and ignoring case. The
// earliest match in the article wins; neither word is preferred over the other.
TEST_F(QuestGuideTest, PicksTheFirstGuideOrWalkthroughSection) {
  struct Case {
    const char* name;
    const char* sections;
    const char* index;  // null: no guide section
  };
  const Case cases[] = {
      {"walkthrough with spaces and a capital",
       R"([{"line":"Intro","index":"1"},{"line":"  Walkthrough ","index":"4"}])", "4"},
      {"guide before walkthrough", R"([{"line":"GUIDE","index":"2"},{"line":"Walkthrough","index":"3"}])",
       "2"},
      {"walkthrough before guide", R"([{"line":"walkthrough","index":"5"},{"line":"Guide","index":"6"}])",
       "5"},
      {"a numeric index", R"([{"line":"Guide","index":7}])", "7"},
      {"a longer title is not a guide", R"([{"line":"Guide notes","index":"1"}])", nullptr},
      {"no sections", R"([])", nullptr},
  };
  for (const auto& c : cases) {
    // A new client and folder for each case: all of them use page Q, so a shared cache would
    // answer the later ones without a request.
    FakeHttpClient http;
    testing::TempDir dir;
    QuestGuide g(
        http, dir.path(), [] { return kT0; }, kApi, kDomain);
    http.route(sections_url("Q"), FakeHttpClient::reply(200, sections_body(c.sections)));
    // Without a guide section there is nothing more to ask for, and the count below expects one
    // request instead of two.
    if (c.index) http.route(section_url("Q", c.index), FakeHttpClient::reply(200, wikitext_body("Found")));
    ordered_json result = g.get_quest_guide("https://wiki.test/wiki/Q");
    EXPECT_EQ(result["text"], c.index ? ordered_json("Found") : ordered_json(nullptr)) << c.name;
    EXPECT_FALSE(result.contains("error")) << c.name;
    EXPECT_EQ(http.request_count(), c.index ? 2u : 1u) << c.name;
  }
}

// These are valid answers that yield no guide: no matching section, a missing page, a section
// without wikitext, and "{{Stub}}", of which nothing is left after cleaning. The null is stored,
// so the next call does not ask again.
TEST_F(QuestGuideTest, AnArticleWithoutAGuideIsCachedAsNull) {
  struct Case {
    const char* name;
    std::string sections_answer;
    bool second_request;
    std::string second_answer;
  };
  const Case cases[] = {
      {"no guide section", sections_body(R"([{"line":"Rewards","index":"1"}])"), false, ""},
      {"no such page", R"({"error":{"code":"missingtitle","info":"The page you specified doesn't exist."}})",
       false, ""},
      {"a guide section without source", sections_body(R"([{"line":"Guide","index":"1"}])"), true,
       R"({"parse":{}})"},
      {"a guide section of markup only", sections_body(R"([{"line":"Guide","index":"1"}])"), true,
       wikitext_body("{{Stub}}")},
  };
  for (const auto& c : cases) {
    FakeHttpClient http;
    testing::TempDir dir;
    QuestGuide g(
        http, dir.path(), [] { return kT0; }, kApi, kDomain);
    http.route(sections_url("Q"), FakeHttpClient::reply(200, c.sections_answer));
    if (c.second_request) http.route(section_url("Q", "1"), FakeHttpClient::reply(200, c.second_answer));
    ordered_json first = g.get_quest_guide("https://wiki.test/wiki/Q");
    EXPECT_EQ(first.dump(), R"({"text":null,"url":"https://wiki.test/wiki/Q"})") << c.name;
    // Cases differ in how many requests the first call makes, one or two, so the count is noted
    // instead of fixed.
    std::size_t asked = http.request_count();
    EXPECT_EQ(g.get_quest_guide("https://wiki.test/wiki/Q"), first) << c.name;
    EXPECT_EQ(http.request_count(), asked) << c.name << ": the null guide was not cached";
  }
}

// Unlike an article without a guide, a failed lookup carries "error":true and writes no cache
// file, so a passing outage is not remembered as a missing guide.
TEST_F(QuestGuideTest, FailuresAnswerAnErrorAndCacheNothing) {
  struct Case {
    const char* name;
    FakeHttpClient::Answer sections;
    FakeHttpClient::Answer section;
  };
  const std::string good_sections = sections_body(R"([{"line":"Guide","index":"1"}])");
  // The 503 case has a valid body, which shows that the status alone makes it a failure. Cases
  // that fail at the first request leave the second answer empty.
  const Case cases[] = {
      {"network failure", FakeHttpClient::failure("connection refused"), {}},
      {"time-out", FakeHttpClient::failure(net::kErrTimedOut), {}},
      {"HTTP status", FakeHttpClient::reply(503, good_sections), {}},
      {"not JSON", FakeHttpClient::reply(200, "<html>maintenance</html>"), {}},
      {"JSON but not an object", FakeHttpClient::reply(200, "[1,2]"), {}},
      {"second request fails", FakeHttpClient::reply(200, good_sections), FakeHttpClient::failure("reset")},
      {"second answer not JSON", FakeHttpClient::reply(200, good_sections),
       FakeHttpClient::reply(200, "{\"parse\":")},
  };
  for (const auto& c : cases) {
    FakeHttpClient http;
    testing::TempDir dir;
    QuestGuide g(
        http, dir.path(), [] { return kT0; }, kApi, kDomain);
    http.route(sections_url("Q"), c.sections);
    http.route(section_url("Q", "1"), c.section);
    ordered_json result = g.get_quest_guide("https://wiki.test/wiki/Q");
    EXPECT_EQ(result.dump(), R"({"text":null,"url":"https://wiki.test/wiki/Q","error":true})") << c.name;
    EXPECT_FALSE(std::filesystem::exists(g.cache_path())) << c.name;
    std::size_t asked = http.request_count();
    (void)g.get_quest_guide("https://wiki.test/wiki/Q");
    // Only growth is checked, because a retry makes one request or two depending on where the case
    // fails.
    EXPECT_GT(http.request_count(), asked) << c.name << ": the next call asks again";
  }
}

TEST_F(QuestGuideTest, AnEntryIsFreshForSevenDaysToTheSecond) {
  const std::string link = "https://wiki.test/wiki/Q";
  // The "other" entry, stamped 1, is long past its time. It is there to show that refreshing one
  // link neither removes nor changes the rest.
  testing::write_text(
      guide.cache_path(),
      R"({"https://wiki.test/wiki/Q":{"text":"Old text","ts":1760000000.25},"other":{"text":null,"ts":1}})");
  route_article("Q", "New text");

  // An entry is fresh while its age is below the limit: one millisecond short still gives the old
  // text, and an age of exactly the limit fetches again.
  now = kT0 + GUIDE_TTL_S - 0.001;
  EXPECT_EQ(guide.get_quest_guide(link)["text"], "Old text");
  EXPECT_EQ(client.request_count(), 0u);

  now = kT0 + GUIDE_TTL_S;
  EXPECT_EQ(guide.get_quest_guide(link)["text"], "New text");
  EXPECT_EQ(client.request_count(), 2u);
  ordered_json stored = cache();
  // Seven days are 604800 seconds, so the new stamp is 1760000000.25 + 604800 = 1760604800.25.
  // Passing the expected text through parse and dump gives both sides the same number format, and
  // the comparison also fixes the order of entries.
  EXPECT_EQ(
      stored.dump(),
      ordered_json::parse(
          R"({"https://wiki.test/wiki/Q":{"text":"New text","ts":1760604800.25},"other":{"text":null,"ts":1}})")
          .dump())
      << "refreshed in place, other entries kept";
}

// A stored null has to be told apart from a missing entry; otherwise articles without a guide
// would be fetched on every call.
TEST_F(QuestGuideTest, ACachedNullIsFreshToo) {
  testing::write_text(guide.cache_path(),
                      std::string(R"({")") + kLink + R"(":{"text":null,"ts":1760000000.25}})");
  EXPECT_EQ(guide.get_quest_guide(kLink).dump(), std::string(R"({"text":null,"url":")") + kLink + R"("})");
  EXPECT_EQ(client.request_count(), 0u);
}

TEST_F(QuestGuideTest, AnUnreadableCacheCountsAsEmptyAndIsReplaced) {
  // Three kinds of damage: text that is not JSON, JSON that is not an object, and an entry whose
  // text and ts have the wrong types.
  const char* unreadable[] = {"not json", "[1,2]",
                              R"({"https://wiki.test/wiki/The%20Hunter%27s%20Path/":{"text":5,"ts":"x"}})"};
  for (const char* text : unreadable) {
    FakeHttpClient http;
    testing::TempDir dir;
    QuestGuide g(
        http, dir.path(), [] { return kT0; }, kApi, kDomain);
    testing::write_text(g.cache_path(), text);
    // An empty section list ends the lookup after one request and stores null, so both the request
    // and the rewritten file can be checked.
    http.route(sections_url("The+Hunter%27s+Path"), FakeHttpClient::reply(200, sections_body("[]")));
    EXPECT_EQ(g.get_quest_guide(kLink)["text"], nullptr) << text;
    EXPECT_EQ(http.request_count(), 1u) << text;
    auto stored = ordered_json::parse(testing::read_text(g.cache_path()), nullptr, false);
    EXPECT_TRUE(stored.is_object() && stored[kLink]["text"].is_null()) << text;
  }
}

TEST_F(QuestGuideTest, LinksOffTheWikiAreRefusedWithoutARequest) {
  // Most of these contain the domain without being an https link to an article on it. It may stand
  // in another host's name, in the path, or before an @, where it is user information and the real
  // host follows. Others have the wrong scheme, none at all, or no title.
  const char* refused[] = {
      "",
      "https://evil.test/wiki/Q",
      "https://wiki.test.evil.net/wiki/Q",
      "https://evil.net/wiki.test/Q",
      "https://evilwiki.test/wiki/Q",
      "https://wiki.test@evil.net/wiki/Q",
      "https://wiki%2Etest/wiki/Q",
      "http://wiki.test/wiki/Q",
      "javascript:alert('wiki.test')",
      "wiki.test/wiki/Q",
      "https://wiki.test/",
      "https://wiki.test",
  };
  for (const char* link : refused) {
    ordered_json result = guide.get_quest_guide(link);
    // A refused link is returned as given with a null text and no error member, the same shape as
    // an article without a guide.
    EXPECT_EQ(result.dump(), ordered_json({{"text", nullptr}, {"url", link}}).dump()) << link;
  }
  EXPECT_EQ(client.request_count(), 0u);
  EXPECT_FALSE(cache_exists());
}

// The title is split off before it is decoded, so the %2F in A%2FB becomes a slash inside the
// title and does not cut it to "B". Trailing slashes, query and fragment are dropped first. The
// host may be a subdomain, in any case, with a port; a broken escape such as %zz gives no title.
TEST(GuideTitle, LastSegmentDecoded) {
  struct Case {
    const char* link;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"https://wiki.test/wiki/Delivery", "Delivery"},
      {"https://wiki.test/wiki/Delivery/", "Delivery"},
      {"https://wiki.test/wiki/Delivery//", "Delivery"},
      {"https://wiki.test/wiki/Jaeger%27s_Call", "Jaeger's_Call"},
      {"https://wiki.test/wiki/A%2FB", "A/B"},
      {"https://wiki.test/wiki/Delivery?action=history#top", "Delivery"},
      {"https://en.wiki.test/wiki/Sub", "Sub"},
      {"HTTPS://WIKI.Test:443/wiki/Case", "Case"},
      {"https://wiki.test/wiki/Ölraffinerie", "Ölraffinerie"},
      {"https://wiki.test/wiki/%C3%96l", "Öl"},
      {"https://wiki.test/wiki/Bad%zz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(_guide_title(c.link, "wiki.test"), c.title) << c.link;
  EXPECT_EQ(_guide_title("https://wiki.test/wiki/Q", ""), std::nullopt) << "no configured domain";
}

// Spaces become plus signs, while letters, digits and - . _ ~ stay as they are. An empty value
// keeps its "a=".
TEST(FormUrl, EncodesLikeAFormInTheGivenOrder) {
  EXPECT_EQ(_form_url("https://w.test/api.php", {{"page", "A b'c/d&e=f~g_h.i-j"}, {"a", ""}}),
            "https://w.test/api.php?page=A+b%27c%2Fd%26e%3Df~g_h.i-j&a=");
  // A base that already has a query is continued with & instead of a second question mark. Text
  // beyond ASCII is escaped byte by byte: the two UTF-8 bytes of Ö give %C3%96.
  EXPECT_EQ(_form_url("https://w.test/api.php?x=1", {{"k", "\xC3\x96"}}),
            "https://w.test/api.php?x=1&k=%C3%96");
}

// Leaves out the clock, API address and domain, so the defaults apply. No route is set; the test
// looks at the request sent and the cache path, not at the answer.
TEST(QuestGuideDefaults, UseTheConfiguredWiki) {
  FakeHttpClient http;
  testing::TempDir dir;
  QuestGuide g(http, dir.path());
  (void)g.get_quest_guide("https://" + net::wiki_domain() + "/wiki/Q");
  ASSERT_EQ(http.request_count(), 1u);
  EXPECT_EQ(http.requests()[0].url, net::wiki_api_url() + "?action=parse&page=Q&prop=sections&format=json");
  EXPECT_EQ(g.cache_path(), dir.path() / "wiki_guides.json");
}

// All calls share one cache file. A call that wrote back a copy read before another call's write
// would lose that entry, and the final size would be below 8.
TEST_F(QuestGuideTest, ConcurrentCallsKeepEachOthersEntries) {
  constexpr int kCalls = 8;
  // Each page has its own text, so an entry stored under the wrong link would show. The routes are
  // complete before the first thread starts.
  for (int i = 0; i < kCalls; ++i) {
    std::string page = "Q" + std::to_string(i);
    client.route(sections_url(page),
                 FakeHttpClient::reply(200, sections_body(R"([{"line":"Guide","index":"1"}])")));
    client.route(section_url(page, "1"),
                 FakeHttpClient::reply(200, wikitext_body("Text " + std::to_string(i))));
  }
  std::vector<std::thread> threads;
  // i is captured by value, since the loop goes on changing it while the threads run.
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back(
        [this, i] { (void)guide.get_quest_guide("https://wiki.test/wiki/Q" + std::to_string(i)); });
  // The file is read only after every call has finished writing.
  for (auto& t : threads) t.join();

  ordered_json stored = cache();
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i)
    EXPECT_EQ(stored["https://wiki.test/wiki/Q" + std::to_string(i)]["text"], "Text " + std::to_string(i));
}

}  // namespace
}  // namespace ryx::quests
