#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

namespace {

constexpr DWORD kAttachedToDesktop = 0x1;

// The part of a fixed-size record's text before its terminator; the record may fill the whole
// array without one.
template <size_t N>
std::string record_text(const wchar_t (&text)[N]) {
  size_t len = 0;
  while (len < N && text[len] != L'\0') ++len;
  return to_utf8(std::wstring_view(text, len));
}

}  // namespace

std::vector<DisplayDevice> Win32Displays::enumerate() {
  std::vector<DisplayDevice> out;
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (!::EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
    out.push_back({record_text(device.DeviceName), record_text(device.DeviceString),
                   (device.StateFlags & kAttachedToDesktop) != 0});
  }
  return out;
}

std::optional<DisplayRect> Win32Displays::current_settings(const std::string& device_name) {
  const std::wstring name = to_wide(device_name);
  if (name.empty()) return std::nullopt;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!::EnumDisplaySettingsW(name.c_str(), ENUM_CURRENT_SETTINGS, &mode)) return std::nullopt;
  return DisplayRect{static_cast<int>(mode.dmPosition.x), static_cast<int>(mode.dmPosition.y),
                     static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight)};
}

bool Win32Displays::set_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) {
  // An empty name would make CreateDCW fall back to the whole screen.
  const std::wstring name = to_wide(device_name);
  if (name.empty()) return false;
  UniqueDc dc(::CreateDCW(nullptr, name.c_str(), nullptr, nullptr));
  if (!dc.valid()) return false;
  // SetDeviceGammaRamp takes three consecutive 256-entry WORD arrays, red first.
  WORD table[3][256];
  for (size_t i = 0; i < 256; ++i) {
    table[0][i] = ramp.red[i];
    table[1][i] = ramp.green[i];
    table[2][i] = ramp.blue[i];
  }
  return ::SetDeviceGammaRamp(dc.get(), table) != FALSE;
}

DisplayRect Win32Displays::virtual_screen() {
  return {::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
          ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace ryx::platform::win32
