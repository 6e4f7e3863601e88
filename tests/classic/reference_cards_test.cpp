/*
 * Checks the functions that turn boss data into coloured body parts, cards and number texts. They
 * are called directly on values built in the tests, without an app or a fixture. The body parts
 * and the boss card read the same health object: the parts scale their colours by its largest
 * value, and the card adds it up to a total.
 */
#include "classic/reference_cards.h"

#include <gtest/gtest.h>

#include "card_texts.h"

namespace ryx::classic {
namespace {

using nlohmann::ordered_json;
using testing::find_kind;
using testing::has_text;
using testing::texts_of;

TEST(BossBody, FillsScaleWithTheLargestPartAndEmptyPartsAreMuted) {
  const auto parts =
      boss_body_parts(ordered_json{{"Head", 35}, {"Chest", 85}, {"Stomach", 70}, {"RightArm", 0}});
  // The result has seven parts in a fixed order, whichever keys the health object holds, so the
  // rows below can address them by position.
  ASSERT_EQ(parts.size(), 7u);
  // A part's share r is its health over the largest, here 85: Head 35 / 85 = 0.41 keeps the light
  // text, Stomach 70 / 85 = 0.82 gets the dark one. A part with 0 and a part without a key come
  // out the same.
  const struct {
    size_t index;
    const char* code;
    const char* fill;
    const char* text;
    const char* hp;
  } rows[] = {
      {0, "Head", "#635939", VeldranPalette::fg, "35"},                    // r 0.41: truncated mix, fg text
      {1, "RightArm", VeldranPalette::input, VeldranPalette::muted, "-"},  // 0 counts as absent
      {2, "LeftArm", VeldranPalette::input, VeldranPalette::muted, "-"},
      {3, "Chest", "#c2a868", "#141109", "85"},    // the largest: b itself, dark text
      {4, "Stomach", "#a5905a", "#141109", "70"},  // r 0.82 > 0.55
  };
  for (const auto& r : rows) {
    const BodyPart& p = parts[r.index];
    EXPECT_EQ(p.code, r.code);
    EXPECT_EQ(p.fill, r.fill) << r.code;
    EXPECT_EQ(p.text, r.text) << r.code;
    EXPECT_EQ(p.hp_text, r.hp) << r.code;
  }
  EXPECT_TRUE(parts[0].oval);
  // Pins the box of the last part as left, top, right, bottom, since a drawing depends on these
  // coordinates.
  EXPECT_EQ((std::vector<int>{parts[6].left, parts[6].top, parts[6].right, parts[6].bottom}),
            (std::vector<int>{107, 162, 130, 284}));
}

TEST(BossBody, TheThemeDecidesTheColoursOfEmptyParts) {
  // With no health at all there is no largest part to scale by. The colours then come from the
  // function passed in, which stands in for the theme: the input tone fills and another tone
  // writes.
  const auto parts = boss_body_parts(ordered_json::object(),
                                     [](Tone t) { return t == Tone::input ? "#111111" : "#222222"; });
  EXPECT_EQ(parts[0].fill, "#111111");
  EXPECT_EQ(parts[0].text, "#222222");
}

// Mixes complete and incomplete entries: a location without a chance, an escort without name or
// count, and a second spawn that knows only its map.
veldran_data::BossView boss_fixture() {
  veldran_data::BossView b;
  b.name = "Warden";
  b.portrait = "http://img/warden.png";
  b.health = ordered_json{{"Head", 35}, {"Chest", 150}, {"Stomach", 0}};
  veldran_data::BossSpawn spawn;
  spawn.map = "Docks";
  spawn.chance = 0.35;
  spawn.locations = {{"Pier", 0.125}, {"Crane", nullptr}};
  spawn.escorts = {{"Guard", 4}, {std::nullopt, nullptr}};
  veldran_data::BossSpawn unknown;
  unknown.map = "Yard";
  b.spawns = {spawn, unknown};
  // Twenty entries with sixteen different names, so the limit of fourteen is exceeded whether or
  // not repeats are counted.
  for (int i = 0; i < 20; ++i) b.gear.push_back("Gear " + std::to_string(i % 16));
  return b;
}

TEST(RenderBoss, ShowsTotalSpawnsWithChancesAndAtMostFourteenGearNames) {
  const Card card = render_boss(boss_fixture());
  const auto* img = find_kind(card, CardNode::Kind::image);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 72);
  EXPECT_EQ(img->url, "http://img/warden.png");
  ASSERT_NE(find_kind(card, CardNode::Kind::boss_body), nullptr);
  // The total is 35 + 150 + 0 = 185. The spawn without a chance shows "?", whereas the location
  // without one shows its name alone.
  for (const char* t :
       {"Warden", "185 total HP", "SPAWNS", "Docks  —  35%", "    ▪ Pier — 12%", "    ▪ Crane",
        "    guards: Guard x4", "Yard  —  ?", "TYPICAL GEAR", "• Gear 0", "• Gear 13"})
    EXPECT_TRUE(has_text(card, t)) << t;
  EXPECT_FALSE(has_text(card, "• Gear 14"));
  EXPECT_FALSE(has_text(card, "Not a map boss"));
  int gear = 0;
  // Counts the lines that start with the round bullet. Spawn locations use a square one and are
  // not counted.
  for (const auto& t : texts_of(card)) gear += t.rfind("• ", 0) == 0;
  EXPECT_EQ(gear, 14);
}

TEST(RenderBoss, ABossWithNothingKnownShowsZeroHpDashesAndNoSpawns) {
  veldran_data::BossView b;
  b.name = "Ghost";
  b.health = ordered_json::object();
  const Card card = render_boss(b);
  EXPECT_EQ(find_kind(card, CardNode::Kind::image), nullptr);
  EXPECT_TRUE(has_text(card, "0 total HP"));
  EXPECT_TRUE(has_text(card, "Not a map boss"));
  EXPECT_FALSE(has_text(card, "TYPICAL GEAR"));
  // The body is still drawn for an empty health object, with a dash on every part.
  for (const auto& p : find_kind(card, CardNode::Kind::boss_body)->parts) EXPECT_EQ(p.hp_text, "-") << p.code;
}

TEST(ValueTexts, NumbersAndPercentages) {
  EXPECT_EQ(value_text(12), "12");
  // A floating-point value keeps its ".0", so 12 and 12.0 give different texts.
  EXPECT_EQ(value_text(12.0), "12.0");
  EXPECT_EQ(value_text(0.25), "0.25");
  EXPECT_EQ(value_text("8-12"), "8-12");
  EXPECT_EQ(value_text(nullptr), "");
  EXPECT_EQ(percent_text(0.35, "?"), "35%");
  EXPECT_EQ(percent_text(0.125, "?"), "12%");  // halves to even
  // 37.5 goes up to the even 38, while 12.5 above goes down to 12. Plain rounding up would give 13
  // there.
  EXPECT_EQ(percent_text(0.375, "?"), "38%");
  EXPECT_EQ(percent_text(1, "?"), "100%");
  // Text is not converted to a number: the fallback passed by the caller is returned, as it is for
  // null.
  EXPECT_EQ(percent_text("high", "?"), "?");
  EXPECT_EQ(percent_text(nullptr, "-"), "-");
}

}  // namespace
}  // namespace ryx::classic
