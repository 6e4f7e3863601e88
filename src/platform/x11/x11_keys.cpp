#include "platform/x11/x11_keys.h"

// Only the keysym constants and xkbcommon's keysym tables; no Xlib.
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ryx::platform::x11 {

namespace {

using keys::ComboKey;
using keys::KeyName;
using keys::NamedKey;

struct NamedKeysym {
  NamedKey name;
  uint32_t keysym;
};

constexpr NamedKeysym kNamedKeysyms[] = {
    {NamedKey::kSpace, XK_space},
    {NamedKey::kEnter, XK_Return},
    {NamedKey::kEnter, XK_KP_Enter},  // as on Windows, where both Enter keys are one virtual key
    {NamedKey::kEscape, XK_Escape},
    {NamedKey::kTab, XK_Tab},
    {NamedKey::kBackspace, XK_BackSpace},
    {NamedKey::kDelete, XK_Delete},
    {NamedKey::kInsert, XK_Insert},
    {NamedKey::kPageUp, XK_Prior},
    {NamedKey::kPageDown, XK_Next},
    {NamedKey::kHome, XK_Home},
    {NamedKey::kEnd, XK_End},
    {NamedKey::kUp, XK_Up},
    {NamedKey::kDown, XK_Down},
    {NamedKey::kLeft, XK_Left},
    {NamedKey::kRight, XK_Right},
    {NamedKey::kCapsLock, XK_Caps_Lock},
    {NamedKey::kNumLock, XK_Num_Lock},
    {NamedKey::kScrollLock, XK_Scroll_Lock},
    {NamedKey::kPrint, XK_Print},
    {NamedKey::kPause, XK_Pause},
    {NamedKey::kMenu, XK_Menu},
    {NamedKey::kKpAdd, XK_KP_Add},
    {NamedKey::kKpSubtract, XK_KP_Subtract},
    {NamedKey::kKpMultiply, XK_KP_Multiply},
    {NamedKey::kKpDivide, XK_KP_Divide},
    {NamedKey::kKpDecimal, XK_KP_Decimal},
    {NamedKey::kKpEnter, XK_KP_Enter},
};

// The keycodes of the US layout under the evdev keycodes (the kernel's key number + 8), for
// characters that no key of the current layout types; Windows falls back to the US layout's
// virtual keys the same way.
constexpr std::pair<char, uint8_t> kUsKeycodes[] = {
    {'1', 10}, {'2', 11}, {'3', 12},  {'4', 13}, {'5', 14},  {'6', 15}, {'7', 16}, {'8', 17},
    {'9', 18}, {'0', 19}, {'-', 20},  {'=', 21}, {'q', 24},  {'w', 25}, {'e', 26}, {'r', 27},
    {'t', 28}, {'y', 29}, {'u', 30},  {'i', 31}, {'o', 32},  {'p', 33}, {'[', 34}, {']', 35},
    {'a', 38}, {'s', 39}, {'d', 40},  {'f', 41}, {'g', 42},  {'h', 43}, {'j', 44}, {'k', 45},
    {'l', 46}, {';', 47}, {'\'', 48}, {'`', 49}, {'\\', 51}, {'z', 52}, {'x', 53}, {'c', 54},
    {'v', 55}, {'b', 56}, {'n', 57},  {'m', 58}, {',', 59},  {'.', 60}, {'/', 61},
};

constexpr unsigned kKeypadPlusScanCode = 78;
constexpr unsigned kKeypadMinusScanCode = 74;
constexpr unsigned kEvdevOffset = 8;

ComboKey combo_of(const std::vector<uint8_t>& codes) {
  ComboKey out;
  for (uint8_t code : codes) out.alternatives.push_back({code, false});
  return out;
}

void append_unique(std::vector<uint8_t>& to, const std::vector<uint8_t>& codes) {
  for (uint8_t code : codes) {
    if (std::find(to.begin(), to.end(), code) == to.end()) to.push_back(code);
  }
}

bool is_keypad(uint32_t keysym) { return keysym >= XK_KP_Space && keysym <= XK_KP_9; }

}  // namespace

void KeyMap::set(unsigned code, std::vector<std::vector<uint32_t>> groups) {
  if (code < 256) keysyms_[code] = std::move(groups);
}

uint32_t KeyMap::base(unsigned code) const {
  if (code >= 256 || keysyms_[code].empty() || keysyms_[code][0].empty()) return 0;
  return keysyms_[code][0][0];
}

std::vector<uint8_t> KeyMap::codes_typing(uint32_t keysym) const {
  return codes_where([keysym](uint32_t sym) { return sym == keysym; });
}

std::vector<uint8_t> KeyMap::codes_where(const std::function<bool(uint32_t)>& wanted) const {
  struct Pass {
    size_t first_group, end_group, end_level;
  };
  // The first group is the layout in use, its first two levels the keys' own symbols (shifted or
  // not); the third level (AltGr) and the other groups only when those have no such key.
  constexpr size_t kAll = 256;
  constexpr Pass kPasses[] = {{0, 1, 2}, {0, 1, kAll}, {1, kAll, kAll}};
  std::vector<uint8_t> out;
  for (const Pass& pass : kPasses) {
    for (unsigned code = kEvdevOffset; code < 256; ++code) {
      const auto& groups = keysyms_[code];
      bool found = false;
      for (size_t g = pass.first_group; g < std::min(pass.end_group, groups.size()) && !found; ++g) {
        const auto& levels = groups[g];
        const auto end =
            levels.begin() + static_cast<std::ptrdiff_t>(std::min(pass.end_level, levels.size()));
        found = std::find_if(levels.begin(), end, wanted) != end;
      }
      if (found) out.push_back(static_cast<uint8_t>(code));
    }
    if (!out.empty()) break;
  }
  return out;
}

std::optional<ComboKey> KeyMap::codes_of(const KeyName& name) const {
  switch (name.kind) {
    case KeyName::Kind::kNamed: {
      std::vector<uint8_t> codes;
      for (const auto& k : kNamedKeysyms) {
        if (k.name == name.named) append_unique(codes, codes_typing(k.keysym));
      }
      return combo_of(codes);
    }
    case KeyName::Kind::kFunction:
      return combo_of(codes_typing(XK_F1 + name.number - 1));
    case KeyName::Kind::kKeypadDigit:
      return combo_of(codes_typing(XK_KP_0 + name.number));
    case KeyName::Kind::kCharacter:
      break;
  }
  const char32_t c = name.character;
  // Layouts name a character by its legacy keysym (Cyrillic_ef, EuroSign) or by its Unicode one.
  // The keypad's keys type characters too, but "-" is the main row's key as on Windows; a digit
  // takes the keypad's digit below.
  std::vector<uint8_t> codes = codes_where([c](uint32_t sym) {
    return sym != 0 && !is_keypad(sym) && xkb_keysym_to_utf32(sym) == static_cast<uint32_t>(c);
  });
  if (codes.empty()) {
    for (const auto& [ch, code] : kUsKeycodes) {
      if (static_cast<char32_t>(ch) == c) codes.push_back(code);
    }
  }
  if (codes.empty()) return std::nullopt;
  if (c >= '0' && c <= '9') append_unique(codes, codes_typing(XK_KP_0 + static_cast<uint32_t>(c - '0')));
  return combo_of(codes);
}

uint8_t KeyMap::modifier_of(unsigned code) const {
  switch (base(code)) {
    case XK_Control_L:
    case XK_Control_R:
      return keys::kModCtrl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return keys::kModAlt;
    case XK_Shift_L:
    case XK_Shift_R:
      return keys::kModShift;
    case XK_Super_L:
    case XK_Super_R:
      return keys::kModWindows;
    default:
      return 0;
  }
}

unsigned KeyMap::scan_code_of(unsigned code) const {
  switch (base(code)) {
    case XK_KP_Add:
      return kKeypadPlusScanCode;
    case XK_KP_Subtract:
      return kKeypadMinusScanCode;
    default:
      return code >= kEvdevOffset ? code - kEvdevOffset : 0;
  }
}

}  // namespace ryx::platform::x11
