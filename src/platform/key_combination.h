#pragma once
// Hotkey names and the matching rules that every keyboard hook shares. A backend supplies only
// the codes of its keyboard (Windows' virtual keys, X keycodes: both below 256); the names a
// combination may use and when it fires are the same everywhere. Pure logic over key events, so
// the rules are tested without injecting input.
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
// - A key held down fires once: auto-repeat key-downs do not fire again until the key was released.
// - A scan-code binding fires on the key-down of any key with that scan code (extended or not)
//   while no modifier is held.
// - A digit also matches the keypad's digit, since recording a keypad digit writes the plain digit.
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace ryx::platform::keys {

enum ModifierBits : uint8_t {
  kModCtrl = 1,
  kModAlt = 2,
  kModShift = 4,
  kModWindows = 8,
};

// One key of a combination: any of these key codes. No alternatives: a key this keyboard lacks,
// which never fires.
struct ComboKey {
  struct Alternative {
    uint8_t code = 0;
    bool extended_only = false;  // Windows' keypad Enter shares its virtual key with the main one
    bool operator==(const Alternative&) const = default;
  };
  std::vector<Alternative> alternatives;
  bool operator==(const ComboKey&) const = default;
};

struct Combination {
  uint8_t modifiers = 0;
  std::vector<ComboKey> keys;  // empty: modifiers only
};

enum class NamedKey : uint8_t {
  kSpace,
  kEnter,  // either Enter key
  kEscape,
  kTab,
  kBackspace,
  kDelete,
  kInsert,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kUp,
  kDown,
  kLeft,
  kRight,
  kCapsLock,
  kNumLock,
  kScrollLock,
  kPrint,
  kPause,
  kMenu,
  kKpAdd,
  kKpSubtract,
  kKpMultiply,
  kKpDivide,
  kKpDecimal,
  kKpEnter,  // the keypad's Enter only
};

// A key as a combination names it, before a keyboard gives it codes.
struct KeyName {
  enum class Kind : uint8_t { kNamed, kFunction, kKeypadDigit, kCharacter };
  Kind kind = Kind::kNamed;
  NamedKey named = NamedKey::kSpace;  // kNamed
  unsigned number = 0;                // kFunction: 1 to 24; kKeypadDigit: 0 to 9
  char32_t character = 0;             // kCharacter: one code point, ASCII letters in lower case
};

// The codes of a name on this keyboard; nothing makes the name unknown (a character that no key
// of the layout types).
using KeyCodes = std::function<std::optional<ComboKey>(const KeyName&)>;

// Names are matched without regard to (ASCII) case: modifiers "ctrl"/"control", "alt", "shift",
// "windows"/"win"; letters, digits and any other single character; "f1" to "f24"; "space",
// "enter"/"return", "esc"/"escape", "tab", "backspace", "delete"/"del", "insert"/"ins",
// "page up"/"prior", "page down"/"next", "home", "end", "up", "down", "left", "right",
// "caps_lock", "num_lock", "scroll_lock", "print", "pause", "menu", "kp_0" to "kp_9", "kp_add",
// "kp_subtract", "kp_multiply", "kp_divide", "kp_decimal", "kp_enter". Pieces are trimmed of
// blanks; the first bad piece gives the error.
Result<Combination> parse_combination(const std::string& text, const KeyCodes& codes);

struct KeyEvent {
  unsigned code = 0;
  unsigned scan_code = 0;
  bool extended = false;
  bool up = false;
};

// A key going down that may fire bindings.
struct KeyPress {
  unsigned code = 0;
  unsigned scan_code = 0;
  bool extended = false;
  uint8_t modifiers = 0;     // held at the press, including the pressed key's own
  uint8_t own_modifier = 0;  // the pressed key's own ModifierBits, 0 for other keys
  std::bitset<256> held;     // keys down at the press, the pressed one included
};

bool matches(const Combination& combination, const KeyPress& press);
bool matches_scan_code(int scan_code, const KeyPress& press);

// Which keys are down, from a hook's events.
class KeyTracker {
 public:
  // ModifierBits of a key code, 0 for other keys.
  using ModifierOf = std::function<uint8_t(unsigned code)>;
  // Asks the system about a key as it was before the event being handled. Where a release can
  // escape the hook (on Windows a locked session, Ctrl+Alt+Del), every key-down checks the keys
  // believed held against it and forgets those that are up. Without it the events are trusted.
  using KeyIsDown = std::function<bool(unsigned code)>;

  explicit KeyTracker(ModifierOf modifier_of, KeyIsDown key_is_down = nullptr);
  // The press, or nothing for a release or an auto-repeat.
  std::optional<KeyPress> on_event(const KeyEvent& event);
  // Forgets every held key (the events start anew, as after a lost connection).
  void clear() { held_.reset(); }

 private:
  ModifierOf modifier_of_;
  KeyIsDown key_is_down_;
  std::bitset<256> held_;
};

}  // namespace ryx::platform::keys
