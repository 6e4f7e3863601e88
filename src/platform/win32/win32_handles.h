#pragma once
// Move-only owners of Win32 handles.
#include <windows.h>

#include <utility>

namespace ryx::platform::win32 {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  // Both nullptr and INVALID_HANDLE_VALUE mean "no handle": which one a call returns on failure
  // differs between APIs.
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  void reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

class UniqueHkey {
 public:
  UniqueHkey() = default;
  ~UniqueHkey() { reset(); }
  UniqueHkey(UniqueHkey&& o) noexcept : k_(std::exchange(o.k_, nullptr)) {}
  UniqueHkey& operator=(UniqueHkey&& o) noexcept {
    if (this != &o) {
      reset();
      k_ = std::exchange(o.k_, nullptr);
    }
    return *this;
  }
  UniqueHkey(const UniqueHkey&) = delete;
  UniqueHkey& operator=(const UniqueHkey&) = delete;

  HKEY get() const { return k_; }
  // For the out-parameter of RegOpenKeyExW / RegCreateKeyExW.
  HKEY* out() {
    reset();
    return &k_;
  }
  void reset() {
    if (k_ != nullptr) ::RegCloseKey(k_);
    k_ = nullptr;
  }

 private:
  HKEY k_ = nullptr;
};

// A device context of our own from CreateDCW (never the shared screen DC, which is released, not
// deleted).
class UniqueDc {
 public:
  UniqueDc() = default;
  explicit UniqueDc(HDC dc) : dc_(dc) {}
  ~UniqueDc() { reset(); }
  UniqueDc(UniqueDc&& o) noexcept : dc_(std::exchange(o.dc_, nullptr)) {}
  UniqueDc& operator=(UniqueDc&& o) noexcept {
    if (this != &o) {
      reset();
      dc_ = std::exchange(o.dc_, nullptr);
    }
    return *this;
  }
  UniqueDc(const UniqueDc&) = delete;
  UniqueDc& operator=(const UniqueDc&) = delete;

  bool valid() const { return dc_ != nullptr; }
  HDC get() const { return dc_; }
  void reset() {
    if (dc_ != nullptr) ::DeleteDC(dc_);
    dc_ = nullptr;
  }

 private:
  HDC dc_ = nullptr;
};

// A hook from SetWindowsHookExW. Must be destroyed on the thread that installed it.
class UniqueHook {
 public:
  UniqueHook() = default;
  explicit UniqueHook(HHOOK h) : h_(h) {}
  ~UniqueHook() { reset(); }
  UniqueHook(UniqueHook&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueHook& operator=(UniqueHook&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  UniqueHook(const UniqueHook&) = delete;
  UniqueHook& operator=(const UniqueHook&) = delete;

  bool valid() const { return h_ != nullptr; }
  void reset() {
    if (h_ != nullptr) ::UnhookWindowsHookEx(h_);
    h_ = nullptr;
  }

 private:
  HHOOK h_ = nullptr;
};

}  // namespace ryx::platform::win32
