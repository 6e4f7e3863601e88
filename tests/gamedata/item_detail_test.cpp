/*
 * Checks the item records, quest needs and item index that a loaded VeldranData hands out. Each
 * test loads the basic fixture, sometimes with one dump replaced by inline JSON that holds the
 * edge case. Results are mostly turned into ordered_json and compared as text, which also pins
 * member order and the difference between null, an empty list and an empty object.
 */
#include "data/item_detail.h"

#include <gtest/gtest.h>

#include <string>

#include "gamedata/fixture_source.h"

namespace ryx::veldran_data {
namespace {

using nlohmann::ordered_json;
using testing::FixtureSource;
using testing::load_fixture;

TEST(ItemDetail, FullRecordInMemberOrder) {
  FixtureSource src;
  auto vd = load_fixture(src);
  const ordered_json got = vd->item_detail("gp5");
  // Parsing and dumping the literal again removes its layout, so only content and order count.
  // Bolts stays listed twice in the first barter instead of being summed to 3x, and the second
  // keeps its fractional 1.5x.
  const ordered_json want = ordered_json::parse(R"({
    "id": "gp5",
    "name": "Gas Mask Gp5",
    "wiki": "https://wiki.example/wiki/Gas_mask",
    "iconLink": "https://img.example/gp5.webp",
    "props": {"propertiesType": "ItemPropertiesHelmet", "material": {"name": "UHMWPE"}, "armorClass": 2,
              "__typename": "ItemPropertiesHelmet"},
    "barters": [{"trader": "Medic", "level": 2, "need": "2x Bolts, 1x Screw Nut, 1x Bolts"},
                {"trader": "?", "level": 3, "need": "1.5x Screw Nut"}],
    "barters_using": [],
    "crafts": [],
    "quests": [{"name": "Debut", "trader": "Fence", "traderImg": "https://img.example/fence.png", "count": 4, "fir": true}],
    "hideout": [],
    "trader_sell": {"name": "Fence", "price": 9000}
  })");
  // Compared as text: member order is part of the answer.
  EXPECT_EQ(got.dump(), want.dump());
}

TEST(ItemDetail, ListsAreTheSharedIndexLists) {
  FixtureSource src;
  auto vd = load_fixture(src);
  const ItemDetail d = vd->item_detail("bolts");
  // Equal data() pointers show that the detail refers to the index's own elements. A change that
  // copied the lists would still produce the same JSON and be caught only here.
  EXPECT_EQ(d.hideout.data(), vd->_hideout_for.at("bolts").data());
  EXPECT_EQ(d.barters_using.data(), vd->_barters_using.at("bolts").data());
  EXPECT_EQ(d.crafts.size(), 1u);
  EXPECT_EQ(ordered_json(d)["hideout"].dump(), R"([["Work Bench",1,5,true],["Work Bench",2,1,false]])");
}

// The highest priceRUB wins, and a later offer must be strictly higher to replace an earlier one.
TEST(ItemDetail, TraderSaleRules) {
  FixtureSource src;
  src.set("items", R"({"items": {
      "tie": {"sellToTrader": [{"trader": "t_mech", "priceRUB": 10}, {"trader": "t_med", "priceRUB": 10}]},
      "noprice": {"sellToTrader": [{"trader": "t_ghost"}, {"trader": "t_med"}]},
      "later": {"sellToTrader": [{"trader": "t_med"}, {"trader": "t_fence", "priceRUB": 1.5}]},
      "none": {},
      "empty": {"sellToTrader": []},
      "junk": {"sellToTrader": [5, "x", null]},
      "text": {"sellToTrader": "t_med"}}})");
  auto vd = load_fixture(src);
  auto sale = [&](const char* id) { return ordered_json(vd->item_detail(id))["trader_sell"].dump(); };
  EXPECT_EQ(sale("tie"), R"({"name":"Mechanic","price":10})");  // first of equal prices
  EXPECT_EQ(sale("noprice"), R"({"name":"?","price":null})");   // all count as 0: the first, unknown trader
  // The first offer has no price and counts as 0, so 1.5 beats it and is not rounded.
  EXPECT_EQ(sale("later"), R"({"name":"Fence","price":1.5})");
  // A missing list, an empty one, one without any object and a plain string all give null, so
  // readers must expect trader_sell to be null.
  for (const char* id : {"none", "empty", "junk", "text"}) EXPECT_EQ(sale(id), "null") << id;
}

