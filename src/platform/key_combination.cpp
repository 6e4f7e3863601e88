/*
 * Turns hotkey text into modifier bits and key codes, and decides from key events when such a
 * combination fires. parse_combination splits the text at each plus sign; a piece is a modifier or
 * a name that key_name classifies and the caller's callback maps to codes. KeyTracker keeps the
 * set of held keys and turns a fresh key-down into a KeyPress carrying its own copy of that set.
 * The two matching functions judge a binding by that snapshot alone. Nothing here locks, so calls
 * on one tracker must not overlap.
 */
#include "platform/key_combination.h"

#include <string_view>
#include <utility>

namespace ryx::platform::keys {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Bytes outside A to Z pass unchanged, so the UTF-8 bytes of a non-ASCII character survive for
// single_code_point.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct NamedModifier {
  std::string_view name;
  uint8_t bit;
};

// Names must be in lower case here and in kNamedKeys, because pieces are lowered before the
// comparison.
constexpr NamedModifier kModifierNames[] = {
    {"ctrl", kModCtrl},   {"control", kModCtrl},    {"alt", kModAlt},
    {"shift", kModShift}, {"windows", kModWindows}, {"win", kModWindows},
};

struct Named {
  std::string_view name;
  NamedKey key;
};

constexpr Named kNamedKeys[] = {
    {"space", NamedKey::kSpace},
    {"enter", NamedKey::kEnter},
    {"return", NamedKey::kEnter},
    {"esc", NamedKey::kEscape},
    {"escape", NamedKey::kEscape},
    {"tab", NamedKey::kTab},
    {"backspace", NamedKey::kBackspace},
    {"delete", NamedKey::kDelete},
    {"del", NamedKey::kDelete},
    {"insert", NamedKey::kInsert},
    {"ins", NamedKey::kInsert},
    {"page up", NamedKey::kPageUp},
    {"prior", NamedKey::kPageUp},
    {"page down", NamedKey::kPageDown},
    {"next", NamedKey::kPageDown},
    {"home", NamedKey::kHome},
    {"end", NamedKey::kEnd},
    {"up", NamedKey::kUp},
    {"down", NamedKey::kDown},
    {"left", NamedKey::kLeft},
    {"right", NamedKey::kRight},
    {"caps_lock", NamedKey::kCapsLock},
    {"num_lock", NamedKey::kNumLock},
    {"scroll_lock", NamedKey::kScrollLock},
    {"print", NamedKey::kPrint},
    {"pause", NamedKey::kPause},
    {"menu", NamedKey::kMenu},
    {"kp_add", NamedKey::kKpAdd},
    {"kp_subtract", NamedKey::kKpSubtract},
    {"kp_multiply", NamedKey::kKpMultiply},
    {"kp_divide", NamedKey::kKpDivide},
    {"kp_decimal", NamedKey::kKpDecimal},
    {"kp_enter", NamedKey::kKpEnter},
};

