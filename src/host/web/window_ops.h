#pragma once
// Native window operations of the web windows that Qt does not offer: handing the keyboard focus
// to one of our windows while another program (the game) holds it, and telling whether window
// opacity shows on screen. Each window system has its own backend; any thread may call them.
#include <cstdint>
#include <memory>

#include "platform/result.h"

namespace ryx::host {

class WebWindowOps {
 public:
  virtual ~WebWindowOps() = default;
  // Activates the top-level window (its native handle) and gives it the keyboard focus.
  virtual Status activate(uint64_t window) = 0;
  // Whether a see-through window is blended on screen.
  virtual bool compositor_running() = 0;
};

// The backend of the window system the program is built for.
std::unique_ptr<WebWindowOps> make_web_window_ops();

}  // namespace ryx::host
