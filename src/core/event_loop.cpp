#include "core/event_loop.h"

#include <limits>

namespace ryx {

EventLoop::EventLoop(const Clock& clock) : clock_(clock) {}

// Marks the calling thread as the loop's thread for the duration of a run.
struct EventLoop::Owner {
  EventLoop& loop;
  std::thread::id previous;
  explicit Owner(EventLoop& l) : loop(l) {
    std::lock_guard lk(loop.mu_);
    previous = loop.loop_thread_;
    loop.loop_thread_ = std::this_thread::get_id();
  }
  ~Owner() {
    std::lock_guard lk(loop.mu_);
    loop.loop_thread_ = previous;
  }
};

TimerId EventLoop::post_after(int64_t delay_ms, Action action) {
  if (delay_ms < 0) delay_ms = 0;
  int64_t due = clock_.now_ms() + delay_ms;
  {
    std::lock_guard lk(mu_);
    if (ended_) return kNoTimer;
    TimerId id = next_id_++;
    heap_.push(Entry{due, next_seq_++, id});
    actions_.emplace(id, std::move(action));
    cv_.notify_one();
    return id;
  }
}

bool EventLoop::cancel(TimerId id) {
  std::lock_guard lk(mu_);
  // The heap entry stays behind and is skipped when it surfaces.
  return actions_.erase(id) > 0;
}

bool EventLoop::_take_due(int64_t now_ms, Action& out) {
  while (!heap_.empty() && heap_.top().due_ms <= now_ms) {
    Entry e = heap_.top();
    heap_.pop();
    auto it = actions_.find(e.id);
    if (it == actions_.end()) continue;  // cancelled
    out = std::move(it->second);
    actions_.erase(it);
    return true;
  }
  return false;
}

void EventLoop::run() {
  Owner owner(*this);
  std::unique_lock lk(mu_);
  while (!ended_) {
    // Skip cancelled entries so the wait targets a live timer.
    while (!heap_.empty() && actions_.find(heap_.top().id) == actions_.end()) heap_.pop();
    if (heap_.empty()) {
      cv_.wait(lk);
      continue;
    }
    int64_t now = clock_.now_ms();
    int64_t due = heap_.top().due_ms;
    if (due > now) {
      cv_.wait_for(lk, std::chrono::milliseconds(due - now));
      continue;
    }
    Action action;
    if (!_take_due(now, action)) continue;
    busy_ = true;
    lk.unlock();
    action();
    action = nullptr;  // destroy captured state outside the lock
    lk.lock();
    busy_ = false;
  }
}

void EventLoop::quit() {
  std::unordered_map<TimerId, Action> dropped;
  {
    std::lock_guard lk(mu_);
    ended_ = true;
    dropped.swap(actions_);
    heap_ = {};
    cv_.notify_all();
  }
  // `dropped` destroys the pending actions here, outside the lock: their captures may post.
}

bool EventLoop::ended() const {
  std::lock_guard lk(mu_);
  return ended_;
}

size_t EventLoop::run_due() {
  Owner owner(*this);
  size_t count = 0;
  for (;;) {
    Action action;
    {
      std::lock_guard lk(mu_);
      if (ended_ || !_take_due(clock_.now_ms(), action)) break;
    }
    action();
    ++count;
  }
  return count;
}

void EventLoop::advance(ManualClock& clock, int64_t ms) {
  const int64_t target = clock.now_ms() + ms;
  for (;;) {
    int64_t next = std::numeric_limits<int64_t>::max();
    {
      std::lock_guard lk(mu_);
      while (!heap_.empty() && actions_.find(heap_.top().id) == actions_.end()) heap_.pop();
      if (!ended_ && !heap_.empty()) next = heap_.top().due_ms;
    }
    if (next > target) break;
    if (next > clock.now_ms()) clock.set(next);
    run_due();
  }
  clock.set(target);
}

bool EventLoop::in_loop_thread() const {
  std::lock_guard lk(mu_);
  return loop_thread_ == std::this_thread::get_id();
}

bool EventLoop::on_engine_side() const {
  std::lock_guard lk(mu_);
  return loop_thread_ == std::thread::id{} || loop_thread_ == std::this_thread::get_id();
}

size_t EventLoop::pending() const {
  std::lock_guard lk(mu_);
  return actions_.size();
}

std::optional<int64_t> EventLoop::next_due_ms() const {
  std::lock_guard lk(mu_);
  if (ended_) return std::nullopt;
  // Cancelled entries stay in the heap until they surface; a copy is searched so that reading
  // changes nothing.
  auto heap = heap_;
  while (!heap.empty()) {
    if (actions_.count(heap.top().id) > 0) return heap.top().due_ms;
    heap.pop();
  }
  return std::nullopt;
}

bool EventLoop::busy() const {
  std::lock_guard lk(mu_);
  return busy_;
}

}  // namespace ryx
