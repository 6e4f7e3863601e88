/*
 * Checks the loop that serialises the engine's work: actions posted from any thread are queued by
 * due time and run one at a time on the loop's thread. Most tests use a manual clock and call
 * advance(), which makes the timing exact; the threaded ones call run() with a real clock and are
 * ended by quit(). PostScope ties posts and callbacks to the life of a component. _bg runs a
 * loader on a worker thread and polls for its result from the loop, so results too are handed over
 * on the loop's thread.
 */
#include "core/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/background.h"
#include "core/post_scope.h"

namespace ryx {
namespace {

// The loop keeps using the clock it is given, so clock must be declared before loop: it is then
// constructed first and destroyed last.
class EventLoopTest : public ::testing::Test {
 protected:
  ManualClock clock;
  EventLoop loop{clock};
  std::vector<std::string> log;
  void advance(int64_t ms) { loop.advance(clock, ms); }
};

// The due times are 30, 10, 0, 0 and 10 in order of posting. Sorting by due time gives a1, a2, b,
// b2, c; actions due at the same time keep the order in which they were posted.
TEST_F(EventLoopTest, PostsRunInOrderAndDelaysByTheirDueTime) {
  loop.post_after(30, [&] { log.push_back("c@" + std::to_string(clock.now_ms())); });
  loop.post_after(10, [&] { log.push_back("b@" + std::to_string(clock.now_ms())); });
  loop.post([&] { log.push_back("a1"); });
  loop.post([&] { log.push_back("a2"); });
  loop.post_after(10, [&] { log.push_back("b2@" + std::to_string(clock.now_ms())); });
  advance(0);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2"}));
  advance(9);
  EXPECT_EQ(log.size(), 2u);
  advance(1);
  // One step from 10 to 35 passes the due time 30. The action logs c@30, not c@35, because the
  // clock stops at each due time on the way and only then moves to the end.
  advance(25);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "b@10", "b2@10", "c@30"}));
  EXPECT_EQ(clock.now_ms(), 35);
}

TEST_F(EventLoopTest, ActionsPostedFromActionsAreTimedFromTheirOwnRun) {
  // A 16 ms frame chain: each frame schedules the next one from the moment it ran.
  std::function<void(int)> frame = [&](int n) {
    log.push_back(std::to_string(clock.now_ms()));
    // n is captured by value because the parameter is gone when the timer fires; frame lives until
    // the test ends. The new timers fall within the same advance(100), which therefore has to run
    // actions that were added while it was under way.
    if (n < 3) loop.post_after(16, [&, n] { frame(n + 1); });
  };
  loop.post([&] { frame(0); });
  advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"0", "16", "32", "48"}));
}

TEST_F(EventLoopTest, CancelDropsOnlyThatAction) {
  // cancel() returns true only if it removed a waiting action. A second cancel, kNoTimer and an
  // action that has already run all give false.
  TimerId a = loop.post_after(5, [&] { log.push_back("a"); });
  loop.post_after(5, [&] { log.push_back("b"); });
  EXPECT_TRUE(loop.cancel(a));
  EXPECT_FALSE(loop.cancel(a));
  EXPECT_FALSE(loop.cancel(kNoTimer));
  advance(10);
  EXPECT_EQ(log, (std::vector<std::string>{"b"}));
  TimerId ran = loop.post([] {});
  advance(0);
  EXPECT_FALSE(loop.cancel(ran));
}

TEST_F(EventLoopTest, AnActionCanCancelALaterOne) {
  TimerId later = kNoTimer;
  // The id is captured by reference and assigned only on the next line. That works because the
  // posted action does not run before advance().
  loop.post([&] { loop.cancel(later); });
  later = loop.post_after(1, [&] { log.push_back("later"); });
  advance(5);
  EXPECT_TRUE(log.empty());
}

TEST_F(EventLoopTest, QuitDropsPendingAndRefusesLaterPosts) {
  loop.post([&] {
    log.push_back("first");
    // quit() does not interrupt the action that calls it, but it drops the one already queued
    // behind it. Posts made afterwards return kNoTimer.
    loop.quit();
  });
  loop.post([&] { log.push_back("never"); });
  advance(0);
  EXPECT_TRUE(loop.ended());
  EXPECT_EQ(loop.post([&] { log.push_back("late"); }), kNoTimer);
  advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
}

// A component's scope: its timers go with it, and completions it wrapped do nothing afterwards.
TEST_F(EventLoopTest, AScopeCancelsItsPendingPostsAndSilencesItsGuardsWhenItGoes) {
  // Declared outside the block so that the guarded callback outlives its scope, as a late
  // completion would.
  std::function<void(int)> late;
  {
    PostScope scope(loop);
    scope.post([&] { log.push_back("now"); });
    scope.post_after(50, [&] { log.push_back("later"); });
    TimerId dropped = scope.post_after(10, [&] { log.push_back("cancelled"); });
    late = scope.guard([&](int n) { log.push_back("guard " + std::to_string(n)); });
    // Counts "now", "later" and "cancelled". The guard is not a post and does not count. After the
    // cancel and 20 ms only "later", due at 50, is left.
    EXPECT_EQ(scope.pending(), 3u);
    EXPECT_TRUE(scope.cancel(dropped));
    EXPECT_FALSE(scope.cancel(dropped));
    advance(20);
    EXPECT_EQ(scope.pending(), 1u);  // what ran is forgotten, not kept until the end
    late(1);
  }
  late(2);
  advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"now", "guard 1"}));
  EXPECT_EQ(loop.pending(), 0u);
}

