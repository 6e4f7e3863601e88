/*
 * Checks how the seven dumps are loaded and turned into lookup tables. A fixture source stands in
 * for the fetcher: it serves dump texts, lets a test replace or fail one of them, and records the
 * calls. Tests change the source first and load afterwards, since an instance loads only once.
 * They then compare the name tables, the per-item indexes and the normalised properties with
 * expected JSON. The load tests also pin which malformed dumps fail the whole load and which
 * merely count as empty.
 */
#include "data/veldran_data.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/item_detail.h"
#include "gamedata/fixture_source.h"

namespace ryx::veldran_data {
namespace {

using nlohmann::ordered_json;
using testing::FixtureSource;
using testing::load_fixture;

// Copies the index entries of one item into a JSON array so that a test can compare them with a
// literal. An id that is not in the index gives an empty array, so tests that care about absence
// check contains() or the size instead.
template <class Entry>
ordered_json entries(const ItemIndexMap<Entry>& index, std::string_view id) {
  // Made an array explicitly: a default ordered_json is null and would not equal [] when the id is
  // missing.
  auto out = ordered_json::array();
  auto it = index.find(id);
  if (it != index.end()) {
    for (const auto& e : it->second) out.push_back(e);
  }
  return out;
}

// The mode is matched exactly, so "PVE" in capitals falls back to "regular" like an unknown or
// empty one.
TEST(VeldranDataLoad, FetchesTheSevenDumpsInOrderForItsMode) {
  const std::vector<std::pair<std::string, std::string>> modes = {
      {"regular", "regular"}, {"pve", "pve"}, {"PVE", "regular"}, {"", "regular"}, {"hardcore", "regular"}};
  for (const auto& [given, want] : modes) {
    FixtureSource src;
    VeldranData vd(given);
    EXPECT_EQ(vd.gamemode, want);
    EXPECT_FALSE(vd.is_loaded());
    ASSERT_TRUE(vd.load(src.source()).ok());
    EXPECT_TRUE(vd.is_loaded());
    std::vector<std::string> expected;
    // The recorded call has the form mode/dump, for example "pve/items". Comparing whole vectors
    // checks the order as well as the set of fetches.
    for (const char* n : kDumpNames) expected.push_back(want + "/" + n);
    EXPECT_EQ(src.calls(), expected) << given;
  }
}

// Four threads race on the first load and a fifth call follows after they have finished. All five
// must succeed, yet only one round of seven fetches may happen.
TEST(VeldranDataLoad, RunsOncePerInstanceEvenWhenCalledConcurrently) {
  FixtureSource src;
  VeldranData vd;
  std::vector<std::thread> threads;
  // The lambda captures src and vd by reference, so the threads must be joined before either
  // leaves scope.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(vd.load(src.source()).ok()); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(vd.load(src.source()).ok());
  // Five loads that each fetched would give 35 calls.
  EXPECT_EQ(src.calls().size(), 7u);
  EXPECT_EQ(entries(vd._barters_for, "gp5").size(), 2u);  // not duplicated by the later calls
}

TEST(VeldranDataLoad, RequiredMembersAndFetchErrorsFailTheLoad) {
  // fetches counts the calls up to and including the bad dump. Each dump is checked before the
  // next is requested: a bad tasks dump stops at 6, so maps, the seventh, is not asked for.
  struct Case {
    const char* label;
    const char* dump;
    const char* text;  // null: the fetch fails with "connection refused"
    std::string error;
    std::size_t fetches;
  };
  const std::vector<Case> cases = {
      {"items without items", "items", R"({"armorMaterials": {}})", "items dump has no items table", 1},
      {"items table of the wrong type", "items", R"({"items": "all of them"})",
       "items dump has no items table", 1},
      {"items payload an array", "items", R"([{"items": {}}])", "items dump has no items table", 1},
      {"traders an array", "traders", "[]", "traders dump is not an object", 2},
      {"hideout a string", "hideout", R"("stations")", "hideout dump is not an object", 3},
      {"tasks without tasks", "tasks", R"({"data": {}})", "tasks dump has no tasks table", 6},
      {"tasks table an array", "tasks", R"({"tasks": []})", "tasks dump has no tasks table", 6},
      {"truncated barters", "barters", R"([{"offeredItem": )", "not JSON: Invalid value.", 4},
      {"items fetch fails", "items", nullptr, "connection refused", 1},
      {"maps fetch fails", "maps", nullptr, "connection refused", 7},
  };
  for (const auto& c : cases) {
    FixtureSource src;
    // The row chooses between serving a broken text and failing the fetch itself. Both must end in
    // a failed Status carrying the expected message.
    if (c.text != nullptr) {
      src.set(c.dump, c.text);
    } else {
      src.fail(c.dump, "connection refused");
    }
    // A fresh instance per row is needed because a failed one keeps its error.
    VeldranData vd;
    const Status st = vd.load(src.source());
    EXPECT_FALSE(st.ok()) << c.label;
    EXPECT_EQ(st.error(), c.error) << c.label;
    EXPECT_EQ(src.calls().size(), c.fetches) << c.label;
    EXPECT_FALSE(vd.is_loaded()) << c.label;
    // Nothing half-built may be visible. This matters most for the maps row, where six dumps had
    // already arrived before the failure.
    EXPECT_TRUE(vd.items.empty() && vd._barters_for.empty() && vd.traders.empty()) << c.label;
    // A failed instance stays failed; it is replaced, not reloaded.
    EXPECT_EQ(vd.load(src.source()).error(), c.error) << c.label;
    // The count is unchanged, so the second load returned the stored error without fetching again.
    EXPECT_EQ(src.calls().size(), c.fetches) << c.label;
  }
}

// A fetch can succeed and still deliver a null document. That has to become an error naming the
// dump, not a null dereference.
TEST(VeldranDataLoad, NullPayloadFailsInsteadOfCrashing) {
  FixtureSource src;
  src.null_payload("crafts");
  VeldranData vd;
  EXPECT_EQ(vd.load(src.source()).error(), "crafts dump is empty");
}

// Unlike items, traders, hideout and tasks, these payloads may have the wrong shape without
// failing the load. armorMaterials is optional too, even though it sits inside the required items
// dump.
TEST(VeldranDataLoad, OptionalPayloadsOfTheWrongShapeCountAsEmpty) {
  FixtureSource src;
  src.set("barters", R"({"data": "none"})")
      .set("crafts", R"("text")")
      .set("maps", "[]")
      .set("items", R"({"items": {"a": {}}, "armorMaterials": ["x"]})");
  auto vd = load_fixture(src);
  EXPECT_TRUE(vd->_barters_for.empty());
  EXPECT_TRUE(vd->_crafts_for.empty());
  EXPECT_TRUE(vd->_maps_raw.empty());
  EXPECT_TRUE(vd->_mobs.empty());
  EXPECT_TRUE(vd->armor_materials.empty());
  // The bad armorMaterials beside it must not cost the items table its one entry.
  EXPECT_EQ(vd->items.size(), 1u);
}

// One bad entry must not lose its neighbours. The rule differs by depth: an entry without a usable
// item id is skipped, while an entry with one is kept and its bad fields get defaults.
TEST(VeldranDataLoad, WrongTypedEntriesAreSkipped) {
  FixtureSource src;
  src.set("barters", R"([1, "x", null, {"offeredItem": "gp5"}, {"offeredItem": {"item": 5}},
                         {"offeredItem": {"item": "gp5"}, "trader": 3, "requiredItems": "bolts"},
                         {"offeredItem": {"item": "nut"}, "requiredItems": [7, {"item": ["bolts"]}, {"item": "bolts", "count": "2"}]}])")
      .set("crafts",
           R"({"data": [3, {"productItem": 5}, {"productItem": ["flash"], "station": {"id": "st_bench"}},
                                   {"productItem": {"item": {"id": "x"}}}]})")
      .set("traders", R"({"t_med": 5, "t_fence": {"normalizedName": 7, "imageLink": 9}})")
      .set("hideout", R"({"s": {"levels": {"x": 1}}, "t": 5, "u": {"levels": [5, {"itemRequirements": "x"},
                          {"itemRequirements": [5, {"item": 5}, {"item": {"id": 7}}]}]}})")
      .set("tasks", R"({"tasks": {"t": {"objectives": "str"}, "u": 5, "v": {"objectives": [5, {"type": 7},
                        {"type": "giveItem", "item": "bolts", "count": "3"},
                        {"type": "giveItem", "item": ["nut"], "count": 2}]}}})");
  auto vd = load_fixture(src);
  // Of the six barters for this item or with no usable offer, only the one offering {"item":
  // "gp5"} is indexed. Its numeric trader reads "?", its missing level null, and its requiredItems
  // string gives an empty need.
  EXPECT_EQ(entries(vd->_barters_for, "gp5"),
            ordered_json::parse(R"([{"trader": "?", "level": null, "need": ""}])"));
  // A count that is not a number reads as one.
  EXPECT_EQ(entries(vd->_barters_for, "nut"),
            ordered_json::parse(R"([{"trader": "?", "level": null, "need": "1x Bolts"}])"));
  EXPECT_EQ(entries(vd->_barters_using, "bolts"),
            ordered_json::parse(R"([{"trader": "?", "level": null, "count": 1, "gives": "Screw Nut"}])"));
  // A product given as an array counts by its first id. The hideout dump set above defines no
  // st_bench, so the station reads "?".
  EXPECT_EQ(entries(vd->_crafts_for, "flash"),
            ordered_json::parse(R"([{"station": "?", "level": null, "time": "0m"}])"));
  // The product {"item": {"id": "x"}} nests the id one level too deep and must not be indexed.
  EXPECT_EQ(vd->_crafts_for.size(), 1u);
  // A trader whose record is not an object, or whose name is not text, still gets an entry under
  // its own id, so at() does not throw.
  EXPECT_EQ(vd->traders.at("t_med"), "t_med");
  EXPECT_EQ(vd->traders.at("t_fence"), "t_fence");
  EXPECT_EQ(vd->trader_img.at("t_fence"), std::nullopt);
  // None of the requirements here names an item by a text id, and "levels" given as an object is
  // not walked as a list.
  EXPECT_TRUE(vd->_hideout_for.empty());
  EXPECT_EQ(vd->stations.at("t"), "t");
  // Only the objective with a numeric count and one accepted item remains; the task has no name.
  EXPECT_EQ(
      entries(vd->_quests_for, "nut"),
      ordered_json::parse(R"([{"name": null, "trader": "", "traderImg": null, "count": 2, "fir": false}])"));
  EXPECT_EQ(vd->_quests_for.size(), 1u);
  // The entry for u is the number 5, but the task still gets a name, which is its id.
  EXPECT_EQ(vd->_task_name.at("u"), "u");
}

