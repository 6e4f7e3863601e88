#pragma once
// Hotkey names to virtual keys for the low-level keyboard hook. The names and the matching rules
// are shared by every hook (platform/key_combination.h); this adds Windows' codes for them.
//
// Key-ups that never reach the hook (the session was locked, Ctrl+Alt+Del, a secure desktop)
// would leave keys "held" for ever; the tracker therefore checks, at every key-down, the keys it
// believes held against the system's key state and forgets those that are up.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/key_combination.h"
#include "platform/result.h"

namespace ryx::platform::win32 {

using keys::Combination;
using keys::ComboKey;
using keys::KeyEvent;
using keys::KeyPress;
using keys::kModAlt;
using keys::kModCtrl;
using keys::kModShift;
using keys::kModWindows;
using keys::matches;
using keys::matches_scan_code;
using keys::ModifierBits;

// The shared names with the virtual keys of the current layout: a character is the key that
// types it (the shift state it needs is not part of the binding: "!" is the key of 1), else the
// US layout's key for it.
Result<Combination> parse_combination(const std::string& text);

// ModifierBits of a virtual key, 0 for other keys.
uint8_t modifier_of(unsigned vk);

// The shared tracker with Windows' modifier keys. key_is_down asks the system about a key as it
// was before the event being handled (GetAsyncKeyState inside the hook).
class KeyTracker : public keys::KeyTracker {
 public:
  explicit KeyTracker(KeyIsDown key_is_down) : keys::KeyTracker(&modifier_of, std::move(key_is_down)) {}
};

}  // namespace ryx::platform::win32
