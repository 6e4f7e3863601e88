#pragma once
// Native window operations on X11 that Qt does not offer: handing the keyboard focus to one of our
// windows while another program holds it, and telling whether a compositor runs (without one,
// window opacity has no visible effect). They use an Xlib connection of their own, opened on first
// use, so any thread may call them.
#include <cstdint>
#include <mutex>

#include "host/web/window_ops.h"
#include "platform/result.h"

namespace ryx::host {

class X11WindowOps final : public WebWindowOps {
 public:
  X11WindowOps() = default;
  ~X11WindowOps() override;
  X11WindowOps(const X11WindowOps&) = delete;
  X11WindowOps& operator=(const X11WindowOps&) = delete;

  // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW, stamped with the server's
  // current time, so focus-stealing prevention sees a fresh user action); without a window manager
  // that supports it, raises the window and sets the input focus directly.
  Status activate(uint64_t window) override;
  // Whether a compositing manager owns the screen's _NET_WM_CM_Sn selection.
  bool compositor_running() override;

 private:
  bool _open();
  unsigned long _server_time();
  bool _wm_supports_active_window();

  std::mutex mu_;
  void* display_ = nullptr;  // Display*; kept out of this header so Xlib's macros stay out too
  unsigned long time_window_ = 0;
  bool failed_ = false;
};

}  // namespace ryx::host
