#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/title_bar.h"
#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_text.h"
#include "platform/window_styles.h"

namespace ryx::platform {

namespace win32 {

namespace {

constexpr DWORD kFloating = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
constexpr DWORD kClickThrough = WS_EX_LAYERED | WS_EX_TRANSPARENT;

HWND to_hwnd(NativeWindow window) { return reinterpret_cast<HWND>(window); }

std::optional<DWORD> read_ex_style(HWND hwnd) {
  if (hwnd == nullptr || !::IsWindow(hwnd)) return std::nullopt;
  // Zero is a valid style: only the last error tells a failure apart.
  ::SetLastError(ERROR_SUCCESS);
  const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  if (style == 0 && ::GetLastError() != ERROR_SUCCESS) return std::nullopt;
  return static_cast<DWORD>(style);
}

bool add_ex_style(HWND hwnd, DWORD bits) {
  const auto style = read_ex_style(hwnd);
  if (!style) return false;
  if ((*style & bits) == bits) return true;
  ::SetLastError(ERROR_SUCCESS);
  const LONG_PTR before = ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(*style | bits));
  return before != 0 || ::GetLastError() == ERROR_SUCCESS;
}

std::optional<BYTE> layered_alpha(HWND hwnd) {
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  // Fails for a layered window that has had no attributes yet (or draws by UpdateLayeredWindow).
  if (!::GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags) || (flags & LWA_ALPHA) == 0)
    return std::nullopt;
  return alpha;
}

struct TitleSearch {
  std::wstring title;
  DWORD self = 0;
  HWND ours = nullptr;
  HWND other = nullptr;
};

BOOL CALLBACK match_title(HWND hwnd, LPARAM param) {
  auto& s = *reinterpret_cast<TitleSearch*>(param);
  const int length = ::GetWindowTextLengthW(hwnd);
  if (length != static_cast<int>(s.title.size())) return TRUE;
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = ::GetWindowTextW(hwnd, text.data(), length + 1);
  if (got != length || std::wstring_view(text.data(), static_cast<size_t>(got)) != s.title) return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == s.self) {
    s.ours = hwnd;
    return FALSE;
  }
  if (s.other == nullptr) s.other = hwnd;
  return TRUE;
}

class Win32WindowStyles final : public WindowStyles {
 public:
  bool make_floating(NativeWindow window, bool click_through) override;
  std::optional<std::uint32_t> extended_style(NativeWindow window) override;
  bool set_opacity(NativeWindow window, double opacity) override;
  bool move(NativeWindow window, int x, int y) override;
  std::optional<NativeWindow> find_by_title(const std::string& title) override;
  bool capture_exclusion_available() override;
  bool set_capture_excluded(NativeWindow window, bool excluded) override;
};

// WDA_EXCLUDEFROMCAPTURE. Earlier systems than 2004 (build 19041) know the call but not this
// value, and some of them black the window out in captures instead: the build decides.
constexpr DWORD kExcludeFromCapture = 0x00000011;
constexpr DWORD kFirstBuildExcludingCaptures = 19041;

using SetAffinityFn = BOOL(WINAPI*)(HWND, DWORD);
using GetAffinityFn = BOOL(WINAPI*)(HWND, DWORD*);

struct AffinityCalls {
  SetAffinityFn set = nullptr;
  GetAffinityFn get = nullptr;
  bool excludes_captures = false;

  static const AffinityCalls& instance() {
    static const AffinityCalls calls = [] {
      AffinityCalls c;
      if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
        c.set = reinterpret_cast<SetAffinityFn>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "SetWindowDisplayAffinity")));
        c.get = reinterpret_cast<GetAffinityFn>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "GetWindowDisplayAffinity")));
      }
      c.excludes_captures =
          c.set != nullptr && c.get != nullptr && windows_build() >= kFirstBuildExcludingCaptures;
      return c;
    }();
    return calls;
  }

  // The real build: GetVersionEx answers what the program's manifest claims to support.
  static DWORD windows_build() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return 0;
    auto rtl_get_version =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtl_get_version == nullptr) return 0;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (rtl_get_version(&info) != 0) return 0;
    return info.dwMajorVersion >= 10 ? info.dwBuildNumber : 0;
  }
};

bool Win32WindowStyles::capture_exclusion_available() { return AffinityCalls::instance().excludes_captures; }

bool Win32WindowStyles::set_capture_excluded(NativeWindow window, bool excluded) {
  const auto& calls = AffinityCalls::instance();
  HWND hwnd = to_hwnd(window);
  if (!calls.excludes_captures || hwnd == nullptr || !::IsWindow(hwnd)) return false;
  const DWORD want = excluded ? kExcludeFromCapture : WDA_NONE;
  if (!calls.set(hwnd, want)) return false;
  DWORD now = WDA_NONE;
  return calls.get(hwnd, &now) && now == want;
}

