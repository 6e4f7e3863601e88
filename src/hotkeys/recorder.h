#pragma once
// Recording a hotkey by pressing it: an engine-side model that the hotkey entry's view feeds with
// its key presses and releases while a recording runs. The result goes only into the field; it
// takes effect when the user saves.
#include <functional>
#include <set>
#include <string>

#include "core/observable.h"
#include "core/optics_port.h"
#include "core/status_line.h"

namespace ryx {

inline constexpr const char* RECORD_BUTTON_IDLE = "Record";
inline constexpr const char* RECORD_BUTTON_ACTIVE = "Press...";
inline constexpr const char* STATUS_RECORD_START = "Press a key combo  (Esc to cancel)";
inline constexpr const char* STATUS_RECORD_CANCELLED = "Recording cancelled";

// Toolkit event state bits.
inline constexpr unsigned KEY_STATE_SHIFT = 0x1;
inline constexpr unsigned KEY_STATE_CONTROL = 0x4;

// A key event of the entry: the toolkit's key name (X keysym name) and its modifier state bits.
struct KeyEvent {
  std::string keysym;
  unsigned state = 0;
};

class HotkeyRecorder {
 public:
  // Tells the entry bound to `field` to take the keyboard focus and hand its key events to
  // _rec_press/_rec_release instead of handling them (on), or to stop doing so (off).
  using KeyRouting = std::function<void(Observable<std::string>& field, bool on)>;

  // default_field, default_button: the preset editor's hotkey field and its Record button text.
  HotkeyRecorder(HotkeyPort& hotkeys, StatusLine status, Observable<std::string>& default_field,
                 Observable<std::string>& default_button, KeyRouting routing = {});
  HotkeyRecorder(const HotkeyRecorder&) = delete;
  HotkeyRecorder& operator=(const HotkeyRecorder&) = delete;

  // Starts recording into the preset editor's hotkey field, or into the given field with its
  // button. Ignored while a recording runs. The fields must outlive the recording.
  void record_hotkey();
  void record_hotkey(Observable<std::string>& field, Observable<std::string>& button);

  void _rec_press(const KeyEvent& event);
  void _rec_release(const KeyEvent& event);
  void _stop_recording(bool cancelled = false);

  bool _recording() const { return recording_; }
  const std::set<std::string>& _rec_mods() const { return rec_mods_; }

 private:
  void _set_status(const std::string& text);

  HotkeyPort& hotkeys_;
  StatusLine status_;
  Observable<std::string>& default_field_;
  Observable<std::string>& default_button_;
  KeyRouting routing_;
  bool recording_ = false;
  std::set<std::string> rec_mods_;
  Observable<std::string>* field_ = nullptr;
  Observable<std::string>* button_ = nullptr;
};

}  // namespace ryx