TEST(EventLoopThreads, PostsFromOtherThreadsAllRunOnTheLoopThreadInPerThreadOrder) {
  SteadyClock clock;
  EventLoop loop(clock);
  constexpr int kThreads = 4, kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  // Counts down all 2000 actions, so the last one to run ends the loop, whichever thread posted
  // it.
  std::atomic<int> remaining{kThreads * kPerThread};
  std::atomic<bool> off_thread{false};
  std::thread runner([&] { loop.run(); });
  std::thread::id runner_id = runner.get_id();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        loop.post([&, t, i] {
          if (std::this_thread::get_id() != runner_id || !loop.in_loop_thread()) off_thread = true;
          // No lock is needed: only the loop thread writes to seen, and the test reads it after
          // joining that thread.
          seen[t].push_back(i);
          if (--remaining == 0) loop.quit();
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  runner.join();
  EXPECT_FALSE(off_thread);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<size_t>(kPerThread));
    // Order is promised within each posting thread only; how the four threads interleave is left
    // open.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(s[i], i);
  }
}

TEST(EventLoopThreads, TimersFromOtherThreadsWakeASleepingLoop) {
  SteadyClock clock;
  EventLoop loop(clock);
  std::vector<int> order;
  std::thread runner([&] { loop.run(); });
  // The loop sleeps until a far timer; shorter ones posted later from here must still run first.
  loop.post_after(60'000, [&] { order.push_back(3); });
  loop.post_after(20, [&] { order.push_back(2); });
  loop.post_after(5, [&] { order.push_back(1); });
  // Ends the loop after 40 ms, which drops the 60-second timer. That is why 3 is missing from the
  // result and the test need not wait for it.
  loop.post_after(40, [&] { loop.quit(); });
  runner.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The background job: polled every 120 ms starting 120 ms after the call.
TEST_F(EventLoopTest, NextDueIsTheEarliestLiveActionAndIgnoresCancelledOnes) {
  EXPECT_EQ(loop.next_due_ms(), std::nullopt);
  advance(5);
  TimerId early = loop.post_after(10, [] {});
  loop.post_after(40, [] {});
  // The result is a time on the clock, not a delay: posted at 5 with a delay of 10, it is due at
  // 15. Once that one is cancelled, the next is due at 5 + 40 = 45.
  EXPECT_EQ(loop.next_due_ms(), 15);
  loop.cancel(early);
  EXPECT_EQ(loop.next_due_ms(), 45);
  EXPECT_EQ(loop.pending(), 1u);  // reading leaves the queue as it was
  advance(40);
  EXPECT_EQ(loop.next_due_ms(), std::nullopt);
  loop.post_after(1, [] {});
  loop.quit();
  EXPECT_EQ(loop.next_due_ms(), std::nullopt);
}

TEST(EventLoopThreads, BusyOnlyWhileRunExecutesAnAction) {
  SteadyClock clock;
  EventLoop loop(clock);
  // The first latch shows that the action has started and the second holds it there, so busy() is
  // read while the action is certainly running.
  std::latch entered(1), release(1);
  std::thread runner([&] { loop.run(); });
  EXPECT_FALSE(loop.busy());
  loop.post([&] {
    entered.count_down();
    release.wait();
  });
  entered.wait();
  EXPECT_TRUE(loop.busy());
  release.count_down();
  // A second action that runs to this point proves that the loop has moved on from the first.
  // busy() is read only after the join, because done is released while this action is still
  // executing.
  std::latch done(1);
  loop.post([&] { done.count_down(); });
  done.wait();
  loop.quit();
  runner.join();
  EXPECT_FALSE(loop.busy());
}

class BgTest : public EventLoopTest {
 protected:
  // The worker runs in real time while the clock stands still. Waiting here before advance()
  // ensures that the next poll finds the result; without it a test would depend on how fast the
  // thread is.
  static void wait_for_worker(const BgJob& job) {
    while (!job.worker_finished()) std::this_thread::yield();
  }
};

TEST_F(BgTest, FirstPollIs120msAfterTheCall) {
  int64_t done_at = -1;
  // error starts with a value so that the test can see the callback clear it on success.
  std::optional<std::string> result, error = "unset";
  advance(7);
  BgJob job = _bg<std::string>(
      loop, [] { return std::string("x"); },
      [&](std::optional<std::string> r, std::optional<std::string> e) {
        done_at = clock.now_ms();
        result = r;
        error = e;
      });
  wait_for_worker(job);
  // The call was made at 7, so the first poll is due at 7 + 120 = 127. This step stops at 126,
  // where nothing may be handed over although the worker has long finished.
  advance(119);
  EXPECT_EQ(done_at, -1);
  advance(1);
  EXPECT_EQ(done_at, 127);
  EXPECT_EQ(result, "x");
  EXPECT_FALSE(error.has_value());
}

TEST_F(BgTest, ASlowLoaderIsPickedUpByTheFirstPollAfterItFinished) {
  std::latch release(1);
  int64_t done_at = -1;
  BgJob job = _bg<int>(
      loop,
      [&] {
        release.wait();
        return 42;
      },
      [&](std::optional<int> r, std::optional<std::string>) { done_at = r == 42 ? clock.now_ms() : -2; });
  advance(359);  // polls at 120 and 240 find it running
  EXPECT_EQ(done_at, -1);
  release.count_down();
  wait_for_worker(job);
  // The loader ended between two polls, so its result waits for the third one, at 3 * 120 = 360.
  advance(1);
  EXPECT_EQ(done_at, 360);
}

TEST_F(BgTest, ALoaderThatThrowsGivesNoResultAndItsMessage) {
  bool called = false;
  // Starts at 1 so that an empty result can only come from the callback. The exception is caught
  // on the worker and reaches the loop as its message text.
  std::optional<int> result = 1;
  std::optional<std::string> error;
  BgJob job = _bg<int>(
      loop, []() -> int { throw std::runtime_error("disk on fire"); },
      [&](std::optional<int> r, std::optional<std::string> e) {
        called = true;
        result = r;
        error = e;
      });
  wait_for_worker(job);
  advance(120);
  ASSERT_TRUE(called);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(error, "disk on fire");
}

TEST_F(BgTest, AJobCountsAsRunningUntilItsResultIsHandedOver) {
  // Later counts are compared with this value instead of zero, so the test does not rely on an
  // idle start.
  const int before = loop.bg_jobs_running();
  std::latch release(1);
  bool handed = false;
  BgJob job = _bg<int>(
      loop,
      [&] {
        release.wait();
        return 1;
      },
      [&](std::optional<int>, std::optional<std::string>) { handed = true; });
  // The job counts from the call itself, before its worker has done anything.
  EXPECT_EQ(loop.bg_jobs_running(), before + 1);
  release.count_down();
  wait_for_worker(job);
  EXPECT_EQ(loop.bg_jobs_running(), before + 1);  // finished, not yet handed over
  // The worker thread lets go of its share just after publishing done.
  advance(120);
  ASSERT_TRUE(handed);
  while (loop.bg_jobs_running() != before) std::this_thread::yield();
  EXPECT_EQ(loop.bg_jobs_running(), before);
}

// What an owner waits for before it lets go of what its loaders read: the worker counts until the
// loader has returned and let go of what it holds, whether or not the loop ever takes the result.
TEST_F(BgTest, AWorkerCountsUntilItsLoaderReturnedAndLetGoOfWhatItHolds) {
  const auto& workers = loop.bg_workers();
  std::latch release(1);
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  BgJob job = _bg<int>(
      loop,
      [&release, held = std::move(held)] {
        release.wait();
        return *held;
      },
      [](std::optional<int>, std::optional<std::string>) {});
  EXPECT_EQ(workers->running(), 1);
  EXPECT_FALSE(workers->wait_idle(std::chrono::milliseconds(1))) << "bounded while the loader runs";
  release.count_down();
  // Returns only after the captures are gone, so an owner may then destroy what its loaders were
  // using. The clock is never advanced here: the worker count does not depend on a poll.
  ASSERT_TRUE(workers->wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(workers->running(), 0);
  EXPECT_TRUE(watch.expired()) << "the loader's captures are gone before the worker counts as ended";
  EXPECT_TRUE(job.worker_finished());
}

TEST_F(BgTest, AJobOfAnEndedLoopStopsCountingOnceItsWorkerEnds) {
  const int before = loop.bg_jobs_running();
  BgJob job = _bg<int>(
      loop, [] { return 1; }, [](std::optional<int>, std::optional<std::string>) {});
  wait_for_worker(job);
  // Quitting drops the poll, so no handover can end the count. The job has to stop counting
  // without it, or the loop below would never finish.
  loop.quit();
  while (loop.bg_jobs_running() != before) std::this_thread::yield();
  EXPECT_EQ(loop.bg_jobs_running(), before);
}

TEST_F(BgTest, NothingIsHandedOverOnceTheLoopHasEnded) {
  bool called = false;
  BgJob job = _bg<int>(
      loop, [] { return 1; }, [&](std::optional<int>, std::optional<std::string>) { called = true; });
  wait_for_worker(job);
  loop.quit();
  // Passes the poll times at 120, 240, 360 and 480. The finished result stays undelivered, so a
  // callback need not expect a call after quit().
  advance(500);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace ryx
