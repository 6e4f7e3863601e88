#pragma once
// Hotkey names to virtual keys, and the matching rules of the keyboard hook. Pure logic over the
// low-level hook's events, so the rules are tested without injecting input.
//
// Matching:
// - A combination is a set of modifiers (ctrl, alt, shift, windows; either side's key counts) and
//   the keys besides them (usually one).
// - It fires on the key-down of one of its keys while its other keys are held and the held
//   modifiers are exactly its modifiers: "ctrl+1" does not fire for Ctrl+Alt+1, nor "1" for
//   Ctrl+1. Other keys held at the same time (a movement key kept down in a game) do not matter.
// - Pressing a modifier never completes a combination that has other keys: holding 1 and then
//   pressing Ctrl does not fire "ctrl+1". A combination of modifiers only ("ctrl+shift") fires when
//   the last of them goes down.
// - A key held down fires once: the system's auto-repeat key-downs do not fire again until the key
//   was released.
// - A scan-code binding fires on the key-down of any key with that scan code (extended or not)
//   while no modifier is held.
// - A digit also matches the keypad's digit, since recording a keypad digit writes the plain digit.
// - Key-ups that never reach the hook (the session was locked, Ctrl+Alt+Del, a secure desktop)
//   would leave keys "held" for ever; every key-down therefore checks the keys it believes held
//   against the system's key state and forgets those that are up.
#include <windows.h>

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace ryx::platform::win32 {

enum ModifierBits : uint8_t {
  kModCtrl = 1,
  kModAlt = 2,
  kModShift = 4,
  kModWindows = 8,
};

// One key of a combination: any of these virtual keys.
struct ComboKey {
  struct Alternative {
    uint8_t vk = 0;
    bool extended_only = false;  // the keypad's Enter shares its virtual key with the main one
    bool operator==(const Alternative&) const = default;
  };
  std::vector<Alternative> alternatives;
  bool operator==(const ComboKey&) const = default;
};

struct Combination {
  uint8_t modifiers = 0;
  std::vector<ComboKey> keys;  // empty: modifiers only
};

// Names are matched without regard to case: modifiers "ctrl"/"control", "alt", "shift",
// "windows"/"win"; letters, digits and any other character that the keyboard layout types; "f1"
// to "f24"; "space", "enter"/"return", "esc"/"escape", "tab", "backspace", "delete"/"del",
// "insert"/"ins", "page up"/"prior", "page down"/"next", "home", "end", "up", "down", "left",
// "right", "caps_lock", "num_lock", "scroll_lock", "print", "pause", "menu", "kp_0" to "kp_9",
// "kp_add", "kp_subtract", "kp_multiply", "kp_divide", "kp_decimal", "kp_enter".
Result<Combination> parse_combination(const std::string& text);

// ModifierBits of a virtual key, 0 for other keys.
uint8_t modifier_of(unsigned vk);

struct KeyEvent {
  unsigned vk = 0;
  unsigned scan_code = 0;
  bool extended = false;
  bool up = false;
};

// A key going down that may fire bindings.
struct KeyPress {
  unsigned vk = 0;
  unsigned scan_code = 0;
  bool extended = false;
  uint8_t modifiers = 0;  // held at the press, including the pressed key's own
  std::bitset<256> held;  // keys down at the press, the pressed one included
};

bool matches(const Combination& combination, const KeyPress& press);
bool matches_scan_code(int scan_code, const KeyPress& press);

// Which keys are down, from the hook's events. key_is_down asks the system about a key as it was
// before the event being handled (GetAsyncKeyState inside the hook).
class KeyTracker {
 public:
  using KeyIsDown = std::function<bool(unsigned vk)>;
  explicit KeyTracker(KeyIsDown key_is_down);
  // The press, or nothing for a release or an auto-repeat.
  std::optional<KeyPress> on_event(const KeyEvent& event);

 private:
  KeyIsDown key_is_down_;
  std::bitset<256> held_;
};

}  // namespace ryx::platform::win32
