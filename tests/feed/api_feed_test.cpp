// The bridge's feed operations against the whole engine: enriched item rows from the loaded game
// data, the starred quests, and the feed's address.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "feed/icue_bridge.h"
#include "feed_client.h"
#include "gamedata/fixture_source.h"
#include "market/market.h"
#include "net/fake_http_client.h"
#include "shell/api_fixture.h"
#include "shell/feed_methods.h"

namespace ryx::shell {
namespace {

class FeedApi : public LiveApi {
 protected:
  // Shared, because the dump_source callback takes its own copy of the pointer and keeps the data
  // alive for as long as the services hold it.
  std::shared_ptr<testing::FixtureSource> fixture =
      std::make_shared<testing::FixtureSource>(testing::veldran_fixture("card"));
  std::optional<int> feed_port;

  void configure(ApiServices& a) override {
    // Reads the member at call time, so a test can set feed_port after the bridge was configured
    // and see it in the next answer.
    a.feed_port = [this] { return feed_port; };
  }
  RyxHelperApp& app() { return *engine.app(); }
  RyxHelperApp& start_with_data() {
    // The data source and the item index file are both put in place before start(), so the engine
    // finds them from its first load.
    services.dump_source = [f = fixture](std::string_view m, std::string_view n) { return f->fetch(m, n); };
    std::filesystem::create_directories(services.paths.config_dir);
    testing::write_text(services.paths.config_dir / ITEM_INDEX_FILE,
                        R"([{"id": "crate", "name": "Crate", "short": "Crate", "wiki": null}])");
    RyxHelperApp& a = start();
    // Loads the game data now, so that a broken fixture is reported here and not as missing fields
    // in a later row.
    EXPECT_NO_THROW(a.vd->_get_vd());
    return a;
  }
  void set_cfg(const char* key, Json value) {
    ASSERT_TRUE(app().cfg.change([&](Json& c) { c[key] = std::move(value); }));
  }
};

TEST_F(FeedApi, InfoGivesTheFeedsAddressOnceItRuns) {
  // With no port the address is null and enabled is false; all three fields follow from feed_port
  // alone.
  EXPECT_EQ(call("icue_info"), Json::parse(R"({"port": null, "url": null, "enabled": false})"));
  feed_port = 8778;
  EXPECT_EQ(call("icue_info"),
            Json::parse(R"({"port": 8778, "url": "http://127.0.0.1:8778", "enabled": true})"));
}

TEST_F(FeedApi, BeforeTheEngineIsReadyItemsAndQuestsAreEmpty) {
  // start() has not been called here. The default source answers with an empty list, while the
  // shopping list passes on its loading object, so callers must accept both shapes.
  EXPECT_EQ(call("icue_items"), Json::array());
  EXPECT_EQ(call("icue_items", {"shopping"}), (Json{{"loading", true}}))
      << "the list's loading answer, unchanged";
  EXPECT_EQ(call("icue_quests"), Json::array());
}

TEST_F(FeedApi, FavouriteRowsGainTheItemsFactsFromTheLoadedData) {
  start_with_data();
  EXPECT_EQ(call("toggle_favorite", {"Crate"}), true);
  EXPECT_EQ(call("toggle_favorite", {"Unknown thing"}), true);
  Json rows = call("icue_items", {"favorites"});
  // Both names became favourites, known or not; the count is asserted before the rows are indexed.
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  Json crate = rows[0];
  SCOPED_TRACE(rows.dump());
  EXPECT_EQ(crate["name"], "Crate");
  // The item index gives "wiki": null for this item, so the address must have come from the loaded
  // data.
  EXPECT_EQ(crate["wiki"], "https://wiki.example/wiki/Crate");
  EXPECT_EQ(crate["questCount"], 1);
  EXPECT_EQ(crate["questNames"], Json::parse(R"(["Debut"])"));
  EXPECT_EQ(crate["barterCount"], 9);
  EXPECT_EQ(crate["craftCount"], 5);
  EXPECT_EQ(crate["hideoutCount"], 8);
  EXPECT_EQ(crate["hideoutText"], "Workbench 1 x1; Workbench 2 x2");
  EXPECT_EQ(crate["traderName"], "Prapor");
  EXPECT_EQ(crate["traderPrice"], 700);
  EXPECT_EQ(crate["barterUsingCount"], 0);
  EXPECT_FALSE(crate.contains("ammoPen")) << "not ammunition";
  EXPECT_TRUE(crate["questTraders"].is_array());
  // An item the data does not know keeps its base row only.
  EXPECT_FALSE(rows[1].contains("questCount"));
  EXPECT_EQ(rows[1]["name"], "Unknown thing");
}

TEST_F(FeedApi, StarredQuestsInStarringOrderWithTheirFacts) {
  RyxHelperApp& a = start_with_data();
  on_engine([&] {
    // The rows mix types on purpose: booleans as text, a fractional level, a level that is no
    // number, and fields that are null, empty or absent.
    a.data._quest_loaded(Json::parse(R"([
      {"id": "A", "name": "Alpha", "trader": "Medic", "traderImg": "", "map": "None", "level": 0,
       "kappa": "True", "wiki": "", "objectives": ["o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "o10", "o11"]},
      {"id": "B", "trader": null, "map": "Woods", "level": 12.9, "kappa": false, "wiki": "https://w/B"},
      {"id": "C", "name": "Charlie", "map": "", "level": "x", "kappa": "false"}])"),
                         std::nullopt);
  });
  // "gone" matches no loaded quest and is skipped, so four stars give three rows, in starring
  // order and not in the order of the data.
  set_cfg("quest_favorites", Json::parse(R"(["B", "gone", "A", "C"])"));
  set_cfg("quest_status", Json::parse(R"({"A": "active"})"));
  Json rows = call("icue_quests");
  ASSERT_EQ(rows.size(), 3u);
  // Comparing the dump pins the field order too. Level 12.9 is cut to 12, the absent name becomes
  // an empty string and absent objectives an empty list.
  EXPECT_EQ(rows[0].dump(),
            R"({"id":"B","name":"","trader":null,"traderImg":null,"map":"Woods","level":12,"kappa":false,)"
            R"("objectives":[],"objectiveCount":0,"status":"","wiki":"https://w/B"})");
  EXPECT_EQ(rows[1]["id"], "A");
  // The text "None" counts as no map and level 0 as no level, so both come out as null.
  EXPECT_EQ(rows[1]["map"], nullptr);
  EXPECT_EQ(rows[1]["level"], nullptr);
  EXPECT_EQ(rows[1]["kappa"], true);
  // The list stops at ten objectives, while the count still tells all eleven.
  EXPECT_EQ(rows[1]["objectives"].size(), 10u);
  EXPECT_EQ(rows[1]["objectiveCount"], 11);
  EXPECT_EQ(rows[1]["status"], "active");
  EXPECT_EQ(rows[1]["traderImg"], nullptr);
  EXPECT_EQ(rows[1]["wiki"], nullptr);
  EXPECT_EQ(rows[2]["map"], nullptr);
  EXPECT_EQ(rows[2]["level"], nullptr);
  // "false" is a non-empty string, so a plain truth test would have turned it into true.
  EXPECT_EQ(rows[2]["kappa"], false);
}

// The feed reads the bridge through its operations by name.
TEST_F(FeedApi, TheFeedServesTheBridgesOperations) {
  start_with_data();
  EXPECT_EQ(call("toggle_favorite", {"Crate"}), true);
  icue_bridge::BridgeOptions o;
  o.icon_host = "icons.example";
  icue_bridge::Feed feed(std::move(o));
  // A free port, not the default one another program on this machine may hold.
  auto port = feed.start(feed_methods_of(*api), icue_bridge::test::free_port());
  ASSERT_TRUE(port);
  const auto p = static_cast<uint16_t>(*port);
  Json items = Json::parse(icue_bridge::test::get(p, "/items.json?source=favorites").body);
  ASSERT_EQ(items["items"].size(), 1u) << items.dump();
  EXPECT_EQ(items["items"][0]["name"], "Crate");
  EXPECT_EQ(Json::parse(icue_bridge::test::get(p, "/favorites.json").body)["items"].size(), 1u);

  // A second set of methods over the same bridge, called directly: the feed's operations must
  // answer just as a call by name does.
  icue_bridge::FeedMethods m = feed_methods_of(*api);
  EXPECT_EQ(m.icue_quests(), call("icue_quests"));
  EXPECT_EQ(m.get_shopping_list(), call("get_shopping_list"));
}

// The feed's data answers are made once per change of what they show and kept as text between.
class FeedAnswers : public FeedApi {
 protected:
  // The market answers come from here, so the feed and the engine must be done with it before the
  // fixture's members go.
  net::FakeHttpClient http;
  // Counts the calls that reach the bridge. It is atomic and shared because the wrappers that
  // raise it are moved into the feed, while the test reads it from outside.
  std::shared_ptr<std::atomic<int>> built = std::make_shared<std::atomic<int>>(0);
  // Optional, so that it can start after the engine has its data and be dropped before the engine
  // goes down.
  std::optional<icue_bridge::Feed> feed;
  uint16_t port = 0;

  FeedAnswers() {
    // The rows' price cache ages only when the test moves the clock.
    services.clock = &sim.clock;
    services.http = &http;
  }
  // The feed calls into the bridge, so it goes first; the base class then takes down what those
  // calls need.
  void TearDown() override {
    feed.reset();
    FeedApi::TearDown();
  }
  // Replaces the market's answer for one search: price(250) makes the body [{"name": "Crate",
  // "price": 250}].
  void price(int value) {
    http.route(
        market::search_url("Crate", false),
        net::FakeHttpClient::reply(200, R"([{"name": "Crate", "price": )" + std::to_string(value) + "}]"));
  }
  // The engine with the data and a market key, and the feed over the bridge, counting the bridge
  // calls that make its item and quest answers.
  void start_feed() {
    start_with_data();
    set_cfg("veldran_api_key", "K3y");
    // The route is in place before the feed runs, so the first priced row already finds an answer.
    price(100);
    icue_bridge::FeedMethods m = feed_methods_of(*api);
    // The capture copies the old method before the assignment replaces it; a wrapper that looked
    // up m.icue_items when called would end up calling itself.
    m.icue_items = [inner = m.icue_items, n = built](const std::string& source) {
      ++*n;
      return inner(source);
    };
    m.icue_quests = [inner = m.icue_quests, n = built] {
      ++*n;
      return inner();
    };
    icue_bridge::BridgeOptions o;
    o.icon_host = "icons.example";
    feed.emplace(std::move(o));
    auto bound = feed->start(std::move(m), icue_bridge::test::free_port());
    // A failed assertion leaves only this helper, with port still 0, so the requests that follow
    // in the test fail as well.
    ASSERT_TRUE(bound);
    port = static_cast<uint16_t>(*bound);
  }
  Json answer(const std::string& target) {
    auto reply = icue_bridge::test::get(port, target);
    EXPECT_EQ(reply.status, 200);
    Json body = Json::parse(reply.body);
    EXPECT_TRUE(body.contains("ts"));
    // The timestamp differs between otherwise equal answers. It is checked for presence and then
    // removed, so that whole bodies can be compared.
    body.erase("ts");
    return body;
  }
  Json items() { return answer("/items.json?source=favorites"); }
  // Asked again with nothing changed: the same answer, and nothing made for it.
  void same_without_a_build(const Json& expected, const std::string& target) {
    // The count is read after the caller has made its expected answer, so a build done for that
    // one is not held against the three repeats.
    const int before = *built;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answer(target), expected) << target;
    EXPECT_EQ(*built, before) << target << " was made again with nothing changed";
  }
};

TEST_F(FeedAnswers, FavouritesAndPricesAreSeenInTheNextItemsAnswer) {
  start_feed();
  EXPECT_EQ(items()["state"], "empty");
  same_without_a_build(items(), "/items.json?source=favorites");

  ASSERT_EQ(call("toggle_favorite", {"Crate"}), true);
  Json pinned = items();
  ASSERT_EQ(pinned["items"].size(), 1u) << pinned.dump();
  EXPECT_EQ(pinned["items"][0]["price"], 100);
  EXPECT_EQ(pinned["items"][0]["questCount"], 1) << "rows from the loaded data";
  same_without_a_build(pinned, "/items.json?source=favorites");

  // The market's price moves; the feed sees it once the rows' own cache lets it be asked again.
  price(250);
  // The clock has not moved since the rows were priced, so the new market answer goes unseen.
  EXPECT_EQ(items()["items"][0]["price"], 100) << "the rows are still fresh";
  // Moves the clock by 61 seconds, which is enough for the price to be asked for again without a
  // real wait.
  sim.clock.set(sim.clock.now_ms() + 61'000);
  Json repriced = items();
  EXPECT_EQ(repriced["items"][0]["price"], 250);
  same_without_a_build(repriced, "/items.json?source=favorites");

  // The same call toggles both ways: false means that the item is no longer a favourite.
  ASSERT_EQ(call("toggle_favorite", {"Crate"}), false);
  EXPECT_EQ(items()["state"], "empty");
}

TEST_F(FeedAnswers, QuestStateIsSeenInTheNextQuestsAnswer) {
  start_feed();
  RyxHelperApp& a = app();
  on_engine([&] {
    a.data._quest_loaded(Json::parse(R"([{"id": "A", "name": "Alpha"}, {"id": "B", "name": "Bravo"}])"),
                         std::nullopt);
  });
  EXPECT_EQ(answer("/quests.json")["state"], "empty");
  ASSERT_EQ(call("quest_fav_toggle", {"A"}), true);
  Json starred = answer("/quests.json");
  ASSERT_EQ(starred["items"].size(), 1u) << starred.dump();
  EXPECT_EQ(starred["items"][0]["id"], "A");
  // The bridge gives an empty status for this quest, and the feed leaves empty fields out of its
  // rows.
  EXPECT_FALSE(starred["items"][0].contains("status"));
  same_without_a_build(starred, "/quests.json");

  call("quest_set_status", {"A", "active"});
  on_engine([] {});  // the status is set on the engine thread
  Json active = answer("/quests.json");
  EXPECT_EQ(active["items"][0]["status"], "active");
  same_without_a_build(active, "/quests.json");

  // New quest data is a change too.
  on_engine([&] { a.data._quest_loaded(Json::parse(R"([{"id": "A", "name": "Alpha 2"}])"), std::nullopt); });
  // The id and the star are unchanged; the new name alone must replace the kept answer.
  EXPECT_EQ(answer("/quests.json")["items"][0]["name"], "Alpha 2");
}

TEST_F(FeedAnswers, EachSourceAndGameModeHasItsOwnAnswer) {
  start_feed();
  ASSERT_EQ(call("toggle_favorite", {"Crate"}), true);
  Json favourites = items();
  EXPECT_EQ(favourites["source"], "favorites");
  EXPECT_EQ(answer("/items.json?source=shopping")["source"], "shopping");
  // Favourites are asked for again after shopping: with one kept answer for both sources, the
  // shopping text would come back here.
  EXPECT_EQ(items(), favourites) << "the other source's answer did not replace this one";

  // Another game mode drops the loaded data: the rows lose what only the data gave them.
  call("set_data_source", {true, nullptr});
  // The favourite itself is stored apart from the game data, so its row stays and only the quest
  // count disappears.
  Json other_mode = items();
  ASSERT_EQ(other_mode["items"].size(), 1u) << other_mode.dump();
  EXPECT_FALSE(other_mode["items"][0].contains("questCount")) << other_mode.dump();
}

}  // namespace
}  // namespace ryx::shell
