// The bridge's item operations against the whole engine: the item card with its live price, the
// favourites with their rows cache, the typeahead and the short-name task.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gamedata/fixture_source.h"
#include "market/market.h"
#include "market/short_names.h"
#include "net/fake_http_client.h"
#include "net/service_urls.h"
#include "quests/quest_guide.h"
#include "shell/api_fixture.h"

namespace ryx::shell {
namespace {

using net::FakeHttpClient;

// The card fixture's dumps; the items dump waits until the gate opens.
struct GatedDumps {
  testing::FixtureSource fixture{testing::veldran_fixture("card")};
  // Stays shut until a test or TearDown sets it. The wait in fetch() is bounded and its result
  // ignored, so an unopened gate delays the items by 30 s and then lets them through.
  SyncEvent gate;
  // Atomic because loads may run on threads other than the test's. It goes up before the wait, so
  // a load still held at the gate is already counted.
  std::atomic<int> item_loads{0};
  Result<veldran_data::DumpPayload> fetch(std::string_view mode, std::string_view name) {
    if (name == "items") {
      ++item_loads;
      gate.wait_for(std::chrono::seconds(30));
    }
    return fixture.fetch(mode, name);
  }
};

// The item index as an earlier run left it on disk: placeholder short names.
const char* const kIndexFile = R"([
  {"id": "crate", "name": "Crate", "short": "Crate", "wiki": null},
  {"id": "ledx", "name": "Ledx", "short": "Ledx", "wiki": null},
  {"id": "fav1", "name": "Fav 1", "short": "Fav 1", "wiki": null},
  {"id": "fav2", "name": "Fav 2", "short": "Fav 2", "wiki": null},
  {"id": "fav3", "name": "Fav 3", "short": "Fav 3", "wiki": null},
  {"id": "fav4", "name": "Fav 4", "short": "Fav 4", "wiki": null},
  {"id": "fav5", "name": "Fav 5", "short": "Fav 5", "wiki": null},
  {"id": "fav6", "name": "Fav 6", "short": "Fav 6", "wiki": null},
  {"id": "fav7", "name": "Fav 7", "short": "Fav 7", "wiki": null},
  {"id": "fav8", "name": "Fav 8", "short": "Fav 8", "wiki": null},
  {"id": "fav9", "name": "Fav 9", "short": "Fav 9", "wiki": null}
])";

// Unlike LiveApi, nothing is built in SetUp: a test chooses the order of bridge, engine, key and
// files, and several tests depend on that order.
class MarketApi : public LiveApi {
 protected:
  // Shared with the source: the bridge's load thread may outlive the test's objects.
  std::shared_ptr<GatedDumps> dumps = std::make_shared<GatedDumps>();
  FakeHttpClient http;
  std::filesystem::path dir = services.paths.config_dir;

