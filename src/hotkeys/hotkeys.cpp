#include "hotkeys/hotkeys.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "hotkeys/hotkey_strings.h"

namespace ryx {

using config::Json;

namespace {

// A stored hotkey of another type than text counts as none, like any mistyped value of the store.
std::string _stored_hotkey(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

template <class... Args>
void _call(const std::function<void(Args...)>& fn, Args... args) {
  if (fn) fn(args...);
}

struct Row {
  std::string hotkey;
  HotkeyAction action;
  bool gated;
};

// The bindings of one configuration, in registration order.
std::vector<Row> _rows(const Json& cfg) {
  std::vector<Row> rows;
  if (!cfg.is_object()) return rows;
  for (const Json& preset : config::presets_of(cfg)) {
    std::string hk = _stored_hotkey(preset, config::preset_fields::HOTKEY);
    if (hk.empty()) continue;
    // A copy of the record is enough: presets change only by saving, and every save registers again.
    rows.push_back({hk, [preset](HotkeyActions& a) { _call<const Json&>(a.apply_preset, preset); }, true});
  }
  auto add = [&](const char* key, HotkeyAction action) {
    std::string hk = _stored_hotkey(cfg, key);
    if (!hk.empty()) rows.push_back({hk, std::move(action), true});
  };
  namespace keys = config::keys;
  add(keys::CYCLE_HOTKEY, [](HotkeyActions& a) { _call(a.cycle_preset); });
  add(keys::RESET_HOTKEY, [](HotkeyActions& a) { _call(a.reset_display); });
  add(keys::NUDGE_UP_HOTKEY, [](HotkeyActions& a) { _call<int>(a.nudge_gamma, +1); });
  add(keys::NUDGE_DOWN_HOTKEY, [](HotkeyActions& a) { _call<int>(a.nudge_gamma, -1); });
  if (config::flag_of(cfg, keys::OVERLAY_ENABLED, true))
    add(keys::OVERLAY_HOTKEY, [](HotkeyActions& a) { _call(a.toggle_overlay); });
  add(keys::AB_HOTKEY, [](HotkeyActions& a) { _call(a.ab_toggle); });
  if (config::flag_of(cfg, keys::QUICK_ENABLED, true))
    add(keys::QUICK_HOTKEY, [](HotkeyActions& a) { _call(a.toggle_quick); });
  return rows;
}

}  // namespace

Hotkeys::Hotkeys(EventLoop& loop, config::ConfigStore& store, platform::KeyboardHook* hook, StatusLine status,
                 std::function<bool()> game_focused, HotkeyActions& actions)
    : loop_(loop),
      store_(store),
      hook_(hook),
      status_(std::move(status)),
      game_focused_(std::move(game_focused)),
      actions_(actions) {}

void Hotkeys::register_hotkeys() {
  if (hook_ == nullptr) return;
  remove_all();
  // Read under the store's lock, register outside it: the hook may synchronise with its thread.
  std::vector<Row> rows = store_.read([](const Json& cfg) { return _rows(cfg); });
  for (Row& row : rows) _try_bind(row.hotkey, std::move(row.action), row.gated);
  HotkeyAction kill_dimmer = [](HotkeyActions& a) { _call(a.kill_dimmer); };
  _try_bind(EMERGENCY_HOTKEY, std::move(kill_dimmer), false);
}

void Hotkeys::remove_all() {
  if (hook_ == nullptr) return;
  try {
    hook_->remove_all();
  } catch (...) {
  }
}

void Hotkeys::_try_bind(const std::string& hotkey, HotkeyAction action, bool gated) {
  if (hook_ == nullptr) return;
  std::string error;
  try {
    HotkeyBinding binding = _bind_form(hotkey);
    auto callback = [this, action = std::move(action), gated] { _hotkey_fire(action, gated); };
    Status st = binding.scan_code ? hook_->add_scan_code(*binding.scan_code, std::move(callback))
                                  : hook_->add_hotkey(binding.combination, std::move(callback));
    if (st.ok()) return;
    error = st.error();
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  if (status_.set_now) status_.set_now("Bad hotkey '" + hotkey + "': " + error);
}

void Hotkeys::_hotkey_fire(const HotkeyAction& action, bool gated) {
  // The hook's thread must get control back at once, whatever happens here.
  try {
    posts_.post([this, action, gated] { _gate_and_run(action, gated); });
  } catch (...) {
  }
}

void Hotkeys::_gate_and_run(const HotkeyAction& action, bool gated) {
  // Nothing a binding does may end the engine loop.
  try {
    config::SettingsView settings(store_);
    if (gated && settings.gate_hotkeys_in_game() && !settings.game_names().empty()) {
      bool focused = game_focused_ ? game_focused_() : false;
      if (!focused) {
        if (status_.post) status_.post(STATUS_HOTKEY_IGNORED);
        return;
      }
    }
    action(actions_);
  } catch (...) {
  }
}

}  // namespace ryx
