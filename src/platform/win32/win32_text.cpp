/*
 * Converts between UTF-8 and Windows' UTF-16 and words system error codes for messages. Both
 * conversions call the system twice, first for the length and then to fill a string of that size.
 * Empty input, or input longer than an int can count, gives an empty string.
 */
#include "platform/win32/win32_text.h"

#include <climits>

namespace ryx::platform::win32 {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  // With an explicit length the system neither needs nor counts a terminating null.
  const int n = static_cast<int>(utf8.size());
  int len = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  std::wstring out(static_cast<size_t>(len), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, out.data(), len);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int n = static_cast<int>(wide.size());
  int len = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), len, nullptr, nullptr);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD len = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer != nullptr ? buffer : L"", buffer != nullptr ? len : 0);
  // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
  // is denied (5)".
  while (!text.empty() &&
         (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  std::string out = text.empty() ? std::string("system error") : to_utf8(text);
  // text points into this buffer, so it is freed only after the copy.
  if (buffer != nullptr) ::LocalFree(buffer);
  return out + " (" + std::to_string(code) + ")";
}

}  // namespace ryx::platform::win32
