#pragma once
// A value that one thread replaces whole and others read: readers get the old or the new value,
// never half of one, and keep what they got alive for as long as they hold it.
#include <memory>
#include <mutex>
#include <utility>

namespace ryx {

template <class T>
class Published {
 public:
  Published() : value_(std::make_shared<const T>()) {}
  explicit Published(T value) : value_(std::make_shared<const T>(std::move(value))) {}

  std::shared_ptr<const T> get() const {
    std::lock_guard lk(mu_);
    return value_;
  }
  void set(T value) { set(std::make_shared<const T>(std::move(value))); }
  void set(std::shared_ptr<const T> value) {
    if (!value) value = std::make_shared<const T>();
    std::lock_guard lk(mu_);
    value_.swap(value);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const T> value_;
};

}  // namespace ryx
