/*
 * Turns key names into Windows virtual keys for hotkey combinations. The shared parser splits the
 * text and calls virtual_keys() for the keys it names; that picks a fixed table, arithmetic on a
 * code range, or the current keyboard layout. modifier_of() goes the other way, from a virtual key
 * to its modifier bit.
 */
#include "platform/win32/win32_keys.h"

#include <utility>

namespace ryx::platform::win32 {

namespace {

using Alternative = ComboKey::Alternative;
using keys::KeyName;
using keys::NamedKey;

ComboKey key(unsigned vk) { return ComboKey{{Alternative{static_cast<uint8_t>(vk), false}}}; }

struct NamedVk {
  NamedKey name;
  unsigned vk;
};

// Keypad Enter is not listed, as a virtual key alone can't tell it from the main Enter;
// virtual_keys() handles it first.
constexpr NamedVk kNamedKeys[] = {
    {NamedKey::kSpace, VK_SPACE},
    {NamedKey::kEnter, VK_RETURN},
    {NamedKey::kEscape, VK_ESCAPE},
    {NamedKey::kTab, VK_TAB},
    {NamedKey::kBackspace, VK_BACK},
    {NamedKey::kDelete, VK_DELETE},
    {NamedKey::kInsert, VK_INSERT},
    {NamedKey::kPageUp, VK_PRIOR},
    {NamedKey::kPageDown, VK_NEXT},
    {NamedKey::kHome, VK_HOME},
    {NamedKey::kEnd, VK_END},
    {NamedKey::kUp, VK_UP},
    {NamedKey::kDown, VK_DOWN},
    {NamedKey::kLeft, VK_LEFT},
    {NamedKey::kRight, VK_RIGHT},
    {NamedKey::kCapsLock, VK_CAPITAL},
    {NamedKey::kNumLock, VK_NUMLOCK},
    {NamedKey::kScrollLock, VK_SCROLL},
    {NamedKey::kPrint, VK_SNAPSHOT},
    {NamedKey::kPause, VK_PAUSE},
    {NamedKey::kMenu, VK_APPS},
    {NamedKey::kKpAdd, VK_ADD},
    {NamedKey::kKpSubtract, VK_SUBTRACT},
    {NamedKey::kKpMultiply, VK_MULTIPLY},
    {NamedKey::kKpDivide, VK_DIVIDE},
    {NamedKey::kKpDecimal, VK_DECIMAL},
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

// Letters and digits have fixed codes and skip the layout lookup; other characters ask the layout
// first, then the US table.
std::optional<ComboKey> character_key(char32_t cp) {
  // VkKeyScanW takes one UTF-16 unit.
  if (cp > 0xFFFF) return std::nullopt;
  const auto c = static_cast<wchar_t>(cp);
  // Virtual keys of letters are the upper-case ASCII codes: 'c' gives 'C', 0x43.
  if (c >= L'a' && c <= L'z') return key('A' + static_cast<unsigned>(c - L'a'));
  if (c >= L'0' && c <= L'9') {
    // A digit accepts either the top row or the keypad: '7' gives 0x37 and VK_NUMPAD7, 0x67.
    const unsigned d = static_cast<unsigned>(c - L'0');
    return ComboKey{{Alternative{static_cast<uint8_t>('0' + d), false},
                     Alternative{static_cast<uint8_t>(VK_NUMPAD0 + d), false}}};
  }
  // The key that types the character on the current layout.
  const SHORT scan = ::VkKeyScanW(c);
  // The low byte is the key and the high byte the shift state, which is dropped: on a US layout
  // "!" gives 0x0131, so 0x31, the key of 1. A result of -1 means that no key types the character.
  const unsigned vk = static_cast<unsigned>(scan) & 0xFF;
  if (scan != -1 && vk != 0xFF && vk != 0) return key(vk);
  for (const auto& [ch, us_vk] : kUsPunctuation) {
    if (ch == c) return key(us_vk);
  }
  return std::nullopt;
}

std::optional<ComboKey> virtual_keys(const KeyName& name) {
  switch (name.kind) {
    case KeyName::Kind::kNamed:
      // Same virtual key as the main Enter, which key() builds with false; the flag sets the two
      // apart.
      if (name.named == NamedKey::kKpEnter) return ComboKey{{Alternative{VK_RETURN, true}}};
      for (const auto& k : kNamedKeys) {
        if (k.name == name.named) return key(k.vk);
      }
      return std::nullopt;
    case KeyName::Kind::kFunction:
      // Function keys count from 1: F5 is 0x70 + 5 - 1 = 0x74.
      return key(VK_F1 + name.number - 1);
    case KeyName::Kind::kKeypadDigit:
      // Keypad digits name the keypad key alone, unlike a plain digit character, which takes both.
      return key(VK_NUMPAD0 + name.number);
    case KeyName::Kind::kCharacter:
      return character_key(name.character);
  }
  return std::nullopt;
}

}  // namespace

Result<Combination> parse_combination(const std::string& text) {
  return keys::parse_combination(text, &virtual_keys);
}

// Covers the left and right codes as well as the general one, so either side counts as the same
// modifier.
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

}  // namespace ryx::platform::win32
