#pragma once
// The Linux desktop backends. native.h's factories build them from the environment; tests build
// them directly to point them at scratch folders.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "platform/displays.h"
#include "platform/foreground.h"
#include "platform/instance_lock.h"
#include "platform/key_combination.h"
#include "platform/keyboard_hook.h"
#include "platform/launcher.h"
#include "platform/process_list.h"
#include "platform/secret_box.h"
#include "platform/trust_check.h"
#include "platform/window_focus.h"
#include "platform/x11/x11_keys.h"

// Xlib's connection type (`Display`), declared here so that Xlib's macros stay out of this header.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreserved-identifier"  // Xlib's name, not one of ours
#endif
struct _XDisplay;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace ryx::platform::x11 {

class Connection;

// Holds `<name>.lock` in lock_dir with flock for the object's life. The kernel drops the lock
// when the process ends, however it ends.
class X11InstanceLock final : public InstanceLock {
 public:
  explicit X11InstanceLock(std::filesystem::path lock_dir);
  ~X11InstanceLock() override;
  X11InstanceLock(const X11InstanceLock&) = delete;
  X11InstanceLock& operator=(const X11InstanceLock&) = delete;

  LockOutcome acquire(const std::string& name) override;

 private:
  std::filesystem::path lock_dir_;
  std::vector<int> fds_;
};

// $XDG_RUNTIME_DIR when set, else `<tmp_base>/ryxhelper-<uid>`, created 0700 and refused when it
// is not a folder of this user. Empty when no safe folder exists.
std::filesystem::path default_lock_dir(const std::filesystem::path& tmp_base = "/tmp");

// An XDG autostart entry `<autostart_dir>/<entry_name>.desktop` that runs exe.
class X11Autostart final : public Autostart {
 public:
  X11Autostart(std::string entry_name, std::filesystem::path exe, std::filesystem::path autostart_dir);

  bool enabled() override;
  Status set(bool on) override;

  std::filesystem::path entry_path() const;

 private:
  std::string entry_name_;
  std::filesystem::path exe_;
  std::filesystem::path dir_;
};

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::filesystem::path default_autostart_dir();

// The Exec= value that runs exactly `exe` with no arguments, quoted and escaped for a desktop entry.
std::string desktop_exec_value(const std::string& exe);

// libsodium secretbox under a per-user random key kept in `<key_dir>/secretbox.key` (0600). The
// blob is the nonce followed by the sealed text.
class X11SecretBox final : public SecretBox {
 public:
  explicit X11SecretBox(std::filesystem::path key_dir);
  ~X11SecretBox() override;
  X11SecretBox(const X11SecretBox&) = delete;
  X11SecretBox& operator=(const X11SecretBox&) = delete;

  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view blob) override;

  static constexpr const char* kKeyFileName = "secretbox.key";

 private:
  // create: make the key when there is none (protecting); opening never needs a new key.
  Status load_key(bool create);

  std::filesystem::path key_dir_;
  std::mutex mutex_;
  bool have_key_ = false;
  std::array<unsigned char, 32> key_{};
};

// A message box through zenity or xmessage when a display is there, else on standard error.
class X11Launcher final : public Launcher {
 public:
  Status message_box(std::string_view caption, std::string_view text, MessageIcon icon) override;
  // posix_spawn in a new session, standard streams on /dev/null.
  Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& working_dir,
                        const std::vector<std::string>& env_remove) override;
  Status start_script(const std::filesystem::path& script, const std::filesystem::path& working_dir,
                      const std::vector<std::string>& env_remove) override;
  Status open_url(std::string_view url) override;
};

// A detached Ed25519 signature (libsodium, 64 bytes) over the file's whole content, under the
// public key given as 64 hex digits. Files over max_bytes are refused unread.
class Ed25519TrustCheck final : public TrustCheck {
 public:
  explicit Ed25519TrustCheck(std::string public_key_hex, size_t max_bytes = size_t{512} << 20);
  bool wants_detached_signature() const override { return true; }
  Status verify(const std::filesystem::path& file, std::string_view detached_signature) override;

 private:
  std::string key_hex_;
  size_t max_bytes_;
};