  // The engine's factory reads services when it is called, so whatever is changed here must be in
  // place before start().
  MarketApi() {
    // The engine loop on the manual clock: the load queue never runs by itself, and the rows
    // cache ages only when the test moves the clock.
    services.clock = &sim.clock;
    services.http = &http;
    // The source copies the shared pointer instead of capturing this, so a load that is still
    // running keeps the dumps and the gate alive by itself.
    services.dump_source = [d = dumps](std::string_view m, std::string_view n) { return d->fetch(m, n); };
    std::filesystem::create_directories(dir);
  }
  void SetUp() override {}  // each test builds the bridge when it wants it
  // The gate opens first: a fetch still held there would keep its thread for up to 30 s, longer
  // than the 10 s LiveApi::TearDown gives the engine to end.
  void TearDown() override {
    dumps->gate.set();
    LiveApi::TearDown();
  }
  // Does not go through LiveApi::SetUp, so configure() is not called, and secret box, process list
  // and poll pacer keep their ApiServices defaults.
  void make_api() {
    ApiServices a;
    a.opener = &opener;
    a.dialogs = &sim.dialogs;
    a.url_hosts = {"example.com"};
    api = std::make_unique<Api>(engine, a);
  }
  // Dereferences without a check, so call it only after start().
  RyxHelperApp& app() { return *engine.app(); }
  // Engine and bridge with the game data loaded and a market key.
  RyxHelperApp& ready_with_data() {
    // Written before start(), so that an index is there although the load queue stands still.
    testing::write_text(dir / ITEM_INDEX_FILE, kIndexFile);
    make_api();
    RyxHelperApp& a = start();
    dumps->gate.set();
    // Gets the game data on the test's thread. It has to follow the opening of the gate, or the
    // items fetch could sit out its 30 s. Afterwards cards come back in full instead of with the
    // loading mark.
    EXPECT_NO_THROW(a.vd->_get_vd());
    set_cfg("veldran_api_key", " K3y ");
    return a;
  }
  // ASSERT needs a void function, and a failure leaves only this helper: the calling test goes on.
  void set_cfg(const char* key, Json value) {
    ASSERT_TRUE(app().cfg.change([&](Json& c) { c[key] = std::move(value); }));
  }
  // The match is made on the complete search URL for the name. A name without a route makes its
  // search fail, which the favourites test uses for Fav 7.
  void route(const std::string& name, FakeHttpClient::Answer answer) {
    http.route(market::search_url(name, false), std::move(answer));
  }
  // rfind at position 0 tests for a prefix, so requests to other paths, such as items/all, stay
  // out of the number.
  size_t searches() const {
    size_t n = 0;
    for (const auto& r : http.requests())
      if (r.url.rfind(net::market_base_url() + "item?q=", 0) == 0) ++n;
    return n;
  }
  // Waits for a condition another thread makes true (a bounded wait for an event, not a timing).
  static bool eventually(const std::function<bool()>& done) {
    // Real time, not sim.clock: the manual clock stands still unless a test sets it, so a deadline
    // on it would not arrive.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Read on the engine thread behind whatever was posted earlier, so a test can ask for the status
  // right after a toggle.
  std::string status() {
    std::string s;
    on_engine([&] { s = app().status_var.get(); });
    return s;
  }
};

TEST_F(MarketApi, BeforeTheEngineIsReadyTheItemOperationsGiveTheirEmptyAnswers) {
  make_api();
  // Null here, whereas a running engine without its data answers with the loading mark: a page can
  // tell the two states apart.
  EXPECT_EQ(call("market_item", {"crate", "Crate"}), Json());
  EXPECT_EQ(call("get_favorites"), Json::array());
  EXPECT_EQ(call("toggle_favorite", {"Crate"}), false);
  EXPECT_EQ(call("market_query", {"crate"}), Json::array());
  EXPECT_EQ(dumps->item_loads.load(), 0);
}

// Four threads with five calls make 20 requests for the same card while the gate is shut. They
// must share one load, and none may wait for it.
TEST_F(MarketApi, TheCardAnswersLoadingUntilTheDataIsThereAndStartsOneLoad) {
  make_api();
  start();
  std::vector<std::thread> pages;
  for (int t = 0; t < 4; ++t)
    pages.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(api->call("market_item", Json::array({"crate", "Crate"})), (Json{{"loading", true}}));
    });
  // Joined before the gate opens: a call still under way after that could get the finished card
  // and fail the comparison with the loading mark.
  for (auto& p : pages) p.join();
  dumps->gate.set();
  // Waits for the end of the loading state as well as for the data, so the count below is taken
  // when the load is over.
  ASSERT_TRUE(eventually([&] { return app().vd->_vd_ready() && !app().vd->vd_loading(); }));
  EXPECT_EQ(dumps->item_loads.load(), 1);
  EXPECT_EQ(api->call("market_item", Json::array({"crate", "Crate"}))["name"], "Crate");
}

