#pragma once
// The engine loop: a single-threaded queue of actions and timers. Any thread may post; the actions
// run one at a time on the thread that runs the loop ("engine" in the program). Actions due at the
// same moment run in the order they were posted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/bg_workers.h"
#include "core/clock.h"

namespace ryx {

using TimerId = uint64_t;
inline constexpr TimerId kNoTimer = 0;

class EventLoop {
 public:
  using Action = std::function<void()>;

  explicit EventLoop(const Clock& clock);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs the action as soon as possible. Returns kNoTimer, and drops the action, once the loop
  // has ended.
  TimerId post(Action action) { return post_after(0, std::move(action)); }
  // Runs the action once delay_ms (negative counts as 0) have passed on the loop's clock.
  TimerId post_after(int64_t delay_ms, Action action);
  // Drops a pending action. False when it already ran, was cancelled, or never existed.
  bool cancel(TimerId id);

  // Runs actions on the calling thread until quit(). Waits on the real clock between timers.
  void run();
  // Ends the loop: run() returns after the action in progress, pending actions are dropped and
  // later posts are refused. Safe from any thread and from inside an action.
  void quit();
  bool ended() const;

  // For tests on a ManualClock: runs everything due now, including what those actions post
  // with no delay. Returns the number of actions run.
  size_t run_due();
  // For tests on a ManualClock: moves time forward by ms, running each action at its due time
  // in order (the clock reads the action's due time while it runs).
  void advance(ManualClock& clock, int64_t ms);

  // True on the thread that is running the loop now (run, run_due or advance).
  bool in_loop_thread() const;
  // True on the thread that is running the loop now, or on any thread while none runs it.
  bool on_engine_side() const;
  size_t pending() const;
  // The due time, on the loop's clock, of the earliest pending action; nothing when none is
  // pending or the loop has ended.
  std::optional<int64_t> next_due_ms() const;
  // True while run() is executing an action.
  bool busy() const;
  const Clock& clock() const { return clock_; }

  // The background jobs handing their results back to this loop (background.h) whose worker still
  // runs or whose hand-over has not happened yet. The count is shared with the jobs: a worker
  // that outlives the loop still lets go of its share. Any thread.
  const std::shared_ptr<std::atomic<int>>& bg_job_count() const { return bg_jobs_; }
  int bg_jobs_running() const { return bg_jobs_->load(std::memory_order_acquire); }
  // The worker threads of those jobs (and of other workers started for this loop's owner) that
  // have not returned yet. Any thread.
  const std::shared_ptr<BgWorkers>& bg_workers() const { return bg_workers_; }

 private:
  struct Entry {
    int64_t due_ms;
    uint64_t seq;
    TimerId id;
    bool operator>(const Entry& o) const { return due_ms != o.due_ms ? due_ms > o.due_ms : seq > o.seq; }
  };
  struct Owner;

  // Pops the next action that is due at or before now_ms; false when none is.
  bool _take_due(int64_t now_ms, Action& out);

  const Clock& clock_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
  std::unordered_map<TimerId, Action> actions_;  // pending actions; cancelled ones are erased
  uint64_t next_seq_ = 1;
  TimerId next_id_ = 1;
  bool ended_ = false;
  bool busy_ = false;
  std::thread::id loop_thread_{};
  std::shared_ptr<std::atomic<int>> bg_jobs_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<BgWorkers> bg_workers_ = std::make_shared<BgWorkers>();
};

}  // namespace ryx