// One channel of a 256-entry ramp at another ramp size, by linear interpolation: CRTCs have ramps
// of their own size (often 1024 on real hardware). Size 256 gives the channel unchanged; the first
// and last entries are always kept.
std::vector<uint16_t> resample_channel(const std::array<uint16_t, 256>& channel, size_t size);

// Loads the ramp into each CRTC at that CRTC's own ramp size; CRTCs of ramp size 0 are skipped.
// X errors are caught per CRTC and never reach the process's error handler, so one refusing CRTC
// does not stop the others. True when at least one CRTC took the ramp.
bool load_ramp_into_crtcs(_XDisplay* display, const std::vector<unsigned long>& crtcs, const GammaRamp& ramp);

// Whether the CRTC holds what load_ramp_into_crtcs wrote there for the ramp, at its own ramp
// size; nothing when it cannot be read (an X error is caught, as there).
std::optional<bool> crtc_holds_ramp(_XDisplay* display, unsigned long crtc, const GammaRamp& ramp);

// A connected RandR output as read from the server: its CRTC (0 when it drives none), that
// CRTC's rectangle and ramp size.
struct RandrOutput {
  std::string name;
  unsigned long crtc = 0;
  std::optional<DisplayRect> rect;
  int gamma_size = 0;
  std::string adapter;
};

// The RandR outputs of one X screen: every connected output, attached when it drives a CRTC
// (device name = the output's name, adapter = its provider's name or "X screen N", rectangle =
// the CRTC's). Ramps go to the output's CRTC. The virtual screen is the X screen's size.
// Any thread; calls are serialised on one connection.
class X11Displays final : public Displays {
 public:
  // display_name: as for XOpenDisplay; nothing means $DISPLAY. The connection is made on first use
  // and made again after the server went away; without one there are no outputs and no ramp is
  // taken.
  explicit X11Displays(std::optional<std::string> display_name = std::nullopt);
  ~X11Displays() override;
  X11Displays(const X11Displays&) = delete;
  X11Displays& operator=(const X11Displays&) = delete;

  std::vector<DisplayDevice> enumerate() override;
  std::optional<DisplayRect> current_settings(const std::string& device_name) override;
  bool set_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) override;
  DisplayRect virtual_screen() override;
  // Compared at each CRTC's own gamma size with what loading the ramp wrote there.
  std::optional<bool> holds_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) override;

 private:
  // The outputs, read anew only after a change (see the definition); under mu_.
  const std::vector<RandrOutput>& outputs(_XDisplay* display);
  void forget_outputs();

  std::mutex mu_;
  std::unique_ptr<Connection> connection_;  // under mu_
  std::optional<std::vector<RandrOutput>> outputs_;
  _XDisplay* outputs_display_ = nullptr;  // the connection outputs_ was read on
};

// The executable of a process from <proc_root>/PID/exe, without the kernel's " (deleted)" mark of
// a file replaced while it runs (an update). A Windows program run by Wine is Wine's loader to
// the kernel; for it this is the program Wine shows as the process's first argument
// ("C:\Games\VeldranGame.exe"). Empty when it cannot be read (another user's process, a kernel
// thread, a process that ended).
std::string process_executable(const std::filesystem::path& proc_root, long pid);

// The process that a window's _NET_WM_PID claim means, given the process that the server says
// made the window (made_by). A program in a pid namespace of its own (a sandboxed or
// containerised game) claims its pid as that namespace numbers it: when made_by is numbered
// `claimed` in its innermost namespace, made_by is meant. Otherwise the claim stands.
long claimed_process(const std::filesystem::path& proc_root, long claimed, long made_by);

// The active window (the root's _NET_ACTIVE_WINDOW, else the client window that holds the input
// focus), its process (the window's _NET_WM_PID as claimed_process reads it, else the client the
// X-Resource extension says made it) and that process's executable (process_executable). Any
// thread; calls are serialised on one connection, made on first use and again after the server
// went away.
class X11Foreground final : public Foreground {
 public:
  explicit X11Foreground(std::optional<std::string> display_name = std::nullopt,
                         std::filesystem::path proc_root = "/proc");
  ~X11Foreground() override;
  X11Foreground(const X11Foreground&) = delete;
  X11Foreground& operator=(const X11Foreground&) = delete;

  std::string foreground_executable() override;

  // The active window's process, or 0.
  long foreground_pid();

