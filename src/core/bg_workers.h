#pragma once
// The worker threads of one engine's background jobs that have not yet returned, so that their
// owner can outlast them: a worker may read what the engine was built with (its clock, its HTTP
// client), and one still running when the process ends is cut off wherever it is, holding the
// heap's or the unwinder's lock, which the process's own end may then wait for. Shared with the
// workers, so that one outliving its loop still lets go.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ryx {

class BgWorkers {
 public:
  // Held by a worker for as long as it runs.
  class Token {
   public:
    explicit Token(std::shared_ptr<BgWorkers> workers) : workers_(std::move(workers)) {
      std::lock_guard lk(workers_->mu_);
      ++workers_->running_;
    }
    ~Token() {
      std::lock_guard lk(workers_->mu_);
      if (--workers_->running_ == 0) workers_->cv_.notify_all();
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

   private:
    std::shared_ptr<BgWorkers> workers_;
  };

  int running() const {
    std::lock_guard lk(mu_);
    return running_;
  }
  // True once none runs; false when some still do after `bound`.
  bool wait_idle(std::chrono::milliseconds bound) const {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, bound, [this] { return running_ == 0; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  int running_ = 0;
};

}  // namespace ryx
