#include <windows.h>

#include "backends.h"
#include "platform/native.h"
#include "platform/os.h"
#include "platform/win32/win32_backends.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace ryx::test {

using namespace platform::win32;

namespace {

class Win32LockWorld final : public LockWorld {
 public:
  std::unique_ptr<platform::InstanceLock> make() override { return platform::make_native_instance_lock(); }
};

// A scratch key under HKCU\Software, removed with everything beneath it at the end; the real Run
// key is never touched.
class Win32AutostartWorld final : public AutostartWorld {
 public:
  ~Win32AutostartWorld() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str()); }
  std::unique_ptr<platform::Autostart> make(const std::string& entry_name) override {
    return std::make_unique<Win32Autostart>(entry_name, sample_exe(), root_ + L"\\Run");
  }
  std::unique_ptr<platform::Autostart> make_unwritable(const std::string& entry_name) override {
    // Key names are limited to 255 characters: this one can be neither opened nor created.
    return std::make_unique<Win32Autostart>(entry_name, sample_exe(),
                                            root_ + L"\\" + std::wstring(300, L'k'));
  }

 private:
  std::wstring root_ = os::path_from_utf8("Software\\RyxHelperTest-" + unique_name("autostart")).native();
};

class Win32SecretBoxWorld final : public SecretBoxWorld {
 public:
  std::unique_ptr<platform::SecretBox> make() override { return platform::make_native_secret_box({}); }
  // DPAPI ties blobs to the logged-on user; a test cannot become another one.
  std::unique_ptr<platform::SecretBox> make_foreign() override { return nullptr; }
  std::unique_ptr<platform::SecretBox> make_broken() override { return nullptr; }
};

}  // namespace

fs::path sample_exe() {
  return os::path_from_utf8("C:\\Program Files\\Ryx Helper\\Zo\xc3\xab\\RyxHelper.exe");
}

Backend<LockWorld> native_lock_backend() {
  return {"win32", [] { return std::make_unique<Win32LockWorld>(); }};
}
Backend<AutostartWorld> native_autostart_backend() {
  return {"win32", [] { return std::make_unique<Win32AutostartWorld>(); }};
}
Backend<SecretBoxWorld> native_secret_box_backend() {
  return {"win32", [] { return std::make_unique<Win32SecretBoxWorld>(); }};
}

}  // namespace ryx::test
