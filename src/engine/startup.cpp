#include "engine/startup.h"

namespace ryx {

InstanceCheck ensure_single_instance(platform::InstanceLock& lock, platform::Launcher& launcher,
                                     const std::function<void(int)>& exit_process) {
  switch (lock.acquire(INSTANCE_MUTEX_NAME)) {
    case platform::LockOutcome::kAcquired:
      return InstanceCheck::kOnlyInstance;
    case platform::LockOutcome::kAlreadyRunning:
      // The box only informs; this instance ends whether or not it could be shown.
      (void)launcher.message_box("Ryx Helper", ALREADY_RUNNING_TEXT, platform::MessageIcon::kInformation);
      exit_process(0);
      return InstanceCheck::kOnlyInstance;  // reached only when exit_process returns (tests)
    case platform::LockOutcome::kFailed:
      break;
  }
  return InstanceCheck::kUnprotected;
}

std::filesystem::path _ui_path(const std::filesystem::path& resource_dir, const std::string& name) {
  return resource_dir / "ui" / name;
}

}  // namespace ryx
