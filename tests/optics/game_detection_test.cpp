/*
 * Checks which program counts as the game in front and what follows when that changes, with a
 * simulated foreground window, a config store in a temporary folder and an event loop on a manual
 * clock. At a watch tick GameDetection compares the window with its _game_was_focused state and
 * hands a preset to the apply callback only on a change. The fixture records preset names in
 * applied and messages in status. The one-shot detectors at the end wait first and read the window
 * afterwards.
 */
#include "optics/game_detection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_dirs.h"
#include "platform/sim/sim_display_platform.h"
#include "platform/sim/sim_platform.h"

namespace ryx {
namespace {

using config::Json;
using Strings = std::vector<std::string>;

constexpr const char* kGame = "C:\\Games\\Veldran\\VeldranGame.exe";
constexpr const char* kDesktop = "C:\\Windows\\explorer.exe";
constexpr const char* kOwn = "C:\\Program Files\\RyxHelper\\RyxHelper.exe";

// Stands for a foreground query that fails outright, as opposed to one that returns an empty path.
class ThrowingForeground final : public platform::Foreground {
 public:
  std::string foreground_executable() override { throw std::runtime_error("access denied"); }
};

// Both slash kinds separate components, even mixed in one path. A path ending in a separator has
// no last component and gives "", the same result as a query that throws.
TEST(ForegroundName, LastPathComponentInLowerCase) {
  const std::pair<const char*, const char*> cases[] = {
      {kGame, "veldrangame.exe"},
      {"/usr/lib/steam/Game.x86_64", "game.x86_64"},
      {"C:\\mixed/Path\\To/Game.EXE", "game.exe"},
      {"bare.exe", "bare.exe"},
      {"C:\\folder\\", ""},
      {"", ""},
  };
  platform::sim::SimForeground fg;
  for (const auto& [path, name] : cases) {
    fg.set_executable(path);
    EXPECT_EQ(foreground_process_name(fg), name) << path;
  }
  ThrowingForeground broken;
  EXPECT_EQ(foreground_process_name(broken), "");
}

// Entries that are not text, or are blank after trimming, are skipped without affecting their
// neighbours. A value that is not an array gives no names, so a bare string is not taken as a
// single entry.
TEST(GameNames, TrimmedLowerCasedTextEntriesOnly) {
  EXPECT_EQ(
      _game_names(Json::array({" VeldranGame.EXE ", "", "  ", 5, nullptr, Json::array({"x.exe"}), "b.exe"})),
      (Strings{"veldrangame.exe", "b.exe"}));
  EXPECT_TRUE(_game_names(Json("VeldranGame.exe")).empty());
  EXPECT_TRUE(_game_names(Json(nullptr)).empty());
  EXPECT_TRUE(_game_names(Json::object({{"a", "b.exe"}})).empty());
}

class GameDetectionTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  ManualClock clock;
  EventLoop loop{clock};
  platform::sim::SimSecretBox box;
  config::ConfigStore store{config::ConfigPaths::under(tmp.path()), box};
  platform::sim::SimForeground fg;
  Strings applied;
  Strings status;
  // Declared last because it uses the loop, store and foreground above and its callbacks write to
  // applied and status; members are built in this order and destroyed in reverse.
  GameDetection det{loop,
                    store,
                    fg,
                    StatusLine{[this](const std::string& t) { status.push_back(t); }, {}},
                    "ryxhelper.exe",
                    [this](const Json& p) { applied.push_back(p.value("name", "?")); }};

