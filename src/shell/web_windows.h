#pragma once
// What the web shell asks of the host that shows its pages: frameless web windows that are
// created once and then only shown and hidden, and the native window operations the palette and
// the overlay need over a game (opacity, taking the keyboard focus, moving). The Qt host realises
// it; SimWebWindows records every call for tests and the harness. Every method may be called from
// any thread (the host marshals onto its own) and reports failure instead of throwing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace ryx::shell {

class Api;

using WebWindowId = int64_t;
// The native window's handle (HWND on Windows, the X window on Linux).
using NativeHandle = uint64_t;

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

struct WebWindowOptions {
  std::string title;
  std::string page;  // file name inside the program's "ui" folder
  int width = 0;
  int height = 0;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  std::optional<ScreenPoint> position;  // none: the host places the window
  bool frameless = true;
  bool topmost = true;
  bool hidden = true;
  std::string background = "#0c0d0a";  // shown until the page paints
};

struct HostWindow {
  WebWindowId id = 0;
  std::string title;
};

class WebWindows {
 public:
  virtual ~WebWindows() = default;

  // A new web window showing the page with `bridge` exposed to it; nothing when the host cannot.
  virtual std::optional<WebWindowId> create(const WebWindowOptions& options, Api& bridge) = 0;
  virtual Status show(WebWindowId window) = 0;
  virtual Status hide(WebWindowId window) = 0;
  // Runs a script in the window's page; the result is not awaited.
  virtual Status evaluate_js(WebWindowId window, const std::string& script) = 0;
  // The host's windows in creation order (the main window included).
  virtual std::vector<HostWindow> windows() = 0;
  // Shows a window and restores it when minimised.
  virtual Status show_normal(WebWindowId window) = 0;

  // Native operations. The top-level window with exactly this title, if any.
  virtual std::optional<NativeHandle> find_window(const std::string& title) = 0;
  // Makes the window layered (its other style bits kept) with this alpha, 0..255.
  virtual Status set_alpha(NativeHandle window, int alpha) = 0;
  // Brings the window to the foreground with the keyboard focus, taking it from whichever
  // process holds it.
  virtual Status take_focus(NativeHandle window) = 0;
  // The window's top-left corner on the screen.
  virtual std::optional<ScreenPoint> window_origin(NativeHandle window) = 0;
  // Moves the window's top-left corner, keeping its size, z-order and activation.
  virtual Status move_window(NativeHandle window, int x, int y) = 0;
};

}  // namespace ryx::shell
