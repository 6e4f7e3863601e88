#pragma once
// Native styles of our own top-level windows that the GUI toolkit does not set by itself: windows
// that float over the game without ever taking the activation from it (the dimmer, the banners,
// the palette and the overlay), click-through for the dimmer, the layered alpha of a faded window,
// moves during a drag that neither resize nor activate, and finding a top-level window by its exact
// title. The Windows backend sets and reads back the window's extended style; on X11 the host uses
// the shape extension and the window manager instead, and this backend answers "not supported".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_focus.h"

namespace ryx::platform {

class WindowStyles {
 public:
  virtual ~WindowStyles() = default;
  // Topmost, no taskbar button, never activated by a click or by being shown; with click_through
  // every click reaches the window below. True only when reading the style back shows every bit.
  virtual bool make_floating(NativeWindow window, bool click_through) = 0;
  // The window's extended style bits as the system reports them; nothing when it cannot be read.
  virtual std::optional<std::uint32_t> extended_style(NativeWindow window) = 0;
  // Layered alpha of the whole window, opacity 0..1 (clamped). True when read back.
  virtual bool set_opacity(NativeWindow window, double opacity) = 0;
  // Moves the window's top-left corner without resizing it, changing its stacking or activating it.
  virtual bool move(NativeWindow window, int x, int y) = 0;
  // The top-level window whose title is exactly `title` (UTF-8); nothing when there is none.
  virtual std::optional<NativeWindow> find_by_title(const std::string& title) = 0;
  // Whether the system can keep a window out of screen captures and recordings while it stays
  // on screen (Windows 10 version 2004 and later). Any thread.
  virtual bool capture_exclusion_available() { return false; }
  // Keeps the window out of captures, or lets them see it again. True when read back.
  virtual bool set_capture_excluded(NativeWindow window, bool excluded) {
    (void)window;
    (void)excluded;
    return false;
  }
};

// The backend of the machine the program is built for.
std::unique_ptr<WindowStyles> make_native_window_styles();

}  // namespace ryx::platform
