#pragma once
// Opening a link in the user's default browser. The host implements it with the platform's
// launcher; the sim records every URL for tests and the harness.
#include <mutex>
#include <string>
#include <vector>

namespace ryx::shell {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Any thread; failures are the opener's to swallow.
  virtual void open_url(const std::string& url) = 0;
};

class SimUrlOpener final : public UrlOpener {
 public:
  void open_url(const std::string& url) override {
    std::lock_guard lk(mu_);
    opened_.push_back(url);
  }
  std::vector<std::string> opened() const {
    std::lock_guard lk(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
};

}  // namespace ryx::shell