// Each table falls back to the id when no name can be built, so a lookup of a known id gives
// something to show. item_name does the same for ids that are in no dump.
TEST(VeldranDataNames, ItemTraderStationTaskAndMaterialNames) {
  FixtureSource src;
  auto vd = load_fixture(src);
  const std::vector<std::pair<std::string, std::string>> items = {
      {"gp5", "Gas Mask Gp5"},  // slug more than two characters longer than the wiki title
      {"gasmask", "Gas mask"},  // slug not longer enough: the wiki title wins
      {"bolts", "Bolts"},       {"nut", "Screw Nut"},           {"noname", "noname"},
      {"quote", "Item's name"}, {"not-an-item", "not-an-item"},
  };
  for (const auto& [id, want] : items) EXPECT_EQ(vd->item_name(id), want) << id;
  EXPECT_EQ(vd->traders.at("t_med"), "Medic");
  EXPECT_EQ(vd->trader_img.at("t_med"), "https://img.example/medic.png");
  // The key is present with no value: at() would throw if a trader without a picture were left out
  // of the table.
  EXPECT_EQ(vd->trader_img.at("t_mech"), std::nullopt);
  EXPECT_EQ(vd->stations.at("st_bench"), "Work Bench");
  EXPECT_EQ(vd->stations.at("st_noslug"), "st_noslug");
  EXPECT_EQ(vd->_task_name.at("task_a"), "Debut");
  EXPECT_EQ(vd->_task_name.at("task_b"), "The Survivalist");
  EXPECT_EQ(vd->_task_name.at("task_d"), "task_d");
  EXPECT_EQ(vd->armor_materials.at("MatUHMWPE"), "UHMWPE");
  EXPECT_EQ(vd->armor_materials.at("MatTitanAlloy"), "Titan Alloy");
  EXPECT_EQ(vd->armor_materials.at("MatCeramic"), "Ceramic");
}