// Two digits at most, so the sum cannot overflow. A leading zero is accepted: "05" gives 5.
std::optional<unsigned> parse_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// The text's code point when it is exactly one, well-formed.
std::optional<char32_t> single_code_point(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    length = 1;
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // The exact length rules out a second character and keeps the loop below inside the text.
  if (s.size() != length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 starts with 3, then 3 * 64 + 41 gives 233
    // (U+00E9).
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point that needs each length, indexed by length. It rejects overlong forms: C0
  // AF decodes to 0x2F, below 0x80.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

std::optional<KeyName> key_name(const std::string& name) {
  for (const auto& k : kNamedKeys) {
    if (k.name == name) return KeyName{KeyName::Kind::kNamed, k.key, 0, 0};
  }
  // A lone "f" is the letter and falls through to single_code_point; "f25" fails there too and
  // stays unknown.
  if (name.size() > 1 && name[0] == 'f') {
    if (auto n = parse_number(std::string_view(name).substr(1)); n && *n >= 1 && *n <= 24) {
      return KeyName{KeyName::Kind::kFunction, NamedKey::kSpace, *n, 0};
    }
  }
  if (name.rfind("kp_", 0) == 0 && name.size() == 4 && name[3] >= '0' && name[3] <= '9') {
    return KeyName{KeyName::Kind::kKeypadDigit, NamedKey::kSpace, static_cast<unsigned>(name[3] - '0'), 0};
  }
  if (auto c = single_code_point(name)) return KeyName{KeyName::Kind::kCharacter, NamedKey::kSpace, 0, *c};
  return std::nullopt;
}

bool is_pressed(const ComboKey& combo_key, const KeyPress& press) {
  for (const auto& alt : combo_key.alternatives) {
    if (alt.code == press.code && (!alt.extended_only || press.extended)) return true;
  }
  return false;
}

// A key without alternatives is never held, so a combination containing one cannot fire.
bool is_held(const ComboKey& combo_key, const std::bitset<256>& held) {
  for (const auto& alt : combo_key.alternatives) {
    if (held.test(alt.code)) return true;
  }
  return false;
}

}  // namespace

Result<Combination> parse_combination(const std::string& text, const KeyCodes& codes) {
  if (trim(text).empty()) return Result<Combination>::failure("empty hotkey");
  Combination out;
  std::string_view rest = text;
  while (true) {
    const size_t plus = rest.find('+');
    const std::string_view piece = trim(rest.substr(0, plus));
    // A plus sign always separates, so "ctrl++" ends up here; the keypad's plus is written
    // "kp_add".
    if (piece.empty()) return Result<Combination>::failure("empty key name in '" + text + "'");
    const std::string name = ascii_lower(piece);
    bool is_modifier = false;
    for (const auto& [mod_name, bit] : kModifierNames) {
      if (mod_name == name) {
        // Bits are merged, so repeated or synonymous modifiers such as "ctrl+control" count once.
        out.modifiers |= bit;
        is_modifier = true;
      }
    }
    if (!is_modifier) {
      std::optional<ComboKey> combo_key;
      if (auto key = key_name(name)) combo_key = codes(*key);
      if (!combo_key) return Result<Combination>::failure("unknown key '" + std::string(piece) + "'");
      out.keys.push_back(std::move(*combo_key));
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  return out;
}

bool matches(const Combination& combination, const KeyPress& press) {
  // Both sides include the pressed key's own bit: Shift going down while Ctrl is held gives 4 | 1
  // = 5, which equals "ctrl+shift".
  if (press.modifiers != combination.modifiers) return false;
  const bool pressed_modifier = press.own_modifier != 0;
  if (combination.keys.empty()) return pressed_modifier;
  if (pressed_modifier) return false;
  bool pressed_found = false;
  for (const auto& combo_key : combination.keys) {
    // One entry must be the key going down and the rest must be held, in any order: "a+b" fires on
    // b while a is down, or the reverse.
    if (!pressed_found && is_pressed(combo_key, press)) {
      pressed_found = true;
    } else if (!is_held(combo_key, press.held)) {
      return false;
    }
  }
  return pressed_found;
}

bool matches_scan_code(int scan_code, const KeyPress& press) {
  // The pressed key's own bit is masked out, so a binding to a modifier key's scan code can fire.
  const uint8_t others = press.modifiers & static_cast<uint8_t>(~press.own_modifier);
  return scan_code >= 0 && static_cast<unsigned>(scan_code) == press.scan_code && others == 0;
}

// modifier_of is called unchecked and must not be empty; key_is_down may be.
KeyTracker::KeyTracker(ModifierOf modifier_of, KeyIsDown key_is_down)
    : modifier_of_(std::move(modifier_of)), key_is_down_(std::move(key_is_down)) {}

std::optional<KeyPress> KeyTracker::on_event(const KeyEvent& event) {
  // Other codes would not fit the 256-bit set, whose set and reset throw out of range.
  if (event.code == 0 || event.code > 255) return std::nullopt;
  if (event.up) {
    held_.reset(event.code);
    return std::nullopt;
  }
  if (key_is_down_) {
    for (unsigned code = 1; code < 256; ++code) {
      // The event's own key is left for the next check, which needs its old bit to tell an
      // auto-repeat from a new press.
      if (code != event.code && held_.test(code) && !key_is_down_(code)) held_.reset(code);
    }
    // Held and still down means auto-repeat. Held but reported up means its release was missed, so
    // this counts as a new press.
    if (held_.test(event.code) && key_is_down_(event.code)) return std::nullopt;
  } else if (held_.test(event.code)) {
    return std::nullopt;
  }
  // Set before the snapshot and the modifier loop, so that both include the pressed key.
  held_.set(event.code);
  KeyPress press;
  press.code = event.code;
  press.scan_code = event.scan_code;
  press.extended = event.extended;
  press.own_modifier = modifier_of_(event.code);
  press.held = held_;
  // Recomputed from the held keys, so releasing one of two held Ctrl keys leaves the Ctrl bit set.
  for (unsigned code = 1; code < 256; ++code) {
    if (held_.test(code)) press.modifiers |= modifier_of_(code);
  }
  return press;
}

}  // namespace ryx::platform::keys
