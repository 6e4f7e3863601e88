#pragma once
// Showing and hiding the classic window, and the status line's first text. Engine thread.
#include <string>

#include "engine/ryx_helper_app.h"

namespace ryx::classic {

inline constexpr const char* STATUS_IN_TRAY = "Running in tray. Hotkeys still active.";
inline constexpr const char* STATUS_NO_KEYBOARD_HOOK =
    "// global hotkeys need the keyboard-hook component: install it to use them";

// The classic window as the engine moves it. The host queues each call onto its GUI thread.
class ClassicWindowView {
 public:
  virtual ~ClassicWindowView() = default;
  // Shows the window (restoring it when minimised), raises it and gives it the keyboard focus.
  virtual void show_raise_focus() = 0;
  virtual void hide() = 0;
};

class ClassicWindowModel {
 public:
  // view: nullptr when the host has no classic window (the calls then only do their engine part).
  ClassicWindowModel(RyxHelperApp& app, bool tray_available, ClassicWindowView* view);

  // Posted: show, raise and focus. The classic window's own show (the web shell's `show_classic`
  // uses it too, while its `show_window` shows the web window).
  void show_window();
  // The close button: to the tray with the status said at once, or, with no tray to come back
  // from, the program ends.
  void hide_window();

 private:
  RyxHelperApp& app_;
  const bool tray_available_;
  ClassicWindowView* view_;
};

}  // namespace ryx::classic
