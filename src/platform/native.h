#pragma once
// The real backends of the machine the program is built for (x11/ on Linux, win32/ on Windows).
#include <filesystem>
#include <memory>
#include <string>

#include "platform/autostart.h"
#include "platform/displays.h"
#include "platform/foreground.h"
#include "platform/instance_lock.h"
#include "platform/keyboard_hook.h"
#include "platform/launcher.h"
#include "platform/process_list.h"
#include "platform/secret_box.h"
#include "platform/trust_check.h"
#include "platform/window_focus.h"

namespace ryx::platform {

std::unique_ptr<InstanceLock> make_native_instance_lock();

// entry_name names the entry ("RyxHelper"); exe is the program to start at log-in.
std::unique_ptr<Autostart> make_native_autostart(const std::string& entry_name,
                                                 const std::filesystem::path& exe);

// key_dir: where a backend that needs a key file of its own keeps it (created 0600); backends that
// use the system's per-user protection ignore it.
std::unique_ptr<SecretBox> make_native_secret_box(const std::filesystem::path& key_dir);

std::unique_ptr<Launcher> make_native_launcher();

// Windows: WinVerifyTrust and the signer's certificate against the publisher. Linux: Ed25519
// detached signatures under publisher.ed25519_public_key.
std::unique_ptr<TrustCheck> make_native_trust_check(const PublisherIdentity& publisher);

// Windows: the display devices of the desktop. Linux: the RandR outputs of the X display named by
// $DISPLAY (connected on first use; without a display there are no outputs).
std::unique_ptr<Displays> make_native_displays();

// Windows: the foreground window's process image. Linux: the active window of the X display named
// by $DISPLAY (connected on first use; without a display the name is empty) and its process's
// executable from /proc.
std::unique_ptr<Foreground> make_native_foreground();

// Windows: `tasklist /FO CSV /NH` without a console window. Linux: a scan of /proc in the same
// CSV shape.
std::unique_ptr<ProcessList> make_native_process_list();

// A keyboard hook on a thread of its own, started here. Windows: a low-level keyboard hook;
// nullptr when the system refuses it. Linux: XInput 2 raw key events of the X display named by
// $DISPLAY; nullptr without a display or without XInput 2. nullptr means that global hotkeys are
// unavailable.
std::unique_ptr<KeyboardHook> make_native_keyboard_hook();

// Windows: the thread-input attachment that lets us take the foreground from the game, and the
// release of a confined cursor. Linux: the window manager's activation request of the X display
// named by $DISPLAY (connected on first use; without a display it does nothing).
std::unique_ptr<ForegroundTaker> make_native_foreground_taker();

}  // namespace ryx::platform
