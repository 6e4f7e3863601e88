#include <windows.h>

#include "backends.h"
#include "platform/native.h"
#include "platform/os.h"
#include "platform/win32/win32_backends.h"
#include "test_support.h"
#include "win32_gamma_turn.h"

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

// The desktop's own displays; ramps are read back with GetDeviceGammaRamp.
class Win32DisplaysWorld final : public DisplaysWorld {
 public:
  platform::Displays& displays() override { return displays_; }
  std::string no_gamma() override {
    // The windows suite's Xorg server has ramps: there a missing ramp is a failure, not a reason.
    if (os::get_env("RYX_TEST_XSERVER").value_or("") == "Xorg") return {};
    for (const auto& d : displays_.enumerate()) {
      if (d.attached && read_ramp(d.device_name)) return {};
    }
    return "no display here reports a gamma ramp (Wine has ramps only on an X server with the VidMode "
           "extension, which Xvfb lacks; the windows suite falls back to Xvfb when Xorg cannot start)";
  }
  std::optional<platform::GammaRamp> read_ramp(const std::string& device_name) override {
    const std::wstring name = os::path_from_utf8(device_name).native();
    UniqueDc dc(::CreateDCW(nullptr, name.c_str(), nullptr, nullptr));
    WORD table[3][256];
    if (!dc.valid() || !::GetDeviceGammaRamp(dc.get(), table)) return std::nullopt;
    platform::GammaRamp ramp;
    for (size_t i = 0; i < 256; ++i) {
      ramp.red[i] = table[0][i];
      ramp.green[i] = table[1][i];
      ramp.blue[i] = table[2][i];
    }
    return ramp;
  }
  // Wine on Xorg keeps 8 bits per entry.
  int readback_tolerance() const override { return 255; }

 private:
  GammaTurn turn_;
  Win32Displays displays_;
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
Backend<DisplaysWorld> native_displays_backend() {
  return {"win32", [] { return std::make_unique<Win32DisplaysWorld>(); }};
}

}  // namespace ryx::test
