#pragma once
// The widget host's one way into the engine: posting onto its loop. Bound once the engine object
// exists and unbound before it goes; a post while unbound (or after the loop ended) is dropped,
// which is what the engine's views promise for an answer that can no longer be delivered.
#include <functional>
#include <mutex>

#include "engine/ryx_helper_app.h"

namespace ryx::host {

class EnginePort {
 public:
  void bind(RyxHelperApp& app) {
    std::lock_guard lk(mu_);
    app_ = &app;
  }
  void unbind() {
    std::lock_guard lk(mu_);
    app_ = nullptr;
  }
  // Any thread. True when the action was queued.
  bool post(std::function<void()> action) const {
    std::lock_guard lk(mu_);
    return app_ != nullptr && app_->loop.post(std::move(action)) != kNoTimer;
  }
  // Posts an action that gets the engine object, on the engine thread.
  bool post_with_app(std::function<void(RyxHelperApp&)> action) const {
    std::lock_guard lk(mu_);
    if (app_ == nullptr) return false;
    RyxHelperApp* app = app_;
    return app->loop.post([app, action = std::move(action)] { action(*app); }) != kNoTimer;
  }
  // The bound engine object for a call made on the engine thread itself; nullptr while unbound.
  RyxHelperApp* app() const {
    std::lock_guard lk(mu_);
    return app_;
  }

 private:
  mutable std::mutex mu_;
  RyxHelperApp* app_ = nullptr;
};

}  // namespace ryx::host
