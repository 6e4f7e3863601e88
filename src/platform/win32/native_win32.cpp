/*
 * Binds the platform's factory functions to their Windows backends, so callers hold only the
 * abstract interfaces and own what they get. Most factories just construct an object; the keyboard
 * hook is the exception, since making it also starts a thread.
 */
#include "platform/native.h"
#include "platform/win32/win32_backends.h"

namespace ryx::platform {

std::unique_ptr<InstanceLock> make_native_instance_lock() {
  return std::make_unique<win32::Win32InstanceLock>();
}

std::unique_ptr<Autostart> make_native_autostart(const std::string& entry_name,
                                                 const std::filesystem::path& exe) {
  return std::make_unique<win32::Win32Autostart>(entry_name, exe);
}

// The key folder is ignored: this backend is built without one.
std::unique_ptr<SecretBox> make_native_secret_box(const std::filesystem::path& /*key_dir*/) {
  return std::make_unique<win32::Win32SecretBox>();
}

std::unique_ptr<Launcher> make_native_launcher() { return std::make_unique<win32::Win32Launcher>(); }

std::unique_ptr<TrustCheck> make_native_trust_check(const PublisherIdentity& publisher) {
  return std::make_unique<win32::Win32TrustCheck>(publisher);
}

std::unique_ptr<Displays> make_native_displays() { return std::make_unique<win32::Win32Displays>(); }

std::unique_ptr<Foreground> make_native_foreground() { return std::make_unique<win32::Win32Foreground>(); }

std::unique_ptr<ProcessList> make_native_process_list() {
  return std::make_unique<win32::Win32ProcessList>();
}

// Returns null when the hook cannot be installed, so callers must check it. Otherwise the hook is
// already running on its own thread.
std::unique_ptr<KeyboardHook> make_native_keyboard_hook() { return win32::Win32KeyboardHook::start(); }

std::unique_ptr<ForegroundTaker> make_native_foreground_taker() {
  return std::make_unique<win32::Win32ForegroundTaker>();
}

}  // namespace ryx::platform
