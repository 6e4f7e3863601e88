#pragma once
// The engine's thread: it builds the engine object, hides its root window, signals `ready` and
// then runs the engine loop until the root window is destroyed. The thread does not keep the
// process alive: the program ends it by ending the process.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/sync_event.h"
#include "engine/ryx_helper_app.h"

namespace ryx {

class Engine {
 public:
  using Factory = std::function<std::unique_ptr<RyxHelperApp>()>;

  explicit Engine(Factory factory);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts the thread named "engine".
  void start();

  // The engine object, or nullptr until its constructor has returned. Any thread.
  RyxHelperApp* app() const { return app_.load(std::memory_order_acquire); }

  // Set once the engine object exists and its root window is hidden.
  const SyncEvent& ready() const { return ready_; }
  // True while the thread runs (constructor or loop).
  bool alive() const { return started_ && !ended_.is_set(); }
  // Waits for the thread to end; true when it has.
  bool wait_ended(std::chrono::milliseconds timeout) const { return ended_.wait_for(timeout); }

 private:
  void _body();

  Factory factory_;
  std::unique_ptr<RyxHelperApp> owned_;
  std::atomic<RyxHelperApp*> app_{nullptr};
  SyncEvent ready_;
  SyncEvent ended_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace ryx
