#pragma once
// A manual-reset event: once set it stays set, and every wait returns at once.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ryx {

class SyncEvent {
 public:
  void set() {
    std::lock_guard lk(mu_);
    set_ = true;
    cv_.notify_all();
  }
  bool is_set() const {
    std::lock_guard lk(mu_);
    return set_;
  }
  // True when the event was set within the timeout.
  bool wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [this] { return set_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace ryx
