/*
 * Checks the free functions that turn raw dump text into display text: names from wiki links and
 * slugs, durations, the item ids of an objective and armour material names. The string and number
 * tests run a local table through one function and print the failing row. The tests that need JSON
 * parse a small payload first and pass nodes of it, so the parsed document has to outlive the
 * pointers taken from it. No state is shared between tests.
 */
#include "data/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gamedata/fixture_source.h"

namespace ryx::veldran_data {
namespace {

// One row for a string-to-name function. want is optional because no name and a blank name are
// different answers: slug_name gives nullopt for an empty input but a single space for a lone
// hyphen.
struct NameCase {
  const char* label;
  std::string input;
  std::optional<std::string> want;
};

// Trailing slashes do not count as a segment, so ".../Item%27s_name/" yields "Item's name": %27
// decodes to an apostrophe and the underscore becomes a space. A percent sign without two hex
// digits after it stays as text. In "A%E2%82B" the two decoded bytes start one three-byte sequence
// that B cuts short, hence one replacement character and not two.
TEST(WikiName, TitleFromTheLastPathSegment) {
  const std::vector<NameCase> cases = {
      {"empty", "", std::nullopt},
      {"underscores", "https://wiki.example/wiki/Gas_mask", "Gas mask"},
      {"trailing slash and escapes", "https://wiki.example/wiki/Item%27s_name/", "Item's name"},
      {"several trailing slashes", "https://wiki.example/wiki/Bolts///", "Bolts"},
      {"only slashes", "///", std::nullopt},
      {"blank title", "https://wiki.example/wiki/_%20_", std::nullopt},
      {"utf-8 escapes", "https://wiki.example/wiki/Caf%C3%A9", "Caf\xC3\xA9"},
      {"unicode spaces trimmed", "x/%E2%80%83Name%C2%A0", "Name"},
      {"lone percent stays", "x/100%_sure", "100% sure"},
      {"short escape at the end", "x/Name%4", "Name%4"},
      {"invalid utf-8 replaced", "x/Bad%FF", "Bad\xEF\xBF\xBD"},
      {"truncated sequence replaced once", "x/A%E2%82B",
       "A\xEF\xBF\xBD"
       "B"},
      {"no slash at all", "Plain_Title", "Plain Title"},
      {"capitals and punctuation kept", "x/AK-74M_(5.45)", "AK-74M (5.45)"},
  };
  for (const auto& c : cases) EXPECT_EQ(wiki_name(c.input), c.want) << c.label;
}

// Each hyphen becomes one space even beside an empty piece, so "a--b" keeps two spaces.
TEST(SlugName, CapitalisesEachHyphenatedPiece) {
  const std::vector<NameCase> cases = {
      {"empty", "", std::nullopt},
      {"two pieces", "m4a1-carbine", "M4a1 Carbine"},
      {"rest lowered", "GAS-MASK", "Gas Mask"},
      {"empty piece gives two spaces", "a--b", "A  B"},
      {"lone hyphen", "-", " "},
      {"digits first", "9x19-para", "9x19 Para"},
  };
  for (const auto& c : cases) EXPECT_EQ(slug_name(c.input), c.want) << c.label;
}

// Parts are whole units and zero parts are left out. Once there are days the minutes are dropped:
// 90060 seconds is 1 day, 1 hour and 1 minute but reads "1d 1h".
TEST(Duration, DaysHoursMinutes) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0m"},          {59, "0m"},         {60, "1m"},    {3600, "1h"},
      {3660, "1h 1m"},    {12000, "3h 20m"},  {86400, "1d"}, {90060, "1d 1h"},
      {90000.9, "1d 1h"}, {299999, "3d 11h"}, {-5, "0m"},    {86399, "23h 59m"},
  };
  for (const auto& [seconds, want] : cases) EXPECT_EQ(_duration(seconds), want) << seconds;
}

TEST(Duration, AbsentWrongTypedOrHugeValues) {
  auto doc = testing::parse_payload(R"({"s": "120", "n": null, "big": 1e300})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(_duration(nullptr), "0m");
  EXPECT_EQ(_duration(member(doc.value().get(), "s")), "0m");
  EXPECT_EQ(_duration(member(doc.value().get(), "n")), "0m");
  // 1e300 is far outside any integer type, so the test asks only for some text and not for a
  // particular value.
  EXPECT_FALSE(_duration(member(doc.value().get(), "big")).empty());
}

// The second result is not simply the number of ids. A lone markerItem gives one id with length 0,
// and {"item": 7} gives no id with length 1.
TEST(ObjItemIds, IdsAndListLength) {
  struct Case {
    const char* json;
    std::vector<std::string> ids;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {R"({"item": "a"})", {"a"}, 1},
      {R"({"items": ["a", "b", ""]})", {"a", "b"}, 2},
      {R"({"item": {"id": "", "item": "a"}})", {"a"}, 1},
      {R"({"markerItem": "m", "items": [{"id": "b"}, {"item": "c"}, 5], "item": "a"})",
       {"a", "b", "c", "m"},
       3},
      {R"({"markerItem": {"id": "m"}})", {"m"}, 0},
      {R"({"items": [], "item": "a"})", {"a"}, 1},
      {R"({"items": ["a", "a"]})", {"a", "a"}, 2},
      {R"({"item": 7, "items": null})", {}, 1},
      {R"({})", {}, 0},
  };
  for (const auto& c : cases) {
    auto doc = testing::parse_payload(c.json);
    ASSERT_TRUE(doc.ok()) << c.json;
    auto [ids, length] = _obj_item_ids(*doc.value());
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), c.ids) << c.json;
    EXPECT_EQ(length, c.length) << c.json;
  }
}

TEST(ArmorMaterialName, StripsPrefixAndSplitsWords) {
  auto doc = testing::parse_payload(R"({"a": {"name": "MatUHMWPE"}, "b": {"name": "TitanAlloy"}, "c": "text",
                                        "d": {"name": ""}, "e": {"name": " MatGlass "}})");
  ASSERT_TRUE(doc.ok());
  // d is a borrowed pointer into doc, which stays alive to the end of the test.
  const auto* d = doc.value().get();
  EXPECT_EQ(_armor_material_name("MatX", member(d, "a")), "UHMWPE");
  EXPECT_EQ(_armor_material_name("MatX", member(d, "b")), "Titan Alloy");
  EXPECT_EQ(_armor_material_name("MatAluminium", member(d, "c")), "Aluminium");
  EXPECT_EQ(_armor_material_name("MatCeramicPlate", member(d, "d")), "Ceramic Plate");
  EXPECT_EQ(_armor_material_name("glassFiber", nullptr), "glass Fiber");
  EXPECT_EQ(_armor_material_name("x", member(d, "e")), "Mat Glass");  // "Mat" only at the very start
}

}  // namespace
}  // namespace ryx::veldran_data
