#pragma once
// The Windows backends. native.h's factories build them with the real locations; tests build them
// directly to point them at scratch registry keys.
#include <windows.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "platform/displays.h"
#include "platform/foreground.h"
#include "platform/instance_lock.h"
#include "platform/keyboard_hook.h"
#include "platform/launcher.h"
#include "platform/process_list.h"
#include "platform/secret_box.h"
#include "platform/trust_check.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_keys.h"
#include "platform/window_focus.h"

namespace ryx::platform::win32 {

// A named mutex in the session namespace, held for the object's life; the system closes the
// handle when the process ends, however it ends.
// The quit channel of lock `name` is the auto-reset event "<name>_Quit" in the session's
// namespace: the setup program opens it with EVENT_MODIFY_STATE and sets it.
class Win32InstanceLock final : public InstanceLock {
 public:
  Win32InstanceLock() = default;
  ~Win32InstanceLock() override;
  Win32InstanceLock(const Win32InstanceLock&) = delete;
  Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;

  LockOutcome acquire(const std::string& name) override;
  bool listen_for_quit(const std::string& name, std::function<void()> on_request) override;

 private:
  std::vector<UniqueHandle> held_;
  UniqueHandle stop_;
  std::vector<std::thread> listeners_;
};

inline constexpr const wchar_t* kRunKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A REG_SZ value `entry_name` = "\"<exe>\"" under HKEY_CURRENT_USER\<key_path>.
class Win32Autostart final : public Autostart {
 public:
  Win32Autostart(std::string entry_name, std::filesystem::path exe, std::wstring key_path = kRunKeyPath);

  bool enabled() override;
  Status set(bool on) override;

 private:
  std::wstring value_name_;
  std::filesystem::path exe_;
  std::wstring key_path_;
};

// The system's per-user data protection (DPAPI).
class Win32SecretBox final : public SecretBox {
 public:
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view blob) override;
};

// The MessageBoxW style for a box of this kind: MB_OK with the matching icon.
UINT message_box_style(MessageIcon icon);

class Win32Launcher final : public Launcher {
 public:
  Status message_box(std::string_view caption, std::string_view text, MessageIcon icon) override;
  // CreateProcessW with CREATE_NO_WINDOW | DETACHED_PROCESS and a filtered Unicode environment.
  Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& working_dir,
                        const std::vector<std::string>& env_remove) override;
  // <system folder>\cmd.exe with the command line `cmd /c ""<script>""`.
  Status start_script(const std::filesystem::path& script, const std::filesystem::path& working_dir,
                      const std::vector<std::string>& env_remove) override;
  Status open_url(std::string_view url) override;
};

// WinVerifyTrust (Authenticode, no revocation fetch), then the signer certificate against the
// publisher: by thumbprint when one is set, else by subject and issuer. A publisher with neither
// refuses every file.
class Win32TrustCheck final : public TrustCheck {
 public:
  explicit Win32TrustCheck(PublisherIdentity publisher) : publisher_(std::move(publisher)) {}
  bool wants_detached_signature() const override { return false; }
  Status verify(const std::filesystem::path& file, std::string_view detached_signature) override;

 private:
  PublisherIdentity publisher_;
};

// Whether a signer with these names and thumbprints (lower-case hex) is the publisher.
bool publisher_matches(const PublisherIdentity& publisher, const std::string& subject,
                       const std::string& issuer, const std::string& sha1_hex, const std::string& sha256_hex);

// GDI's display devices. Ramps go to a device context made from the output's own device name:
// the desktop's shared screen context refuses gamma calls on many multi-display systems.
class Win32Displays final : public Displays {
 public:
  std::vector<DisplayDevice> enumerate() override;
  std::optional<DisplayRect> current_settings(const std::string& device_name) override;
  bool set_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) override;
  DisplayRect virtual_screen() override;
  // GetDeviceGammaRamp on the output's own device context.
  std::optional<bool> holds_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) override;
  // 128 unless the machine-wide GdiIcmGammaRange value lifts the band (256 or more); read only.
  std::optional<int> gamma_band() override;
  // The display configuration's advanced-colour state of the path whose source is this output.
  bool advanced_color(const std::string& device_name) override;
};

// The band for a GdiIcmGammaRange value (nothing when the value is absent): GDI's default
// half-width 128, none once the value reaches 256.
std::optional<int> gamma_band_for_range(std::optional<unsigned long> range);

class Win32Foreground final : public Foreground {
 public:
  std::string foreground_executable() override;
};

// The foreground thread's input attached to ours for the moment of the hand-over (only the
// foreground thread may pass the foreground on), then the confined cursor released.
class Win32ForegroundTaker final : public ForegroundTaker {
 public:
  void take(NativeWindow window, std::optional<NativeWindow> focus) override;
};

// Runs a program without a console window and collects its standard output; by default
// `<system folder>\tasklist.exe /FO CSV /NH`. Its input and error output are the null device. The
// output is taken to be in the OEM code page (what console programs write into a pipe) and
// returned in UTF-8 with "\n" line ends. A non-zero exit code is a failure.
class Win32ProcessList final : public ProcessList {
 public:
  Win32ProcessList();
  Win32ProcessList(std::filesystem::path program, std::vector<std::wstring> args);
  Result<std::string> snapshot(int timeout_ms) override;

 private:
  std::filesystem::path program_;
  std::vector<std::wstring> args_;
};

// The command line that passes each argument through unchanged to a program that splits its
// command line the usual way (CommandLineToArgvW, the C runtime).
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::wstring>& args);

// A WH_KEYBOARD_LL hook on a thread of its own. Matching rules: platform/key_combination.h. The hook
// procedure only notes the key and queues what fires; the callbacks then run on the same thread from its
// message loop, after the key has been passed on. They must stay short (post and return): while
// one runs, the thread cannot take the next key, and the system drops a hook that keeps keys
// waiting too long. remove_all() stops callbacks that have not started yet.
class Win32KeyboardHook final : public KeyboardHook {
 public:
  // nullptr when the system refuses the hook.
  static std::unique_ptr<Win32KeyboardHook> start();
  ~Win32KeyboardHook() override;
  Win32KeyboardHook(const Win32KeyboardHook&) = delete;
  Win32KeyboardHook& operator=(const Win32KeyboardHook&) = delete;

  Status add_hotkey(const std::string& combination, Callback callback) override;
  Status add_scan_code(int scan_code, Callback callback) override;
  void remove_all() override;

  // The thread the callbacks run on.
  DWORD thread_id() const { return thread_id_; }

 private:
  struct Binding {
    std::optional<Combination> combination;  // nothing: by scan code
    int scan_code = -1;
    std::shared_ptr<const Callback> callback;
  };
  struct Firing {
    uint64_t generation = 0;
    std::vector<std::shared_ptr<const Callback>> callbacks;
  };

  Win32KeyboardHook();
  static LRESULT CALLBACK _hook_proc(int code, WPARAM wparam, LPARAM lparam);
  void _run(std::promise<bool>* installed);
  void _on_key(const KBDLLHOOKSTRUCT& key);
  void _run_firings();

  std::mutex mu_;
  std::vector<Binding> bindings_;
  std::atomic<uint64_t> generation_{0};
  // Hook thread only.
  KeyTracker tracker_;
  std::deque<Firing> firings_;

  std::thread thread_;
  DWORD thread_id_ = 0;
  std::atomic<bool> looping_{false};
};

}  // namespace ryx::platform::win32
