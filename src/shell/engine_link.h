#pragma once
// How bridge threads reach the engine: the engine object once it is ready, posting to its loop,
// and posting with a bounded wait for the answer. Every operation group holds one.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/sync_event.h"
#include "engine/engine.h"

namespace ryx::shell {

inline constexpr std::chrono::milliseconds CALL_ON_TK_TIMEOUT{3000};

class EngineLink {
 public:
  explicit EngineLink(Engine& engine) : engine_(engine) {}

  // The engine object once it is ready, else nullptr.
  RyxHelperApp* app() const { return engine_.ready().is_set() ? engine_.app() : nullptr; }

  // Hands fn to the engine loop; nothing happens when the engine is not ready or the loop has ended.
  // What fn throws stops there: a page's action never ends the engine's loop.
  void post(std::function<void()> fn) const {
    RyxHelperApp* ready = app();
    if (!ready) return;
    try {
      (void)ready->loop.post([fn = std::move(fn)] {
        try {
          fn();
        } catch (...) {
        }
      });
    } catch (...) {
    }
  }

  // Runs fn on the engine thread and waits at most timeout for its result: nothing when the engine
  // is not ready, the post fails, fn throws or the time runs out. A late runner still has fn's
  // effects; its result is dropped.
  template <class T>
  std::optional<T> call_on_tk(std::function<T()> fn,
                              std::chrono::milliseconds timeout = CALL_ON_TK_TIMEOUT) const;

 private:
  Engine& engine_;
};

template <class T>
std::optional<T> EngineLink::call_on_tk(std::function<T()> fn, std::chrono::milliseconds timeout) const {
  RyxHelperApp* ready = app();
  if (!ready) return std::nullopt;
  // Called on the engine thread itself, waiting would only stall the loop for the whole time-out.
  if (ready->loop.in_loop_thread()) {
    try {
      return fn();
    } catch (...) {
      return std::nullopt;
    }
  }
  struct Slot {
    std::mutex mu;
    std::optional<T> value;
    SyncEvent done;
  };
  auto slot = std::make_shared<Slot>();
  auto id = ready->loop.post([slot, fn = std::move(fn)] {
    std::optional<T> value;
    try {
      value = fn();
    } catch (...) {
    }
    {
      std::lock_guard lk(slot->mu);
      slot->value = std::move(value);
    }
    slot->done.set();
  });
  if (id == kNoTimer) return std::nullopt;
  if (!slot->done.wait_for(timeout)) return std::nullopt;
  std::lock_guard lk(slot->mu);
  return slot->value;
}

}  // namespace ryx::shell
