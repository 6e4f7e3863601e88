#pragma once
// The keyboard map of an X server as the keyboard hook needs it: the keycodes of the shared
// hotkey names (platform/key_combination.h), the modifier keys, and the scan codes that
// add_scan_code names. Pure data, so the rules are tested without a server.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/key_combination.h"

namespace ryx::platform::x11 {

class KeyMap {
 public:
  // The keysyms of one keycode (8 to 255): its groups, each a list of levels.
  void set(unsigned code, std::vector<std::vector<uint32_t>> groups);

  // The keycodes of a name. A character is the key that types it at any level (the shift state
  // it needs is not part of the binding: "!" is the key of 1), looked for in the first group,
  // then in the others, then at the US layout's place; a digit is also the keypad's digit.
  // Named keys this keyboard lacks have no keycodes (they never fire); a character that no key
  // types gives nothing.
  std::optional<keys::ComboKey> codes_of(const keys::KeyName& name) const;

  // From the key's first keysym (first group, first level).
  uint8_t modifier_of(unsigned code) const;

  // The keypad's plus and minus are 78 and 74 whatever their keycodes; other keys have the
  // kernel's number of the key (X keycode - 8), which for the keys of a PC keyboard is their
  // scan code.
  unsigned scan_code_of(unsigned code) const;

  bool operator==(const KeyMap&) const = default;

 private:
  uint32_t base(unsigned code) const;
  std::vector<uint8_t> codes_typing(uint32_t keysym) const;
  std::vector<uint8_t> codes_where(const std::function<bool(uint32_t)>& wanted) const;

  std::array<std::vector<std::vector<uint32_t>>, 256> keysyms_{};
};

}  // namespace ryx::platform::x11
