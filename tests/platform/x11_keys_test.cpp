// Hotkey names to X keycodes, on a small keyboard map shaped like a server's.
#include "platform/x11/x11_keys.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace ryx::test {
namespace {

using platform::keys::ComboKey;
using platform::keys::kModAlt;
using platform::keys::kModCtrl;
using platform::keys::kModShift;
using platform::keys::kModWindows;
using platform::keys::parse_combination;
using platform::x11::KeyMap;

// Part of a US keyboard under evdev keycodes, with a few keys as other layouts have them: a
// second group (Cyrillic, legacy keysyms), a character on the third level (AltGr), the Euro sign.
KeyMap sample_map() {
  KeyMap map;
  map.set(10, {{XK_1, XK_exclam}, {XK_1, XK_exclam}});
  map.set(11, {{XK_2, XK_at}});
  map.set(24, {{XK_q, XK_Q, XK_at}});
  map.set(26, {{XK_e, XK_E, XK_EuroSign}});
  map.set(38, {{XK_a, XK_A}, {XK_Cyrillic_ef, XK_Cyrillic_EF}});
  map.set(36, {{XK_Return}});
  map.set(104, {{XK_KP_Enter}});
  map.set(86, {{XK_KP_Add}});
  map.set(82, {{XK_KP_Subtract}});
  map.set(87, {{XK_KP_End, XK_KP_1}});
  map.set(21, {{XK_equal, XK_plus}});
  map.set(74, {{XK_F8}});
  map.set(37, {{XK_Control_L}});
  map.set(105, {{XK_Control_R}});
  map.set(64, {{XK_Alt_L, XK_Meta_L}});
  map.set(50, {{XK_Shift_L}});
  map.set(133, {{XK_Super_L}});
  map.set(92, {{XK_ISO_Level3_Shift}});
  // A virtual modifier key: no symbol of its own at the first level.
  map.set(204, {{0, XK_Alt_L}});
  return map;
}

std::vector<unsigned> codes(const ComboKey& key) {
  std::vector<unsigned> out;
  for (const auto& alt : key.alternatives) out.push_back(alt.code);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(X11KeyMap, NamesBecomeTheKeycodesOfTheKeysThatTypeThem) {
  const KeyMap map = sample_map();
  struct Case {
    const char* text;
    uint8_t modifiers;
    std::vector<unsigned> keycodes;  // of the one key
  };
  const Case cases[] = {
      {"ctrl+alt+1", kModCtrl | kModAlt, {10, 87}},  // the keypad's 1 counts
      {"shift+!", kModShift, {10}},
      {"@", 0, {11}},             // the second level before another key's third
      {"\xe2\x82\xac", 0, {26}},  // the Euro sign, on the third level only
      {"A", 0, {38}},
      {"\xd1\x84", 0, {38}},    // Cyrillic ef, a legacy keysym in the second group
      {"enter", 0, {36, 104}},  // either Enter, as on Windows
      {"kp_enter", 0, {104}},
      {"kp_add", 0, {86}},
      {"=", 0, {21}},  // not the keypad's plus, which types "+"
      {"f8", 0, {74}},
      {"f13", 0, {}},  // not on this keyboard: accepted, never fires
      {"-", 0, {20}},  // no key types it: the US layout's place
      {"windows+kp_1", kModWindows, {87}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_combination(c.text, [&](const auto& name) { return map.codes_of(name); });
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers);
    ASSERT_EQ(parsed->keys.size(), 1u);
    EXPECT_EQ(codes(parsed->keys[0]), c.keycodes);
  }
  auto pound = parse_combination("ctrl+\xc2\xa3", [&](const auto& name) { return map.codes_of(name); });
  ASSERT_FALSE(pound.ok());
  EXPECT_EQ(pound.error(), "unknown key '\xc2\xa3'");
}

TEST(X11KeyMap, ModifiersAndScanCodesComeFromTheFirstSymbol) {
  const KeyMap map = sample_map();
  const std::pair<unsigned, uint8_t> modifiers[] = {
      {37, kModCtrl}, {105, kModCtrl}, {64, kModAlt}, {50, kModShift}, {133, kModWindows},
      {92, 0},        {204, 0},        {38, 0},       {255, 0},
  };
  for (const auto& [code, modifier] : modifiers) EXPECT_EQ(map.modifier_of(code), modifier) << code;

  EXPECT_EQ(map.scan_code_of(86), 78u);
  EXPECT_EQ(map.scan_code_of(82), 74u);
  EXPECT_EQ(map.scan_code_of(21), 13u) << "the main row's = key is not the keypad's plus";
  // The keypad's keys wherever a map puts them.
  KeyMap moved;
  moved.set(200, {{XK_KP_Add}});
  EXPECT_EQ(moved.scan_code_of(200), 78u);
  EXPECT_EQ(moved.scan_code_of(86), 78u) << "an unmapped keycode keeps the kernel's number";
}

}  // namespace
}  // namespace ryx::test
