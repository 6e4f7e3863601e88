/*
 * Checks the poller that decides whether a configured game is running by searching a process
 * listing. The fixture feeds it scripted listings, and a manual pacer replaces the ten-second
 * wait, so the threaded tests advance only by explicit steps. Three tests call a single poll on
 * the test thread, two run the polling thread against the pacer, and the last uses the real wait.
 */
#include "optics/process_poll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/sim_display_platform.h"

namespace ryx {
namespace {

using Strings = std::vector<std::string>;

// The game is listed in mixed case, so the lower-case name "mygame.exe" can match only if the
// poller lower-cases the listing first.
constexpr const char* kListing =
    "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\n"
    "\"explorer.exe\",\"4242\",\"Console\",\"1\",\"91,224 K\"\n"
    "\"MyGame.exe\",\"5150\",\"Console\",\"1\",\"1,024 K\"\n";

class ProcessPollTest : public ::testing::Test {
 protected:
  platform::sim::SimProcessList processes;
  std::atomic<bool> ready{true};
  Strings names{"veldrangame.exe"};
  // Once start() has run, the names callback is called from the polling thread, so both sides take
  // this lock.
  std::mutex names_mu;
  ManualPollPacer pacer;
  // Declared last because it refers to the members above: it is built after them and destroyed
  // before them.
  ProcessPoll poll{processes, [this] { return ready.load(); },
                   [this] {
                     std::lock_guard lk(names_mu);
                     return names;
                   },
                   &pacer};

  void SetUp() override { processes.set_text(kListing); }
  void set_names(Strings n) {
    std::lock_guard lk(names_mu);
    names = std::move(n);
  }
};

TEST_F(ProcessPollTest, ConfiguredNamesMatchAnywhereInTheLowerCasedListing) {
  struct Row {
    Strings names;
    bool running;
  };
  const Row rows[] = {
      {{"mygame.exe"}, true},
      {{"game.exe"}, true},  // a substring: "mygame.exe" counts
      {{"veldrangame.exe"}, false},
      {{"veldrangame.exe", "explorer.exe"}, true},
  };
  for (const Row& row : rows) {
    set_names(row.names);
    poll._poll_once();
    EXPECT_EQ(poll.game_running(), row.running) << row.names[0];
  }
  EXPECT_EQ(processes.last_timeout_ms(), PROCESS_LIST_TIMEOUT_MS);
}

TEST_F(ProcessPollTest, NothingIsListedBeforeTheEngineIsReadyOrWithoutNames) {
  set_names({"mygame.exe"});
  poll._poll_once();
  ASSERT_TRUE(poll.game_running());
  // If this poll read the now empty listing, the answer would flip to false and the count would
  // reach 2.
  ready = false;
  processes.set_text("");
  poll._poll_once();
  ready = true;
  set_names({});
  poll._poll_once();
  EXPECT_EQ(processes.snapshots(), 1);
  EXPECT_TRUE(poll.game_running());  // the last answer stays
}

TEST_F(ProcessPollTest, AFailedListingKeepsTheLastAnswer) {
  set_names({"mygame.exe"});
  poll._poll_once();
  processes.set_fail(true);
  poll._poll_once();
  EXPECT_TRUE(poll.game_running());
  processes.set_fail(false);
  processes.set_text("\"explorer.exe\",\"4242\"\n");
  poll._poll_once();
  EXPECT_FALSE(poll.game_running());
}

TEST_F(ProcessPollTest, ThreadPollsAtOnceThenEveryTenSecondsUntilStopped) {
  set_names({"mygame.exe"});
  poll.start();
  poll.start();  // a second start adds no thread
  // Reaching the first wait means the first poll is finished, so the checks below do not race with
  // the thread.
  ASSERT_TRUE(pacer.await_waits(1));
  EXPECT_EQ(processes.snapshots(), 1);
  EXPECT_TRUE(poll.game_running());

  // The thread is parked in its wait here, so the second poll is the one to see this text.
  processes.set_text("\"explorer.exe\",\"4242\"\n");
  pacer.step();
  ASSERT_TRUE(pacer.await_waits(2));
  EXPECT_EQ(processes.snapshots(), 2);
  EXPECT_FALSE(poll.game_running());

  poll.stop();  // ends the pending wait without a step
  // Two waits were asked for, each with the full period; stop() cut the second one short.
  EXPECT_EQ(pacer.periods(), (std::vector<std::chrono::milliseconds>(2, PROCESS_POLL_PERIOD)));
  EXPECT_EQ(processes.snapshots(), 2);
}

TEST_F(ProcessPollTest, FailingProbesDoNotEndTheThread) {
  int calls = 0;
  ProcessPoll failing{processes,
                      [&]() -> bool {
                        // The first probe throws before anything is listed, so the answer is still
                        // false at the first wait; the second lets the poll go through.
                        if (++calls == 1) throw std::runtime_error("engine gone");
                        return true;
                      },
                      [] { return Strings{"mygame.exe"}; }, &pacer};
  failing.start();
  ASSERT_TRUE(pacer.await_waits(1));
  EXPECT_FALSE(failing.game_running());
  pacer.step();
  ASSERT_TRUE(pacer.await_waits(2));
  EXPECT_TRUE(failing.game_running());
}

TEST(ProcessPollSteady, StopEndsTheRealWait) {
  platform::sim::SimProcessList processes;
  ProcessPoll poll{processes, [] { return true; }, [] { return Strings{"game.exe"}; }};
  // Each stop returns without waiting out the 10 s period; a stop that waited would hang here.
  for (int i = 0; i < 3; ++i) {
    poll.start();
    poll.stop();
  }
  EXPECT_FALSE(poll.game_running());
}

}  // namespace
}  // namespace ryx