TEST(VeldranDataIndexes, BarterIndexesKeepOrderAndRepeats) {
  FixtureSource src;
  auto vd = load_fixture(src);
  EXPECT_EQ(entries(vd->_barters_for, "gp5"), ordered_json::parse(R"([
      {"trader": "Medic", "level": 2, "need": "2x Bolts, 1x Screw Nut, 1x Bolts"},
      {"trader": "?", "level": 3, "need": "1.5x Screw Nut"}])"));
  EXPECT_EQ(entries(vd->_barters_using, "bolts"), ordered_json::parse(R"([
      {"trader": "Medic", "level": 2, "count": 2, "gives": "Gas Mask Gp5"},
      {"trader": "Medic", "level": 2, "count": 1, "gives": "Gas Mask Gp5"}])"));
  EXPECT_EQ(entries(vd->_barters_using, "nut"), ordered_json::parse(R"([
      {"trader": "Medic", "level": 2, "count": 1, "gives": "Gas Mask Gp5"},
      {"trader": "?", "level": 3, "count": 1.5, "gives": "Gas Mask Gp5"}])"));
  EXPECT_EQ(vd->_barters_for.size(), 1u);  // the barter without an offered item left nothing
}

// The same barters are loaded bare and wrapped in {"data": ...}, so any difference between the
// indexes can only come from the wrapper.
TEST(VeldranDataIndexes, BartersGivenAsAnObjectWithDataMatchABareArray) {
  FixtureSource bare;
  auto a = load_fixture(bare);
  FixtureSource wrapped;
  // The text is spliced together instead of parsed and rewritten, so the wrapped list is byte for
  // byte the one in the fixture.
  wrapped.set("barters", "{\"data\": " +
                             os::read_file(testing::veldran_fixture("basic") / "barters.json").value() + "}");
  auto b = load_fixture(wrapped);
  EXPECT_EQ(entries(a->_barters_for, "gp5"), entries(b->_barters_for, "gp5"));
  EXPECT_EQ(entries(a->_barters_using, "nut"), entries(b->_barters_using, "nut"));
}

