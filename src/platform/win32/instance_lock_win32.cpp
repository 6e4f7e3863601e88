#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

namespace {

// A backslash would address another namespace ("Global\"); an empty name makes an unnamed
// mutex that never conflicts.
bool valid_lock_name(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

}  // namespace

LockOutcome Win32InstanceLock::acquire(const std::string& name) {
  if (!valid_lock_name(name)) return LockOutcome::kFailed;
  const std::wstring wide = to_wide(name);
  ::SetLastError(ERROR_SUCCESS);
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, wide.c_str()));
  const DWORD err = ::GetLastError();
  if (!mutex.valid()) return LockOutcome::kFailed;
  if (err == ERROR_ALREADY_EXISTS) {
    // Our handle goes: a named mutex lives while any handle to it is open, so keeping it would
    // make the name look taken to the next instance after the real holder has exited.
    return LockOutcome::kAlreadyRunning;
  }
  held_.push_back(std::move(mutex));
  return LockOutcome::kAcquired;
}

}  // namespace ryx::platform::win32
