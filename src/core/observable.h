#pragma once
// An engine-side observable value: the counterpart of a widget toolkit's bound variable. Change
// callbacks run synchronously on the setter's thread (the engine thread for editor fields), after
// the new value is stored; views subscribe to mirror it. Reads are safe from any thread.
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ryx {

template <class T>
class Observable {
 public:
  using Callback = std::function<void(const T&)>;

  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  T get() const {
    std::lock_guard lk(mu_);
    return value_;
  }

  // Stores the value and notifies every subscriber, even when it did not change, as a bound
  // variable does.
  void set(T value) {
    std::vector<Callback> callbacks;
    T copy;
    {
      std::lock_guard lk(mu_);
      value_ = std::move(value);
      copy = value_;
      for (auto& [id, cb] : callbacks_) callbacks.push_back(cb);
    }
    for (auto& cb : callbacks) cb(copy);
  }

  int subscribe(Callback cb) {
    std::lock_guard lk(mu_);
    int id = next_id_++;
    callbacks_.emplace(id, std::move(cb));
    return id;
  }
  void unsubscribe(int id) {
    std::lock_guard lk(mu_);
    callbacks_.erase(id);
  }

 private:
  mutable std::mutex mu_;
  T value_;
  std::map<int, Callback> callbacks_;  // ordered: subscribers are told in subscription order
  int next_id_ = 1;
};

}  // namespace ryx