 private:
  std::mutex mu_;
  std::unique_ptr<Connection> connection_;  // under mu_
  std::filesystem::path proc_root_;
};

// Activation through the window manager (_NET_ACTIVE_WINDOW, as a pager asks, which focus-stealing
// prevention lets through), then a raise and the input focus directly for managers without it.
// A pointer grab belongs to the client that made it: X gives no way to break another client's
// grab, so a confined pointer stays with the game until it lets go (its own focus-out handling
// usually does). Calls are serialised on one connection of its own.
class X11ForegroundTaker final : public ForegroundTaker {
 public:
  explicit X11ForegroundTaker(std::optional<std::string> display_name = std::nullopt);
  ~X11ForegroundTaker() override;
  X11ForegroundTaker(const X11ForegroundTaker&) = delete;
  X11ForegroundTaker& operator=(const X11ForegroundTaker&) = delete;

  void take(NativeWindow window, std::optional<NativeWindow> focus) override;

 private:
  std::mutex mu_;
  std::unique_ptr<Connection> connection_;  // under mu_
};

// The processes of <proc_root>, one line each in the shape of Windows' `tasklist /FO CSV /NH`
// (image name, PID, session name, session number, memory), which the process poll searches:
// `"VeldranGame.exe","4242","Console","1","12,345 K"`. The image name is the file name of
// process_executable, else the kernel's command name (kernel threads, other users' processes).
// Fields are quoted with quotes doubled; control characters become "?".
class X11ProcessList final : public ProcessList {
 public:
  explicit X11ProcessList(std::filesystem::path proc_root = "/proc");
  // The scan runs on a thread of its own: a read of /proc can block while the process read is
  // stuck in the kernel. A scan that misses the time-out is left behind and fails the call.
  Result<std::string> snapshot(int timeout_ms) override;

 private:
  std::filesystem::path proc_root_;
};

// XInput2 raw key events of the root window, on a connection and a thread of its own. Raw events
// reach every client that selects them whoever has the focus or has grabbed the keyboard, and
// selecting them takes nothing from anyone: keys are never grabbed or consumed. Matching rules:
// platform/key_combination.h, with the keycodes of the server's keyboard map (KeyMap), read
// again whenever it changes (a layout set after log-in), which re-resolves every binding. The
// callbacks run on the hook's thread after the key was noted; remove_all() stops callbacks that
// have not started yet. After the server went away the hook connects again once it is back.
class X11KeyboardHook final : public KeyboardHook {
 public:
  // display_name: as for XOpenDisplay; nothing means $DISPLAY. nullptr without a display or
  // without the XInput 2 extension.
  static std::unique_ptr<X11KeyboardHook> start(std::optional<std::string> display_name = std::nullopt);
  ~X11KeyboardHook() override;
  X11KeyboardHook(const X11KeyboardHook&) = delete;
  X11KeyboardHook& operator=(const X11KeyboardHook&) = delete;

  Status add_hotkey(const std::string& combination, Callback callback) override;
  Status add_scan_code(int scan_code, Callback callback) override;
  void remove_all() override;

  // The thread the callbacks run on.
  std::thread::id thread_id() const { return thread_.get_id(); }

 private:
  struct Binding {
    std::string text;                              // empty: by scan code
    std::optional<keys::Combination> combination;  // nothing: by scan code, or no longer on the keyboard
    int scan_code = -1;
    std::shared_ptr<const Callback> callback;
  };

  explicit X11KeyboardHook(std::unique_ptr<Connection> connection);
  // Selects the events and reads the keyboard map; false without XInput 2.
  bool set_up(_XDisplay* display);
  void run();
  void wait_for_wake(int timeout_ms);
  void on_key(unsigned code, bool up);
  void use_key_map(KeyMap key_map);

  std::mutex mu_;
  std::vector<Binding> bindings_;  // under mu_
  KeyMap key_map_;                 // written under mu_, by the hook's thread only
  std::atomic<uint64_t> generation_{0};
  // The hook's thread only (start() before it runs).
  std::unique_ptr<Connection> connection_;
  int xi_opcode_ = 0;
  int xkb_event_base_ = -1;
  keys::KeyTracker tracker_;

  std::atomic<bool> stopping_{false};
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace ryx::platform::x11