TEST(VeldranDataIndexes, CraftIndexTakesProductThenFirstReward) {
  FixtureSource src;
  auto vd = load_fixture(src);
  EXPECT_EQ(entries(vd->_crafts_for, "flash"),
            ordered_json::parse(R"([{"station": "Work Bench", "level": 1, "time": "1h 1m"}])"));
  EXPECT_EQ(entries(vd->_crafts_for, "bolts"),
            ordered_json::parse(R"([{"station": "?", "level": 2, "time": "1d 1h"}])"));
  // Exactly two items are indexed, so a craft with no usable product or reward must not leave an
  // entry under an empty id.
  EXPECT_EQ(vd->_crafts_for.size(), 2u);
}

// Needs of one item are merged by task name, not by task id. A larger count replaces the trader
// and picture along with the number, but a found-in-raid flag that was once true stays true. Both
// results therefore depend on comparing the entries before replacing one.
TEST(VeldranDataIndexes, QuestNeedsMergeByTaskNameKeepingLargestCountAndStickyFir) {
  FixtureSource src;
  auto vd = load_fixture(src);
  // find 3 (FIR) + hand over 3: one need of 3, found in raid.
  EXPECT_EQ(entries(vd->_quests_for, "bolts"), ordered_json::parse(R"([
      {"name": "Debut", "trader": "Medic", "traderImg": "https://img.example/medic.png", "count": 3, "fir": true},
      {"name": "The Survivalist", "trader": "", "traderImg": null, "count": 1, "fir": true}])"));
  // Two tasks named Debut: the larger count brings its trader, the flag of the replaced entry stays.
  EXPECT_EQ(entries(vd->_quests_for, "gp5"), ordered_json::parse(R"([
      {"name": "Debut", "trader": "Fence", "traderImg": "https://img.example/fence.png", "count": 4, "fir": true}])"));
  EXPECT_EQ(entries(vd->_quests_for, "nut"), ordered_json::parse(R"([
      {"name": "The Survivalist", "trader": "", "traderImg": null, "count": 1, "fir": false}])"));
  // A task without wiki link or slug has no name here (no fall-back to its id).
  EXPECT_EQ(entries(vd->_quests_for, "key"), ordered_json::parse(R"([
      {"name": null, "trader": "Medic", "traderImg": "https://img.example/medic.png", "count": 1, "fir": false}])"));
  // The list of four items, the optional objective, the zero count and the shoot objective give nothing.
  EXPECT_FALSE(vd->_quests_for.contains("flash"));
  EXPECT_FALSE(vd->_quests_for.contains("gasmask"));
  // The order in which items were first needed is kept in a list of its own, so it is compared as
  // a sequence here.
  EXPECT_EQ(std::vector<std::string>(vd->_quests_for_order.begin(), vd->_quests_for_order.end()),
            (std::vector<std::string>{"bolts", "gp5", "nut", "key"}));
}

