#pragma once
// The stored hotkey form and the names around it: the tables that recording and binding share, the
// display form, the combination a stored text is handed to the keyboard hook as, and the recorded
// name of a toolkit key. Pure functions over untrusted text (configuration files, imports, pages):
// any input gives an answer, none throws.
//
// Stored form: lower-case key names joined by "+", modifiers first; "" for none. The key names
// here are persisted in users' configuration files and must not change.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/config_defaults.h"

namespace ryx {

// clang-format off
// The keypad's plus and minus are bound by scan code: by name, the main row's "=" and "-" would fire
// them too.
inline constexpr std::array<std::pair<std::string_view, int>, 2> NUMPAD_TOKENS{{
    {"num+", 78},
    {"num-", 74},
}};

// Toolkit key name -> the key name recorded and handed to the hook. Shifted symbols map to the key
// that carries them, so Shift+1 records as "shift+1".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 32> HOTKEY_ALIASES{{
    {"minus", "-"},        {"underscore", "-"},
    {"equal", "="},        {"plus", "="},
    {"bracketleft", "["},  {"braceleft", "["},
    {"bracketright", "]"}, {"braceright", "]"},
    {"backslash", "\\"},   {"bar", "\\"},
    {"semicolon", ";"},    {"colon", ";"},
    {"apostrophe", "'"},   {"quotedbl", "'"},
    {"comma", ","},        {"less", ","},
    {"period", "."},       {"greater", "."},
    {"slash", "/"},        {"question", "/"},
    {"grave", "`"},        {"asciitilde", "`"},
    {"exclam", "1"},       {"at", "2"},          {"numbersign", "3"},  {"dollar", "4"},
    {"percent", "5"},      {"asciicircum", "6"}, {"ampersand", "7"},   {"asterisk", "8"},
    {"parenleft", "9"},    {"parenright", "0"},
}};

// Toolkit key names (X keysym names, case-sensitive) -> recorded name.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 17> SPECIAL_KEYS{{
    {"space", "space"},
    {"Return", "enter"},
    {"Escape", "esc"},  // never recorded: Escape cancels a recording
    {"Tab", "tab"},
    {"BackSpace", "backspace"},
    {"Delete", "delete"},
    {"Insert", "insert"},
    {"Prior", "page up"},
    {"Next", "page down"},
    {"Home", "home"},
    {"End", "end"},
    {"Up", "up"},
    {"Down", "down"},
    {"Left", "left"},
    {"Right", "right"},
    {"KP_Add", "num+"},
    {"KP_Subtract", "num-"},
}};

// Toolkit modifier keys -> modifier name.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MOD_KEYS{{
    {"Control_L", "ctrl"},   {"Control_R", "ctrl"},
    {"Alt_L", "alt"},        {"Alt_R", "alt"},
    {"Shift_L", "shift"},    {"Shift_R", "shift"},
    {"Super_L", "windows"},  {"Super_R", "windows"}, {"Win_L", "windows"}, {"Win_R", "windows"},
}};

// Modifiers are always written in this order, whatever order they were pressed in.
inline constexpr std::array<std::string_view, 4> MODIFIER_ORDER{"ctrl", "alt", "shift", "windows"};
// clang-format on

// Table look-ups; nothing when the name is not in the table. Names compare exactly.
std::optional<std::string_view> _alias_key(std::string_view name);
std::optional<std::string_view> _special_key(std::string_view keysym);
std::optional<std::string_view> _mod_key(std::string_view keysym);
std::optional<int> _numpad_scan_code(std::string_view token);

// Display form: "unset" for none, "Num +"/"Num -" for the keypad tokens, otherwise each non-empty
// piece with its first character raised ("ctrl+alt+1" -> "Ctrl+Alt+1", "ctrl+num+" -> "Ctrl+Num").
std::string _fmt_hotkey(std::string_view hotkey);
// For a stored value of any JSON type: a text is formatted; anything else has no hotkey.
std::string _fmt_hotkey(const config::Json& hotkey);

// What a stored text is registered as: a scan code for the two keypad tokens, else a combination.
struct HotkeyBinding {
  std::optional<int> scan_code;
  std::string combination;
  bool operator==(const HotkeyBinding&) const = default;
};
// Pieces are split at "+", trimmed and emptied ones dropped; a piece whose lower-case form is an
// alias name becomes its key, other pieces keep their case ("Ctrl+Alt+A" stays, "ctrl+minus" gives
// "ctrl+-"). A keypad token inside a combination loses its sign in the split.
HotkeyBinding _bind_form(std::string_view hotkey);

// The recorded name of a toolkit key, or "" for a key that records nothing.
std::string _normalize_key(std::string_view keysym);

}  // namespace ryx
