/*
 * Drives the hotkey engine against a simulated keyboard hook, foreground window and clock.
 * Registration turns the stored configuration into hook bindings; firing one posts a step to the
 * event loop, and that step checks the game gate and then runs the action. The tests therefore
 * fire first and run the loop afterwards, and can change the focus, the configuration or the
 * actions in between. The emergency binding is registered last and skips the gate. Status texts
 * and actions land in two lists whose order the tests compare.
 */
#include "hotkeys/hotkeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/test_dirs.h"
#include "hotkeys/recorder.h"
#include "optics/game_detection.h"
#include "platform/sim/sim_display_platform.h"
#include "platform/sim/sim_platform.h"

namespace ryx {
namespace {

using config::Json;
using Strings = std::vector<std::string>;

constexpr const char* kGame = "C:\\Games\\Veldran\\VeldranGame.exe";
constexpr const char* kDesktop = "C:\\Windows\\explorer.exe";

// The fixture owns everything the engine refers to. Members are destroyed in reverse order, so
// hotkeys, declared last, goes before the loop, store, hook and actions it was built with.
class HotkeysTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  ManualClock clock;
  EventLoop loop{clock};
  platform::sim::SimSecretBox box;
  config::ConfigStore store{config::ConfigPaths::under(tmp.path()), box};
  platform::sim::SimKeyboardHook hook;
  platform::sim::SimForeground foreground;
  Strings status;  // "now:" or "posted:" and the text, in the order they landed
  Strings ran;     // the actions that ran
  // Set whenever an action is recorded, so a test can compare it with its own thread, which plays
  // the engine thread.
  std::thread::id action_thread;
  HotkeyActions actions;
  std::unique_ptr<Hotkeys> hotkeys;

  void SetUp() override {
    store.reset(config::fresh_config());
    // Each action below keeps its own copy of this lambda; the copies share the fixture through
    // the captured pointer.
    auto record = [this](std::string what) {
      ran.push_back(std::move(what));
      action_thread = std::this_thread::get_id();
    };
    actions.apply_preset = [record](const Json& p) { record("apply:" + p.value("name", "?")); };
    actions.cycle_preset = [record] { record("cycle"); };
    actions.reset_display = [record] { record("reset"); };
    actions.nudge_gamma = [record](int d) { record("nudge:" + std::to_string(d)); };
    actions.toggle_overlay = [record] { record("overlay"); };
    actions.ab_toggle = [record] { record("ab"); };
    actions.toggle_quick = [record] { record("quick"); };
    actions.kill_dimmer = [record] { record("kill"); };
    foreground.set_executable(kGame);
    // Built after the actions are filled in, though tests may still replace them later because the
    // engine looks them up when a binding fires.
    hotkeys = make(&hook);
  }

