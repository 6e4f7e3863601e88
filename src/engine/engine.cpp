#include "engine/engine.h"

#include "platform/os.h"

namespace ryx {

Engine::Engine(Factory factory) : factory_(std::move(factory)) {}

Engine::~Engine() {
  if (!thread_.joinable()) return;
  if (ended_.is_set()) {
    thread_.join();
  } else {
    // Still running at process end: leave the thread and the engine object to the process's end
    // rather than destroying an object that its own thread is using.
    thread_.detach();
    (void)owned_.release();
  }
}

void Engine::start() {
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { _body(); });
}

void Engine::_body() {
  os::set_current_thread_name("engine");
  try {
    owned_ = factory_();
  } catch (...) {
    // A failed constructor ends the thread without `ready`; the watch sees the dead engine.
    ended_.set();
    return;
  }
  if (!owned_) {
    ended_.set();
    return;
  }
  app_.store(owned_.get(), std::memory_order_release);
  try {
    owned_->root.hide();
  } catch (...) {
  }
  ready_.set();
  try {
    owned_->run();
  } catch (...) {
  }
  ended_.set();
}

}  // namespace ryx
