#pragma once
#include <memory>
#include <string>

namespace ryx::platform {

enum class LockOutcome {
  kAcquired,        // this is the only instance; the lock is held until the object dies
  kAlreadyRunning,  // another instance holds it
  kFailed,          // could not be determined; callers run unprotected
};

// The per-user single-instance lock. The lock lives as long as the object and is released by the
// system when the process ends, so a crash never leaves a stale lock.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  virtual LockOutcome acquire(const std::string& name) = 0;
};

}  // namespace ryx::platform
