#pragma once
// Start-up services of the program: the single-instance check and the pages' folder.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/instance_lock.h"
#include "platform/launcher.h"

namespace ryx {

inline constexpr const char* INSTANCE_MUTEX_NAME = "RyxHelper_SingleInstance_v1";
inline constexpr const char* ALREADY_RUNNING_TEXT =
    "Ryx Helper is already running.\n\nLook for the reticle icon in your system tray (bottom-right, by the "
    "clock).";

enum class InstanceCheck {
  kOnlyInstance,  // the lock is held for the life of the process
  kUnprotected,   // the lock could not be created; the program runs without the protection
};

// Returns when this is the only instance (or the check could not be made). Otherwise shows the
// "already running" box, whose failure is ignored, and calls exit_process(0).
InstanceCheck ensure_single_instance(platform::InstanceLock& lock, platform::Launcher& launcher,
                                     const std::function<void(int)>& exit_process);

// The full path of a page: the folder "ui" inside the resource folder.
std::filesystem::path _ui_path(const std::filesystem::path& resource_dir,
                               const std::string& name = "app.html");

}  // namespace ryx