TEST_F(MarketApi, TheCardJoinsTheGameDataWithTheBestMarketMatch) {
  ready_with_data();
  // The first result merely begins with the searched name, the second equals it apart from case.
  // The second must win, so the price is 40000 and not 1.
  route("Crate", FakeHttpClient::reply(200, R"([
    {"name": "Crate of things", "price": 1},
    {"name": "CRATE", "price": 40000, "avg24hPrice": 41000, "avg7daysPrice": 42000, "diff24h": -1.5,
     "diff7days": 3, "traderName": "Trader X", "traderPriceRub": 9}])"));
  // The id decides; the name passed along is not used when the id is known, as the searched URL
  // below confirms.
  Json card = api->call("market_item", Json::array({"crate", "ignored"}));
  EXPECT_EQ(card["id"], "crate");
  EXPECT_EQ(card["name"], "Crate");
  EXPECT_EQ(card["ammo"], Json());
  EXPECT_EQ(card["icon"], "https://img.example/crate.webp");
  EXPECT_EQ(card["wiki"], "https://wiki.example/wiki/Crate");
  EXPECT_EQ(card["noFlea"], false);
  EXPECT_EQ(card["fav"], false);
  EXPECT_EQ(card["price"], 40000);
  EXPECT_EQ(card["avg24h"], 41000);
  EXPECT_EQ(card["avg7d"], 42000);
  EXPECT_EQ(card["diff24h"], -1.5);
  EXPECT_EQ(card["diff7d"], 3);
  EXPECT_EQ(card["trader_sell"], (Json{{"name", "Prapor"}, {"price", 700}})) << "the game data's sale stays";
  // Capped lists: 4 of 9 barters, 4 of 5 crafts, 6 of 8 hideout needs as objects; every quest.
  ASSERT_EQ(card["barters"].size(), 4u);
  EXPECT_EQ(card["barters"][3], (Json{{"trader", "Prapor"}, {"level", 1}, {"need", "4x Salt"}}));
  ASSERT_EQ(card["crafts"].size(), 4u);
  EXPECT_EQ(card["crafts"][0]["station"], "Workbench");
  ASSERT_EQ(card["hideout"].size(), 6u);
  // Level 1 at the front and level 6 at index 5 show that the cap keeps the first six needs in
  // their order.
  EXPECT_EQ(card["hideout"][0], (Json{{"station", "Workbench"}, {"level", 1}, {"count", 1}, {"fir", true}}));
  EXPECT_EQ(card["hideout"][5], (Json{{"station", "Workbench"}, {"level", 6}, {"count", 6}, {"fir", false}}));
  ASSERT_EQ(card["quests"].size(), 1u);
  EXPECT_EQ(card["quests"][0]["name"], "Debut");
  EXPECT_EQ(card["quests"][0]["fir"], true);
  // A list with nothing in it is an empty array, while a missing single value such as ammo is
  // null.
  EXPECT_EQ(card["barters_using"], Json::array());

  ASSERT_EQ(http.requests().back().url, market::search_url("Crate", false))
      << "searched by the detail's name";
  // Pinned in lower case although the card is named "Crate": the card's fav flag ignores case too.
  EXPECT_EQ(call("toggle_favorite", {"crate"}), true);
  EXPECT_EQ(api->call("market_item", Json::array({"crate", ""}))["fav"], true);
}

TEST_F(MarketApi, TheMarketFillsTheTraderSaleOnlyWhereTheGameDataHasNone) {
  ready_with_data();
  route("Salt", FakeHttpClient::reply(200, R"([{"name": "Salt", "price": 100, "traderName": "Trader J",
                                              "traderPriceRub": 55}])"));
  Json salt = api->call("market_item", Json::array({"salt", ""}));
  EXPECT_EQ(salt["trader_sell"], (Json{{"name", "Trader J"}, {"price", 55}}));
  // Crate's card above has an icon address of its own; salt gets the one built from its id.
  EXPECT_EQ(salt["icon"], market::item_icon_url("salt").value());
  EXPECT_EQ(salt["barters_using"].size(), 6u);
  EXPECT_EQ(salt["barters_using"][0],
            (Json{{"trader", "Prapor"}, {"level", 1}, {"count", 1}, {"gives", "Crate"}}));
  EXPECT_EQ(salt["barters"], Json::array());
  EXPECT_EQ(salt["diff7d"], Json()) << "present once the price came from the market";
  EXPECT_TRUE(salt.contains("diff7d"));

  // No id: the name passed in is searched; the best match is the one of that name.
  route("Mystery",
        FakeHttpClient::reply(200, R"([{"name": "other", "price": 5}, {"name": "MYSTERY", "price": 7}])"));
  Json mystery = api->call("market_item", Json::array({"", "Mystery"}));
  EXPECT_EQ(mystery["name"], "Mystery");
  // Without an id there is nothing to build an icon address from. The price below is 7, not 5,
  // because the equal name beats the first result.
  EXPECT_EQ(mystery["icon"], Json());
  EXPECT_EQ(mystery["price"], 7);
  EXPECT_EQ(mystery["trader_sell"], Json());
}