  void SetUp() override {
    store.reset(config::fresh_config());
    set("auto_apply_enabled", true);
    fg.set_executable(kDesktop);
  }
  void set(const char* key, Json value) {
    // Goes through the store without saving, and the detector reads the new value at its next
    // check, so no restart is needed.
    store.change_unsaved([&](Json& cfg) { cfg[key] = std::move(value); });
  }
  void advance(int64_t ms) { loop.advance(clock, ms); }
  // One watch tick with this window in front.
  void tick_with(const char* exe) {
    fg.set_executable(exe);
    advance(GAME_WATCH_PERIOD_MS);
  }
};

// The first check passes with no names set here, so the fresh configuration already lists this
// game. Names match regardless of case and outer spaces, and an unreadable window never counts as
// the game.
TEST_F(GameDetectionTest, FocusTestUsesTheConfiguredNames) {
  fg.set_executable(kGame);
  EXPECT_TRUE(det._game_focused());
  set("game_exes", Json::array({"  veldrangame.EXE "}));
  EXPECT_TRUE(det._game_focused());
  set("game_exes", Json::array());
  EXPECT_FALSE(det._game_focused());
  set("game_exes", "VeldranGame.exe");
  EXPECT_FALSE(det._game_focused());
  set("game_exes", Json::array({"VeldranGame.exe"}));
  fg.set_executable("");  // a window whose process cannot be opened
  EXPECT_FALSE(det._game_focused());
  ThrowingForeground broken;
  EXPECT_FALSE(_game_focused(store, broken));
}

TEST_F(GameDetectionTest, WatchTicksFirstAfterTheDelayThenEverySecond) {
  fg.set_executable(kGame);
  det.start();
  // One millisecond short of the delay there must be no read at all, which shows that start() does
  // not look at the window itself.
  advance(GAME_WATCH_FIRST_DELAY_MS - 1);
  EXPECT_EQ(fg.reads(), 0);
  EXPECT_TRUE(applied.empty());
  advance(1);
  EXPECT_EQ(fg.reads(), 1);
  EXPECT_EQ(applied, (Strings{"Veldran Normal"}));
  advance(GAME_WATCH_PERIOD_MS * 3);
  // One read at the first tick plus three periods makes four, yet the preset is applied once,
  // because the game stayed in front.
  EXPECT_EQ(fg.reads(), 4);
  EXPECT_EQ(applied.size(), 1u);
  det.stop();
  advance(GAME_WATCH_PERIOD_MS * 5);
  EXPECT_EQ(fg.reads(), 4);
}

TEST_F(GameDetectionTest, FocusChangesApplyOnceAndOwnWindowsFreezeTheState) {
  det.start(0);
  // Runs the immediate first tick with the desktop in front, so each step below matches exactly
  // one tick.
  advance(0);
  struct Step {
    const char* front;
    const char* applies;  // "" for nothing
    bool focused_after;
  };
  const Step steps[] = {
      {kGame, "Veldran Normal", true},
      {kGame, "", true},
      {kOwn, "", true},  // our overlay took the focus
      {"", "", true},    // no readable window
      {kGame, "", true},
      {kDesktop, "Default", false},
      {kDesktop, "", false},
      {kOwn, "", false},
      {kGame, "Veldran Normal", true},
  };
  for (const Step& s : steps) {
    applied.clear();
    tick_with(s.front);
    EXPECT_EQ(applied, s.applies[0] ? Strings{s.applies} : Strings{}) << s.front;
    EXPECT_EQ(det._game_was_focused, s.focused_after) << s.front;
  }
}

// The state must move even when no preset can be applied. Otherwise the change would be found
// again at each tick, and a later return to the desktop would be missed.
TEST_F(GameDetectionTest, EmptyOrMissingPresetsApplyNothingButTheStateMoves) {
  det.start(0);
  set("auto_revert_preset", "");
  tick_with(kGame);
  tick_with(kDesktop);
  EXPECT_EQ(applied, (Strings{"Veldran Normal"}));
  EXPECT_FALSE(det._game_was_focused);
  set("auto_apply_preset", "Deleted preset");
  set("auto_revert_preset", 42);
  tick_with(kGame);
  EXPECT_TRUE(det._game_was_focused);
  tick_with(kDesktop);
  EXPECT_EQ(applied, (Strings{"Veldran Normal"}));
  set("auto_apply_preset", "veldran normal");  // names compare exactly
  tick_with(kGame);
  EXPECT_EQ(applied, (Strings{"Veldran Normal"}));
}

// While disabled, ticks leave the state alone. The game is therefore a change when the setting
// comes back on, and so is the desktop after the second pause, which is why both presets are
// applied.
TEST_F(GameDetectionTest, DisablingFreezesTheStateAndEnablingComparesAgainstIt) {
  det.start(0);
  set("auto_apply_enabled", false);
  tick_with(kGame);
  EXPECT_TRUE(applied.empty());
  set("auto_apply_enabled", true);
  tick_with(kGame);
  EXPECT_EQ(applied, (Strings{"Veldran Normal"}));
  set("auto_apply_enabled", false);
  tick_with(kDesktop);
  EXPECT_TRUE(det._game_was_focused);
  set("auto_apply_enabled", true);
  tick_with(kDesktop);
  EXPECT_EQ(applied, (Strings{"Veldran Normal", "Default"}));
}

TEST_F(GameDetectionTest, WithoutConfiguredGamesAutoApplyNeverFires) {
  det.start(0);
  // An empty list, a bare string and a list without text entries all leave no names to match, so
  // the state stays unfocused and the revert preset is not applied either.
  for (Json games : {Json::array(), Json("VeldranGame.exe"), Json::array({nullptr, 3})}) {
    set("game_exes", games);
    tick_with(kGame);
    tick_with(kDesktop);
  }
  EXPECT_TRUE(applied.empty());
}

TEST_F(GameDetectionTest, TheWatchGoesOnAfterFailures) {
  ThrowingForeground broken;
  int calls = 0;
  GameDetection failing{loop, store, broken, StatusLine{}, "ryxhelper.exe", [&](const Json&) { ++calls; }};
  failing.start(0);
  advance(GAME_WATCH_PERIOD_MS * 3);
  EXPECT_EQ(loop.pending(), 1u);  // the next tick is armed

  GameDetection throwing_apply{loop, store, fg, StatusLine{}, "ryxhelper.exe", [&](const Json&) {
                                 ++calls;
                                 throw std::runtime_error("fade failed");
                               }};
  throwing_apply.start(0);
  fg.set_executable(kGame);
  advance(GAME_WATCH_PERIOD_MS * 3);
  // Ticks ran at 0, 1, 2 and 3 periods. The state changes even though the callback throws, so the
  // later ticks see no change and do not repeat the failing apply. The counter is shared, so it
  // also shows that the first detector applied nothing.
  EXPECT_EQ(calls, 1);  // tried once; the state moved on
  EXPECT_TRUE(throwing_apply._game_was_focused);
}

TEST_F(GameDetectionTest, TheStartupPresetComesFirstAndAutoApplyFollowsAtTheFirstTick) {
  fg.set_executable(kGame);
  loop.post([this] { applied.push_back("startup:Night"); });  // the start-up apply is posted
  det.start();
  advance(GAME_WATCH_FIRST_DELAY_MS);
  EXPECT_EQ(applied, (Strings{"startup:Night", "Veldran Normal"}));
  EXPECT_EQ(clock.now_ms(), 1500);
}

// The desktop is in front when detection starts and the window changes 1 ms before the delay ends,
// so a read at the start would give explorer.exe. A refused or unreadable window leaves the field
// as it was. The program's own name is accepted here, unlike in the bridge version below.
TEST_F(GameDetectionTest, ClassicDetectionWritesTheFieldAfterThreeSeconds) {
  struct Row {
    const char* front;
    const char* field_after;
    const char* status_after;
  };
  const Row rows[] = {
      {kGame, "veldrangame.exe", "// detected: veldrangame.exe  (click Save)"},
      {kOwn, "ryxhelper.exe", "// detected: ryxhelper.exe  (click Save)"},  // only the old name is refused
      {"D:\\old\\ShadeFlip.exe", "untouched", STATUS_DETECT_NONE},
      {"", "untouched", STATUS_DETECT_NONE},
  };
  for (const Row& row : rows) {
    Observable<std::string> field{"untouched"};
    status.clear();
    fg.set_executable(kDesktop);
    det.detect_game(field);
    EXPECT_EQ(status, (Strings{STATUS_DETECT_START}));
    advance(DETECT_GAME_DELAY_MS - 1);
    fg.set_executable(row.front);  // the user switched windows in the meantime
    EXPECT_EQ(field.get(), "untouched");
    advance(1);
    EXPECT_EQ(field.get(), row.field_after) << row.front;
    EXPECT_EQ(status.back(), row.status_after) << row.front;
  }
}

// The detector is destroyed with both a detection and a watch tick pending, while the loop and the
// field live on. Its destruction has to cancel them, or the callback would run on a dead object.
TEST_F(GameDetectionTest, APendingDetectionOutlivedByItsOwnerDoesNothing) {
  Observable<std::string> field{"untouched"};
  {
    GameDetection short_lived{loop, store, fg, StatusLine{}, "ryxhelper.exe", nullptr};
    short_lived.detect_game(field);
    short_lived.start(0);
  }
  fg.set_executable(kGame);
  advance(DETECT_GAME_DELAY_MS);
  EXPECT_EQ(field.get(), "untouched");
}

TEST(BridgeDetection, WaitsThreeSecondsAndRefusesOnlyNoneAndOurOwn) {
  platform::sim::SimForeground fg;
  std::vector<std::chrono::milliseconds> slept;
  // The window changes inside the wait, so getting the game's name proves that the foreground is
  // read after the sleep and not before.
  auto sleep = [&](std::chrono::milliseconds ms) {
    slept.push_back(ms);
    fg.set_executable(kGame);  // the user switched to the game while we waited
  };
  fg.set_executable(kDesktop);
  EXPECT_EQ(detect_game(fg, sleep), "veldrangame.exe");
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3000)}));

  auto stay = [](std::chrono::milliseconds) {};
  for (const char* refused : {"", kOwn, "C:\\x\\RYXHELPER.EXE"}) {
    fg.set_executable(refused);
    EXPECT_EQ(detect_game(fg, stay), std::nullopt) << refused;
  }
  fg.set_executable("C:\\old\\shadeflip.exe");
  EXPECT_EQ(detect_game(fg, stay), "shadeflip.exe");
  ThrowingForeground broken;
  EXPECT_EQ(detect_game(broken, stay), std::nullopt);
  // An exception from the sleep function ends as "nothing detected" and does not reach the caller.
  EXPECT_EQ(detect_game(fg, [](std::chrono::milliseconds) { throw std::runtime_error("interrupted"); }),
            std::nullopt);
}

}  // namespace
}  // namespace ryx
