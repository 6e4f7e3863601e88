#pragma once
#include <functional>
#include <string>

#include "platform/result.h"

namespace ryx::platform {

// System-wide hotkeys that do not consume their keys: the focused program still receives them.
// Callbacks run on the hook's own thread; registration may come from any thread.
class KeyboardHook {
 public:
  using Callback = std::function<void()>;
  virtual ~KeyboardHook() = default;
  // A combination of lower- or mixed-case key names joined by "+" ("ctrl+alt+1", "f8", "page up",
  // "ctrl+-"). Fails with a short reason for a name or combination it cannot parse.
  virtual Status add_hotkey(const std::string& combination, Callback callback) = 0;
  // A single key by its hardware scan code (the keypad's plus is 78, its minus 74).
  virtual Status add_scan_code(int scan_code, Callback callback) = 0;
  // Removes everything registered through this hook.
  virtual void remove_all() = 0;
};

}  // namespace ryx::platform