// Two separate reasons take an item off the market: ledx by its game data, although the market
// reports it as not banned, and the round by the market's own flag.
TEST_F(MarketApi, ItemsOffTheFleaMarketNeverCarryAPrice) {
  ready_with_data();
  // Both answers carry a full set of prices and a trader offer, so any of these values on a card
  // would have leaked through.
  auto priced = [](const std::string& name, const char* banned) {
    return R"([{"name": ")" + name +
           R"(", "price": 999, "avg24hPrice": 1, "diff24h": 2, "traderName": "Trader X",
                "traderPriceRub": 5, "bannedOnFlea": )" +
           banned + "}]";
  };
  route("Ledx", FakeHttpClient::reply(200, priced("Ledx", "false")));
  route("Round Fmj", FakeHttpClient::reply(200, priced("Round Fmj", "true")));

  Json by_types = api->call("market_item", Json::array({"ledx", ""}));
  Json banned = api->call("market_item", Json::array({"round", ""}));
  for (const Json& card : {by_types, banned}) {
    EXPECT_EQ(card["noFlea"], true) << card["name"];
    EXPECT_EQ(card["price"], Json());
    EXPECT_EQ(card["avg24h"], Json());
    // The price members stay on the card as null, but the differences are left out altogether.
    EXPECT_FALSE(card.contains("diff24h"));
  }
  EXPECT_EQ(by_types["trader_sell"], (Json{{"name", "Prapor"}, {"price", 1000}}))
      << "only the game data's sale";
  EXPECT_EQ(banned["trader_sell"], Json()) << "no sale from the market for a banned item";
  // The ban concerns prices alone; what the game data says about the round still reaches the card.
  EXPECT_EQ(banned["ammo"], (Json{{"pen", 30}, {"damage", 50}}));
}

TEST_F(MarketApi, AMarketFailureOrNoKeyLeavesTheCardWithoutPrice) {
  ready_with_data();
  route("Crate", FakeHttpClient::reply(503, "busy"));
  Json failed = api->call("market_item", Json::array({"crate", ""}));
  EXPECT_EQ(failed["price"], Json());
  EXPECT_FALSE(failed.contains("diff24h"));
  EXPECT_EQ(failed["barters"].size(), 4u);
  // One request for one card: a 503 is not tried again within the call.
  EXPECT_EQ(searches(), 1u);

  set_cfg("veldran_api_key", "  ");
  Json keyless = api->call("market_item", Json::array({"crate", ""}));
  // The whole cards are compared, so a missing key and a failed search must leave exactly the same
  // members behind.
  EXPECT_EQ(keyless, failed);
  EXPECT_EQ(searches(), 1u) << "no key: no request";
}