// Every member is present even for an id that is not in the dump: the name falls back to the id,
// links are null and lists are empty.
TEST(ItemDetail, UnknownIdStillGivesARecord) {
  FixtureSource src;
  auto vd = load_fixture(src);
  EXPECT_EQ(ordered_json(vd->item_detail("ghost-item")).dump(),
            R"({"id":"ghost-item","name":"ghost-item","wiki":null,"iconLink":null,"props":{},"barters":[],)"
            R"("barters_using":[],"crafts":[],"quests":[],"hideout":[],"trader_sell":null})");
}

// Item "n" is a number instead of an object, so its name falls back to the id. For "w" the array
// in properties is replaced by an empty object.
TEST(ItemDetail, WrongTypedItemRecordDoesNotBreakTheRecord) {
  FixtureSource src;
  src.set("items", R"({"items": {"n": 5, "w": {"wikiLink": 7, "properties": [1, 2], "iconLink": null}}})");
  auto vd = load_fixture(src);
  EXPECT_EQ(ordered_json(vd->item_detail("n"))["name"], "n");
  const ordered_json w = vd->item_detail("w");
  EXPECT_EQ(w["name"], "w");
  EXPECT_EQ(w["props"].dump(), "{}");
  EXPECT_TRUE(w["iconLink"].is_null());
}

// Order follows the needs, not the items dump: bolts comes before gp5 here, while the item index
// starts with gp5. A triple holds quest name, count and the fir flag, and the name can be null, as
// for key.
TEST(QuestNeeds, TriplesPerItemInFirstNeededOrder) {
  FixtureSource src;
  auto vd = load_fixture(src);
  const QuestNeeds needs = vd->quest_needs();
  EXPECT_EQ(ordered_json(needs).dump(),
            R"({"bolts":[["Debut",3,true],["The Survivalist",1,true]],"gp5":[["Debut",4,true]],)"
            R"("nut":[["The Survivalist",1,false]],"key":[[null,1,false]]})");
  ASSERT_NE(needs.find("gp5"), nullptr);
  EXPECT_EQ(needs.find("gp5")->at(0).count, 4);
  // An item that no quest needs gives a null pointer, even though flash is in the items dump.
  EXPECT_EQ(needs.find("flash"), nullptr);
}

// A count alone does not make a need: the shoot objective has count 5 but names no item.
TEST(QuestNeeds, EmptyWhenNoTaskNeedsItems) {
  FixtureSource src;
  src.set("tasks", R"({"tasks": {"t": {"objectives": [{"type": "shoot", "count": 5}, {"type": "visit"}]}}})");
  auto vd = load_fixture(src);
  EXPECT_TRUE(vd->quest_needs().empty());
  EXPECT_EQ(ordered_json(vd->quest_needs()).dump(), "{}");
}

TEST(ItemIndex, OneEntryPerItemInDumpOrderWithShortEqualToName) {
  FixtureSource src;
  auto vd = load_fixture(src);
  const auto index = vd->item_index();
  // Must stop the test on a mismatch, since index[0] and index[3] are read next.
  ASSERT_EQ(index.size(), vd->items.size());
  EXPECT_EQ(
      ordered_json(index[0]).dump(),
      R"({"id":"gp5","name":"Gas Mask Gp5","short":"Gas Mask Gp5","wiki":"https://wiki.example/wiki/Gas_mask"})");
  EXPECT_EQ(ordered_json(index[3]).dump(),
            R"({"id":"nut","name":"Screw Nut","short":"Screw Nut","wiki":null})");
  std::vector<std::string> ids;
  for (const auto& e : index) {
    EXPECT_EQ(e.short_name, e.name) << e.id;
    ids.push_back(e.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"gp5", "gasmask", "bolts", "nut", "noname", "quote", "armor",
                                           "plate", "key", "flash"}));
}

// RapidJSON keeps repeated members, so the parsed dump holds a, b, a. The first "a" is dropped and
// the last keeps its own place, which puts "b" first.
TEST(ItemIndex, RepeatedIdListedOnceWithItsLastRecord) {
  FixtureSource src;
  src.set("items",
          R"({"items": {"a": {"normalizedName": "first"}, "b": {}, "a": {"normalizedName": "second"}}})");
  auto vd = load_fixture(src);
  const auto index = vd->item_index();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].id, "b");
  EXPECT_EQ(index[1].name, "Second");
  EXPECT_EQ(vd->item_name("a"), "Second");
}

}  // namespace
}  // namespace ryx::veldran_data