// Each need is written as a bare array of station name, level, count and a boolean flag, so
// position carries the meaning and the elements must not be reordered.
TEST(VeldranDataIndexes, HideoutNeedsAreFourTuples) {
  FixtureSource src;
  auto vd = load_fixture(src);
  EXPECT_EQ(entries(vd->_hideout_for, "bolts"),
            ordered_json::parse(R"([["Work Bench", 1, 5, true], ["Work Bench", 2, 1, false]])"));
  EXPECT_EQ(entries(vd->_hideout_for, "nut"),
            ordered_json::parse(R"([["Work Bench", 1, 1, false], ["?", 1, 3, false]])"));
  EXPECT_EQ(vd->_hideout_for.size(), 2u);
}

TEST(VeldranDataTables, RawTablesKeepDocumentOrder) {
  FixtureSource src;
  auto vd = load_fixture(src);
  std::vector<std::string> ids;
  // Building the string from pointer and length keeps an id whole even if it contains a zero byte.
  for (const auto& m : vd->items) ids.emplace_back(m.name.GetString(), m.name.GetStringLength());
  EXPECT_EQ(ids, (std::vector<std::string>{"gp5", "gasmask", "bolts", "nut", "noname", "quote", "armor",
                                           "plate", "key", "flash"}));
  ids.clear();
  for (const auto& m : vd->_traders_raw) ids.emplace_back(m.name.GetString(), m.name.GetStringLength());
  EXPECT_EQ(ids, (std::vector<std::string>{"t_med", "t_mech", "t_fence"}));
  EXPECT_EQ(vd->_tasks_raw.size(), 4u);
  EXPECT_TRUE(vd->_hideout_raw.contains("st_noslug"));
  EXPECT_TRUE(vd->_maps_raw.contains("m_woods"));
  EXPECT_TRUE(vd->_mobs.contains("mob_boss"));
}

// A material code such as MatUHMWPE becomes an object holding its display name, an unknown code
// stays as the name, and a material that is already an object is kept. __typename is added at the
// end from propertiesType only when the record lacks it. Items without usable properties give {}.
TEST(VeldranDataProps, NormalisedPropertiesForTheItemCard) {
  FixtureSource src;
  auto vd = load_fixture(src);
  // Compares the dumped text, so the order of members is checked too. find() is dereferenced
  // unchecked, so the id must exist in the fixture.
  auto props = [&](const char* id) { return vd->_props(*vd->items.find(id)).dump(); };
  EXPECT_EQ(
      props("gp5"),
      R"({"propertiesType":"ItemPropertiesHelmet","material":{"name":"UHMWPE"},"armorClass":2,"__typename":"ItemPropertiesHelmet"})");
  EXPECT_EQ(
      props("armor"),
      R"({"__typename":"ItemPropertiesArmor","propertiesType":"Other","material":{"name":"MatUnknownThing"}})");
  EXPECT_EQ(
      props("plate"),
      R"({"propertiesType":"ItemPropertiesArmor","material":{"name":"Kept"},"__typename":"ItemPropertiesArmor"})");
  EXPECT_EQ(props("flash"), "{}");
  EXPECT_EQ(props("bolts"), "{}");
  // The dump's record is never changed.
  EXPECT_TRUE(member(member(vd->items.find("gp5"), "properties"), "material")->IsString());
}

// Copying 5000 nested arrays with one call per level could exhaust the stack. The copy has to stop
// at a depth limit and put null in place of the rest.
TEST(VeldranDataProps, DeeplyNestedPropertiesAreCutNotRecursedInto) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "[";
  for (int i = 0; i < 5000; ++i) deep += "]";
  FixtureSource src;
  src.set("items", R"({"items": {"x": {"properties": {"propertiesType": "T", "deep": )" + deep + "}}}}");
  auto vd = load_fixture(src);
  const std::string text = vd->_props(*vd->items.find("x")).dump();
  EXPECT_NE(text.find("null"), std::string::npos);
  // The input nests 10000 brackets, so a text under 200 characters shows that the cut comes early.
  EXPECT_LT(text.size(), 200u);
}

}  // namespace
}  // namespace ryx::veldran_data
