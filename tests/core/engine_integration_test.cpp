// The engine object with its real optics, hotkeys and game detection on the sim platform: a key
// press on the simulated hook travels to the displays, the dimmer, the banners and the status line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app_fixture.h"
#include "optics/ramp.h"

namespace ryx {
namespace {

using config::Json;

// Each test calls start() or builds app itself before using advance(), because app is null until
// then. Members are destroyed in reverse order, so the engine goes before the sim whose clock and
// services it uses.
class EngineIntegration : public ::testing::Test {
 protected:
  testing::SimServices sim;
  std::unique_ptr<RyxHelperApp> app;

  // Each override replaces a whole top-level key of a fresh configuration. The file must be saved
  // before the app is built, because the constructor reads it. Without overrides no file is
  // written and the engine starts on its defaults.
  void start(const Json& overrides = Json::object()) {
    if (!overrides.empty()) {
      Json cfg = config::fresh_config();
      for (auto it = overrides.begin(); it != overrides.end(); ++it) cfg[it.key()] = it.value();
      platform::sim::SimSecretBox box;
      config::KeyProtector keys(box);
      ASSERT_TRUE(config::save_config_to(sim.paths().config_path, cfg, keys).ok());
    }
    app = std::make_unique<RyxHelperApp>(sim.real_services());
  }
  // Moves the simulated clock and runs what falls due on the test's own thread. advance(0) runs
  // only what is already due, such as a posted status text.
  void advance(int64_t ms) { app->loop.advance(sim.clock, ms); }
  void game_in_front() { sim.foreground.set_executable("C:\\Games\\Veldran\\VeldranGame.exe"); }
  void desktop_in_front() { sim.foreground.set_executable("C:\\Windows\\explorer.exe"); }
  // Needs a ramp to have been set on the device. Before the first one current_ramp() holds
  // nothing, which the startup test checks directly instead of through this helper.
  platform::GammaRamp held(const std::string& device) { return sim.displays.current_ramp(device).value(); }
};

TEST_F(EngineIntegration, APresetHotkeyInTheGameFadesEveryDisplayAndNamesThePreset) {
  start();
  game_in_front();
  auto registered = sim.hook.registered();
  ASSERT_FALSE(registered.empty());
  // Front and back pin the order of registration: the first preset's key comes first and the
  // emergency key last.
  EXPECT_EQ(registered.front(), "ctrl+alt+1");
  EXPECT_EQ(registered.back(), "ctrl+alt+end");

  ASSERT_EQ(sim.hook.fire("ctrl+alt+5"), 1);  // "Night"
  advance(0);
  EXPECT_EQ(app->status_var.get(), "Applied 'Night'");
  EXPECT_EQ(app->editor.name_var.get(), "Night");
  // The index counts from zero, so the fifth preset key selects entry 4.
  EXPECT_EQ(app->editor._selected_index(), 4);
  // The status and the editor change at once, but the optics fade. 300 ms is enough for the last
  // frame, so the exact end values can be compared.
  advance(300);
  EXPECT_EQ(app->optics.applied(), (OpticsValues{0.85, -0.05, 0.97, 55, 15}));
  auto night = _build_ramp(0.85, -0.05, 0.97, 55);
  EXPECT_EQ(held("\\\\.\\DISPLAY1"), night);
  EXPECT_EQ(held("\\\\.\\DISPLAY2"), night);
  EXPECT_TRUE(sim.dimmer.state().visible);
  // The dim value is a percentage: 15 becomes an opacity of 0.15.
  EXPECT_DOUBLE_EQ(sim.dimmer.state().opacity, 0.15);
  auto banners = sim.banners.banners();
  ASSERT_EQ(banners.size(), 2u);
  EXPECT_EQ(banners[0].text, "NIGHT");
}

TEST_F(EngineIntegration, TheGateIgnoresHotkeysOutsideTheGameButNotTheEmergencyKey) {
  start();
  game_in_front();
  sim.hook.fire("ctrl+alt+6");  // "Movie": dim 25
  // The fade has to be still running here, or the last expectations could not show that the
  // emergency key stops the remaining frames.
  advance(100);                 // mid-fade, the dimmer already shown
  ASSERT_TRUE(sim.dimmer.state().visible);

  desktop_in_front();
  sim.hook.fire("ctrl+alt+1");
  advance(0);
  EXPECT_EQ(app->status_var.get(), "// hotkey ignored — game not in focus");

  // The desktop is still in front, so this press gets through although the gate has just refused
  // the previous one.
  sim.hook.fire("ctrl+alt+end");
  advance(0);
  EXPECT_EQ(app->status_var.get(), "Dimmer removed (emergency)");
  advance(500);
  EXPECT_FALSE(sim.dimmer.state().visible) << "no later fade frame shows the dimmer again";
  EXPECT_EQ(app->optics.applied().dim, 0.0);
}

TEST_F(EngineIntegration, KeypadNudgesBindByScanCodeAndStepTheEditorsGamma) {
  // No game is brought to the front in this test, so the gate has to be off for the key to act.
  start({{"gate_hotkeys_in_game", false}});
  ASSERT_EQ(sim.hook.fire("scan:78"), 1);
  advance(0);
  EXPECT_DOUBLE_EQ(app->editor.gamma_var.get(), 1.1);
  EXPECT_EQ(app->status_var.get(), "// GAMMA 1.10");
  // The ramp already matches after advance(0): a nudge takes effect without a fade to wait for.
  EXPECT_EQ(held("\\\\.\\DISPLAY1"), _build_ramp(1.1, 0.0, 1.0, 0.0));
}

TEST_F(EngineIntegration, TheStartupPresetAppliesOnceTheLoopRunsAndAutoApplyFollows) {
  start({{"apply_on_startup", "Day"}, {"auto_apply_enabled", true}});
  game_in_front();
  EXPECT_FALSE(sim.displays.current_ramp("\\\\.\\DISPLAY1")) << "nothing is applied inside the constructor";
  advance(400);
  EXPECT_EQ(app->optics.applied(), (OpticsValues{1.0, 0.05, 1.05, 0, 0}));
  // 400 ms have passed already, so 1100 more reach the tick at 1500. The 400 ms after it let the
  // fade to the game's preset finish.
  advance(1100);  // the first watch tick, 1500 ms after construction, sees the game
  EXPECT_EQ(app->editor.name_var.get(), "Veldran Normal");
  advance(400);
  EXPECT_EQ(app->optics.applied(), (OpticsValues{1.1, 0.03, 1.02, 0, 0}));
  desktop_in_front();
  advance(1000);
  EXPECT_EQ(app->editor.name_var.get(), "Default");
}

TEST_F(EngineIntegration, RecordingSuspendsTheBindingsAndRestoresThemAfter) {
  start();
  size_t bound = sim.hook.registered().size();
  app->recorder.record_hotkey();
  // With nothing bound, a combination pressed for recording cannot also trigger its action.
  EXPECT_TRUE(sim.hook.registered().empty());
  EXPECT_EQ(app->editor.record_button_var.get(), "Press...");
  app->recorder._rec_press({"Control_L", 0});
  // A modifier alone does not end the recording. This press does: the state bits give ctrl and
  // shift, and the shifted symbol "exclam" is turned back into its key, 1.
  app->recorder._rec_press({"exclam", 0x4 | 0x1});
  EXPECT_EQ(app->editor.hotkey_var.get(), "ctrl+shift+1");
  EXPECT_EQ(app->status_var.get(), "Recorded: ctrl+shift+1");
  EXPECT_EQ(app->editor.record_button_var.get(), "Record");
  EXPECT_EQ(sim.hook.registered().size(), bound);
}

TEST_F(EngineIntegration, QuitRemovesHotkeysAndDestroysTheOverlayWindowsButKeepsTheRamp) {
  start({{"gate_hotkeys_in_game", false}});
  sim.hook.fire("ctrl+alt+6");
  // Lets the fade finish first, so that a difference in the ramp after quitting could only come
  // from quitting.
  advance(2000);
  auto ramp = held("\\\\.\\DISPLAY1");
  app->quit_app();
  advance(0);
  EXPECT_TRUE(sim.hook.registered().empty());
  EXPECT_EQ(sim.dimmer.state().destructions, 1);
  EXPECT_TRUE(sim.root.destroyed());
  EXPECT_EQ(held("\\\\.\\DISPLAY1"), ramp) << "quitting never resets the ramps";
}

// The fixture ends the clock and the services right after the engine: no loader of the engine may
// still be reading them, nor be running when the process ends.
TEST_F(EngineIntegration, TheEngineEndsOnlyOnceItsLoadersHaveReturned) {
  // Atomic because the loaders run on worker threads. The source below captures both counters by
  // reference, while app is a fixture member that outlives them, so the engine has to be reset
  // inside the test body.
  std::atomic<int> asked{0};
  std::atomic<int> answered{0};
  AppServices services = sim.real_services();
  services.dump_source = [&](std::string_view, std::string_view) -> Result<veldran_data::DumpPayload> {
    ++asked;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow game-data service
    ++answered;
    return Result<veldran_data::DumpPayload>::failure("service down");
  };
  app = std::make_unique<RyxHelperApp>(services);
  // Kept in its own variable because it is read after app.reset(), when the loop is gone.
  const auto workers = app->loop.bg_workers();
  advance(LOAD_QUEUE_FIRST_RUN_MS);
  // The workers are real threads that the simulated clock does not drive, so this wait is bounded
  // by real time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (asked == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_GT(asked, 0) << "the load queue started a loader";
  app.reset();
  EXPECT_EQ(workers->running(), 0);
  // Equal counts mean that no loader was abandoned between its question and its answer.
  EXPECT_EQ(answered.load(), asked.load());
}

TEST_F(EngineIntegration, TheEditorOffersTheAttachedDisplays) {
  start();
  auto labels = app->editor.monitor_labels();
  // One entry for all monitors, plus one for each of the two simulated displays.
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0], "All monitors");
  EXPECT_EQ(labels[1], "Display 1 - Sim Graphics Adapter");
}

}  // namespace
}  // namespace ryx
