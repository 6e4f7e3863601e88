/*
 * Builds one hotkey text from a stream of key presses and releases. Starting a recording takes the
 * registered hotkeys away and routes the field's keys here; held modifiers gather in a set until
 * the first other key, or Escape, ends it. Both ends pass through _stop_recording(), which undoes
 * the routing and registers the hotkeys again.
 */
#include "hotkeys/recorder.h"

#include <utility>

#include "hotkeys/hotkey_strings.h"

namespace ryx {

HotkeyRecorder::HotkeyRecorder(HotkeyPort& hotkeys, StatusLine status, Observable<std::string>& default_field,
                               Observable<std::string>& default_button, KeyRouting routing)
    : hotkeys_(hotkeys),
      status_(std::move(status)),
      default_field_(default_field),
      default_button_(default_button),
      routing_(std::move(routing)) {}

void HotkeyRecorder::record_hotkey() { record_hotkey(default_field_, default_button_); }

void HotkeyRecorder::record_hotkey(Observable<std::string>& field, Observable<std::string>& button) {
  // A second start would redirect field_ and button_ and leave the first button on its active
  // text.
  if (recording_) return;
  recording_ = true;
  rec_mods_.clear();
  field_ = &field;
  button_ = &button;
  button.set(RECORD_BUTTON_ACTIVE);
  _set_status(STATUS_RECORD_START);
  // With the bindings in place, pressing an existing hotkey would fire it instead of recording it.
  if (hotkeys_.available()) hotkeys_.remove_all();
  if (routing_) routing_(field, true);
}

void HotkeyRecorder::_rec_press(const KeyEvent& event) {
  if (!recording_) return;
  if (event.keysym == "Escape") {
    _stop_recording(true);
    return;
  }
  if (auto mod = _mod_key(event.keysym)) {
    rec_mods_.insert(std::string(*mod));
    return;
  }
  std::string key = _normalize_key(event.keysym);
  if (key.empty()) return;
  // Alt and Windows count only through their own presses: their state bits differ between
  // platforms, and on X11 the same bits may mean Num Lock.
  if (event.state & KEY_STATE_CONTROL) rec_mods_.insert("ctrl");
  // Reading the state bit also catches a Shift held since before the recording began, whose press
  // never arrived here.
  if (event.state & KEY_STATE_SHIFT) rec_mods_.insert("shift");
  std::string hotkey;
  // MODIFIER_ORDER decides the order in the text, since the set itself iterates alphabetically.
  for (std::string_view mod : MODIFIER_ORDER) {
    if (rec_mods_.count(std::string(mod))) {
      hotkey.append(mod);
      hotkey += '+';
    }
  }
  hotkey += key;
  if (field_) field_->set(hotkey);
  _stop_recording(false);
  _set_status("Recorded: " + hotkey);
}

void HotkeyRecorder::_rec_release(const KeyEvent& event) {
  if (!recording_) return;
  if (auto mod = _mod_key(event.keysym)) rec_mods_.erase(std::string(*mod));
}

// Routing and button are guarded separately: an exception from a view must not keep
// register_hotkeys() from running, or the hotkeys would stay removed.
void HotkeyRecorder::_stop_recording(bool cancelled) {
  recording_ = false;
  if (routing_ && field_) {
    try {
      routing_(*field_, false);
    } catch (...) {
    }
  }
  if (button_) {
    try {
      button_->set(RECORD_BUTTON_IDLE);
    } catch (...) {
    }
  }
  if (cancelled) _set_status(STATUS_RECORD_CANCELLED);
  hotkeys_.register_hotkeys();
}

void HotkeyRecorder::_set_status(const std::string& text) {
  if (status_.set_now) status_.set_now(text);
}

}  // namespace ryx
