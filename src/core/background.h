#pragma once
// The engine's background job: run a loader on a new worker thread and hand its result, or the
// failure it raised, back to the engine thread. The engine loop looks for completion every 120 ms,
// starting 120 ms after the call. No time-out, no cancellation.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/event_loop.h"
#include "platform/os.h"

namespace ryx {

inline constexpr int64_t kBgPollMs = 120;

namespace detail {
// Held by a job's worker and by its pending poll, never by a BgJob: the job counts as running
// (EventLoop::bg_jobs_running) until both are gone.
class BgLive {
 public:
  explicit BgLive(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
    count_->fetch_add(1, std::memory_order_acq_rel);
  }
  ~BgLive() { count_->fetch_sub(1, std::memory_order_acq_rel); }
  BgLive(const BgLive&) = delete;
  BgLive& operator=(const BgLive&) = delete;

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

struct BgState {
  std::atomic<bool> done{false};
};

template <class T>
struct BgRecord : BgState {
  std::optional<T> result;
  std::optional<std::string> error;
};

inline std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what()[0] != '\0' ? e.what() : "error";
  } catch (...) {
    return "unknown error";
  }
}

template <class T>
void bg_poll(EventLoop& loop, std::shared_ptr<BgRecord<T>> rec,
             std::function<void(std::optional<T>, std::optional<std::string>)> on_done,
             std::shared_ptr<BgLive> live) {
  loop.post_after(kBgPollMs, [&loop, rec, on_done = std::move(on_done), live = std::move(live)]() mutable {
    // Acquire pairs with the worker's release: result and error are complete once done reads true.
    if (rec->done.load(std::memory_order_acquire)) {
      on_done(std::move(rec->result), std::move(rec->error));
    } else {
      bg_poll(loop, std::move(rec), std::move(on_done), std::move(live));
    }
  });
}
}  // namespace detail

// What a caller may observe of a running job: whether its worker has finished.
class BgJob {
 public:
  explicit BgJob(std::shared_ptr<const detail::BgState> s) : state_(std::move(s)) {}
  bool worker_finished() const { return state_->done.load(std::memory_order_acquire); }

 private:
  std::shared_ptr<const detail::BgState> state_;
};

// on_done(result, error) runs on the loop's thread: result is empty when the loader failed, and
// error is empty when it succeeded. If the loop ends first, on_done never runs.
template <class T>
BgJob _bg(EventLoop& loop, std::function<T()> loader,
          std::function<void(std::optional<T>, std::optional<std::string>)> on_done) {
  auto rec = std::make_shared<detail::BgRecord<T>>();
  auto live = std::make_shared<detail::BgLive>(loop.bg_job_count());
  auto worker = std::make_shared<BgWorkers::Token>(loop.bg_workers());
  os::start_detached_thread([rec, live, worker, loader = std::move(loader)]() mutable {
    try {
      rec->result.emplace(loader());
    } catch (...) {
      rec->result.reset();
      rec->error = detail::describe_current_exception();
    }
    rec->done.store(true, std::memory_order_release);  // the result is complete
    // What the loader holds goes after the result is published, as it would with the thread's
    // callable, and before the worker counts as ended.
    loader = nullptr;
    worker.reset();
  });
  BgJob job(rec);
  detail::bg_poll<T>(loop, std::move(rec), std::move(on_done), std::move(live));
  return job;
}

}  // namespace ryx
