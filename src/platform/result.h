/*
 * Carries either success or an error text back to the caller, who tests the object before using
 * it. Status treats an empty error text as success, while Result goes by whether it holds a value.
 */
#pragma once
// Small result types for operations that can fail with a short, human-readable reason.
#include <optional>
#include <string>
#include <utility>

namespace ryx {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status{}; }
  static Status failure(std::string error) {
    Status s;
    // An empty text would make ok() report success, so it is replaced.
    s.error_ = error.empty() ? std::string("unknown error") : std::move(error);
    return s;
  }
  bool ok() const { return error_.empty(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // Implicit, so that a function can simply return a T on success.
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  static Result failure(std::string error) {
    Result r;
    r.error_ = error.empty() ? std::string("unknown error") : std::move(error);
    return r;
  }
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Check ok() first: on a failed result this dereferences an empty optional, which is undefined.
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace ryx
