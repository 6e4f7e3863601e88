#pragma once
#include "platform/result.h"

namespace ryx::platform {

// The per-user "start when I log in" entry for this program.
class Autostart {
 public:
  virtual ~Autostart() = default;
  // True when the entry exists; any failure to read it counts as false.
  virtual bool enabled() = 0;
  // Writes (on) or removes (off) the entry. Removing a missing entry is no error.
  virtual Status set(bool on) = 0;
};

}  // namespace ryx::platform
