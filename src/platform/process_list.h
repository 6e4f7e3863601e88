#pragma once
#include "platform/result.h"

namespace ryx::platform {

// The system's list of running processes as text, one line per process (on Windows the output of
// `tasklist /FO CSV /NH`, run without a console window; elsewhere the same shape, from /proc).
class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // Fails on a time-out or when the list cannot be produced. Any thread.
  virtual Result<std::string> snapshot(int timeout_ms) = 0;
};

}  // namespace ryx::platform
