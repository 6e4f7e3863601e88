#pragma once
// The desktop has one gamma ramp per display, and ctest runs cases in parallel processes: cases
// that write ramps take turns through a named mutex (named objects are shared by every process of
// the Wine prefix, and by the session on Windows).
#include <windows.h>

namespace ryx::test {

class GammaTurn {
 public:
  GammaTurn() : mutex_(::CreateMutexW(nullptr, FALSE, L"Local\\RyxTestGammaRamps")) {
    // A holder that died leaves the mutex abandoned, which hands it to us all the same.
    if (mutex_ != nullptr) ::WaitForSingleObject(mutex_, 120000);
  }
  ~GammaTurn() {
    if (mutex_ == nullptr) return;
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
  GammaTurn(const GammaTurn&) = delete;
  GammaTurn& operator=(const GammaTurn&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace ryx::test