  // Accepts a null hook for the case without keyboard support. The status line has a direct route
  // and one through the loop; the prefixes "now:" and "posted:" reveal which one a message took.
  std::unique_ptr<Hotkeys> make(platform::KeyboardHook* h) {
    StatusLine line{
        [this](const std::string& t) { status.push_back("now:" + t); },
        [this](const std::string& t) { loop.post([this, t] { status.push_back("posted:" + t); }); }};
    return std::make_unique<Hotkeys>(
        loop, store, h, line, [this] { return _game_focused(store, foreground); }, actions);
  }
  void set(const char* key, Json value) {
    store.change_unsaved([&](Json& cfg) { cfg[key] = std::move(value); });
  }
  // Presses a combination on the "hook's thread" and lets the engine loop run what it posted.
  void press(const std::string& combination) {
    // Without this check, a misspelt or missing binding would look the same as an action that was
    // correctly held back.
    ASSERT_GE(hook.fire(combination), 1) << combination << " is not registered";
    loop.run_due();
  }
};

TEST_F(HotkeysTest, ShippedBindingsRegisterInOrderWithTheEmergencyLast) {
  hotkeys->register_hotkeys();
  // The order is six presets, cycle, reset, gamma up, gamma down, overlay, A/B, quick, then the
  // emergency binding. Keypad tokens appear as scan codes, so "num+" shows up as "scan:78".
  const Strings shipped{
      "ctrl+alt+1", "ctrl+alt+2", "ctrl+alt+3", "ctrl+alt+4", "ctrl+alt+5", "ctrl+alt+6", "ctrl+alt+space",
      "ctrl+alt+0", "scan:78",    "scan:74",    "f8",         "f9",         "f10",        "ctrl+alt+end"};
  EXPECT_EQ(hook.registered(), shipped);
  EXPECT_TRUE(status.empty());
  // Registering again replaces the bindings instead of adding to them.
  hotkeys->register_hotkeys();
  EXPECT_EQ(hook.registered(), shipped);
  // Every registration starts with a removal, even the first one, when there is nothing to remove
  // yet.
  EXPECT_EQ(hook.removals(), 2);
}

TEST_F(HotkeysTest, RowsWithoutAHotkeyOrSwitchedOffAreSkipped) {
  // Covers the ways a binding can be absent: empty text, wrong type, null, missing key, a preset
  // that is no object, and a feature switched off. What remains is preset C, gamma up, the A/B
  // binding and the emergency one.
  store.change_unsaved([](Json& cfg) {
    cfg["presets"] =
        Json::array({config::make_preset({{"name", "A"}, {"hotkey", ""}}),
                     config::make_preset({{"name", "B"}, {"hotkey", 7}}),  // not a text
                     Json("not a preset"), config::make_preset({{"name", "C"}, {"hotkey", "ctrl+minus"}})});
    cfg["cycle_hotkey"] = "";
    cfg["reset_hotkey"] = nullptr;
    cfg.erase("nudge_down_hotkey");
    cfg["overlay_enabled"] = false;
    cfg["quick_enabled"] = false;
    cfg["ab_hotkey"] = "Ctrl+Exclam";
  });
  hotkeys->register_hotkeys();
  // "Ctrl+Exclam" becomes "Ctrl+1": the alias is replaced, while the other piece keeps its case.
  EXPECT_EQ(hook.registered(), (Strings{"ctrl+-", "scan:78", "Ctrl+1", "ctrl+alt+end"}));
  press("ctrl+-");
  EXPECT_EQ(ran, (Strings{"apply:C"}));
}

TEST_F(HotkeysTest, RefusedBindingsReportTheLastFailureAndTheOthersStay) {
  hook.refuse("ctrl+alt+1", "unknown key");
  hook.refuse("f9", "taken");
  set("quick_hotkey", "+");  // nothing left after dropping the empty pieces
  hotkeys->register_hotkeys();
  // Refusals are reported directly and in registration order, one message each, without stopping
  // the bindings that follow.
  EXPECT_EQ(status, (Strings{"now:Bad hotkey 'ctrl+alt+1': unknown key", "now:Bad hotkey 'f9': taken",
                             "now:Bad hotkey '+': empty hotkey"}));
  Strings reg = hook.registered();
  // 14 shipped bindings less the three that failed leave 11.
  EXPECT_EQ(reg.size(), 11u);
  EXPECT_EQ(reg.front(), "ctrl+alt+2");
  EXPECT_EQ(reg.back(), "ctrl+alt+end");

  // Even when every other binding is refused, the emergency binding is there.
  for (const auto& hk : reg) {
    // The names come from the hook's own list, so the keypad keys are refused under their scan
    // codes. The two earlier refusals remain in force.
    if (hk != EMERGENCY_HOTKEY) hook.refuse(hk, "refused");
  }
  hotkeys->register_hotkeys();
  EXPECT_EQ(hook.registered(), (Strings{EMERGENCY_HOTKEY}));
  // The quick binding is the last one before the emergency binding, so its message ends the list
  // again.
  EXPECT_EQ(status.back(), "now:Bad hotkey '+': empty hotkey");
  // The message quotes the stored text "num-", although the hook was asked for "scan:74".
  EXPECT_NE(std::find(status.begin(), status.end(), "now:Bad hotkey 'num-': refused"), status.end());
}

TEST_F(HotkeysTest, WithoutAHookNothingIsRegisteredOrReported) {
  // A null hook turns both calls into no-ops. The fixture's own engine never registers here, so
  // the hook's counters stay at zero.
  auto none = make(nullptr);
  EXPECT_FALSE(none->available());
  EXPECT_TRUE(hotkeys->available());
  none->register_hotkeys();
  none->remove_all();
  EXPECT_TRUE(hook.registered().empty());
  EXPECT_EQ(hook.removals(), 0);
  EXPECT_TRUE(status.empty());
}

TEST_F(HotkeysTest, FiringOnlyPostsAndTheActionRunsOnTheEngineThread) {
  hotkeys->register_hotkeys();
  std::thread hook_thread([&] { hook.fire("ctrl+alt+2"); });
  // Joining first means the list is read after the firing thread has finished, so an empty list
  // proves that firing ran no action.
  hook_thread.join();
  EXPECT_TRUE(ran.empty());  // nothing ran on the hook's thread
  loop.run_due();
  EXPECT_EQ(ran, (Strings{"apply:Veldran Normal"}));
  EXPECT_EQ(action_thread, std::this_thread::get_id());

  // The keypad codes nudge in opposite directions: 78 passes +1 and 74 passes -1.
  press("scan:78");
  press("scan:74");
  press("ctrl+alt+space");
  press("ctrl+alt+0");
  press("f8");
  press("f9");
  press("f10");
  EXPECT_EQ(ran, (Strings{"apply:Veldran Normal", "nudge:1", "nudge:-1", "cycle", "reset", "overlay", "ab",
                          "quick"}));
}

TEST_F(HotkeysTest, GateIsJudgedWhenThePostedStepRuns) {
  hotkeys->register_hotkeys();
  foreground.set_executable(kDesktop);
  // Pressed on the desktop but run in the game, this one acts. The reverse order below is ignored,
  // which shows that the focus at run time decides, not the focus at the press.
  hook.fire("ctrl+alt+1");
  foreground.set_executable(kGame);  // back in the game before the engine got to it
  loop.run_due();
  EXPECT_EQ(ran, (Strings{"apply:Default"}));

  hook.fire("ctrl+alt+1");
  foreground.set_executable(kDesktop);
  loop.run_due();
  EXPECT_EQ(ran.size(), 1u);
  // The gate's message takes the loop route. It is already here after one run_due, so that call
  // also runs work posted while it is running.
  EXPECT_EQ(status, (Strings{"posted:" + std::string(STATUS_HOTKEY_IGNORED)}));
}

TEST_F(HotkeysTest, OutsideTheGameOnlyTheEmergencyBindingActs) {
  hotkeys->register_hotkeys();
  foreground.set_executable("C:\\Program Files\\RyxHelper\\RyxHelper.exe");  // our own overlay has the focus
  for (const char* hk : {"ctrl+alt+1", "scan:78", "f8", "f10", "ctrl+alt+end"}) press(hk);
  EXPECT_EQ(ran, (Strings{"kill"}));
  // Five presses, of which four are gated and leave one message each; the emergency press leaves
  // none.
  EXPECT_EQ(status.size(), 4u);
}

TEST_F(HotkeysTest, GateIsOpenWhenSwitchedOffOrNoGameIsConfigured) {
  struct Row {
    const char* name;
    const char* key;
    Json value;
    bool acts;
  };
  // With no usable executable name the gate opens, so a blank or malformed list does not lock the
  // hotkeys. The gate switch behaves the other way: a value that is not a boolean leaves the gate
  // on.
  const Row rows[] = {
      {"gate off", "gate_hotkeys_in_game", false, true},
      {"gate of the wrong type counts as on", "gate_hotkeys_in_game", "no", false},
      {"empty list", "game_exes", Json::array(), true},
      {"only blank entries", "game_exes", Json::array({"", "  "}), true},
      {"not a list", "game_exes", "VeldranGame.exe", true},
      {"no text entries", "game_exes", Json::array({5, nullptr, Json::array()}), true},
      {"other game", "game_exes", Json::array({"other.exe"}), false},
  };
  // Registered once for all rows. Only the store changes afterwards, so the rows also show that
  // the gate reads its settings at each press.
  hotkeys->register_hotkeys();
  foreground.set_executable(kDesktop);
  for (const Row& row : rows) {
    // Starting afresh keeps rows apart; otherwise the switched-off gate of the first row would
    // hold it open for the rest.
    store.reset(config::fresh_config());
    set(row.key, row.value);
    ran.clear();
    press("ctrl+alt+space");
    EXPECT_EQ(ran.size(), row.acts ? 1u : 0u) << row.name;
  }
}

// The configured entry is compared with the last part of the foreground path, after trimming and
// folding case on both sides.
TEST_F(HotkeysTest, ConfiguredNamesMatchTrimmedAndWithoutCase) {
  set("game_exes", Json::array({"  VELDRANGAME.exe "}));
  hotkeys->register_hotkeys();
  press("f9");
  EXPECT_EQ(ran, (Strings{"ab"}));
}

TEST_F(HotkeysTest, ActionsAreLookedUpWhenTheyFire) {
  hotkeys->register_hotkeys();
  // Replaced after registration on purpose: a binding that had copied its action would still
  // record "quick".
  actions.toggle_quick = [this] { ran.push_back("palette"); };
  actions.toggle_overlay = nullptr;  // an action that is not there does nothing
  press("f10");
  press("f8");
  EXPECT_EQ(ran, (Strings{"palette"}));
}

TEST_F(HotkeysTest, PresetBindingCarriesItsRecord) {
  Json seen;
  actions.apply_preset = [&](const Json& p) { seen = p; };
  hotkeys->register_hotkeys();
  // Index 4 is the fifth preset, the one bound to ctrl+alt+5. The action must receive that whole
  // record, not just its name.
  Json night = store.snapshot()["presets"][4];
  press("ctrl+alt+5");
  EXPECT_EQ(seen, night);
}

TEST_F(HotkeysTest, FailuresOfActionsAndProbesStayInsideTheStep) {
  actions.cycle_preset = [] { throw std::runtime_error("boom"); };
  hotkeys->register_hotkeys();
  EXPECT_NO_THROW(press("ctrl+alt+space"));
  auto throwing = std::make_unique<Hotkeys>(
      loop, store, &hook, StatusLine{}, []() -> bool { throw std::runtime_error("no window"); }, actions);
  // Clears the first engine's bindings, so the next press can reach only the engine whose focus
  // probe throws.
  hook.remove_all();
  throwing->register_hotkeys();
  EXPECT_NO_THROW(press("ctrl+alt+1"));
  // The game is in front, so the preset would have been applied if a throwing probe counted as an
  // open gate.
  EXPECT_TRUE(ran.empty());
}

TEST_F(HotkeysTest, AStepPendingWhenTheHotkeysGoDoesNothing) {
  hotkeys->register_hotkeys();
  // The emergency step is used because the gate cannot be what stops it; it has to notice that its
  // engine is gone.
  hook.fire("ctrl+alt+end");
  hook.remove_all();
  hotkeys.reset();
  loop.run_due();
  EXPECT_TRUE(ran.empty());
}

TEST_F(HotkeysTest, RecordingTakesTheBindingsAwayAndPutsTheStoredOnesBack) {
  hotkeys->register_hotkeys();
  Observable<std::string> field{"ctrl+alt+1"}, button{"Record"};
  HotkeyRecorder recorder(*hotkeys, StatusLine{}, field, button);
  recorder.record_hotkey();
  EXPECT_TRUE(hook.registered().empty());  // pressing Ctrl+Alt+1 now records it instead of firing
  recorder._rec_press({"Control_L", 0});
  recorder._rec_press({"Alt_L", 0x4});
  // The first key that is not a modifier ends the recording. The new text went only into the local
  // field, so the 14 bindings from the unchanged store come back.
  recorder._rec_press({"1", 0x4});
  EXPECT_EQ(field.get(), "ctrl+alt+1");
  EXPECT_EQ(hook.registered().size(), 14u);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace ryx
