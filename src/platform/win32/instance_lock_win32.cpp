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

Win32InstanceLock::~Win32InstanceLock() {
  if (stop_.valid()) ::SetEvent(stop_.get());
  for (auto& t : listeners_) t.join();
}

bool Win32InstanceLock::listen_for_quit(const std::string& name, std::function<void()> on_request) {
  if (!valid_lock_name(name) || !on_request) return false;
  if (!stop_.valid()) {
    stop_ = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_.valid()) return false;
  }
  const std::wstring wide = to_wide(name + QUIT_EVENT_SUFFIX);
  // Auto-reset: one request wakes the listener once, and a request made before anyone listened
  // (the program still starting) stays set until it is taken.
  UniqueHandle request(::CreateEventW(nullptr, FALSE, FALSE, wide.c_str()));
  if (!request.valid()) return false;
  listeners_.emplace_back([request = std::move(request), stop = stop_.get(), fn = std::move(on_request)] {
    const HANDLE both[2] = {stop, request.get()};
    while (::WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) fn();
  });
  return true;
}

}  // namespace ryx::platform::win32
