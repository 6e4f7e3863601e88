#pragma once
// Click-through for the windows that lie over the game: an empty input region on the native
// window (and on a frame the window manager put around it), so that every click reaches whatever
// is below. Uses a display connection of its own, so the engine thread can ask for it and read the
// answer back without waiting for the GUI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ryx::host {

class InputShape {
 public:
  virtual ~InputShape() = default;
  // The platform's implementation for the GUI's display; nullptr when the GUI runs on none that
  // supports input shapes (the offscreen platform in tests). GUI thread.
  static std::unique_ptr<InputShape> for_gui_display();
  // Sets an empty input region on the window and on its parent when that is not the root window.
  // True only when reading the region back shows no rectangle on every window treated. Any thread.
  virtual bool make_input_transparent(uintptr_t native_window) = 0;
  // The number of rectangles of the window's input region; nothing when it cannot be read.
  virtual std::optional<int> input_rectangles(uintptr_t native_window) = 0;
  // Keeping the window out of screen captures, where the system can (see WindowStyles). Any thread.
  virtual bool capture_exclusion_available() { return false; }
  virtual bool set_capture_excluded(uintptr_t native_window, bool excluded) {
    (void)native_window;
    (void)excluded;
    return false;
  }
};

}  // namespace ryx::host
