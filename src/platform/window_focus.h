#pragma once
// Bringing one of our windows to the foreground while another program (the game) holds it, so
// that the window system hands the keyboard and mouse to us. Windows only lets the foreground
// thread pass the foreground on; the window manager decides on X11.
#include <cstdint>
#include <optional>

namespace ryx::platform {

// A top-level window or child of ours, as the window system names it (HWND, X window id).
using NativeWindow = std::uintptr_t;

class ForegroundTaker {
 public:
  virtual ~ForegroundTaker() = default;
  // Raises and activates `window` and gives the keyboard focus to `focus` (a child that should
  // receive typing at once) or else to the window; a pointer the foreground program confined is
  // released where the window system lets us. Failures are swallowed. The caller's GUI thread.
  virtual void take(NativeWindow window, std::optional<NativeWindow> focus = std::nullopt) = 0;
};

}  // namespace ryx::platform
