#pragma once
// The posts and timers a component hands to the engine loop, owned by the component: when the
// scope goes, its pending timers are cancelled and anything it wrapped (a background job's
// completion, a post that was already running elsewhere) does nothing any more. Destroy a scope on
// the loop's thread, where its actions run.
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "core/event_loop.h"

namespace ryx {

class PostScope {
 public:
  explicit PostScope(EventLoop& loop) : loop_(loop), state_(std::make_shared<State>()) {}
  ~PostScope() { cancel_all(); }
  PostScope(const PostScope&) = delete;
  PostScope& operator=(const PostScope&) = delete;

  TimerId post(std::function<void()> action) { return post_after(0, std::move(action)); }
  // As EventLoop::post_after; kNoTimer once the loop has ended or the scope was cancelled.
  TimerId post_after(int64_t delay_ms, std::function<void()> action) {
    auto state = state_;
    auto id_slot = std::make_shared<TimerId>(kNoTimer);
    // The state's lock is held across the post so that the action, if it runs at once on the
    // loop's thread, finds its own id to forget.
    std::lock_guard lk(state->mu);
    if (!state->alive) return kNoTimer;
    TimerId id = loop_.post_after(delay_ms, [state, id_slot, action = std::move(action)] {
      {
        std::lock_guard lk2(state->mu);
        if (!state->alive) return;
        state->timers.erase(*id_slot);
      }
      action();
    });
    if (id != kNoTimer) {
      *id_slot = id;
      state->timers.insert(id);
    }
    return id;
  }
  // Drops one pending action of this scope.
  bool cancel(TimerId id) {
    {
      std::lock_guard lk(state_->mu);
      if (state_->timers.erase(id) == 0) return false;
    }
    return loop_.cancel(id);
  }
  // A callable that runs f only while the scope lives (for completions posted by others).
  template <class F>
  auto guard(F f) const {
    return [state = state_, f = std::move(f)](auto&&... args) {
      {
        std::lock_guard lk(state->mu);
        if (!state->alive) return;
      }
      f(std::forward<decltype(args)>(args)...);
    };
  }
  // Cancels everything pending; later posts and guarded calls do nothing.
  void cancel_all() {
    std::unordered_set<TimerId> timers;
    {
      std::lock_guard lk(state_->mu);
      state_->alive = false;
      timers.swap(state_->timers);
    }
    for (TimerId id : timers) loop_.cancel(id);
  }
  // Actions posted and not yet run or cancelled.
  size_t pending() const {
    std::lock_guard lk(state_->mu);
    return state_->timers.size();
  }

 private:
  struct State {
    std::mutex mu;
    bool alive = true;
    std::unordered_set<TimerId> timers;
  };
  EventLoop& loop_;
  std::shared_ptr<State> state_;
};

}  // namespace ryx