// Asks the desktop window manager for a dark or light title bar on our window found by title.
class Win32TitleBar final : public TitleBar {
 public:
  bool try_shade(const std::string& title, bool dark) override;
};

bool Win32WindowStyles::make_floating(NativeWindow window, bool click_through) {
  HWND hwnd = to_hwnd(window);
  const DWORD wanted = kFloating | (click_through ? kClickThrough : 0);
  const auto before = read_ex_style(hwnd);
  if (!before || !add_ex_style(hwnd, wanted)) return false;
  // A window that has just become layered is drawn with no alpha at all, i.e. not at all, until
  // it is given one.
  if ((*before & WS_EX_LAYERED) == 0 && (wanted & WS_EX_LAYERED) != 0 && !layered_alpha(hwnd)) {
    ::SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
  }
  // WS_EX_TOPMOST only changes the stacking through SetWindowPos; the frame change makes the
  // system drop what it cached of the old style.
  ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  const auto after = read_ex_style(hwnd);
  return after && (*after & wanted) == wanted;
}

std::optional<std::uint32_t> Win32WindowStyles::extended_style(NativeWindow window) {
  const auto style = read_ex_style(to_hwnd(window));
  if (!style) return std::nullopt;
  return static_cast<std::uint32_t>(*style);
}

bool Win32WindowStyles::set_opacity(NativeWindow window, double opacity) {
  if (std::isnan(opacity)) return false;
  HWND hwnd = to_hwnd(window);
  const auto alpha = static_cast<BYTE>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
  if (!add_ex_style(hwnd, WS_EX_LAYERED)) return false;
  if (!::SetLayeredWindowAttributes(hwnd, 0, alpha, LWA_ALPHA)) return false;
  return layered_alpha(hwnd) == alpha;
}

bool Win32WindowStyles::move(NativeWindow window, int x, int y) {
  // 0x15: the drag must neither resize the window, change its stacking nor activate it.
  return ::SetWindowPos(to_hwnd(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) !=
         FALSE;
}

std::optional<NativeWindow> Win32WindowStyles::find_by_title(const std::string& title) {
  // An empty title would match every untitled window.
  if (title.empty()) return std::nullopt;
  TitleSearch search{to_wide(title), ::GetCurrentProcessId()};
  if (search.title.empty()) return std::nullopt;
  // FindWindowW compares case-insensitively; a window named like ours in another case, or with
  // ours as a prefix, is someone else's.
  ::EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
  // Another program's window of the same name is taken only when none of ours has it.
  HWND found = search.ours != nullptr ? search.ours : search.other;
  if (found == nullptr) return std::nullopt;
  return reinterpret_cast<NativeWindow>(found);
}

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// dwmapi.dll is looked up rather than linked, so the program still starts where it is missing.
// It stays loaded for the process's life: the title-bar thread may outlive any owner.
DwmSetWindowAttributeFn dwm_set_window_attribute() {
  static std::once_flag once;
  static DwmSetWindowAttributeFn fn = nullptr;
  std::call_once(once, [] {
    HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dwm == nullptr) return;
    FARPROC proc = ::GetProcAddress(dwm, "DwmSetWindowAttribute");
    if (proc != nullptr) fn = reinterpret_cast<DwmSetWindowAttributeFn>(reinterpret_cast<void (*)()>(proc));
  });
  return fn;
}

// DWMWA_USE_IMMERSIVE_DARK_MODE; builds before Windows 10 20H1 knew it under 19.
constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

bool Win32TitleBar::try_shade(const std::string& title, bool dark) {
  const auto window = Win32WindowStyles().find_by_title(title);
  if (!window) return false;
  // Another program's window of the same name is not ours to shade; ours may still come.
  DWORD pid = 0;
  ::GetWindowThreadProcessId(to_hwnd(*window), &pid);
  if (pid != ::GetCurrentProcessId()) return false;
  if (DwmSetWindowAttributeFn set = dwm_set_window_attribute()) {
    HWND hwnd = to_hwnd(*window);
    const BOOL value = dark ? TRUE : FALSE;
    if (FAILED(set(hwnd, kImmersiveDarkMode, &value, sizeof value))) {
      set(hwnd, kImmersiveDarkModeBefore20H1, &value, sizeof value);
    }
  }
  return true;
}

}  // namespace
}  // namespace win32

std::unique_ptr<WindowStyles> make_native_window_styles() {
  return std::make_unique<win32::Win32WindowStyles>();
}

std::unique_ptr<TitleBar> make_native_title_bar() { return std::make_unique<win32::Win32TitleBar>(); }

}  // namespace ryx::platform
