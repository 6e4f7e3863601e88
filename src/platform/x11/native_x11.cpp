/*
 * Connects the platform's interfaces to their X11 implementations, so callers get an object they
 * own without naming an X11 class. Most factories only construct the object with its default
 * folder or the caller's arguments; the keyboard hook is the exception, as it connects and starts
 * a thread at once.
 */
#include "platform/native.h"
#include "platform/title_bar.h"
#include "platform/window_styles.h"
#include "platform/x11/x11_backends.h"

namespace ryx::platform {

// default_lock_dir() gives an empty path when no suitable folder can be had. The lock is still
// made then, and the failure shows as kFailed from acquire().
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

// Null when start() fails, for example without an X server, so the caller must check it.
std::unique_ptr<KeyboardHook> make_native_keyboard_hook() { return x11::X11KeyboardHook::start(); }

std::unique_ptr<ForegroundTaker> make_native_foreground_taker() {
  return std::make_unique<x11::X11ForegroundTaker>();
}

namespace {

// X11 windows float and let clicks through by the host's shape requests and window-manager hints;
// there are no extended styles to set.
class X11WindowStyles final : public WindowStyles {
 public:
  // The answers in this class are fixed and do not depend on the window: false means nothing was
  // changed, not that a call went wrong.
  bool make_floating(NativeWindow, bool) override { return false; }
  std::optional<std::uint32_t> extended_style(NativeWindow) override { return std::nullopt; }
  bool set_opacity(NativeWindow, double) override { return false; }
  bool move(NativeWindow, int, int) override { return false; }
  // Finds nothing even when a window with that title exists.
  std::optional<NativeWindow> find_by_title(const std::string&) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<WindowStyles> make_native_window_styles() { return std::make_unique<X11WindowStyles>(); }

std::unique_ptr<TitleBar> make_native_title_bar() { return std::make_unique<ThemedTitleBar>(); }

}  // namespace ryx::platform
