/*
 * Checks how the needs of active quests become a shopping list, in two forms: JSON rows and a
 * summary with totals and a text line. Statuses are keyed by quest id but needs by quest name, so
 * the quest list passed to both functions links the two. Both add up the counts per item and put
 * the largest first; they differ in how they order equal counts and in how they report
 * found-in-raid needs. Small hand-written tables serve as input, except where names and icons are
 * read from fixture data.
 */
#include "quests/shopping_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedata/fixture_source.h"

namespace ryx {
namespace {

using Json = nlohmann::ordered_json;
using veldran_data::QuestNeeds;
using veldran_data::QuestNeedTriple;

// Item id -> (quest name, count, found in raid) entries.
QuestNeeds needs(std::initializer_list<std::pair<const char*, std::vector<QuestNeedTriple>>> items) {
  // Items go in as written; the summary test relies on that order for equal totals.
  QuestNeeds out;
  for (const auto& [id, entries] : items) out.add(id, entries);
  return out;
}

// Two ids share the name "Twin" to test needs looked up by name, and "No needs" appears in none of
// the tables below.
const Json kQuests = Json::parse(R"([
  {"id": "qa", "name": "Alpha run"}, {"id": "qb", "name": "Bravo run"}, {"id": "qc", "name": "Charlie run"},
  {"id": "qd", "name": "Twin"}, {"id": "qe", "name": "Twin"}, {"id": "qf", "name": "No needs"}])");

std::vector<std::string> ids(const Json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["id"]);
  return out;
}

// For x the active quests give 3 + 2 = 5; the 7 of Charlie run is left out because qc is done. One
// found-in-raid entry among those counted, here Bravo run's, is enough to set the flag for the
// whole row.
TEST(ShoppingRows, SumsTheActiveQuestsNeedsAndOrsFoundInRaid) {
  const QuestNeeds n = needs({
      {"x", {{"Alpha run", 3, false}, {"Bravo run", 2, true}, {"Charlie run", 7, true}}},
      {"done-only", {{"Charlie run", 9, false}}},
      {"untracked", {{"Nobody", 9, false}}},
      {"twin", {{"Twin", 4, false}}},
  });
  const Json status = {{"qa", "active"}, {"qb", "active"}, {"qc", "done"}, {"qd", "active"}};
  // Without loaded data a row shows the item id as its name and a null icon.
  const Json rows = _shopping_rows(n, kQuests, status, nullptr);
  EXPECT_EQ(rows, Json::parse(R"([
    {"id": "x", "name": "x", "count": 5, "fir": true, "icon": null},
    {"id": "twin", "name": "twin", "count": 4, "fir": false, "icon": null}])"))
      << "quests sharing a name count once: the needs hold one entry per item and name";
}

// "big" comes first with 1 + 9 = 10. The other three tie at 2 and go by name, where "Zed" precedes
// "alpha" because capital Z has a lower code point than small a.
TEST(ShoppingRows, SortsByCountThenNameByCodePoint) {
  const QuestNeeds n = needs({
      {"alpha", {{"Alpha run", 2, false}}},
      {"Zed", {{"Alpha run", 2, false}}},
      {"big", {{"Alpha run", 1, false}, {"Bravo run", 9, false}}},
      {"beta", {{"Bravo run", 2, false}}},
  });
  const Json rows = _shopping_rows(n, kQuests, {{"qa", "active"}, {"qb", "active"}}, nullptr);
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"big", "Zed", "alpha", "beta"}));
}