TEST_F(MarketApi, FavouriteRowsForTheFirstEightCachedForAMinute) {
  ready_with_data();
  // Ten favourites in all: Ledx and Fav 1 to 9. The first eight are Ledx and Fav 1 to 7, so Fav 8
  // and 9 get no row.
  Json favs = Json::array({{{"name", "Ledx"}, {"short", "L"}}});
  for (int i = 1; i <= 9; ++i) {
    std::string name = "Fav " + std::to_string(i);
    favs.push_back({{"name", name}, {"short", ""}});
    // Fav 7 has no route, so its search fails; its row must still appear, with a null price.
    if (i != 7)
      route(name, FakeHttpClient::reply(
                      200, R"([{"name": ")" + name + R"(", "price": )" + std::to_string(i * 100) + "}]"));
  }
  set_cfg("favorites", favs);
  // Milliseconds. Set before the first call so that the age of the cached rows is counted from a
  // known moment.
  sim.clock.set(1'000'000);

  Json rows = call("get_favorites");
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], (Json{{"name", "Ledx"},
                           {"price", nullptr},
                           {"icon", market::item_icon_url("ledx").value()},
                           {"id", "ledx"},
                           {"noFlea", true}}));
  EXPECT_EQ(rows[1], (Json{{"name", "Fav 1"},
                           {"price", 100},
                           {"icon", market::item_icon_url("fav1").value()},
                           {"id", "fav1"},
                           {"noFlea", false}}));
  EXPECT_EQ(rows[7]["name"], "Fav 7");
  EXPECT_EQ(rows[7]["price"], Json()) << "a failed search";
  // Eight rows less Ledx make seven searches, the failing one for Fav 7 included.
  EXPECT_EQ(searches(), 7u) << "none for the item off the flea market, none past the eighth";
  for (const auto& r : http.requests()) EXPECT_EQ(r.url.find("Ledx"), std::string::npos);

  sim.clock.set(1'030'000);
  EXPECT_EQ(call("get_favorites"), rows);
  // The failed row is kept like the others: Fav 7 is not asked again either.
  EXPECT_EQ(searches(), 7u) << "30 s later: served from the cache";
  // Exactly 60,000 ms after the first call, so the limit itself already counts as too old. Seven
  // more searches make 14.
  sim.clock.set(1'060'000);
  EXPECT_EQ(call("get_favorites"), rows);
  EXPECT_EQ(searches(), 14u) << "a minute old: computed again";

  // A toggle empties the cache, whichever favourite it touches.
  EXPECT_EQ(call("toggle_favorite", {"fav 9", ""}), false);
  // The status repeats the name as it was passed in, not the stored "Fav 9".
  EXPECT_EQ(status(), "// unpinned fav 9");
  EXPECT_EQ(call("get_favorites"), rows);
  EXPECT_EQ(searches(), 21u);
}

TEST_F(MarketApi, AnEmptyFavouriteListIsNotServedFromTheCache) {
  ready_with_data();
  set_cfg("favorites", Json::array());
  // The clock does not move in this test, so if this empty answer were cached, it would still be
  // fresh for the next call.
  EXPECT_EQ(call("get_favorites"), Json::array());
  // Pinned behind the bridge's back (the classic card's star): the next call sees it at once.
  set_cfg("favorites", Json::array({{{"name", "Crate"}, {"short", "C"}}}));
  route("Crate", FakeHttpClient::reply(200, R"([{"name": "Crate", "price": 12}])"));
  Json rows = call("get_favorites");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["price"], 12);

  // No key: rows without prices and no request.
  set_cfg("veldran_api_key", "");
  // The toggle also empties the cache, so the row priced 12 a moment ago cannot stand in for the
  // one computed without a key.
  EXPECT_EQ(call("toggle_favorite", {"Fav 1", "F1"}), true);
  rows = call("get_favorites");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["price"], Json());
  EXPECT_EQ(rows[1]["id"], "fav1");
  EXPECT_EQ(searches(), 1u);
}

TEST_F(MarketApi, RowsComputedAcrossAToggleAreNotKept) {
  ready_with_data();
  set_cfg("favorites", Json::array({{{"name", "Crate"}, {"short", "C"}}}));
  // Holds the computation in the middle of its request, after it has read the list of favourites.
  http.route(market::search_url("Crate", false), FakeHttpClient::stalled());
  Json before;
  std::thread page([&] { before = call("get_favorites"); });
  // With one favourite there is one search. Once it is stalled, the toggle below is certain to
  // fall inside the computation.
  ASSERT_TRUE(eventually([&] { return http.stalled_count() == 1; }));
  // Has to return while the other thread still waits for the market: a toggle must not be held up
  // by a running computation.
  EXPECT_EQ(call("toggle_favorite", {"Fav 1", ""}), true);
  http.release_stalled();
  page.join();
  // The interrupted call still answers with the list it started from; its rows just must not go
  // into the cache.
  EXPECT_EQ(before.size(), 1u);
  EXPECT_EQ(call("get_favorites").size(), 2u) << "the toggle came after that computation began";
}

