#include "platform/win32/win32_keys.h"

#include <string_view>
#include <utility>

#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

namespace {

using Alternative = ComboKey::Alternative;

ComboKey key(unsigned vk) { return ComboKey{{Alternative{static_cast<uint8_t>(vk), false}}}; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct NamedKey {
  std::string_view name;
  unsigned vk;
};

struct NamedModifier {
  std::string_view name;
  uint8_t bit;
};

constexpr NamedModifier kModifierNames[] = {
    {"ctrl", kModCtrl},   {"control", kModCtrl},    {"alt", kModAlt},
    {"shift", kModShift}, {"windows", kModWindows}, {"win", kModWindows},
};

constexpr NamedKey kNamedKeys[] = {
    {"space", VK_SPACE},
    {"enter", VK_RETURN},
    {"return", VK_RETURN},
    {"esc", VK_ESCAPE},
    {"escape", VK_ESCAPE},
    {"tab", VK_TAB},
    {"backspace", VK_BACK},
    {"delete", VK_DELETE},
    {"del", VK_DELETE},
    {"insert", VK_INSERT},
    {"ins", VK_INSERT},
    {"page up", VK_PRIOR},
    {"prior", VK_PRIOR},
    {"page down", VK_NEXT},
    {"next", VK_NEXT},
    {"home", VK_HOME},
    {"end", VK_END},
    {"up", VK_UP},
    {"down", VK_DOWN},
    {"left", VK_LEFT},
    {"right", VK_RIGHT},
    {"caps_lock", VK_CAPITAL},
    {"num_lock", VK_NUMLOCK},
    {"scroll_lock", VK_SCROLL},
    {"print", VK_SNAPSHOT},
    {"pause", VK_PAUSE},
    {"menu", VK_APPS},
    {"kp_add", VK_ADD},
    {"kp_subtract", VK_SUBTRACT},
    {"kp_multiply", VK_MULTIPLY},
    {"kp_divide", VK_DIVIDE},
    {"kp_decimal", VK_DECIMAL},
};

// Where the layout has no key for a character, the US layout's key.
struct CharacterKey {
  wchar_t c;
  unsigned vk;
};

constexpr CharacterKey kUsPunctuation[] = {
    {L'-', VK_OEM_MINUS},  {L'=', VK_OEM_PLUS}, {L'[', VK_OEM_4},  {L']', VK_OEM_6},
    {L'\\', VK_OEM_5},     {L';', VK_OEM_1},    {L'\'', VK_OEM_7}, {L',', VK_OEM_COMMA},
    {L'.', VK_OEM_PERIOD}, {L'/', VK_OEM_2},    {L'`', VK_OEM_3},
};

std::optional<unsigned> parse_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

std::optional<ComboKey> character_key(wchar_t c) {
  if (c >= L'a' && c <= L'z') return key('A' + static_cast<unsigned>(c - L'a'));
  if (c >= L'0' && c <= L'9') {
    const unsigned d = static_cast<unsigned>(c - L'0');
    return ComboKey{{Alternative{static_cast<uint8_t>('0' + d), false},
                     Alternative{static_cast<uint8_t>(VK_NUMPAD0 + d), false}}};
  }
  // The key that types the character on the current layout; the shift state it needs is not
  // part of the binding ("!" is the key of 1).
  const SHORT scan = ::VkKeyScanW(c);
  const unsigned vk = static_cast<unsigned>(scan) & 0xFF;
  if (scan != -1 && vk != 0xFF && vk != 0) return key(vk);
  for (const auto& [ch, us_vk] : kUsPunctuation) {
    if (ch == c) return key(us_vk);
  }
  return std::nullopt;
}

std::optional<ComboKey> named_key(const std::string& name) {
  for (const auto& k : kNamedKeys) {
    if (k.name == name) return key(k.vk);
  }
  if (name == "kp_enter") return ComboKey{{Alternative{VK_RETURN, true}}};
  if (name.size() > 1 && name[0] == 'f') {
    if (auto n = parse_number(std::string_view(name).substr(1)); n && *n >= 1 && *n <= 24) {
      return key(VK_F1 + *n - 1);
    }
  }
  if (name.rfind("kp_", 0) == 0 && name.size() == 4 && name[3] >= '0' && name[3] <= '9') {
    return key(VK_NUMPAD0 + static_cast<unsigned>(name[3] - '0'));
  }
  const std::wstring wide = to_wide(name);
  if (wide.size() == 1) return character_key(wide[0]);
  return std::nullopt;
}

bool is_pressed(const ComboKey& combo_key, const KeyPress& press) {
  for (const auto& alt : combo_key.alternatives) {
    if (alt.vk == press.vk && (!alt.extended_only || press.extended)) return true;
  }
  return false;
}

bool is_held(const ComboKey& combo_key, const std::bitset<256>& held) {
  for (const auto& alt : combo_key.alternatives) {
    if (held.test(alt.vk)) return true;
  }
  return false;
}

}  // namespace

Result<Combination> parse_combination(const std::string& text) {
  if (trim(text).empty()) return Result<Combination>::failure("empty hotkey");
  Combination out;
  std::string_view rest = text;
  while (true) {
    const size_t plus = rest.find('+');
    const std::string_view piece = trim(rest.substr(0, plus));
    if (piece.empty()) return Result<Combination>::failure("empty key name in '" + text + "'");
    const std::string name = ascii_lower(piece);
    bool is_modifier = false;
    for (const auto& [mod_name, bit] : kModifierNames) {
      if (mod_name == name) {
        out.modifiers |= bit;
        is_modifier = true;
      }
    }
    if (!is_modifier) {
      auto combo_key = named_key(name);
      if (!combo_key) return Result<Combination>::failure("unknown key '" + std::string(piece) + "'");
      out.keys.push_back(std::move(*combo_key));
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  return out;
}

uint8_t modifier_of(unsigned vk) {
  switch (vk) {
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return kModCtrl;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return kModAlt;
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      return kModShift;
    case VK_LWIN:
    case VK_RWIN:
      return kModWindows;
    default:
      return 0;
  }
}

bool matches(const Combination& combination, const KeyPress& press) {
  if (press.modifiers != combination.modifiers) return false;
  const bool pressed_modifier = modifier_of(press.vk) != 0;
  if (combination.keys.empty()) return pressed_modifier;
  if (pressed_modifier) return false;
  bool pressed_found = false;
  for (const auto& combo_key : combination.keys) {
    if (!pressed_found && is_pressed(combo_key, press)) {
      pressed_found = true;
    } else if (!is_held(combo_key, press.held)) {
      return false;
    }
  }
  return pressed_found;
}

bool matches_scan_code(int scan_code, const KeyPress& press) {
  const uint8_t others = press.modifiers & static_cast<uint8_t>(~modifier_of(press.vk));
  return scan_code >= 0 && static_cast<unsigned>(scan_code) == press.scan_code && others == 0;
}

KeyTracker::KeyTracker(KeyIsDown key_is_down) : key_is_down_(std::move(key_is_down)) {}

std::optional<KeyPress> KeyTracker::on_event(const KeyEvent& event) {
  if (event.vk == 0 || event.vk > 255) return std::nullopt;
  if (event.up) {
    held_.reset(event.vk);
    return std::nullopt;
  }
  for (unsigned vk = 1; vk < 256; ++vk) {
    if (vk != event.vk && held_.test(vk) && !key_is_down_(vk)) held_.reset(vk);
  }
  if (held_.test(event.vk) && key_is_down_(event.vk)) return std::nullopt;
  held_.set(event.vk);
  KeyPress press;
  press.vk = event.vk;
  press.scan_code = event.scan_code;
  press.extended = event.extended;
  press.held = held_;
  for (unsigned vk = 1; vk < 256; ++vk) {
    if (held_.test(vk)) press.modifiers |= modifier_of(vk);
  }
  return press;
}

}  // namespace ryx::platform::win32
