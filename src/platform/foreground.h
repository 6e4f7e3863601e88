#pragma once
#include <string>

namespace ryx::platform {

// Which program owns the window the user is looking at.
class Foreground {
 public:
  virtual ~Foreground() = default;
  // Full path of the executable of the foreground window's process, or the empty text when there
  // is no such window or it cannot be read. Never fails. Any thread.
  virtual std::string foreground_executable() = 0;
};

}  // namespace ryx::platform
