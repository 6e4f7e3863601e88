// The bridge's feed operations against the whole engine: enriched item rows from the loaded game
// data, the starred quests, and the feed's address.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "feed/icue_bridge.h"
#include "feed_client.h"
#include "gamedata/fixture_source.h"
#include "shell/api_fixture.h"
#include "shell/feed_methods.h"

namespace ryx::shell {
namespace {

class FeedApi : public LiveApi {
 protected:
  std::shared_ptr<testing::FixtureSource> fixture =
      std::make_shared<testing::FixtureSource>(testing::veldran_fixture("card"));
  std::optional<int> feed_port;

  void configure(ApiServices& a) override {
    a.feed_port = [this] { return feed_port; };
  }
  RyxHelperApp& app() { return *engine.app(); }
  RyxHelperApp& start_with_data() {
    services.dump_source = [f = fixture](std::string_view m, std::string_view n) { return f->fetch(m, n); };
    std::filesystem::create_directories(services.paths.config_dir);
    testing::write_text(services.paths.config_dir / ITEM_INDEX_FILE,
                        R"([{"id": "crate", "name": "Crate", "short": "Crate", "wiki": null}])");
    RyxHelperApp& a = start();
    EXPECT_NO_THROW(a.vd->_get_vd());
    return a;
  }
  void set_cfg(const char* key, Json value) {
    ASSERT_TRUE(app().cfg.change([&](Json& c) { c[key] = std::move(value); }));
  }
};

TEST_F(FeedApi, InfoGivesTheFeedsAddressOnceItRuns) {
  EXPECT_EQ(call("icue_info"), Json::parse(R"({"port": null, "url": null, "enabled": false})"));
  feed_port = 8778;
  EXPECT_EQ(call("icue_info"),
            Json::parse(R"({"port": 8778, "url": "http://127.0.0.1:8778", "enabled": true})"));
}

TEST_F(FeedApi, BeforeTheEngineIsReadyItemsAndQuestsAreEmpty) {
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
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  Json crate = rows[0];
  SCOPED_TRACE(rows.dump());
  EXPECT_EQ(crate["name"], "Crate");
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
    a.data._quest_loaded(Json::parse(R"([
      {"id": "A", "name": "Alpha", "trader": "Medic", "traderImg": "", "map": "None", "level": 0,
       "kappa": "True", "wiki": "", "objectives": ["o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "o10", "o11"]},
      {"id": "B", "trader": null, "map": "Woods", "level": 12.9, "kappa": false, "wiki": "https://w/B"},
      {"id": "C", "name": "Charlie", "map": "", "level": "x", "kappa": "false"}])"),
                         std::nullopt);
  });
  set_cfg("quest_favorites", Json::parse(R"(["B", "gone", "A", "C"])"));
  set_cfg("quest_status", Json::parse(R"({"A": "active"})"));
  Json rows = call("icue_quests");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].dump(),
            R"({"id":"B","name":"","trader":null,"traderImg":null,"map":"Woods","level":12,"kappa":false,)"
            R"("objectives":[],"objectiveCount":0,"status":"","wiki":"https://w/B"})");
  EXPECT_EQ(rows[1]["id"], "A");
  EXPECT_EQ(rows[1]["map"], nullptr);
  EXPECT_EQ(rows[1]["level"], nullptr);
  EXPECT_EQ(rows[1]["kappa"], true);
  EXPECT_EQ(rows[1]["objectives"].size(), 10u);
  EXPECT_EQ(rows[1]["objectiveCount"], 11);
  EXPECT_EQ(rows[1]["status"], "active");
  EXPECT_EQ(rows[1]["traderImg"], nullptr);
  EXPECT_EQ(rows[1]["wiki"], nullptr);
  EXPECT_EQ(rows[2]["map"], nullptr);
  EXPECT_EQ(rows[2]["level"], nullptr);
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

  icue_bridge::FeedMethods m = feed_methods_of(*api);
  EXPECT_EQ(m.icue_quests(), call("icue_quests"));
  EXPECT_EQ(m.get_shopping_list(), call("get_shopping_list"));
}

}  // namespace
}  // namespace ryx::shell
