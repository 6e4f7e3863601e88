/*
 * Checks the sentence built for a quest objective, one table row per rule. Each row holds the
 * objective as JSON text and the exact sentence expected. The parameterised suite loads the
 * "views" fixture once, and its rows then only read that shared instance, which supplies item
 * names, mob names and map labels. Changing those fixture dumps can therefore change the expected
 * sentences. A separate test with its own instance covers an objective that is not a JSON object.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "data/views.h"
#include "gamedata/fixture_source.h"

namespace ryx::veldran_data {
namespace {

using testing::FixtureSource;
using testing::load_fixture;
using testing::veldran_fixture;

// One row of the table. name also becomes the GoogleTest parameter name, so it must be unique and
// hold only letters, digits and underscores. The pointers refer to string literals, which live as
// long as the program.
struct TextCase {
  const char* name;
  const char* objective;
  const char* want;
};

// Item names of the fixture: bolts -> Bolts, i1 -> First, i2 -> Second, marker -> Ms2000 Marker.
// Map labels: m_ridge Ridge, m_basin Basin, m_coast Coast, m_delta Delta, m_estuary Estuary;
// m_nolabel has no slug.
const TextCase kTextCases[] = {
    {"shoot_repeated_target_once_no_range",
     R"({"type": "shoot", "count": 5, "targetNames": ["Savage", "Savage"], "distance": {"value": 0}})",
     "Eliminate 5x Drifters"},
    {"shoot_count_one_left_out", R"({"type": "shoot", "count": 1, "targetNames": ["Savage"]})",
     "Eliminate Drifters"},
    {"shoot_unknown_boss_code", R"({"type": "shoot", "target": "bossTestTarget"})", "Eliminate Test Target"},
    {"shoot_camel_code_split", R"({"type": "shoot", "targetNames": ["followerTwinBlade"]})",
     "Eliminate Follower Twin Blade"},
    {"shoot_mob_id_range_and_map",
     R"({"type": "shoot", "targetNames": [], "target": "followerKnown", "distance": {"value": 50}, "maps": ["m_ridge"]})",
     "Eliminate Known Follower from 50m+ (Ridge)"},
    {"shoot_labels_joined_first_seen", R"({"type": "shoot", "targetNames": ["Any", "AnyPmc", "Any", ""]})",
     "Eliminate anyone or PMCs"},
    {"shoot_no_targets_fraction_range", R"({"type": "shoot", "distance": {"value": 12.5}})",
     "Eliminate targets from 12.5m+"},
    {"shoot_bare_boss_code", R"({"type": "shoot", "target": "boss"})", "Eliminate boss"},
    {"shoot_nameless_mob_uses_code", R"({"type": "shoot", "target": "bossNameless"})", "Eliminate Nameless"},
    {"shoot_wrong_types",
     R"({"type": "shoot", "count": "5", "targetNames": "Savage", "target": 3, "distance": 7})",
     "Eliminate targets"},
    {"give_fir_two_maps_sorted",
     R"({"type": "giveItem", "item": "bolts", "count": 4, "foundInRaid": true, "maps": ["m_ridge", "m_basin"]})",
     "Hand over 4x Bolts (FIR) (Basin, Ridge)"},
    {"give_count_one_kept", R"({"type": "giveItem", "item": {"id": "bolts"}, "count": 1})",
     "Hand over 1x Bolts"},
    {"give_fractional_count", R"({"type": "giveItem", "item": "bolts", "count": 2.5})",
     "Hand over 2.5x Bolts"},
    {"give_unknown_item_by_id", R"({"type": "giveItem", "item": "ghost", "count": 2})", "Hand over 2x ghost"},
    {"give_wrong_typed_count_and_flag",
     R"({"type": "giveItem", "item": "bolts", "count": "3", "foundInRaid": "true"})", "Hand over Bolts"},
    {"five_maps_truncated",
     R"({"type": "giveItem", "item": "bolts", "maps": ["m_estuary", "m_ridge", "m_delta", "m_coast", "m_basin"]})",
     "Hand over Bolts (Basin, Coast, Delta, \u2026)"},
    {"four_maps_one_unlabelled_not_truncated",
     R"({"type": "giveItem", "item": "bolts", "maps": ["m_ridge", "m_nolabel", "m_coast", "m_basin", "m_ghost", 4]})",
     "Hand over Bolts (Basin, Coast, Ridge)"},
    {"any_of_with_count_no_suffix",
     R"({"type": "findItem", "items": ["i1", "i2", "bolts", "marker", "x5", {"id": "x6"}], "count": 2, "maps": ["m_ridge"]})",
     "Find 2x \u2014 any of 6 accepted items (e.g. First, Second)"},
    {"any_of_without_count",
     R"({"type": "findItem", "items": ["i1", "i2", "", "bolts"], "foundInRaid": true})",
     "Find (FIR) \u2014 any of 3 accepted items"},
    {"visit_zones_one_map",
     R"({"type": "visit", "zones": [{"map": "m_ridge"}, {"map": "m_ridge"}, {"map": ""}, {"id": "z"}]})",
     "Reach the objective spot (Ridge)"},
    {"empty_maps_fall_back_to_zones", R"({"type": "extract", "maps": [], "zones": [{"map": "m_basin"}]})",
     "Extract (Basin)"},
    {"maps_win_over_zones", R"({"type": "extract", "maps": ["m_coast"], "zones": [{"map": "m_basin"}]})",
     "Extract (Coast)"},
    {"unlabelled_maps_no_suffix", R"({"type": "visit", "zones": [{"map": "m_nolabel"}, {"map": "m_ghost"}]})",
     "Reach the objective spot"},
    {"maps_not_an_array", R"({"type": "visit", "maps": "m_ridge"})", "Reach the objective spot"},
    {"experience_count", R"({"type": "experience", "count": 3})", "Gain experience x3"},
    {"absent_type", R"({})", "Objective"},
    {"absent_type_with_count", R"({"count": 2, "maps": ["m_coast"]})", "Objective x2 (Coast)"},
    {"other_type_capitalised", R"({"type": "someOtherTYPE"})", "Someothertype"},
    {"mark_with_marker", R"({"type": "mark", "markerItem": "marker", "count": 2, "maps": ["m_basin"]})",
     "Place Ms2000 Marker (Basin)"},
    {"mark_without_marker", R"({"type": "mark", "markerItem": {"id": "marker"}})", "Place a marker"},
    {"plant_item_count", R"({"type": "plantItem", "item": "bolts", "count": 3})", "Place 3x Bolts"},
    {"plant_quest_item", R"({"type": "plantQuestItem", "count": 1})", "Place the quest item"},
    {"plant_of_several", R"({"type": "plantItem", "items": ["i1", "i2"], "count": 1})",
     "Place the quest item"},
    {"find_quest_item", R"({"type": "findQuestItem", "item": "bolts", "maps": ["m_basin"]})",
     "Find the quest item (Basin)"},
    {"give_quest_item", R"({"type": "giveQuestItem", "count": 2})", "Hand over the quest item"},
};

// Loading the dumps per row would repeat the same work for each sentence, so the instance is
// static and built once for the suite. Rows must not modify it, or the result of one would depend
// on which ran before.
class ObjectiveText : public ::testing::TestWithParam<TextCase> {
 protected:
  static void SetUpTestSuite() {
    source_ = new FixtureSource(veldran_fixture("views"));
    // release() hands the instance over from its smart pointer to the static raw pointer, so
    // TearDownTestSuite has to delete it.
    data_ = load_fixture(*source_).release();
  }
  static void TearDownTestSuite() {
    // Deleted in the reverse order of creation, so the source outlives the data that was loaded
    // from it.
    delete data_;
    delete source_;
  }
  static FixtureSource* source_;
  static VeldranData* data_;
};
// Static data members declared in the class need a definition at namespace scope. They stay null
// until SetUpTestSuite runs.
FixtureSource* ObjectiveText::source_ = nullptr;
VeldranData* ObjectiveText::data_ = nullptr;

// The rows pin rules that are easy to break together. A count of 1 is left out for shoot
// ("Eliminate Drifters") but kept for giveItem ("Hand over 1x Bolts"), and a count given as a
// string is ignored. Map labels are sorted and entries without a label are dropped before the cut:
// five labels show three and an ellipsis, while six entries with only three labels show all three.
// Zones supply the maps only when the maps list is absent or empty.
TEST_P(ObjectiveText, Reads) {
  rapidjson::Document doc;
  doc.Parse(GetParam().objective);
  // Stops the row here, because a typing error in the table's JSON would otherwise show up as a
  // misleading wrong sentence.
  ASSERT_FALSE(doc.HasParseError());
  EXPECT_EQ(data_->_obj_text(doc), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Rules, ObjectiveText, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& row) {
                           // Names each test after its row instead of its index, so a failure
                           // reads Rules/ObjectiveText.Reads/ followed by the row name, and a
                           // single row can be picked with a test filter.
                           return std::string(row.param.name);
                         });

// An array has no members to look up, so the result must be the same "Objective" that an empty
// object gives, with no count and no map suffix.
TEST(ObjectiveTextValue, NonObjectObjectiveStillReads) {
  FixtureSource src(veldran_fixture("views"));
  auto vd = load_fixture(src);
  rapidjson::Document doc;
  doc.Parse("[1, 2]");
  EXPECT_EQ(vd->_obj_text(doc), "Objective");
}

}  // namespace
}  // namespace ryx::veldran_data
