#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

namespace {

// The longest path the system hands out (in wide characters).
constexpr DWORD kPathCapacity = 32768;

}  // namespace

std::string Win32Foreground::foreground_executable() {
  try {
    HWND window = ::GetForegroundWindow();
    if (window == nullptr) return {};
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == 0) return {};
    // The limited right is granted for elevated and protected processes too (games with an
    // anti-cheat service), where the full query right is not.
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return {};
    std::wstring path(kPathCapacity, L'\0');
    DWORD size = kPathCapacity;
    if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
    path.resize(size);
    return to_utf8(path);
  } catch (...) {
    return {};
  }
}

}  // namespace ryx::platform::win32
