#pragma once
// Whether a configured game is running at all, for the dashboard's indicator: the system's process
// list, searched every 10 s on a thread of its own. Listing processes is expensive, so the gate and
// auto-apply never use it; they test the foreground window instead.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_list.h"

namespace ryx {

inline constexpr std::chrono::milliseconds PROCESS_POLL_PERIOD{10000};
inline constexpr int PROCESS_LIST_TIMEOUT_MS = 8000;

// How the poll's thread waits between rounds. wait returns after the period, or at once when stop
// is requested.
class PollPacer {
 public:
  virtual ~PollPacer() = default;
  virtual void wait(std::chrono::milliseconds period, std::stop_token stop) = 0;
};

class SteadyPollPacer final : public PollPacer {
 public:
  void wait(std::chrono::milliseconds period, std::stop_token stop) override;

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
};

// For tests: each wait blocks until the test calls step() (or stop is requested), so rounds are
// stepped one at a time without real waiting.
class ManualPollPacer final : public PollPacer {
 public:
  void wait(std::chrono::milliseconds period, std::stop_token stop) override;
  // Lets one wait return (now or, when none is waiting, the next one).
  void step();
  // Blocks until the poll has begun `count` waits in all, that is, finished `count` rounds; false
  // when that has not happened within `bound` (a guard against a hung test, not a timing).
  bool await_waits(int count, std::chrono::milliseconds bound = std::chrono::seconds(10));
  std::vector<std::chrono::milliseconds> periods() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  int waits_ = 0;
  int steps_ = 0;
  std::vector<std::chrono::milliseconds> periods_;
};

class ProcessPoll {
 public:
  using ReadyProbe = std::function<bool()>;
  // The configured game names (trimmed, lower-cased, empty ones dropped); asked only when ready.
  using NamesProbe = std::function<std::vector<std::string>()>;

  // pacer: nullptr waits on the steady clock.
  ProcessPoll(platform::ProcessList& processes, ReadyProbe engine_ready, NamesProbe game_names,
              PollPacer* pacer = nullptr);
  ~ProcessPoll();
  ProcessPoll(const ProcessPoll&) = delete;
  ProcessPoll& operator=(const ProcessPoll&) = delete;

  // Starts the thread: a round at once, then one every 10 s. A second start does nothing.
  void start();
  // Ends the thread. A wait ends at once; a round in progress finishes first, bounded by the
  // process list's time-out.
  void stop();

  // The answer of the last round that could list the processes; false before the first. Any thread.
  bool game_running() const { return game_running_.load(std::memory_order_acquire); }

  // One round on the calling thread.
  void _poll_once();

 private:
  void _run(std::stop_token stop);

  platform::ProcessList& processes_;
  ReadyProbe engine_ready_;
  NamesProbe game_names_;
  SteadyPollPacer steady_pacer_;
  PollPacer& pacer_;
  std::atomic<bool> game_running_{false};
  std::mutex thread_mu_;
  std::jthread thread_;
};

}  // namespace ryx
