#pragma once
// The update view: it keeps the release the banner offers, and tells the classic Home tab, which
// draws the banner, once it is there.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/views.h"

namespace ryx::host {

// The tray's install item follows the engine's update info when the menu is rebuilt, so the item
// needs nothing from here.
class QtUpdateView final : public UpdateView {
 public:
  using Listener = std::function<void(const std::optional<std::string>& version)>;
  // Engine thread (the update check's).
  void show_update_banner(const std::optional<std::string>& version) override {
    Listener listener;
    {
      std::lock_guard lk(mu_);
      banner_ = version;
      listener = listener_;
    }
    if (listener) listener(version);
  }
  // Any thread: who draws the banner; it hears the release known now at once, then every change.
  void set_listener(Listener listener) {
    std::optional<std::string> now;
    {
      std::lock_guard lk(mu_);
      listener_ = listener;
      now = banner_;
    }
    if (listener && now) listener(now);
  }
  void set_tray_update_item(const std::optional<std::string>&) override {}
  std::optional<std::string> banner() const {
    std::lock_guard lk(mu_);
    return banner_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> banner_;
  Listener listener_;
};

}  // namespace ryx::host
