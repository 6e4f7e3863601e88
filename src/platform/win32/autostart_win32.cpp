/*
 * Keeps one per-user autostart entry: a string value under a key of HKEY_CURRENT_USER whose data
 * is the quoted path of the program. Reading asks only whether the value exists, not what command
 * it holds. Writing opens the key first and then stores or deletes the value; nothing is cached,
 * so each call sees the registry as it is.
 */
#include <utility>

#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

Win32Autostart::Win32Autostart(std::string entry_name, std::filesystem::path exe, std::wstring key_path)
    : value_name_(to_wide(entry_name)), exe_(std::move(exe)), key_path_(std::move(key_path)) {}

bool Win32Autostart::enabled() {
  UniqueHkey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) {
    return false;
  }
  return ::RegQueryValueExW(key.get(), value_name_.c_str(), nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

Status Win32Autostart::set(bool on) {
  UniqueHkey key;
  LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_SET_VALUE, key.out());
  if (rc == ERROR_FILE_NOT_FOUND) {
    // No key means no value: nothing to remove.
    if (!on) return Status::success();
    // Creates missing parent keys as well; rc then carries this call's result into the check
    // below.
    rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_SET_VALUE, nullptr, key.out(), nullptr);
  }
  if (rc != ERROR_SUCCESS) return Status::failure("cannot open the autostart key: " + error_text(rc));

  if (on) {
    const std::wstring command = L"\"" + exe_.native() + L"\"";
    // The byte count of a REG_SZ value includes the terminator: 10 characters make 22 bytes.
    const DWORD size = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    rc = ::RegSetValueExW(key.get(), value_name_.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(command.c_str()), size);
    if (rc != ERROR_SUCCESS) return Status::failure("cannot write the autostart entry: " + error_text(rc));
    return Status::success();
  }
  rc = ::RegDeleteValueW(key.get(), value_name_.c_str());
  // An entry already gone counts as removed, so switching off twice succeeds.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return Status::failure("cannot remove the autostart entry: " + error_text(rc));
  }
  return Status::success();
}

}  // namespace ryx::platform::win32