TEST_F(MarketApi, ToggleComparesNamesIgnoringCaseAndStoresTheNameAsShort) {
  ready_with_data();
  // An empty short name is replaced by the name itself, as the stored entry below shows.
  EXPECT_EQ(call("toggle_favorite", {"Foo", ""}), true);
  EXPECT_EQ(status(), "// pinned Foo");
  EXPECT_EQ(app().cfg.snapshot()["favorites"], (Json::array({{{"name", "Foo"}, {"short", "Foo"}}})));
  // Removes the entry stored as "Foo". Had case counted, this would have answered true and left
  // two entries.
  EXPECT_EQ(call("toggle_favorite", {"foo"}), false);
  EXPECT_EQ(status(), "// unpinned foo");
  EXPECT_EQ(app().cfg.snapshot()["favorites"], Json::array());
}

TEST_F(MarketApi, TheTypeaheadSearchesTheIndexFromTwoCharacters) {
  ready_with_data();
  EXPECT_EQ(call("market_query", {"f"}), Json::array());
  // A number is not a search text: the answer is an empty list, not a failed call.
  EXPECT_EQ(call("market_query", {42}), Json::array());
  // The length is taken with the blank, so this passes the limit of two, and then the trimmed "f"
  // is searched. It matches the nine Fav items and neither Crate nor Ledx.
  Json rows = call("market_query", {" F"});
  ASSERT_EQ(rows.size(), 9u) << "two characters before trimming";
  // The short name is null because the index holds a placeholder there, the same text as the name.
  EXPECT_EQ(rows[0], (Json{{"id", "fav1"},
                           {"name", "Fav 1"},
                           {"short", nullptr},
                           {"icon", market::item_icon_url("fav1").value()}}));
  EXPECT_EQ(call("market_query", {"CRATE "}).size(), 1u);
  // The typeahead works from the index in memory, even with a market key set.
  EXPECT_EQ(searches(), 0u);
}

TEST_F(MarketApi, TheQuestGuideGoesThroughTheEnginesClientAndConfigurationFolder) {
  make_api();
  const std::string link = "https://" + net::wiki_domain() + "/wiki/Debut";
  EXPECT_EQ(call("get_quest_guide", {link}), (Json{{"text", nullptr}, {"url", link}, {"error", true}}))
      << "not ready: nothing could ask the wiki";
  start();
  // An address off the wiki's domain gets no text but also no error mark, unlike the engine that
  // is not ready.
  EXPECT_EQ(call("get_quest_guide", {"https://elsewhere.example/wiki/Debut"}),
            (Json{{"text", nullptr}, {"url", "https://elsewhere.example/wiki/Debut"}}));
  const std::string api_url = net::wiki_api_url();
  // The guide takes two requests: this one finds the section whose trimmed title is "Guide", and
  // its index, "2", goes into the next.
  http.route(quests::_form_url(
                 api_url, {{"action", "parse"}, {"page", "Debut"}, {"prop", "sections"}, {"format", "json"}}),
             FakeHttpClient::reply(200, R"({"parse": {"sections": [{"line": " Guide ", "index": "2"}]}})"));
  // Heading and bold marks are removed from the wikitext, which leaves "Go left."
  http.route(quests::_form_url(api_url, {{"action", "parse"},
                                         {"page", "Debut"},
                                         {"section", "2"},
                                         {"prop", "wikitext"},
                                         {"format", "json"}}),
             FakeHttpClient::reply(200, R"({"parse": {"wikitext": {"*": "== Guide ==\n'''Go''' left."}}})"));
  EXPECT_EQ(call("get_quest_guide", {link}), (Json{{"text", "Go left."}, {"url", link}}));
  EXPECT_TRUE(std::filesystem::exists(dir / quests::kGuideCacheFile));
  // Compared as a difference, so the test does not depend on how many requests the first call
  // made.
  size_t asked = http.request_count();
  EXPECT_EQ(call("get_quest_guide", {link})["text"], "Go left.");
  EXPECT_EQ(http.request_count(), asked) << "the second call is answered from the cache";
}

