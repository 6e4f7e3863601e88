// The classic item card's lookups: which detail a market record stands for, its id and page, and
// the card's own start of the game-data load.
#include "data/item_card.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/sync_event.h"
#include "core/test_dirs.h"
#include "gamedata/fixture_source.h"

namespace ryx {
namespace {

using Json = nlohmann::ordered_json;

// The card fixture's dumps, the items dump held back until the test opens the gate.
struct GatedSource {
  testing::FixtureSource fixture{testing::veldran_fixture("card")};
  SyncEvent gate;
  std::atomic<int> item_loads{0};
  std::atomic<bool> fail{false};

  veldran_data::DumpSource source() {
    return [this](std::string_view mode, std::string_view name) {
      if (name == "items") {
        ++item_loads;
        gate.wait_for(std::chrono::seconds(30));
        if (fail) return Result<veldran_data::DumpPayload>::failure("service down");
      }
      return fixture.fetch(mode, name);
    };
  }
};

class ItemCardTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  ManualClock clock;
  EventLoop loop{clock};
  // Shared: a load the test started may still run on its worker when the test ends.
  std::shared_ptr<GatedSource> gated = std::make_shared<GatedSource>();
  std::shared_ptr<SharedVeldranData> vd = std::make_shared<SharedVeldranData>(
      [g = gated](std::string_view m, std::string_view n) { return g->source()(m, n); });
  std::unique_ptr<veldran_data::DevDetails> details;
  std::unique_ptr<ItemCardData> cards;
  int refreshes = 0;

  void SetUp() override {
    // GraphQL details cached by an earlier run: one by id, one by name only, one without a wiki.
    testing::write_text(dir.path() / veldran_data::DEV_DETAIL_FILE, R"({
      "gql1": {"id": "gql1", "name": "Graph Item", "wiki": "https://wiki.example/wiki/Graph_Item"},
      "name:salt": {"id": "salt-gql", "name": "Salt", "wiki": null},
      "name:nameless": {"name": "Nameless"}
    })");
    details = std::make_unique<veldran_data::DevDetails>(loop, dir.path(), [](const std::string&) {
      return Result<veldran_data::DevDetailMap>::failure("offline");
    });
    cards = std::make_unique<ItemCardData>(loop, vd, *details, [this] { ++refreshes; });
  }
  void TearDown() override { gated->gate.set(); }

  void load_now() {
    gated->gate.set();
    ASSERT_NO_THROW(vd->_get_vd());
  }
  // Turns the loop's 120 ms polls until the card's load has been handed back.
  void run_until_refreshed() {
    while (refreshes == 0) {
      loop.advance(clock, 120);
      std::this_thread::yield();
    }
  }
};

TEST_F(ItemCardTest, TheDetailComesFromTheGameDataByBsgIdElseFromTheGraphQlCache) {
  // Not loaded yet: the GraphQL cache by id, else by the lower-cased name.
  EXPECT_EQ(cards->_dev_for(Json{{"bsgId", "gql1"}, {"name", "Salt"}}).value()["name"], "Graph Item");
  EXPECT_EQ(cards->_dev_for(Json{{"bsgId", "crate"}, {"name", "SALT"}}).value()["id"], "salt-gql");
  EXPECT_EQ(cards->_dev_for(Json{{"name", "Salt"}}).value()["id"], "salt-gql");
  EXPECT_FALSE(cards->_dev_for(Json{{"bsgId", "crate"}, {"name", "Crate"}}));
  EXPECT_FALSE(cards->_dev_for(Json::object()));

  load_now();
  auto crate = cards->_dev_for(Json{{"bsgId", "crate"}, {"name", "Salt"}});
  ASSERT_TRUE(crate);
  EXPECT_EQ((*crate)["name"], "Crate") << "the loaded data wins over the name's GraphQL record";
  EXPECT_EQ((*crate)["barters"].size(), 9u);
  // Without a bsgId the loaded data cannot be asked; the GraphQL cache still answers.
  EXPECT_EQ(cards->_dev_for(Json{{"name", "salt"}}).value()["id"], "salt-gql");
}

TEST_F(ItemCardTest, IdAndWikiFallBackFromTheDetailToTheRecord) {
  struct Case {
    Json item;
    std::string id;
    Json wiki;
  };
  const Case cases[] = {
      {{{"bsgId", "gql1"}, {"wiki", "w"}}, "gql1", "https://wiki.example/wiki/Graph_Item"},
      // The detail's id differs from the record's bsgId: the detail's wins.
      {{{"bsgId", "zzz"}, {"name", "Salt"}, {"wiki", "https://w/salt"}, {"link", "https://m/salt"}},
       "salt-gql",
       "https://w/salt"},
      {{{"bsgId", "zzz"}, {"name", "Salt"}, {"wiki", ""}, {"link", "https://m/salt"}},
       "salt-gql",
       "https://m/salt"},
      {{{"bsgId", "own"}, {"name", "Nameless"}, {"link", "https://m/n"}}, "own", "https://m/n"},
      {{{"name", "Nobody"}}, "", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cards->_dev_id_for(c.item), c.id) << c.item.dump();
    EXPECT_EQ(cards->_item_wiki(c.item), c.wiki) << c.item.dump();
  }
  load_now();
  EXPECT_EQ(cards->_item_wiki(Json{{"bsgId", "crate"}, {"link", "https://m/c"}}),
            "https://wiki.example/wiki/Crate");
  // A loaded item without a wiki link falls back to the record's.
  EXPECT_EQ(cards->_item_wiki(Json{{"bsgId", "round"}, {"link", "https://m/r"}}), "https://m/r");
}

TEST_F(ItemCardTest, EnsureStartsOneLoadAndRefreshesTheOpenViewsWhenItEnds) {
  const Json item = {{"bsgId", "crate"}, {"name", "Crate"}};
  cards->_ensure_dev_for(item);
  cards->_ensure_dev_for(item);
  EXPECT_TRUE(cards->_vd_loading());
  EXPECT_TRUE(details->dev_pending());
  gated->gate.set();
  run_until_refreshed();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(gated->item_loads.load(), 1);
  EXPECT_FALSE(cards->_vd_loading());
  EXPECT_FALSE(details->dev_pending());
  ASSERT_TRUE(vd->_vd_ready());
  EXPECT_EQ(cards->_dev_for(item).value()["name"], "Crate");

  // Loaded: nothing more starts.
  cards->_ensure_dev_for(item);
  EXPECT_FALSE(cards->_vd_loading());
  EXPECT_EQ(loop.pending(), 0u);
  EXPECT_EQ(gated->item_loads.load(), 1);
}

TEST_F(ItemCardTest, AFailedLoadStillRefreshesAndTheNextCardTriesAgain) {
  gated->fail = true;
  gated->gate.set();
  cards->_ensure_dev_for(Json::object());
  run_until_refreshed();
  EXPECT_FALSE(cards->_vd_loading());
  EXPECT_FALSE(details->dev_pending());
  EXPECT_FALSE(vd->_vd_ready());

  gated->fail = false;
  cards->_ensure_dev_for(Json::object());
  EXPECT_TRUE(cards->_vd_loading());
  refreshes = 0;
  run_until_refreshed();
  EXPECT_EQ(gated->item_loads.load(), 2);
  EXPECT_TRUE(vd->_vd_ready());
}

}  // namespace
}  // namespace ryx
