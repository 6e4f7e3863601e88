/*
 * Lists the display devices and reads or changes what belongs to one of them: position and size,
 * gamma ramp, HDR state. The device name that enumerate() returns is the key the other per-device
 * calls take; a name that converts to empty text is refused before it reaches the system. Nothing
 * is kept between calls except the table of run-time looked-up functions, which is filled once.
 * Failures come back as an empty optional or false, without an error text.
 */
#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

namespace {

constexpr DWORD kAttachedToDesktop = 0x1;

// The part of a fixed-size record's text before its terminator; the record may fill the whole
// array without one.
template <size_t N>
std::string record_text(const wchar_t (&text)[N]) {
  // The bound is tested before the character, so a full array is never read past its end.
  size_t len = 0;
  while (len < N && text[len] != L'\0') ++len;
  return to_utf8(std::wstring_view(text, len));
}

}  // namespace

std::vector<DisplayDevice> Win32Displays::enumerate() {
  std::vector<DisplayDevice> out;
  // The system gives no count: indexes are tried from 0 until the call fails. Adapters without a
  // desktop are listed too, with the flag false.
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    // The call needs the structure's size set beforehand, hence a fresh record on each turn.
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
  // The position is in virtual-desktop coordinates, with the primary display at 0,0: a 1920-wide
  // monitor directly to its left has x = -1920.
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

// An empty result means the ramp could not be read; false means it was read and ramps_match did
// not accept it. Callers can therefore tell an unknown state from a replaced ramp.
std::optional<bool> Win32Displays::holds_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) {
  const std::wstring name = to_wide(device_name);
  if (name.empty()) return std::nullopt;
  UniqueDc dc(::CreateDCW(nullptr, name.c_str(), nullptr, nullptr));
  if (!dc.valid()) return std::nullopt;
  WORD table[3][256];
  if (!::GetDeviceGammaRamp(dc.get(), table)) return std::nullopt;
  GammaRamp held;
  for (size_t i = 0; i < 256; ++i) {
    held.red[i] = table[0][i];
    held.green[i] = table[1][i];
    held.blue[i] = table[2][i];
  }
  return ramps_match(held, ramp);
}

// A range of 256 or more gives no band. A lower one or a missing one gives 128, so 255 and an
// absent setting are treated alike.
std::optional<int> gamma_band_for_range(std::optional<unsigned long> range) {
  if (range && *range >= 256) return std::nullopt;
  return 128;
}

std::optional<int> Win32Displays::gamma_band() {
  DWORD value = 0;
  DWORD size = sizeof value;
  // A missing value and one that is not a DWORD both fail here, and the failure is passed on as no
  // range, never as the initial 0.
  const LSTATUS read =
      ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM",
                     L"GdiIcmGammaRange", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return gamma_band_for_range(read == ERROR_SUCCESS ? std::optional<unsigned long>(value) : std::nullopt);
}

namespace {

// The display-configuration calls arrived with Windows 7 and the advanced-colour query with
// Windows 10: looked up at run time, so an older system counts as having no HDR.
struct DisplayConfigCalls {
  decltype(&::GetDisplayConfigBufferSizes) buffer_sizes = nullptr;
  decltype(&::QueryDisplayConfig) query = nullptr;
  decltype(&::DisplayConfigGetDeviceInfo) device_info = nullptr;

  static const DisplayConfigCalls& get() {
    // A function-local static: the lookup runs once, even when several threads arrive together,
    // and the table is only read afterwards.
    static const DisplayConfigCalls calls = [] {
      DisplayConfigCalls c;
      if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
        c.buffer_sizes = reinterpret_cast<decltype(c.buffer_sizes)>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "GetDisplayConfigBufferSizes")));
        c.query = reinterpret_cast<decltype(c.query)>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "QueryDisplayConfig")));
        c.device_info = reinterpret_cast<decltype(c.device_info)>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "DisplayConfigGetDeviceInfo")));
      }
      return c;
    }();
    return calls;
  }
  // advanced_color calls all three, so a partly filled table counts as having none.
  bool available() const { return buffer_sizes != nullptr && query != nullptr && device_info != nullptr; }
};

}  // namespace

bool Win32Displays::advanced_color(const std::string& device_name) {
  const auto& calls = DisplayConfigCalls::get();
  const std::wstring name = to_wide(device_name);
  if (!calls.available() || name.empty()) return false;
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  // The configuration may change between the two calls: asked again while the buffers are short.
  LONG result = ERROR_INSUFFICIENT_BUFFER;
  // Starting from the "too small" result makes the first pass run. Any other result ends the loop,
  // and after three short buffers the check below gives up with false.
  for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    UINT32 path_count = 0;
    UINT32 mode_count = 0;
    if (calls.buffer_sizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS) return false;
    paths.resize(path_count);
    modes.resize(mode_count);
    result =
        calls.query(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(), nullptr);
    // The query writes back how many paths it filled, which can be fewer than were allotted;
    // without the trim the loop below would visit zeroed entries.
    paths.resize(path_count);
  }
  if (result != ERROR_SUCCESS) return false;
  for (const auto& path : paths) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = path.sourceInfo.adapterId;
    source.header.id = path.sourceInfo.id;
    // A source that cannot be named is skipped like one with another name, so one bad path does
    // not hide the wanted display.
    if (calls.device_info(&source.header) != ERROR_SUCCESS || name != source.viewGdiDeviceName) continue;
    DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO color{};
    // The name belongs to the path's source, the colour state to its target. A mirrored source
    // appears in several paths, so a target without HDR lets the search go on: one enabled target
    // is enough.
    color.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO;
    color.header.size = sizeof color;
    color.header.adapterId = path.targetInfo.adapterId;
    color.header.id = path.targetInfo.id;
    if (calls.device_info(&color.header) == ERROR_SUCCESS && color.advancedColorEnabled) return true;
  }
  return false;
}

// The rectangle around all monitors; its origin is negative when one lies left of or above the
// primary.
DisplayRect Win32Displays::virtual_screen() {
  return {::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
          ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace ryx::platform::win32
