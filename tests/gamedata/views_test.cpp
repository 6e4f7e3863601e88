/*
 * Checks the ready-made lists built from the loaded tables: quests, hideout, ammunition, maps,
 * bosses and trader pictures. Most tests load the "views" fixture, convert a view to JSON and
 * compare its text with an expected literal, so row order, member order and explicit nulls all
 * count. Literals pass through the same parse and dump as the views, which makes their spacing
 * irrelevant. Two further tests cover malformed tables and an instance that has not been loaded.
 */
#include "data/views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedata/fixture_source.h"

namespace ryx::veldran_data {
namespace {

using nlohmann::ordered_json;
using testing::FixtureSource;
using testing::load_fixture;
using testing::veldran_fixture;

// Goes through the type's JSON conversion, so that conversion is under test along with the view
// itself.
template <class T>
std::string dump_of(const T& value) {
  return ordered_json(value).dump();
}

// Views are compared as text: member order is part of the answer.
std::string canonical(const char* json) { return ordered_json::parse(json).dump(); }

// GoogleTest builds a new object for each test, so every test gets its own source and its own
// loaded instance.
class Views : public ::testing::Test {
 protected:
  FixtureSource src{veldran_fixture("views")};
  // Must stay below src: members are initialised in declaration order and loading reads from src.
  // Destruction runs the other way round, so vd goes first.
  std::unique_ptr<VeldranData> vd = load_fixture(src);
};

// A quest without a trader sorts first, then come Mechanic and Medic. t2 and t4 share trader and
// name, so only a stable sort keeps them in dump order. Values are passed on untouched, as the
// level "ten" shows, and a requirement that names an unknown task uses the id as its name.
TEST_F(Views, QuestRecordsSortedByTraderThenNameTiesInDumpOrder) {
  EXPECT_EQ(dump_of(vd->tasks_legacy()), canonical(R"([
    {"id": "t3", "name": "Beta", "trader": null, "traderImg": null, "map": null, "level": "ten", "kappa": null,
     "wiki": null, "objectives": [], "requires": []},
    {"id": "t1", "name": "Zeta", "trader": "Mechanic", "traderImg": null, "map": null, "level": 10, "kappa": true,
     "wiki": "https://wiki.example/wiki/Zeta", "objectives": ["Hand over 2x Bolts", "Reach the objective spot"],
     "requires": []},
    {"id": "t2", "name": "Alpha", "trader": "Medic", "traderImg": "https://img.example/medic.png", "map": null,
     "level": null, "kappa": null, "wiki": null, "objectives": [],
     "requires": [{"id": "t1", "name": "Zeta"}, {"id": "t_missing", "name": "t_missing"}]},
    {"id": "t4", "name": "Alpha", "trader": "Medic", "traderImg": "https://img.example/medic.png", "map": null,
     "level": null, "kappa": false, "wiki": null, "objectives": ["Objective", "Extract"], "requires": []},
    {"id": "t5", "name": "t5", "trader": "Medic", "traderImg": "https://img.example/medic.png", "map": null,
     "level": null, "kappa": null, "wiki": null, "objectives": [], "requires": []}
  ])"));
}

// Names compare byte by byte, so capitals come before small letters and "st_noslug" follows "Work
// Bench". A level without a number sorts before level 1. Unknown items and stations appear under
// their ids instead of being dropped.
TEST_F(Views, HideoutLevelsSortedRequirementsInDumpOrder) {
  EXPECT_EQ(dump_of(vd->hideout_legacy()), canonical(R"([
    {"name": "Generator", "levels": [{"level": 1, "time": "0m", "items": [], "stations": []}]},
    {"name": "Work Bench", "levels": [
      {"level": null, "time": "0m", "items": [], "stations": []},
      {"level": 1, "time": "10m", "items": [], "stations": []},
      {"level": 2, "time": "1h 1m", "items": [], "stations": [["Generator", 1]]},
      {"level": 3, "time": "1d 1h", "items": [
         {"count": 4, "short": "Bolts", "id": "bolts", "fir": true},
         {"count": 1, "short": "First", "id": "i1", "fir": false},
         {"count": 2, "short": "ghost_item", "id": "ghost_item", "fir": false}],
       "stations": [["Generator", 2], ["st_ghost", 1]]}]},
    {"name": "st_noslug", "levels": []}
  ])"));
}

// Calibres sort as text, so "5.56x45mm" comes before "9x18mm" and "Weird77" comes last. Within
// 5.56x45mm the penetration falls from 45 for ammo_b to 30 for ammo_a.
TEST_F(Views, AmmoByCalibreThenPenetrationDescending) {
  const auto rows = vd->ammo_legacy();
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r.id + "|" + r.caliber);
  // ammo_f's calibre is not text, so it sorts first; ammo_a and ammo_e tie and keep the dump's order.
  EXPECT_EQ(order, (std::vector<std::string>{"ammo_f|", "ammo_b|5.56x45mm", "ammo_a|5.56x45mm",
                                             "ammo_e|5.56x45mm", "ammo_c|9x18mm", "ammo_d|Weird77"}));
  // The rows are picked by index, so these checks rely on the order asserted just above.
  EXPECT_EQ(dump_of(rows[2]), canonical(R"({
    "id": "ammo_a", "name": "A Fmj", "full": "A Fmj", "icon": "https://img.example/a.webp", "caliber": "5.56x45mm",
    "damage": 50, "pen": 30, "armor": 40, "frag": 0.2, "penChance": 0.5, "projectiles": 1, "speed": 900,
    "acc": -0.05, "recoil": 0.1, "noFlea": true, "craft": false, "barter": true, "trader": true})"));
  EXPECT_EQ(dump_of(rows[1]), canonical(R"({
    "id": "ammo_b", "name": "B Ap", "full": "B Ap", "icon": null, "caliber": "5.56x45mm",
    "damage": null, "pen": 45, "armor": null, "frag": null, "penChance": null, "projectiles": null, "speed": null,
    "acc": null, "recoil": null, "noFlea": false, "craft": true, "barter": false, "trader": false})"));
  EXPECT_FALSE(rows[0].noFlea);  // `types` given as a bare string is no tag list
  EXPECT_FALSE(rows[3].trader);  // empty buyFromTrader
  // Penetration keeps its JSON value even when it is text, which is why the expected string
  // includes the quotes.
  EXPECT_EQ(dump_of(rows[5].pen), "\"high\"");
}

// Known codes map to a fixed label, with or without the "Caliber" prefix. For unknown codes every
// "Caliber" is removed, not only the first: "CaliberNewCaliber1x1" leaves "New1x1".
TEST(CaliberText, TableCodesAndUnknownCodes) {
  EXPECT_EQ(caliber_text("Caliber1143x23ACP"), ".45 ACP");
  EXPECT_EQ(caliber_text("Caliber762x54R"), "7.62x54R");
  EXPECT_EQ(caliber_text("9x19PARA"), "9x19mm");
  EXPECT_EQ(caliber_text("CaliberNewCaliber1x1"), "New1x1");
  EXPECT_EQ(caliber_text(""), "");
}

// Maps sort byte by byte, so the two that fall back to their ids come after the capitalised names.
// Bosses are not sorted by chance: Basin lists 0.2 before 1. Entries whose mob has no name stay in
// this view with a null name.
TEST_F(Views, MapsSortedWithBossEntries) {
  EXPECT_EQ(dump_of(vd->maps_legacy()), canonical(R"([
    {"name": "Basin", "normalizedName": "basin", "players": null, "duration": null, "bosses": [
      {"name": "Twin Blade", "portrait": "https://img.example/twin.png", "chance": 0.2, "locations": ["Dock"]},
      {"name": "Alpha Boss", "portrait": "https://img.example/alpha.png", "chance": 1, "locations": []}]},
    {"name": "Coast", "normalizedName": "coast", "players": null, "duration": null, "bosses": []},
    {"name": "Delta", "normalizedName": "delta", "players": null, "duration": null, "bosses": []},
    {"name": "Estuary", "normalizedName": "estuary", "players": null, "duration": null, "bosses": [
      {"name": "Alpha Boss", "portrait": "https://img.example/alpha.png", "chance": 0.5, "locations": []}]},
    {"name": "Ridge", "normalizedName": "ridge", "players": "8-12", "duration": 40, "bosses": [
      {"name": "Twin Blade", "portrait": null, "chance": 0.35, "locations": ["Tower"]},
      {"name": "Af", "portrait": null, "chance": 1, "locations": []},
      {"name": null, "portrait": null, "chance": 1, "locations": []},
      {"name": null, "portrait": null, "chance": 0.1, "locations": []}]},
    {"name": "m_bare", "normalizedName": null, "players": null, "duration": null, "bosses": []},
    {"name": "m_nolabel_id", "normalizedName": null, "players": null, "duration": null, "bosses": []}
  ])"));
}

// The spawns of one boss on several maps are gathered into one record. Twin Blade has no portrait
// in its Ridge entry above, yet the merged record carries the one from Basin. "Af" and the
// nameless mobs, which the map view keeps, must not appear here.
TEST_F(Views, BossesMergedByNormalisedNameAfAndUnknownMobsDropped) {
  EXPECT_EQ(dump_of(vd->bosses_legacy()), canonical(R"([
    {"name": "Alpha Boss", "normalizedName": "alpha-boss", "portrait": "https://img.example/alpha.png",
     "poster": null, "health": {}, "gear": [],
     "spawns": [{"map": "Basin", "chance": 1, "locations": [], "escorts": []},
                {"map": "Estuary", "chance": 0.5, "locations": [], "escorts": []}]},
    {"name": "Twin Blade", "normalizedName": "twin-blade", "portrait": "https://img.example/twin.png",
     "poster": "https://img.example/twin-poster.png", "health": {"Head": 35, "Chest": 85},
     "gear": ["Bolts", "First", "Second"],
     "spawns": [
       {"map": "Ridge", "chance": 0.35, "locations": [{"name": "Tower", "chance": 0.5}],
        "escorts": [{"name": "Twin Guard", "count": 4}, {"name": null, "count": null}]},
       {"map": "Basin", "chance": 0.2, "locations": [{"name": "Dock", "chance": 0.3}], "escorts": []}]}
  ])"));
}

// The result is one object keyed by trader, so a repeated name overwrites the picture without
// adding a second key. Traders without a picture are kept with null, and a nameless one is keyed
// by its id.
TEST_F(Views, TraderPortraitsLaterSameNameWins) {
  EXPECT_EQ(dump_of(vd->traders_img()), canonical(R"({
    "medic": "https://img.example/dup.png", "mechanic": null, "t_nameless": null})"));
}

// Entries of the wrong type inside a list are dropped, but records of a table are kept with
// defaults: station "st" is the number 5 and still gives a row. The level "x" passes through as
// text, and a requirement with a null station becomes an empty name with a null level.
TEST(ViewsBadInput, MissingOrWrongTypedTablesGiveEmptyViews) {
  FixtureSource src(veldran_fixture("views"));
  src.set("maps", R"({"maps": [1, 2], "mobs": "none"})")
      .set("hideout",
           R"({"st": 5, "st2": {"levels": [7, {"level": "x", "itemRequirements": [null, {"item": 3}],
                                                         "stationLevelRequirements": [4, {"station": null}]}]}})")
      .set("tasks", R"({"tasks": {"t": 1, "u": {"objectives": [{"type": "shoot", "targetNames": ["Dead"]}],
                                             "taskRequirements": [2, {"task": 5}]}}})");
  auto vd = load_fixture(src);
  EXPECT_TRUE(vd->maps_legacy().empty());
  EXPECT_TRUE(vd->bosses_legacy().empty());
  EXPECT_EQ(dump_of(vd->hideout_legacy()), canonical(R"([
    {"name": "st", "levels": []},
    {"name": "st2", "levels": [{"level": null, "time": "0m", "items": [], "stations": []},
                               {"level": "x", "time": "0m", "items": [], "stations": [["", null]]}]}])"));
  const auto tasks = vd->tasks_legacy();
  // Must be fatal, because the checks below index the second row.
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(dump_of(tasks[1].objectives), R"(["Eliminate Dead"])");
  EXPECT_TRUE(tasks[1].requires_.empty());
}

// Views may be asked for before any load. They have to read the empty tables and return nothing,
// without needing a source.
TEST(ViewsBadInput, UnloadedInstanceHasEmptyViews) {
  VeldranData vd;
  EXPECT_TRUE(vd.tasks_legacy().empty());
  EXPECT_TRUE(vd.hideout_legacy().empty());
  EXPECT_TRUE(vd.ammo_legacy().empty());
  EXPECT_TRUE(vd.maps_legacy().empty());
  EXPECT_TRUE(vd.bosses_legacy().empty());
  EXPECT_EQ(vd.traders_img().size(), 0u);
}

}  // namespace
}  // namespace ryx::veldran_data