class ShortNames : public MarketApi {
 protected:
  std::filesystem::path names_file = market::short_names_path(dir);
  std::string items_all = net::market_base_url() + "items/all";

  // No match gives null instead of reading the first element of an empty array.
  Json index_row(const std::string& query) {
    Json rows = call("market_query", {query});
    return rows.empty() ? Json() : rows[0];
  }
  // Asks the index in memory directly. No name or placeholder contains "sn-crate", so a hit proves
  // that the short names were applied.
  bool patched() { return !app().data._index_search("sn-crate", 1).empty(); }
};

TEST_F(ShortNames, AFreshCacheFilePatchesTheIndexWithoutARequest) {
  testing::write_text(dir / ITEM_INDEX_FILE, kIndexFile);
  // The id "nowhere" is not in the index and must simply be passed over.
  testing::write_text(names_file, R"({"crate": "SN-Crate", "nowhere": "X"})");
  make_api();  // before the engine, as in the program: the task waits for it
  start();
  ASSERT_TRUE(eventually([&] { return patched(); }));
  // The item is now found by the start of its short name, and the real short name replaces the
  // null.
  EXPECT_EQ(index_row("sn-c"), (Json{{"id", "crate"},
                                     {"name", "Crate"},
                                     {"short", "SN-Crate"},
                                     {"icon", market::item_icon_url("crate").value()}}));
  EXPECT_EQ(index_row("ledx")["short"], Json()) << "not in the map: the placeholder stays";
  EXPECT_EQ(http.request_count(), 0u);
  EXPECT_EQ(testing::read_text(dir / ITEM_INDEX_FILE), kIndexFile) << "only the index in memory changes";
}

TEST_F(ShortNames, WithAKeyAndNoFileTheListIsFetchedAndKept) {
  testing::write_text(dir / ITEM_INDEX_FILE, kIndexFile);
  // Only the first entry has both id and short name. The other two each lack one of them and must
  // not reach the file.
  http.route(items_all, FakeHttpClient::reply(200, R"([{"bsgId": "crate", "shortName": "SN-Crate"},
                                                      {"bsgId": "ledx"}, {"shortName": "lost"}])"));
  start();
  // The key comes before the bridge: a task that found neither key nor file would end without
  // fetching, as in the next test.
  set_cfg("veldran_api_key", "K3y");
  make_api();
  ASSERT_TRUE(eventually([&] { return patched(); }));
  // ASSERT, because the next line reads the first request.
  ASSERT_EQ(http.request_count(), 1u);
  EXPECT_EQ(http.requests()[0].url, items_all);
  EXPECT_EQ(Json::parse(testing::read_text(names_file)), (Json{{"crate", "SN-Crate"}}));
}

TEST_F(ShortNames, NoKeyAndNoFileDoNothing) {
  testing::write_text(dir / ITEM_INDEX_FILE, kIndexFile);
  start();
  set_cfg("veldran_api_key", "  ");
  make_api();
  api.reset();  // the task has run to its end
  EXPECT_EQ(http.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(names_file));
  EXPECT_FALSE(patched());
}

TEST_F(ShortNames, TheBridgeEndsPromptlyWhileTheTaskWaitsForAnIndex) {
  // No index on disk and a queue that never runs: the task would wait two minutes for one.
  http.route(items_all, FakeHttpClient::reply(200, R"([{"bsgId": "crate", "shortName": "SN-Crate"}])"));
  start();
  set_cfg("veldran_api_key", "K3y");
  make_api();
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(names_file); })) << "the task reached its wait";
  // The bridge is ended on a second thread so that the wait can be bounded; a reset that hung here
  // would block the test itself.
  SyncEvent ended;
  std::thread closer([&] {
    api.reset();
    ended.set();
  });
  // Far below the task's own two minutes of waiting; a bridge that ignored the stop would miss it.
  EXPECT_TRUE(ended.wait_for(std::chrono::seconds(20)));
  // Joined even if the wait ran out, since the thread uses api and ended, and TearDown resets api
  // again.
  closer.join();
}

}  // namespace
}  // namespace ryx::shell
