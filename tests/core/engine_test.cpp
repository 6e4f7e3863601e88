/*
 * Checks the engine from construction to its end, mostly against simulated services that record
 * calls instead of touching the system. The first tests drive the app on the test's own thread,
 * where posted work such as a status text or the destruction of the root takes effect only when
 * the loop is advanced. The Engine tests then run the same app on a thread of its own with a real
 * clock, so they wait on events with time limits. The last tests cover the instance check that
 * decides whether a copy may run, with the exit replaced by a recorder.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "app_fixture.h"
#include "engine/startup.h"

namespace ryx {
namespace {

using testing::AppTest;
using testing::SimServices;

TEST_F(AppTest, ConstructorSetsUpTheEngineState) {
  EXPECT_EQ(app->status_var.get(), "// READY");
  EXPECT_EQ(sim.root.title(), "Ryx Helper v2.1.1");
  EXPECT_EQ(sim.hotkeys.registrations(), 1);
  EXPECT_TRUE(sim.tray.running());
  EXPECT_TRUE(sim.optics.calls().empty()) << "no startup preset configured";
  EXPECT_FALSE(std::filesystem::exists(sim.paths().config_path)) << "a fresh configuration stays unsaved";
}

TEST(EngineStartup, StartupPresetIsAppliedOnlyWhenItExists) {
  // Each case gets its own services and app, so no recorded call carries over. The file lists
  // "Night" as its only preset, which leaves "Gone" as a name that matches nothing.
  for (const auto& [name, applied] :
       std::vector<std::pair<std::string, bool>>{{"Night", true}, {"Gone", false}}) {
    SimServices sim;
    testing::write_text(
        sim.paths().config_path,
        config::Json({{"apply_on_startup", name}, {"presets", {{{"name", "Night"}}}}}).dump());
    RyxHelperApp app(sim.services());
    // The loop is never advanced here: the call to the optics is made while the app is being
    // constructed.
    auto calls = sim.optics.calls();
    ASSERT_EQ(calls.size(), applied ? 1u : 0u) << name;
    if (applied) {
      EXPECT_EQ(calls[0].kind, "apply_preset");
      EXPECT_EQ(calls[0].text, "Night");
    }
  }
}

TEST_F(AppTest, SetStatusIsPostedAndIgnoredOnceTheLoopHasEnded) {
  app->_set_status("// hello");
  // The old text is still there because the change waits for the loop's next run. After quit() the
  // post is refused, so the text stays at its last value.
  EXPECT_EQ(app->status_var.get(), "// READY");
  app->loop.advance(sim.clock, 0);
  EXPECT_EQ(app->status_var.get(), "// hello");
  app->loop.quit();
  app->_set_status("// too late");
  app->loop.advance(sim.clock, 10);
  EXPECT_EQ(app->status_var.get(), "// hello");
}

TEST_F(AppTest, QuitStopsTrayAndHotkeysThenDestroysTheRoot) {
  app->quit_app();
  // The tray and the hotkeys end inside quit_app() itself, while the root and the loop last until
  // the posted action has run.
  EXPECT_FALSE(sim.tray.running());
  EXPECT_EQ(sim.hotkeys.removals(), 1);
  EXPECT_FALSE(sim.root.destroyed()) << "the destruction is posted";
  app->loop.advance(sim.clock, 0);
  EXPECT_TRUE(sim.root.destroyed());
  EXPECT_TRUE(app->loop.ended());
}

TEST_F(AppTest, AutostartGoesThroughThePlatformEntry) {
  EXPECT_FALSE(app->_autostart_enabled());
  ASSERT_TRUE(app->_autostart_set(true).ok());
  EXPECT_TRUE(app->_autostart_enabled());
  // The stored command keeps its quotes, so a path with spaces would still be read as one program
  // name.
  EXPECT_EQ(sim.autostart.store().value("RyxHelper"), "\"/opt/ryx/RyxHelper.exe\"");
  ASSERT_TRUE(app->_autostart_set(false).ok());
  ASSERT_TRUE(app->_autostart_set(false).ok()) << "removing a missing entry is no error";
  // The entry was removed above, so a failed write must leave autostart reported as off, not as
  // the requested state.
  sim.autostart.store().set_fail_writes(true);
  EXPECT_FALSE(app->_autostart_set(true).ok());
  EXPECT_FALSE(app->_autostart_enabled());
}

TEST(EngineThread, BuildsTheAppHidesItsRootSignalsReadyAndEndsOnQuit) {
  SimServices sim;
  // Nobody advances a manual clock for a loop on its own thread, so it needs one that moves by
  // itself.
  SteadyClock real_clock;
  AppServices services = sim.services();
  services.clock = &real_clock;
  // The engine takes a factory rather than a finished app, so app() stays null until the started
  // engine has run it. Wait for ready() before using app().
  Engine engine([&] { return std::make_unique<RyxHelperApp>(services); });
  EXPECT_EQ(engine.app(), nullptr);
  engine.start();
  ASSERT_TRUE(engine.ready().wait_for(std::chrono::seconds(20)));
  ASSERT_NE(engine.app(), nullptr);
  EXPECT_FALSE(sim.root.visible());
  EXPECT_TRUE(engine.alive());

  std::string thread_name;
  SyncEvent named;
  // A thread can ask for its own name only from inside, hence the posted action. Waiting for the
  // event also makes the write to thread_name visible before it is read here.
  engine.app()->loop.post([&] {
#ifndef _WIN32
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    thread_name = buf;
#else
    thread_name = "engine";
#endif
    named.set();
  });
  ASSERT_TRUE(named.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(thread_name, "engine");

  // quit_app() is posted so that it runs on the engine's thread, like the rest of the app's work.
  engine.app()->loop.post([&] { engine.app()->quit_app(); });
  ASSERT_TRUE(engine.wait_ended(std::chrono::seconds(5)));
  EXPECT_FALSE(engine.alive());
  EXPECT_TRUE(sim.root.destroyed());
  // Posting once the loop has ended fails harmlessly.
  EXPECT_EQ(engine.app()->loop.post([] {}), kNoTimer);
}

TEST(EngineThread, AFailingConstructorEndsTheThreadWithoutReady) {
  // An exception that left a thread's function would terminate the process, so the engine has to
  // catch it, end the thread and leave ready() unset for those who wait.
  Engine engine([]() -> std::unique_ptr<RyxHelperApp> { throw std::runtime_error("broken"); });
  engine.start();
  ASSERT_TRUE(engine.wait_ended(std::chrono::seconds(5)));
  EXPECT_FALSE(engine.ready().is_set());
  EXPECT_EQ(engine.app(), nullptr);
}

TEST(SingleInstance, ASecondInstanceShowsTheBoxAndExitsWithZero) {
  auto table = std::make_shared<platform::sim::SimMutexTable>();
  // Two locks on one shared table behave like two processes competing for the same named mutex.
  platform::sim::SimInstanceLock first(table), second(table);
  platform::sim::SimLauncher launcher;
  std::vector<int> exits;
  // Records the code instead of ending the process, so the test can go on and look at the message
  // box.
  auto exit_fn = [&](int code) { exits.push_back(code); };

  EXPECT_EQ(ensure_single_instance(first, launcher, exit_fn), InstanceCheck::kOnlyInstance);
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(launcher.message_boxes().empty());

  ensure_single_instance(second, launcher, exit_fn);
  EXPECT_EQ(exits, std::vector<int>{0});
  auto boxes = launcher.message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Ryx Helper");
  EXPECT_EQ(
      boxes[0].text,
      "Ryx Helper is already running.\n\nLook for the reticle icon in your system tray (bottom-right, by the "
      "clock).");
  EXPECT_EQ(boxes[0].icon, platform::MessageIcon::kInformation);
  EXPECT_TRUE(table->held(INSTANCE_MUTEX_NAME)) << "the first copy keeps running untouched";
}

TEST(SingleInstance, ABoxThatFailsStillExitsAndALockThatFailsRunsUnprotected) {
  auto table = std::make_shared<platform::sim::SimMutexTable>();
  table->hold_by_other(INSTANCE_MUTEX_NAME);
  platform::sim::SimInstanceLock lock(table);
  platform::sim::SimLauncher launcher;
  // The message is a courtesy: even if the box cannot be shown, the second copy must still exit
  // with 0.
  launcher.set_fail(true);
  std::vector<int> exits;
  ensure_single_instance(lock, launcher, [&](int code) { exits.push_back(code); });
  EXPECT_EQ(exits, std::vector<int>{0});

  auto broken = std::make_shared<platform::sim::SimMutexTable>();
  // Here the lock itself fails, so nothing proves that another copy is running. The check then
  // lets the app start instead of exiting.
  broken->set_fail(true);
  platform::sim::SimInstanceLock unprotected(broken);
  exits.clear();
  EXPECT_EQ(ensure_single_instance(unprotected, launcher, [&](int code) { exits.push_back(code); }),
            InstanceCheck::kUnprotected);
  EXPECT_TRUE(exits.empty());
}

}  // namespace
}  // namespace ryx
