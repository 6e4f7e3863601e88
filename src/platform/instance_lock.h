#pragma once
#include <functional>
#include <memory>
#include <string>

namespace ryx::platform {

// What a lock's quit channel is called beside the lock's own name (the setup program uses it too).
inline constexpr const char* QUIT_EVENT_SUFFIX = "_Quit";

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

  // Lets another program of ours (the setup program, before it replaces the installed files) ask
  // the instance that holds the lock `name` to end. on_request runs on a thread of the backend's
  // own, once per request, while the object lives. False when the backend has no such channel or
  // it cannot be opened; the other program then ends the process after its wait.
  virtual bool listen_for_quit(const std::string& /*name*/, std::function<void()> /*on_request*/) {
    return false;
  }
};

}  // namespace ryx::platform
