// windows.h first: the crypto headers rely on its types, and WIN32_LEAN_AND_MEAN leaves them out.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>
// clang-format on

#include <climits>

#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

namespace {

DATA_BLOB blob_of(std::string_view s) {
  DATA_BLOB b;
  b.cbData = static_cast<DWORD>(s.size());
  b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(s.data()));
  return b;
}

// Takes the system-allocated output, wiping it first when it held the plain text.
std::string take_output(DATA_BLOB& out, bool wipe) {
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (wipe) ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return result;
}

}  // namespace

Result<std::string> Win32SecretBox::protect(std::string_view plain) {
  if (plain.size() > INT_MAX) return Result<std::string>::failure("value too large to protect");
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return Result<std::string>::failure("cannot protect the value: " + error_text(::GetLastError()));
  }
  return take_output(out, false);
}

Result<std::string> Win32SecretBox::unprotect(std::string_view blob) {
  if (blob.size() > INT_MAX) return Result<std::string>::failure("not a protected value");
  DATA_BLOB in = blob_of(blob);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return Result<std::string>::failure(
        "the protected value belongs to another user or machine, or is damaged: " +
        error_text(::GetLastError()));
  }
  return take_output(out, true);
}

}  // namespace ryx::platform::win32
