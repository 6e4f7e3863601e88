// The classic item card, its statistics panel and the needs view, drawn from a market record with
// the game data's views and the detail cache in place.
#include "classic/item_card_view.h"

#include <gtest/gtest.h>

#include <fstream>

#include "market_fixture.h"

namespace ryx::testing {
namespace {

using classic::CardNode;

class ItemCardTest : public MarketTest {
 protected:
  classic::ItemCardView& cards() { return classic->item_cards; }

  // Lets the quest data load run to its end before a test draws a card, so no job of this load is
  // still running when a test counts the background jobs.
  void SetUp() override {
    MarketTest::SetUp();
    app->data._ensure_quest_needs();
    finish_workers();
  }
  // Detail records as the GraphQL cache holds them, by id.
  void details(const Json& by_id) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // cache is loaded from it. A second call overwrites the first records.
    std::ofstream(sim.paths().config_dir / "dev_detail_cache.json") << by_id.dump();
    app->dev_details._load_dev_cache();
  }
  static bool has_kind(const classic::CardNodes& nodes, CardNode::Kind kind) {
    for (const auto& n : nodes)
      if (n.kind == kind || has_kind(n.children, kind)) return true;
    return false;
  }
};

TEST_F(ItemCardTest, PricesSlotPriceAndTheFavouriteStar) {
  // The record has no slot count and no seven-day average: the slot price then equals the full
  // price, and the average is drawn as "-".
  Json item = record("Graphics card", "GPU", 38888);
  auto card = cards()._render_item_detail(item);
  EXPECT_TRUE(has_text(card, "38,888 ₽"));
  EXPECT_TRUE(has_text(card, "24h 12,000    7d -    slot 38,888 ₽"))
      << ::testing::PrintToString(card_texts(card));
  EXPECT_TRUE(has_text(card, "Mechanic  5,000 ₽"));
  // The start-up load of the game data failed: the card says there is nothing and does not load
  // again (its redraw after each attempt would load for ever).
  EXPECT_TRUE(has_text(card, "(no quest / barter data)"));
  EXPECT_EQ(app->loop.bg_jobs_running(), 0);
  // Four slots divide the price: 38,888 / 4 = 9,722.
  item["slots"] = 4;
  EXPECT_TRUE(has_text(cards()._render_item_detail(item), "24h 12,000    7d -    slot 9,722 ₽"));
  // The star pins the record; the card drawn afterwards shows it filled.
  const CardNode* star = nullptr;
  // The card is kept in a variable because star points into its nodes; assigning a new card before
  // the click would leave that pointer dangling.
  card = cards()._render_item_detail(item);
  for (const auto& n : card[0].children)
    if (n.kind == CardNode::Kind::button) star = &n;
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->text, "☆");
  star->on_click();
  // A card is a finished tree of nodes, so the filled star is looked for in a newly drawn one.
  EXPECT_EQ(cards()._render_item_detail(item)[0].children.back().text, "★");
}

// Covers the limits of the lists. Ten tasks show eight and a line for the other two, and five
// barters show four.
TEST_F(ItemCardTest, TasksBartersCraftsAndThePriceLine) {
  Json quests = Json::array();
  for (int i = 1; i <= 10; ++i)
    quests.push_back(
        Json{{"name", "Task " + std::to_string(i)}, {"trader", "Prapor"}, {"traderImg", nullptr}});
  Json barters = Json::array();
  // Only the first barter names what it needs; the others must end after the trader's level,
  // without a dangling dash.
  for (int i = 0; i < 5; ++i)
    barters.push_back(Json{{"trader", "Jaeger"}, {"level", 2}, {"need", i == 0 ? "2x Bolts" : ""}});
  details({{"gpu1",
            {{"id", "gpu1"},
             {"name", "Graphics card"},
             {"low", 30000},
             {"high", 41000},
             {"history", {1, 2}},
             {"quests", quests},
             {"barters", barters},
             {"crafts", {{{"station", "Workbench"}, {"level", 3}, {"time", "1h"}}}}}}});
  Json item = record("Graphics card", "GPU");
  // This id ties the market record to the cached details, which are stored under "gpu1".
  item["bsgId"] = "gpu1";
  const auto card = cards()._render_item_detail(item);
  const auto texts = card_texts(card);
  EXPECT_TRUE(has_text(card, "USED IN QUESTS"));
  EXPECT_TRUE(has_text(card, "Task 8"));
  EXPECT_FALSE(has_text(card, "Task 9"));
  EXPECT_TRUE(has_text(card, "…and 2 more"));
  EXPECT_TRUE(has_text(card, "Jaeger LL2  —  2x Bolts"));
  EXPECT_TRUE(has_text(card, "Jaeger LL2"));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Barter"), 4);
  EXPECT_TRUE(has_text(card, "Workbench LL3  (~1h)"));
  EXPECT_TRUE(has_text(card, "▼ 30,000"));
  EXPECT_TRUE(has_text(card, "   ▲ 41,000 ₽"));
  EXPECT_TRUE(has_kind(card, CardNode::Kind::sparkline));
  // One value of history draws no line.
  details({{"gpu1", {{"id", "gpu1"}, {"history", {5}}}}});
  EXPECT_FALSE(has_kind(cards()._render_item_detail(item), CardNode::Kind::sparkline));
}

// Values that are not numbers are dropped before counting: 3 and "x" leave one number, which gives
// a plain column instead of a line. Two equal numbers are enough for a line, although their range
// is zero.
TEST(Sparkline, NeedsTwoNumbers) {
  EXPECT_EQ(classic::_sparkline(nlohmann::ordered_json::array({3, "x"})).kind, CardNode::Kind::column);
  const CardNode flat = classic::_sparkline(nlohmann::ordered_json::array({3, 3}), 210, 44);
  EXPECT_EQ(flat.kind, CardNode::Kind::sparkline);
  EXPECT_EQ(flat.values, (std::vector<double>{3, 3}));
  EXPECT_EQ(flat.width, 210);
}

