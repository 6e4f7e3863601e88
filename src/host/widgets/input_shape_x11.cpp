#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <mutex>
#include <optional>

#include "host/widgets/input_shape.h"

// After Qt's headers: Xlib's macros (None, Status, Bool) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace ryx::host {

namespace {

// Xlib reports errors to one handler for the whole process; while a request of ours runs, a handler
// that records errors on our connection stands in, and errors of any other connection still reach
// the handler that was there before.
std::mutex trap_mu;
Display* trap_display = nullptr;
bool trap_hit = false;
XErrorHandler trap_previous = nullptr;

int trap_handler(Display* display, XErrorEvent* event) {
  if (display == trap_display) {
    trap_hit = true;
    return 0;
  }
  return trap_previous ? trap_previous(display, event) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : lock_(trap_mu) {
    XSync(display, 0);
    trap_display = display;
    trap_hit = false;
    trap_previous = XSetErrorHandler(trap_handler);
    display_ = display;
  }
  ~ErrorTrap() {
    XSync(display_, 0);
    XSetErrorHandler(trap_previous);
    trap_display = nullptr;
  }
  // Waits for the server to have answered every request so far.
  bool failed() {
    XSync(display_, 0);
    return trap_hit;
  }

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_ = nullptr;
};

class X11InputShape final : public InputShape {
 public:
  explicit X11InputShape(Display* display) : display_(display) {}
  ~X11InputShape() override { XCloseDisplay(display_); }

  bool make_input_transparent(uintptr_t native_window) override {
    std::lock_guard lk(mu_);
    const Window window = static_cast<Window>(native_window);
    if (window == 0) return false;
    bool all = _clear(window);
    if (auto parent = _parent(window)) all = _clear(*parent) && all;
    return all;
  }

  std::optional<int> input_rectangles(uintptr_t native_window) override {
    std::lock_guard lk(mu_);
    return _rectangles(static_cast<Window>(native_window));
  }

 private:
  bool _clear(Window window) {
    {
      ErrorTrap trap(display_);
      XShapeCombineRectangles(display_, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
      if (trap.failed()) return false;
    }
    auto count = _rectangles(window);
    return count && *count == 0;
  }

  std::optional<int> _rectangles(Window window) {
    ErrorTrap trap(display_);
    int count = -1;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    // A failed reply also reads as no rectangles: only a clean exchange counts.
    if (trap.failed() || count < 0) return std::nullopt;
    return count;
  }

  // The frame a window manager reparented the window into; nothing when the window sits on the root.
  std::optional<Window> _parent(Window window) {
    ErrorTrap trap(display_);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    const int ok = XQueryTree(display_, window, &root, &parent, &children, &count);
    if (children) XFree(children);
    if (trap.failed() || ok == 0 || parent == 0 || parent == root) return std::nullopt;
    return parent;
  }

  std::mutex mu_;
  Display* display_;
};

}  // namespace

std::unique_ptr<InputShape> InputShape::for_gui_display() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->display()) return nullptr;
  Display* display = XOpenDisplay(DisplayString(x11->display()));
  if (!display) return nullptr;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  // Input regions came with version 1.1 of the extension.
  if (!XShapeQueryExtension(display, &event_base, &error_base) ||
      !XShapeQueryVersion(display, &major, &minor) || (major < 1 || (major == 1 && minor < 1))) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11InputShape>(display);
}

}  // namespace ryx::host
