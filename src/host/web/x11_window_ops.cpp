#include "host/web/x11_window_ops.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names its return code type with a macro that would hide ours.
#undef Status

#include <string>

namespace ryx::host {

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }

// Xlib's default handler ends the process on any protocol error, such as focusing a window that is
// not mapped yet. Errors on our own connection are ignored (the operation reports nothing more);
// those of other connections in the process go to the handler that was there before.
Display* own_display = nullptr;
XErrorHandler previous_handler = nullptr;
int on_x_error(Display* d, XErrorEvent* e) {
  if (d == own_display || !previous_handler) return 0;
  return previous_handler(d, e);
}

// The window property a window manager sets; nothing when missing.
bool window_property(Display* d, Window w, Atom property, Atom type, unsigned long* out) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) !=
      Success)
    return false;
  bool ok = data && actual == type && format == 32 && count == 1;
  if (ok) *out = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return ok;
}
}  // namespace

X11WindowOps::~X11WindowOps() {
  std::lock_guard lk(mu_);
  if (display_) XCloseDisplay(dpy(display_));
}

bool X11WindowOps::_open() {
  if (display_) return true;
  if (failed_) return false;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    failed_ = true;
    return false;
  }
  display_ = d;
  own_display = d;
  if (XErrorHandler before = XSetErrorHandler(on_x_error); before != on_x_error) previous_handler = before;
  // A window of our own whose property changes report the server's time.
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  time_window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                               CWEventMask, &attrs);
  return true;
}

unsigned long X11WindowOps::_server_time() {
  Display* d = dpy(display_);
  Atom stamp = XInternAtom(d, "_RYX_TIMESTAMP", False);
  unsigned char nothing = 0;
  XChangeProperty(d, time_window_, stamp, XA_STRING, 8, PropModeAppend, &nothing, 0);
  XEvent ev;
  // The server answers every property change with a PropertyNotify carrying its time.
  XWindowEvent(d, time_window_, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

bool X11WindowOps::_wm_supports_active_window() {
  Display* d = dpy(display_);
  Window root = DefaultRootWindow(d);
  unsigned long check = 0;
  if (!window_property(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, &check) ||
      check == 0)
    return false;
  Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  Atom wanted = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, root, supported, 0, 4096, False, XA_ATOM, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

Status X11WindowOps::activate(uint64_t window) {
  std::lock_guard lk(mu_);
  if (!_open()) return Status::failure("no X display");
  Display* d = dpy(display_);
  const Window w = static_cast<Window>(window);
  const unsigned long now = _server_time();
  if (_wm_supports_active_window()) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    // Source 2: a request made for the user (like a pager's), which window managers honour even
    // while another program's window is active.
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = static_cast<long>(now);
    ev.xclient.data.l[2] = 0;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, now);
  }
  XSync(d, False);
  return Status::success();
}

bool X11WindowOps::compositor_running() {
  std::lock_guard lk(mu_);
  if (!_open()) return false;
  Display* d = dpy(display_);
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

std::unique_ptr<WebWindowOps> make_web_window_ops() { return std::make_unique<X11WindowOps>(); }

}  // namespace ryx::host
