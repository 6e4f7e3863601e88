#include "platform/x11/x11_backends.h"
// Xlib after our headers: it defines macros such as Status, None and Bool.
#include <X11/Xlib.h>

#include "platform/x11/x11_connection.h"

namespace ryx::platform::x11 {

namespace {
// The activation's source indication: a pager or taskbar acting for the user. Managers with
// focus-stealing prevention refuse an application's own request while another window is in use.
constexpr long kSourcePager = 2;
}  // namespace

X11ForegroundTaker::X11ForegroundTaker(std::optional<std::string> display_name)
    : connection_(std::make_unique<Connection>(std::move(display_name))) {}

X11ForegroundTaker::~X11ForegroundTaker() = default;

void X11ForegroundTaker::take(NativeWindow window, std::optional<NativeWindow> focus) {
  std::lock_guard lk(mu_);
  try {
    Display* display = connection_->get();
    if (display == nullptr || window == 0) return;
    ErrorTrap trap(display);
    const Window w = static_cast<Window>(window);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = kSourcePager;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
    XRaiseWindow(display, w);
    // Refused while the window is not yet viewable (just mapped, not yet shown by the manager):
    // the manager's activation above still gives it the focus.
    XSetInputFocus(display, static_cast<Window>(focus.value_or(window)), RevertToParent, CurrentTime);
    (void)trap.failed_since_last_check();
    (void)connection_->forget_if_lost();
  } catch (...) {
  }
}

}  // namespace ryx::platform::x11
