#pragma once
// Global hotkeys: the configuration's bindings handed to the keyboard hook, and the focus gate that
// lets a binding act only while a configured game is in front.
//
// Threads: registration runs on the engine thread. The hook calls a binding on its own thread; the
// binding only posts onto the engine loop, where the gate is judged and the action runs.
#include <functional>
#include <memory>
#include <string>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/optics_port.h"
#include "core/post_scope.h"
#include "core/status_line.h"
#include "platform/keyboard_hook.h"

namespace ryx {

inline constexpr const char* EMERGENCY_HOTKEY = "ctrl+alt+end";
inline constexpr const char* STATUS_HOTKEY_IGNORED = "// hotkey ignored — game not in focus";

// The engine's actions that hotkeys reach. Bindings look their action up here each time they fire,
// so an action replaced later (the web shell points the overlay and search toggles at its own
// windows) takes effect without registering again. Replace members on the engine thread only. An
// empty member does nothing.
struct HotkeyActions {
  std::function<void(const config::Json& preset)> apply_preset;
  std::function<void()> cycle_preset;
  std::function<void()> reset_display;
  std::function<void(int direction)> nudge_gamma;
  std::function<void()> toggle_overlay;
  std::function<void()> ab_toggle;
  std::function<void()> toggle_quick;
  std::function<void()> kill_dimmer;
  // Not bound to hotkeys; the web shell points them at its own windows, like the two toggles.
  std::function<void()> show_quick;
  std::function<void()> hide_quick;
  std::function<void()> hide_overlay;
  std::function<void()> show_window;
};

// What a binding does when it fires, given the engine's current actions.
using HotkeyAction = std::function<void(HotkeyActions&)>;

class Hotkeys final : public HotkeyPort {
 public:
  // hook: nullptr when the keyboard hook is unavailable; then nothing is ever registered.
  // game_focused: whether the foreground window belongs to a configured game.
  Hotkeys(EventLoop& loop, config::ConfigStore& store, platform::KeyboardHook* hook, StatusLine status,
          std::function<bool()> game_focused, HotkeyActions& actions);
  ~Hotkeys() override = default;
  Hotkeys(const Hotkeys&) = delete;
  Hotkeys& operator=(const Hotkeys&) = delete;

  bool available() const override { return hook_ != nullptr; }
  // Drops every binding and registers the configuration's, in the fixed order; the emergency
  // binding comes last and is registered even when every other one was refused.
  void register_hotkeys() override;
  void remove_all() override;

  // Registers one stored hotkey; a refusal sets "Bad hotkey '{hotkey}': {error}" at once.
  void _try_bind(const std::string& hotkey, HotkeyAction action, bool gated);
  // The binding's callback, on the hook's thread: posts the gate-and-run step and returns.
  void _hotkey_fire(const HotkeyAction& action, bool gated = true);

 private:
  void _gate_and_run(const HotkeyAction& action, bool gated);

  EventLoop& loop_;
  config::ConfigStore& store_;
  platform::KeyboardHook* hook_;
  StatusLine status_;
  std::function<bool()> game_focused_;
  HotkeyActions& actions_;
  // A posted step can still be queued when this object goes; it checks the token first. The hook's
  // own callbacks must be gone (remove_all, as quitting does) before this object is destroyed.
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{loop_};
};

}  // namespace ryx
