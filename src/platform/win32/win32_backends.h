#pragma once
// The Windows backends. native.h's factories build them with the real locations; tests build them
// directly to point them at scratch registry keys.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/instance_lock.h"
#include "platform/launcher.h"
#include "platform/secret_box.h"
#include "platform/win32/win32_handles.h"

namespace ryx::platform::win32 {

// A named mutex in the session namespace, held for the object's life; the system closes the
// handle when the process ends, however it ends.
class Win32InstanceLock final : public InstanceLock {
 public:
  LockOutcome acquire(const std::string& name) override;

 private:
  std::vector<UniqueHandle> held_;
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
};

}  // namespace ryx::platform::win32
