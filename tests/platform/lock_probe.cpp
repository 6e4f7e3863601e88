// Helper program for the lock tests: takes the native instance lock named by its argument and
// exits at once without releasing it, leaving that to the system.
// Exit code: 0 acquired, 1 already running, 2 failed, 3 bad usage.
#include <cstdlib>

#include "platform/native.h"

int main(int argc, char** argv) {
  if (argc != 2) return 3;
  auto lock = ryx::platform::make_native_instance_lock();
  const auto outcome = lock->acquire(argv[1]);
  // Deliberately no destructor: the lock must die with the process.
  (void)lock.release();
  switch (outcome) {
    case ryx::platform::LockOutcome::kAcquired:
      std::_Exit(0);
    case ryx::platform::LockOutcome::kAlreadyRunning:
      std::_Exit(1);
    case ryx::platform::LockOutcome::kFailed:
      break;
  }
  std::_Exit(2);
}
