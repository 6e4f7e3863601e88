#pragma once
// The real backends of the machine the program is built for (x11/ on Linux, win32/ on Windows).
#include <filesystem>
#include <memory>
#include <string>

#include "platform/autostart.h"
#include "platform/instance_lock.h"
#include "platform/launcher.h"
#include "platform/secret_box.h"

namespace ryx::platform {

std::unique_ptr<InstanceLock> make_native_instance_lock();

// entry_name names the entry ("RyxHelper"); exe is the program to start at log-in.
std::unique_ptr<Autostart> make_native_autostart(const std::string& entry_name, const std::filesystem::path& exe);

// key_dir: where a backend that needs a key file of its own keeps it (created 0600); backends that
// use the system's per-user protection ignore it.
std::unique_ptr<SecretBox> make_native_secret_box(const std::filesystem::path& key_dir);

std::unique_ptr<Launcher> make_native_launcher();

}  // namespace ryx::platform
