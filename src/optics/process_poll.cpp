/*
 * Keeps one atomic flag up to date from a background thread. The thread alternates between a
 * round, which asks the probes and searches the process list, and a wait in the pacer, which a
 * stop request interrupts. Rounds that cannot give an answer leave the flag alone.
 */
#include "optics/process_poll.h"

#include <utility>

#include "core/text.h"
#include "platform/os.h"

namespace ryx {

void SteadyPollPacer::wait(std::chrono::milliseconds period, std::stop_token stop) {
  std::unique_lock lk(mu_);
  // The predicate is constantly false, so a spurious wake-up goes back to waiting; only the
  // time-out or a stop request ends it.
  cv_.wait_for(lk, stop, period, [] { return false; });
}

void ManualPollPacer::wait(std::chrono::milliseconds period, std::stop_token stop) {
  std::unique_lock lk(mu_);
  // Counted and announced before blocking, so await_waits can see that the round is over while
  // this thread is still held.
  ++waits_;
  periods_.push_back(period);
  cv_.notify_all();
  // Steps are counted, so one given early is kept for a later wait. A stop with no step left
  // consumes nothing.
  if (cv_.wait(lk, stop, [this] { return steps_ > 0; })) --steps_;
}

void ManualPollPacer::step() {
  std::lock_guard lk(mu_);
  ++steps_;
  cv_.notify_all();
}

bool ManualPollPacer::await_waits(int count, std::chrono::milliseconds bound) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, bound, [&] { return waits_ >= count; });
}

std::vector<std::chrono::milliseconds> ManualPollPacer::periods() const {
  std::lock_guard lk(mu_);
  return periods_;
}

ProcessPoll::ProcessPoll(platform::ProcessList& processes, ReadyProbe engine_ready, NamesProbe game_names,
                         PollPacer* pacer)
    : processes_(processes),
      engine_ready_(std::move(engine_ready)),
      game_names_(std::move(game_names)),
      pacer_(pacer ? *pacer : steady_pacer_) {}

ProcessPoll::~ProcessPoll() { stop(); }

void ProcessPoll::start() {
  std::lock_guard lk(thread_mu_);
  // stop() joins the thread and leaves it unjoinable, so the poll can be started again afterwards.
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { _run(std::move(stop)); });
}

void ProcessPoll::stop() {
  std::lock_guard lk(thread_mu_);
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // Must not run on the poll's own thread, which would be joining itself; the probes are called
  // there.
  thread_.join();
}

void ProcessPoll::_run(std::stop_token stop) {
  os::set_current_thread_name("game-poll");
  while (!stop.stop_requested()) {
    _poll_once();
    if (stop.stop_requested()) break;
    try {
      pacer_.wait(PROCESS_POLL_PERIOD, stop);
    } catch (...) {
    }
  }
}

void ProcessPoll::_poll_once() {
  // No failure may end the thread: the indicator keeps its last answer and the next round retries.
  try {
    if (!engine_ready_ || !engine_ready_()) return;
    std::vector<std::string> names = game_names_ ? game_names_() : std::vector<std::string>{};
    // With nothing to look for, the costly listing is skipped.
    if (names.empty()) return;
    Result<std::string> listing = processes_.snapshot(PROCESS_LIST_TIMEOUT_MS);
    if (!listing.ok()) return;
    // The names arrive lower-cased, so the listing has to be as well.
    const std::string text = lower_ascii(listing.value());
    // A substring, not a whole image name: "game.exe" also counts a running "mygame.exe".
    bool running = false;
    for (const std::string& name : names) {
      if (text.find(name) != std::string::npos) {
        running = true;
        break;
      }
    }
    game_running_.store(running, std::memory_order_release);
  } catch (...) {
  }
}

}  // namespace ryx
