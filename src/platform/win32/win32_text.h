#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace ryx::platform::win32 {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's text for an error code, in UTF-8, with the code itself.
std::string error_text(DWORD code);

}  // namespace ryx::platform::win32
