#include "platform/native.h"
#include "platform/x11/x11_backends.h"

namespace ryx::platform {

std::unique_ptr<InstanceLock> make_native_instance_lock() {
  return std::make_unique<x11::X11InstanceLock>(x11::default_lock_dir());
}

std::unique_ptr<Autostart> make_native_autostart(const std::string& entry_name,
                                                 const std::filesystem::path& exe) {
  return std::make_unique<x11::X11Autostart>(entry_name, exe, x11::default_autostart_dir());
}

std::unique_ptr<SecretBox> make_native_secret_box(const std::filesystem::path& key_dir) {
  return std::make_unique<x11::X11SecretBox>(key_dir);
}

std::unique_ptr<Launcher> make_native_launcher() { return std::make_unique<x11::X11Launcher>(); }

std::unique_ptr<TrustCheck> make_native_trust_check(const PublisherIdentity& publisher) {
  return std::make_unique<x11::Ed25519TrustCheck>(publisher.ed25519_public_key);
}

std::unique_ptr<Displays> make_native_displays() { return std::make_unique<x11::X11Displays>(); }

std::unique_ptr<Foreground> make_native_foreground() { return std::make_unique<x11::X11Foreground>(); }

std::unique_ptr<ProcessList> make_native_process_list() { return std::make_unique<x11::X11ProcessList>(); }

std::unique_ptr<KeyboardHook> make_native_keyboard_hook() { return x11::X11KeyboardHook::start(); }

std::unique_ptr<ForegroundTaker> make_native_foreground_taker() {
  return std::make_unique<x11::X11ForegroundTaker>();
}

}  // namespace ryx::platform