TEST(ShoppingRows, NothingActiveOrNothingMatchedGivesAnEmptyList) {
  const QuestNeeds n = needs({{"x", {{"Alpha run", 1, false}}}});
  struct Case {
    // Each status map must lead to an empty array, not to null or an error. The comparison with
    // "active" is exact, so "Active" does not count.
    const char* what;
    Json status;
  } cases[] = {
      {"no status", Json::object()},
      {"only done", {{"qa", "done"}}},
      {"capitalised", {{"qa", "Active"}}},
      {"active without needs", {{"qf", "active"}}},
      {"active id the data does not know", {{"ghost", "active"}}},
      {"not a map", Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(_shopping_rows(n, kQuests, c.status, nullptr), Json::array());
  }
  // The other two inputs can be empty as well: no needs at all, or null in place of the quest
  // list.
  EXPECT_EQ(_shopping_rows(QuestNeeds(), kQuests, {{"qa", "active"}}, nullptr), Json::array());
  EXPECT_EQ(_shopping_rows(n, Json(), {{"qa", "active"}}, nullptr), Json::array());
}

TEST(ShoppingRows, NamesAndIconsComeFromTheLoadedData) {
  testing::FixtureSource src;
  auto vd = testing::load_fixture(src);
  const QuestNeeds n = needs({{"gp5", {{"Alpha run", 2, false}}},
                              {"bolts", {{"Alpha run", 1, false}}},
                              {"no-such-item", {{"Alpha run", 1, false}}}});
  // gp5 is needed twice and comes first; the other two tie at 1 and are ordered by name.
  const Json rows = _shopping_rows(n, kQuests, {{"qa", "active"}}, vd.get());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["name"], vd->item_name("gp5"));
  EXPECT_EQ(rows[0]["icon"], "https://img.example/gp5.webp");
  EXPECT_EQ(rows[1]["name"], "Bolts");
  // An item the data knows can still have no icon; the row then carries null, as it does for an
  // unknown item.
  EXPECT_EQ(rows[1]["icon"], nullptr);
  EXPECT_EQ(rows[2]["name"], vd->item_name("no-such-item"));
  EXPECT_EQ(rows[2]["icon"], nullptr);
}

// x totals 3 + 2 = 5, of which the 2 from Bravo run are found-in-raid units, so the summary keeps
// a number where the rows have a flag. zz and aa tie at 2 and stay in the order of the needs;
// sorting by name would swap them.
TEST(ShoppingSummary, CountsFoundInRaidUnitsAndKeepsNeedsOrderOnEqualTotals) {
  const QuestNeeds n = needs({
      {"late", {{"Alpha run", 1, false}}},
      {"x", {{"Alpha run", 3, false}, {"Bravo run", 2, true}}},
      {"zz", {{"Bravo run", 2, true}}},
      {"aa", {{"Alpha run", 2, false}}},
  });
  // Knows just x and aa, so zz and late fall back to their ids as names.
  const ItemIndex index({{"x", "Item X", "X", Json()}, {"aa", "Item AA", "AA", Json()}});
  const Json status = {{"qa", "active"}, {"qb", "active"}, {"ghost", "active"}, {"qc", "done"}};
  const ShoppingSummary s = _shopping_summary(n, kQuests, status, index);
  EXPECT_EQ(s.active_quests, 3u) << "ids the data does not know still count";
  ASSERT_EQ(s.lines.size(), 4u);
  struct Want {
    const char* id;
    const char* name;
    long long total, fir;
  } want[] = {{"x", "Item X", 5, 2}, {"zz", "zz", 2, 2}, {"aa", "Item AA", 2, 0}, {"late", "late", 1, 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(s.lines[i].id, want[i].id);
    EXPECT_EQ(s.lines[i].name, want[i].name);
    EXPECT_EQ(s.lines[i].total, want[i].total);
    EXPECT_EQ(s.lines[i].fir_units, want[i].fir);
  }
  EXPECT_EQ(s.summary_text(), "3 active quests  \u00b7  4 items");

  // An active quest without needs still counts as a quest but adds no lines.
  const ShoppingSummary none = _shopping_summary(n, kQuests, {{"qf", "active"}}, index);
  EXPECT_EQ(none.active_quests, 1u);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.summary_text(), "1 active quests  \u00b7  0 items");
}

}  // namespace
}  // namespace ryx
