/*
 * Checks the conversions a hotkey text goes through: the display text, the form used for binding,
 * and the name taken from a toolkit key. Most tests walk a table of inputs and expected outputs,
 * so a new rule can be covered by adding a row. Combinations are split at '+', which is why keypad
 * tokens such as "num+" have to be recognised as whole texts before any splitting.
 */
#include "hotkeys/hotkey_strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ryx {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(HotkeyStrings, TablesHaveTheirFullSizeAndNoDuplicateNames) {
  // Repeated names collapse in the set, so a duplicate row would pull the count below the expected
  // number.
  auto distinct = [](const auto& table) {
    std::set<std::string_view> names;
    for (const auto& row : table) names.insert(row.first);
    return names.size();
  };
  EXPECT_EQ(distinct(HOTKEY_ALIASES), 32u);
  EXPECT_EQ(distinct(SPECIAL_KEYS), 17u);
  EXPECT_EQ(distinct(MOD_KEYS), 10u);
  EXPECT_EQ(_numpad_scan_code("num+"), 78);
  EXPECT_EQ(_numpad_scan_code("num-"), 74);
  // The table lookup is case-sensitive, so _bind_form has to fold the case itself to accept
  // "NUM+".
  EXPECT_EQ(_numpad_scan_code("NUM+"), std::nullopt);
  EXPECT_EQ(_alias_key("grave"), "`");
  EXPECT_EQ(_alias_key("bar"), "\\");
  EXPECT_EQ(_mod_key("Win_R"), "windows");
}

TEST(HotkeyStrings, DisplayForm) {
  // Each piece gets an upper-case first letter and a lower-case rest, so "CTRL" becomes "Ctrl". A
  // keypad token counts only as the whole text, here after trimming and case folding: " NUM- "
  // gives "Num -".
  const Case cases[] = {
      {"ctrl+alt+1", "Ctrl+Alt+1"},
      {"f8", "F8"},
      {" f8 ", "F8"},
      {"ctrl+alt+space", "Ctrl+Alt+Space"},
      {"page up", "Page up"},
      {"ctrl+shift+a", "Ctrl+Shift+A"},
      {"CTRL+SHIFT+A", "Ctrl+Shift+A"},
      {"", "unset"},
      {"num+", "Num +"},
      {" NUM- ", "Num -"},
      {"ctrl+num+", "Ctrl+Num"},  // the sign is an empty piece and is dropped
      {"a++b", "A+B"},
      {"+", ""},
      {"\\", "\\"},
      {"ctrl+\xc3\xa9", "Ctrl+\xc3\xa9"},  // a non-ASCII first byte is left alone, not split
  };
  for (const auto& c : cases)
    EXPECT_EQ(_fmt_hotkey(std::string_view(c.in)), c.out) << "input '" << c.in << "'";
}

TEST(HotkeyStrings, DisplayFormOfStoredValuesOfAnyType) {
  EXPECT_EQ(_fmt_hotkey(config::Json("ctrl+alt+2")), "Ctrl+Alt+2");
  EXPECT_EQ(_fmt_hotkey(config::Json(nullptr)), "unset");
  EXPECT_EQ(_fmt_hotkey(config::Json(5)), "unset");
  EXPECT_EQ(_fmt_hotkey(config::Json::array({"f8"})), "unset");
}

TEST(HotkeyStrings, BindFormMapsAliasesAndKeepsOtherPiecesAsTyped) {
  const Case cases[] = {
      {"ctrl+minus", "ctrl+-"},
      {"ctrl+exclam", "ctrl+1"},
      {"Ctrl+Alt+A", "Ctrl+Alt+A"},  // pieces outside the alias table keep their case
      {"ctrl+MINUS", "ctrl+-"},      // alias names match in lower case
      {"a++b", "a+b"},
      {" ctrl + alt + 1 ", "ctrl+alt+1"},
      {"ctrl+num+", "ctrl+num"},  // no scan code inside a combination
      {"ctrl+alt+end", "ctrl+alt+end"},
      {"page up", "page up"},
      {"+", ""},
      {"", ""},
      {"shift+asciitilde", "shift+`"},
  };
  for (const auto& c : cases) {
    // A binding holds either a scan code or a combination, so ordinary text must leave the scan
    // code unset.
    HotkeyBinding b = _bind_form(c.in);
    EXPECT_EQ(b.scan_code, std::nullopt) << c.in;
    EXPECT_EQ(b.combination, c.out) << "input '" << c.in << "'";
  }
}

TEST(HotkeyStrings, KeypadTokensBindByScanCodeWhateverTheirCase) {
  EXPECT_EQ(_bind_form("num+"), (HotkeyBinding{78, ""}));
  EXPECT_EQ(_bind_form("NUM+"), (HotkeyBinding{78, ""}));
  EXPECT_EQ(_bind_form("Num-"), (HotkeyBinding{74, ""}));
  // Only the whole text counts; writers store it trimmed.
  EXPECT_EQ(_bind_form(" num+").scan_code, std::nullopt);
}

TEST(HotkeyStrings, NormalizeKeyFirstMatchWins) {
  // The rows pin the order of the rules. The KP_ prefix is dropped before a digit, so "KP_7" gives
  // "7", while "KP_Enter" is merely lowered.
  const Case cases[] = {
      {"Return", "enter"},
      {"Prior", "page up"},
      {"KP_Add", "num+"},
      {"KP_Subtract", "num-"},
      {"space", "space"},
      {"exclam", "1"},  // alias before the one-character rule
      {"minus", "-"},
      {"A", "a"},
      {"7", "7"},
      {"F", "f"},
      {"F8", "f8"},
      {"F12", "f12"},
      {"F1x", "f1x"},  // not digits only: falls through to lower case
      {"KP_7", "7"},
      {"KP_", "kp_"},
      {"KP_Enter", "kp_enter"},
      {"Caps_Lock", "caps_lock"},
      {"Print", "print"},
      {"", ""},
      {"\xc3\x89", "\xc3\x89"},  // one non-ASCII character stays as it is
      {"\xff", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(_normalize_key(c.in), c.out) << "keysym '" << c.in << "'";
}

TEST(HotkeyStrings, UntrustedTextNeverThrows) {
  std::string junk;
  for (int i = 0; i < 256; ++i) junk += static_cast<char>(i);
  // The explicit length 3 keeps the NUL bytes; built from the bare literal, the string would end
  // at the first one and be empty.
  const std::string inputs[] = {junk, std::string(10000, '+'), std::string("\0+\0", 3), "++num+++"};
  for (const auto& in : inputs) {
    EXPECT_NO_THROW({
      (void)_fmt_hotkey(std::string_view(in));
      (void)_bind_form(in);
      (void)_normalize_key(in);
    });
  }
  // Splitting 10000 plus signs yields nothing but empty pieces, which are dropped.
  EXPECT_EQ(_bind_form(std::string(10000, '+')).combination, "");
}

}  // namespace
}  // namespace ryx