// Each row gives raw properties and the texts expected in order, heading first, then labels and
// values. The type name selects the section, and a type without one yields nothing.
TEST(RenderStats, HeadingsAndRowsByType) {
  using Json = nlohmann::ordered_json;
  // Zero is not treated alike everywhere: a durability of 0 is shown, while zero penalties,
  // capacity and use time are left out, and class 0 leaves the heading without a class. Halves do
  // not round away from zero: 0.285 becomes 28% and -0.025 becomes -2%. The weapon row also loses
  // the "Caliber" prefix of its calibre. If no row remains, the heading goes too.
  const struct {
    const char* name;
    Json props;
    std::vector<std::string> want;
  } rows[] = {
      {"armour with a class",
       Json{{"__typename", "ItemPropertiesArmor"},
            {"class", 4},
            {"material", {{"name", "Aramid"}}},
            {"durability", 0},
            {"zones", {"Chest", "Stomach"}},
            {"bluntThroughput", 0.285},
            {"speedPenalty", -0.05},
            {"ergoPenalty", 0},
            {"turnPenalty", -0.025},
            {"capacity", 0}},
       {"ARMOR  ·  CLASS 4", "Material", "Aramid", "Durability", "0", "Protects", "Chest, Stomach", "Blunt",
        "28%", "Penalties", "Move -5%  Turn -2%"}},
      {"armour class 0",
       Json{{"__typename", "ItemPropertiesHelmet"}, {"class", 0}, {"headZones", {"Top"}}},
       {"ARMOR", "Protects", "Top"}},
      {"weapon without fire rate",
       Json{{"__typename", "ItemPropertiesWeapon"},
            {"caliber", "Caliber556x45NATO"},
            {"ergonomics", 50},
            {"recoilVertical", 100},
            {"recoilHorizontal", 250},
            {"defaultAmmo", {{"name", "M855"}}}},
       {"WEAPON", "Caliber", "556x45NATO", "Ergonomics", "50", "Recoil V/H", "100 / 250", "Default ammo",
        "M855"}},
      {"medical",
       Json{
           {"__typename", "ItemPropertiesMedKit"}, {"hitpoints", 400}, {"maxHealPerUse", 85}, {"useTime", 0}},
       {"MEDICAL", "Heal pool", "400 HP", "Max / use", "85"}},
      {"storage",
       Json{{"__typename", "ItemPropertiesBackpack"}, {"capacity", 20}},
       {"STORAGE", "Capacity", "20 slots"}},
      {"no rows left", Json{{"__typename", "ItemPropertiesStim"}, {"useTime", 0}}, {}},
      {"another type", Json{{"__typename", "ItemPropertiesKey"}, {"uses", 5}}, {}},
      {"empty", Json::object(), {}},
  };
  // card_texts skips nodes with empty text, so the comparison covers the visible texts and their
  // order, not the nesting of the nodes.
  for (const auto& r : rows) EXPECT_EQ(card_texts(classic::_render_stats(r.props)), r.want) << r.name;
}

TEST_F(ItemCardTest, AmmunitionPenetrationAndHideoutNeeds) {
  // The loaded handlers are called directly with data and no error, which puts the game data in
  // place without a worker or a dump.
  app->data._ammo_loaded(Json::array({Json{{"id", "a1"}, {"name", "M855"}, {"pen", 31}, {"damage", 54}}}),
                         std::nullopt);
  app->data._hide_loaded(
      Json::array({Json{{"name", "Workbench"},
                        {"levels",
                         {{{"level", 1}, {"items", {{{"id", "a1"}, {"count", 2}, {"fir", true}}}}},
                          {{"level", 2}, {"items", {{{"id", "a1"}, {"count", 1}}}}}}}}}),
      std::nullopt);
  Json item = record("5.56x45 M855", "M855");
  item["bsgId"] = "a1";
  // The hideout needs add up over the levels: 2 for level 1 and 1 for level 2 give the 3 shown as
  // the total. Only level 1 asks for "fir", which produces the FIR mark.
  const auto card = cards()._render_item_detail(item);
  EXPECT_TRUE(has_text(card, "ARMOR PEN  ·  pen 31  dmg 54"));
  EXPECT_TRUE(has_kind(card, CardNode::Kind::pen_blocks));
  EXPECT_TRUE(has_text(card, "NEEDED"));
  EXPECT_TRUE(has_text(card, "3"));
  EXPECT_TRUE(has_text(card, "   ·   Hideout 3"));
  EXPECT_TRUE(has_text(card, "NEEDED FOR HIDEOUT"));
  EXPECT_TRUE(has_text(card, "Workbench L1"));
  EXPECT_TRUE(has_text(card, "  FIR"));

  // The needs view lists each level on its own line under the same total of 3, and says so in
  // words when quests need nothing.
  EXPECT_EQ(card_texts(cards()._render_item_needs(item)),
            (std::vector<std::string>{"5.56x45 M855", "TOTAL NEEDED: 3", "Not needed for quests",
                                      "Hideout — 3:", "  2x  Workbench L1", "  1x  Workbench L2"}));
  // With an id that no need mentions, the title still comes from the record, and the total is
  // written as 0 instead of being left out.
  item["bsgId"] = "other";
  EXPECT_EQ(card_texts(cards()._render_item_needs(item)),
            (std::vector<std::string>{"5.56x45 M855", "TOTAL NEEDED: 0", "Not needed for quests",
                                      "Not needed for hideout"}));
}

}  // namespace
}  // namespace ryx::testing
