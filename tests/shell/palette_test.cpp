// The search palette and overlay windows on the recording host, the bridge operations of their
// pages, start-up's wiring of the windows to the engine, bringing up the main window and the
// bridge's game detection.
#include "shell/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "platform/sim/views/sim_web_windows.h"
#include "shell/api_fixture.h"
#include "shell/api_groups.h"
#include "shell/web_shell.h"

namespace ryx::shell {
namespace {

using std::chrono::milliseconds;

// Every wait asked for, returning at once.
class RecordingSleeper {
 public:
  // The lock is needed because follow-ups call this off the test's thread while the test may be
  // reading waits().
  void operator()(milliseconds d) {
    std::lock_guard lk(mu_);
    waits_.push_back(d);
  }
  // Hands back a copy made under the lock, so a test compares a fixed list even if another wait is
  // recorded meanwhile.
  std::vector<milliseconds> waits() const {
    std::lock_guard lk(mu_);
    return waits_;
  }
  // The function holds a bare pointer to this recorder, so the recorder must outlive everything it
  // is given to. Both fixtures therefore declare their recorders before the windows.
  std::function<void(milliseconds)> fn() {
    return [this](milliseconds d) { (*this)(d); };
  }

 private:
  mutable std::mutex mu_;
  std::vector<milliseconds> waits_;
};

// Describes the application's own window: visible, framed and not on top, the opposite of the two
// small windows. The title matters, since show_app is expected to tell this window from "Ryx
// Search".
WebWindowOptions main_window_spec() {
  WebWindowOptions options;
  options.title = std::string("Ryx Helper ") + V2_VERSION;
  options.page = "app.html";
  options.hidden = false;
  options.frameless = false;
  options.topmost = false;
  return options;
}

// The windows and the bridge without an engine: enough for everything that does not read engine
// state.
class PaletteWindows : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the windows go before the sleeper and host that
  // their follow-ups use. Keep these two first.
  SimWebWindows host;
  RecordingSleeper sleeper;
  ShellWindows windows;
  Palette& palette = windows.palette;
  Palette& overlay = windows.overlay;
  // The factory returns null, so there is no engine state behind the bridge in these tests.
  Engine engine{[] { return nullptr; }};
  // The lambda runs at once, during construction, and reads the palette and overlay references.
  // Both must already be bound, so api has to stay below them.
  Api api{engine, [this] {
            ApiServices s;
            s.palette = &palette;
            s.overlay = &overlay;
            s.web_windows = &host;
            return s;
          }()};

  // Without the recorders, each show would really wait before its follow-up, and the length of
  // that wait could not be checked.
  void SetUp() override {
    palette.set_sleeper(sleeper.fn());
    overlay.set_sleeper(sleeper.fn());
  }
  // Precondition: the window was created, as its id is dereferenced unchecked. If the host does
  // not know the id, the test is marked failed and an empty window returned, so the remaining
  // checks can still run.
  SimWebWindows::Window state(const Palette& p) {
    auto w = host.window(*p.window());
    EXPECT_TRUE(w);
    return w ? *w : SimWebWindows::Window{};
  }
  NativeHandle handle(const Palette& p) { return state(p).handle; }
  // Shows or toggles and lets the follow-up finish.
  void settled(const std::function<void()>& act, Palette& p) {
    // The script call and the focus come from a follow-up that may still be running when act
    // returns. Reading the host's record before the wait would be a race.
    act();
    p.wait_follow_ups();
  }
};

TEST_F(PaletteWindows, TheTwoWindowsAreCreatedHiddenFramelessAndOnTop) {
  // A default-built Palette already carries the search window's title, page and size, and has no
  // window until create() succeeds.
  Palette plain;
  EXPECT_EQ(plain.TITLE, "Ryx Search");
  EXPECT_EQ(plain.page, "palette.html");
  EXPECT_EQ(std::make_pair(plain.width, plain.height), std::make_pair(560, 660));
  EXPECT_FALSE(plain.window());
  EXPECT_EQ(plain.opacity(), 1.0);
  EXPECT_EQ(plain._opened_call(), "paletteOpened()");
  EXPECT_EQ(Palette("T", "other.html")._opened_call(), "overlayOpened()");

  ASSERT_TRUE(palette.create(api, host));
  ASSERT_TRUE(overlay.create(api, host));
  EXPECT_EQ(overlay._opened_call(), "overlayOpened()");
  // Holding the palettes by reference lets one loop compare both windows with their own expected
  // title, page and size.
  struct Expected {
    const Palette& p;
    const char* title;
    const char* page;
    int w, h;
  };
  for (const Expected& e : {Expected{palette, "Ryx Search", "palette.html", 560, 660},
                            Expected{overlay, "Ryx Overlay", "overlay.html", 380, 500}}) {
    auto s = state(e.p).options;
    EXPECT_EQ(s.title, e.title);
    EXPECT_EQ(s.page, e.page);
    EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(e.w, e.h));
    EXPECT_TRUE(s.frameless && s.topmost && s.hidden);
    EXPECT_EQ(s.background, "#0c0d0a");
    // The host's view and the object's own flag are kept separately, so both are checked here.
    EXPECT_FALSE(state(e.p).visible);
    EXPECT_FALSE(e.p.visible());
  }
}

// Values are clamped to 0.5 to 1.0, multiplied by 255 and cut, not rounded: 0.7 gives 178.5 and so
// 178, 0.95 gives 242.25 and so 242. Both 0.3 and -1.0 rise to 0.5, giving 127. No value, NaN and
// exactly 0.0 skip the clamp and mean fully opaque, so 0.0 gives 255 and not 127.
TEST_F(PaletteWindows, TheAlphaByteIsTheWholePartOfTheClampedOpacity) {
  const std::pair<std::optional<double>, int> cases[] = {
      {std::nullopt, 255}, {0.0, 255}, {0.3, 127}, {0.5, 127},  {0.7, 178},
      {0.95, 242},         {1.0, 255}, {1.3, 255}, {-1.0, 127}, {std::nan(""), 255},
  };
  for (const auto& [opacity, alpha] : cases) {
    // In a failure message, -99 stands for the case with no opacity.
    EXPECT_EQ(_alpha_byte(opacity), alpha) << (opacity ? *opacity : -99);
  }
}

TEST_F(PaletteWindows, ToggleShowsThenHidesAndEachShowCallsTheOpenedFunctionOnce) {
  ASSERT_TRUE(palette.create(api, host));
  palette.set_opacity(0.95);  // handle found: applied at once
  EXPECT_EQ(state(palette).alpha, 242);

  settled([&] { palette.toggle(); }, palette);
  EXPECT_TRUE(palette.visible());
  EXPECT_TRUE(state(palette).visible);
  EXPECT_EQ(state(palette).scripts, std::vector<std::string>{"paletteOpened()"});
  EXPECT_EQ(state(palette).focus_takes, 1);
  // One show asks for one wait of 150 ms, which comes before the follow-up has finished.
  EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>{milliseconds(150)});

  settled([&] { palette.toggle(); }, palette);
  EXPECT_FALSE(palette.visible());
  EXPECT_FALSE(state(palette).visible);
  EXPECT_EQ(state(palette).scripts.size(), 1u) << "hiding calls nothing";

  // The third toggle shows the same window again. The script list grows to two and the focus count
  // to two, so the page is told on every show, not just the first.
  settled([&] { palette.toggle(); }, palette);
  EXPECT_EQ(state(palette).scripts, (std::vector<std::string>{"paletteOpened()", "paletteOpened()"}));
  EXPECT_EQ(state(palette).focus_takes, 2);
  EXPECT_EQ(state(palette).shows, 2);

  // The bridge's hide operations, from a page.
  EXPECT_EQ(api.call("palette_hide", Json::array()), Json());
  EXPECT_FALSE(palette.visible());
  ASSERT_TRUE(overlay.create(api, host));
  settled([&] { overlay.show(); }, overlay);
  EXPECT_EQ(state(overlay).scripts, std::vector<std::string>{"overlayOpened()"});
  // No opacity was set on the overlay, so it keeps its initial 1.0, which is 255.
  EXPECT_EQ(state(overlay).alpha, 255);
  api.call("overlay_hide", Json::array());
  EXPECT_FALSE(state(overlay).visible);
}

// Covers a window that exists in the host while its native handle cannot be looked up yet. Showing
// still works; what needs the handle is put off.
TEST_F(PaletteWindows, AWindowNotFoundYetSkipsStyleAndFocusUntilALaterShow) {
  ASSERT_TRUE(palette.create(api, host));
  host.set_unfindable(*palette.window(), true);
  // With no handle nothing can be applied now, but the value is remembered and used by the second
  // show below.
  palette.set_opacity(0.3);
  settled([&] { palette.show(); }, palette);
  EXPECT_TRUE(palette.visible());
  // The alpha is empty, not 255: no style was ever set on the window.
  EXPECT_FALSE(state(palette).alpha);
  EXPECT_EQ(state(palette).focus_takes, 0);
  EXPECT_EQ(state(palette).scripts.size(), 1u) << "the page is told all the same";

  host.set_unfindable(*palette.window(), false);
  settled([&] { palette.show(); }, palette);
  // The remembered 0.3 is clamped to 0.5, hence 127.
  EXPECT_EQ(state(palette).alpha, 127);
  EXPECT_EQ(state(palette).focus_takes, 1);

  // Once found, the handle is kept.
  host.set_unfindable(*palette.window(), true);
  // The lookup fails again, yet the alpha changes to 255, which is possible only through the
  // handle kept from the earlier show.
  palette.set_opacity(0.0);
  EXPECT_EQ(state(palette).alpha, 255);
}

TEST_F(PaletteWindows, HostFailuresAreSwallowedAndLeaveVisibilityAsItWas) {
  Palette never;
  never.show();  // no window: nothing at all
  never.hide();
  never.toggle();
  EXPECT_FALSE(never.visible());

  host.set_failing(true);
  // A failed create reports false and leaves the palette without a window, so the show that
  // follows has nothing to act on.
  EXPECT_FALSE(palette.create(api, host));
  palette.show();
  EXPECT_FALSE(palette.visible());
  host.set_failing(false);

  ASSERT_TRUE(overlay.create(api, host));
  settled([&] { overlay.show(); }, overlay);
  host.set_failing(true);
  // The host refuses to hide, so the flag must stay true: it follows what the host did, not what
  // was asked for.
  overlay.hide();
  EXPECT_TRUE(overlay.visible());
  settled([&] { overlay.toggle(); }, overlay);
  EXPECT_TRUE(overlay.visible());
  host.set_failing(false);
  // This toggle hides, because the flag still says visible. Had a failed hide cleared it, the
  // toggle would show the window instead.
  overlay.toggle();
  EXPECT_FALSE(overlay.visible());
}

TEST_F(PaletteWindows, MovesAreTotalsFromTheOriginOfTheLastDragStart) {
  ASSERT_TRUE(overlay.create(api, host));
  // A start away from zero makes an offset added to the origin distinguishable from an absolute
  // position.
  ASSERT_TRUE(host.move_window(handle(overlay), 100, 200));
  auto origin = [&] { return std::make_pair(state(overlay).origin.x, state(overlay).origin.y); };
  // Every move and drag start answers null, also when its arguments are refused, so the page gets
  // no sign of a refusal.
  auto call = [&](const char* op, Json args) { EXPECT_EQ(api.call(op, args), Json()) << op; };

  call("overlay_move", {10, 5});
  EXPECT_EQ(origin(), std::make_pair(100, 200)) << "no drag started";
  call("overlay_drag_start", Json::array());
  call("overlay_move", {10, 5});
  EXPECT_EQ(origin(), std::make_pair(110, 205));
  call("overlay_move", {30, -20});
  EXPECT_EQ(origin(), std::make_pair(130, 180)) << "from the same origin, not from the last move";
  // Fractions and numeric text are accepted, and the sum is cut, not the offset: 100 + 2.7 = 102.7
  // gives 102, and 200 - 0.5 = 199.5 gives 199.
  call("overlay_move", {2.7, "-0.5"});
  EXPECT_EQ(origin(), std::make_pair(102, 199)) << "whole part";
  // Offsets that are not numbers, or no position at all, move nothing.
  for (const Json& args : {Json{"x", 1}, Json{1, nullptr}, Json{1}, Json::array(), Json{Json::object(), 1},
                           Json{1e300, 0}, Json{true, 1}}) {
    // One unusable argument refuses the whole move, so the valid 1 beside "x" does not shift y.
    // 1e300 is a number but far beyond any int position, and true does not count as 1.
    call("overlay_move", args);
    EXPECT_EQ(origin(), std::make_pair(102, 199)) << args.dump();
  }

  // The new origin is the present position (102, 199), so -105 leads to x = -3. Negative positions
  // are allowed.
  call("overlay_drag_start", Json::array());
  call("overlay_move", {-105, 0});
  EXPECT_EQ(origin(), std::make_pair(-3, 199));
  // 102 - 102.5 = -0.5 becomes 0. Rounding down would give -1.
  call("overlay_move", {-102.5, 0});
  EXPECT_EQ(origin(), std::make_pair(0, 199)) << "toward zero";

  // The palette has its own origin.
  ASSERT_TRUE(palette.create(api, host));
  // The overlay's drag is still open here, yet the palette stays at 0 until it gets a drag start
  // of its own.
  call("palette_move", {5, 5});
  EXPECT_EQ(state(palette).origin.x, 0);
  call("palette_drag_start", Json::array());
  call("palette_move", {5, 6});
  EXPECT_EQ(std::make_pair(state(palette).origin.x, state(palette).origin.y), std::make_pair(5, 6));
  EXPECT_EQ(origin(), std::make_pair(0, 199));
}

TEST_F(PaletteWindows, ADragNeedsTheNativeWindow) {
  ASSERT_TRUE(overlay.create(api, host));
  host.set_unfindable(*overlay.window(), true);
  // The origin is read through the native window, so with the lookup failing this start records
  // nothing. Making the window findable afterwards does not bring the origin back.
  overlay.drag_start();
  host.set_unfindable(*overlay.window(), false);
  overlay.move(50, 50);
  EXPECT_EQ(state(overlay).origin.x, 0) << "the drag start found no window, so no origin";
}

TEST_F(PaletteWindows, ShowAppRestoresTheFirstMainWindow) {
  ASSERT_TRUE(palette.create(api, host));
  // Two windows have titles beginning with "Ryx Helper", and this one is added first. The palette,
  // created before both, must be passed over by title.
  WebWindowId main = host.add_window(main_window_spec());
  WebWindowOptions second = main_window_spec();
  second.title = "Ryx Helper (other)";
  second.hidden = true;
  WebWindowId other = host.add_window(second);
  host.set_minimized(main, true);
  EXPECT_EQ(api.call("show_app", Json::array()), Json());
  EXPECT_FALSE(host.window(main)->minimized);
  EXPECT_TRUE(host.window(main)->visible);
  EXPECT_FALSE(host.window(other)->visible);
  EXPECT_FALSE(state(palette).visible) << "\"Ryx Search\" is not the main window";

  // From here on the test passes if the calls merely return: first with a host that fails, then
  // with a bridge that was given no windows or host.
  host.set_failing(true);
  api.call("show_app", Json::array());
  Api bare{engine, ApiServices{}};
  bare.call("show_app", Json::array());
  bare.call("palette_hide", Json::array());
  bare.call("overlay_move", {1, 1});
}

// The same windows with the engine running on its thread.
class PaletteApi : public LiveApi {
 protected:
  // The host and the sleepers before the windows: follow-ups use them until they are joined.
  SimWebWindows host;
  // Separate recorders keep the counts apart: one for the windows' follow-ups, the other for the
  // wait before game detection.
  RecordingSleeper window_waits;
  RecordingSleeper detect_waits;
  ShellWindows windows;
  WebWindowId main = host.add_window(main_window_spec());

  // The sleepers are replaced here, before any test creates the windows through start_web_windows.
  void configure(ApiServices& a) override {
    a.palette = &windows.palette;
    a.overlay = &windows.overlay;
    a.web_windows = &host;
    a.sleep = detect_waits.fn();
    windows.palette.set_sleeper(window_waits.fn());
    windows.overlay.set_sleeper(window_waits.fn());
  }
  // Dereferences without a check, so a test must call start() before using this or the helpers
  // built on it.
  RyxHelperApp& app() { return *engine.app(); }
  Json live() { return app().cfg.snapshot(); }
  // Looks for the exact name in a snapshot and returns a copy, or null if no preset has it.
  // Changing the result does not touch the configuration.
  Json preset(const std::string& name) {
    Json cfg = live();
    for (const auto& p : cfg["presets"])
      if (p["name"] == name) return p;
    return Json();
  }
  SimWebWindows::Window state(const Palette& p) { return *host.window(*p.window()); }
  // The order matters. The empty engine call returns after the actions queued ahead of it have
  // run; only then have their follow-ups been started and can be waited for. Waiting first could
  // miss one.
  void settle() {
    on_engine([] {});
    windows.palette.wait_follow_ups();
    windows.overlay.wait_follow_ups();
  }
};

// start() is deliberately not called, so every endpoint has to answer without an engine. The
// windows can be created all the same.
TEST_F(PaletteApi, BeforeTheEngineIsReadyTheWindowsKeepFullOpacityAndTheEndpointsAreEmpty) {
  start_web_windows(*api, host, windows);
  ASSERT_TRUE(windows.palette.window());
  ASSERT_TRUE(windows.overlay.window());
  EXPECT_EQ(windows.palette.opacity(), 1.0);
  EXPECT_EQ(windows.overlay.opacity(), 1.0);
  EXPECT_FALSE(state(windows.palette).visible);

  // This answer has no "quests" member, unlike the one given once the engine runs.
  EXPECT_EQ(call("palette_query", {"ab"}).dump(), R"({"presets":[],"items":[]})");
  EXPECT_EQ(call("palette_quest", {"q1"}), Json());
  EXPECT_EQ(call("overlay_state"), Json());
  EXPECT_EQ(call("overlay_save", {"Night", {{"g", 1.2}}}), false);
  EXPECT_EQ(call("detect_game"), Json());
  EXPECT_TRUE(detect_waits.waits().empty()) << "no wait without an engine";
  // The refused overlay_save above must not have created a configuration file either.
  EXPECT_FALSE(std::filesystem::exists(sim.paths().config_path));
}

TEST_F(PaletteApi, StartUpGivesTheConfiguredOpacitiesAndPointsTheEngineActionsAtTheWindows) {
  start();
  // One opacity is set and the other removed, to see both a configured value and the default. This
  // must come before start_web_windows, which hands the values to the windows.
  ASSERT_TRUE(app().cfg.change([](Json& c) {
    c["palette_opacity"] = 0.3;
    c.erase("overlay_opacity");
  }));
  start_web_windows(*api, host, windows);
  // The configured 0.3 is kept as it is. The lower bound applies only when the alpha byte is made,
  // which is why 127 is expected further down.
  EXPECT_EQ(windows.palette.opacity(), 0.3);
  EXPECT_EQ(windows.overlay.opacity(), 0.95);

  // The quick-search and overlay hotkeys, with the game in front, reach the web windows.
  sim.foreground.set_executable("C:\\Games\\Veldran\\VeldranGame.exe");
  ASSERT_EQ(sim.hook.fire("f10"), 1);
  settle();
  EXPECT_TRUE(windows.palette.visible());
  EXPECT_EQ(state(windows.palette).alpha, 127);
  EXPECT_EQ(state(windows.palette).scripts, std::vector<std::string>{"paletteOpened()"});
  ASSERT_EQ(sim.hook.fire("f8"), 1);
  settle();
  EXPECT_TRUE(windows.overlay.visible());
  EXPECT_EQ(state(windows.overlay).alpha, 242);
  // The same key pressed again hides the palette, so the hotkey toggles.
  ASSERT_EQ(sim.hook.fire("f10"), 1);
  settle();
  EXPECT_FALSE(windows.palette.visible());

  // The bridge's actions go through the same engine actions.
  call("show_quick");
  call("toggle_overlay");
  settle();
  EXPECT_TRUE(windows.palette.visible());
  EXPECT_FALSE(windows.overlay.visible());
  // Hiding has no follow-up, so its result can be checked as soon as the engine call returns.
  on_engine([&] { app().actions.hide_quick(); });
  EXPECT_FALSE(windows.palette.visible());
  on_engine([&] { app().actions.toggle_quick(); });
  settle();
  EXPECT_TRUE(windows.palette.visible());
  on_engine([&] { app().actions.hide_overlay(); });
  EXPECT_FALSE(state(windows.overlay).visible);

  host.set_minimized(main, true);
  on_engine([&] { app().actions.show_window(); });
  EXPECT_FALSE(host.window(main)->minimized);
  EXPECT_TRUE(host.window(main)->visible);
  // The four shows are F10, F8, show_quick and the later toggle_quick. The second F10,
  // toggle_overlay and the hide actions add none, and neither does bringing up the main window.
  EXPECT_EQ(window_waits.waits().size(), 4u) << "one follow-up per show";
}

TEST_F(PaletteApi, PaletteQueryFiltersPresetsAndKeepsTheItemShape) {
  start();
  // Builds a list of eight presets: the first six that were there, then two of our own. Eight is
  // more than one answer holds, so the limit of six becomes visible.
  ASSERT_TRUE(app().cfg.change([](Json& c) {
    Json library = Json::array();
    for (size_t i = 0; i < 6; ++i) library.push_back(c["presets"][i]);
    library.push_back({{"name", "Cabin"}, {"hotkey", "ctrl+alt+9"}});
    library.push_back({{"name", "Extra"}});
    c["presets"] = library;
  }));
  auto names = [](const Json& r) {
    std::vector<std::string> out;
    for (const auto& p : r["presets"]) out.push_back(p["name"]);
    return out;
  };
  // An empty query matches everything, in stored order, cut to six. "Cabin" and "Extra" fall off
  // the end.
  Json all = call("palette_query", {""});
  EXPECT_EQ(names(all),
            (std::vector<std::string>{"Default", "Veldran Normal", "Veldran Dark", "Day", "Night", "Movie"}));
  EXPECT_EQ(all["presets"][0], (Json{{"name", "Default"}, {"hotkey", "Ctrl+Alt+1"}}));
  // Compares the order of the members as well as their names: the answer keeps the order of
  // insertion.
  std::vector<std::string> keys;
  for (auto it = all.begin(); it != all.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"presets", "items", "quests"}));
  EXPECT_EQ(all["items"], Json::array());
  EXPECT_EQ(all["quests"], Json::array());

  // Case is ignored and a match may lie inside a word: "M" finds "Veldran Normal" and "Movie". A
  // single character gives no items or quests.
  Json one = call("palette_query", {"M"});
  EXPECT_EQ(names(one), (std::vector<std::string>{"Veldran Normal", "Movie"}));
  EXPECT_EQ(one["items"], Json::array());
  EXPECT_EQ(one["quests"], Json::array());

  // Spaces around the query are dropped and case is folded, so " AB " becomes "ab" and finds
  // "Cabin", a preset that the empty query cut off.
  Json two = call("palette_query", {" AB "});
  EXPECT_EQ(names(two), std::vector<std::string>{"Cabin"});
  EXPECT_EQ(two["presets"][0]["hotkey"], "Ctrl+Alt+9");
  EXPECT_TRUE(two["items"].is_array());
  EXPECT_TRUE(two["quests"].is_array());

  EXPECT_EQ(names(call("palette_query", {"zzz"})), std::vector<std::string>{});
  // A query that is not text counts as an empty one and gives the first six presets, as does a
  // missing argument.
  for (const Json& odd : {Json(), Json(5), Json::object()})
    EXPECT_EQ(names(call("palette_query", {odd})).size(), 6u);
  EXPECT_EQ(names(call("palette_query")).size(), 6u);

  for (const Json& qid : {Json(""), Json(5), Json()}) EXPECT_EQ(call("palette_quest", {qid}), Json());
}

TEST_F(PaletteApi, OverlayStateReadsTheEditorPresetAndItsMonitor) {
  start();
  // Index 4 is "Night" in the default list, the preset chosen in the editor next.
  ASSERT_TRUE(app().cfg.change([](Json& c) { c["presets"][4]["monitor"] = "\\\\.\\DISPLAY2"; }));
  // The editor belongs to the engine, so its name is set on the engine's thread.
  on_engine([&] { app().editor.name_var.set("Night"); });
  call("optics_live", {1.2, 0.1, 1.1, 10, 5, nullptr});
  // Lets the live values reach the engine before the state is read.
  on_engine([] {});
  Json s = call("overlay_state");
  EXPECT_EQ(s["vals"], (Json{{"g", 1.2}, {"b", 0.1}, {"c", 1.1}, {"w", 10.0}, {"d", 5.0}}));
  EXPECT_EQ(s["preset"], "Night");
  EXPECT_EQ(s["monitor"], "\\\\.\\DISPLAY2");
  EXPECT_EQ(s["hotkey"], "F8");
  EXPECT_EQ(s["presets"], dash_presets(app()));

  // An empty name answers null, while an unknown one is given back as typed. Neither has a stored
  // monitor, so both fall back to "All monitors".
  for (const char* name : {"", "Ghost"}) {
    on_engine([&] { app().editor.name_var.set(name); });
    s = call("overlay_state");
    EXPECT_EQ(s["preset"], *name ? Json(name) : Json()) << name;
    EXPECT_EQ(s["monitor"], "All monitors") << name;
  }
}

TEST_F(PaletteApi, OverlaySaveRoundsStoresAndRefreshesTheList) {
  start();
  // Lets refreshes queued by start-up finish before the counters are read, or they would be taken
  // for the effect of the save.
  on_engine([] {});
  int lists = sim.list.refreshes(), trays = sim.tray.menu_refreshes();
  // Gamma, brightness and contrast are kept to three places, warmth and dim to one. Text holding a
  // number is accepted, as for b. The d value 0.25 is an exact tie and goes to the even 0.2.
  Json vals = {{"g", 1.23456}, {"b", "-0.0625"}, {"c", 1.0005}, {"w", 12.34}, {"d", 0.25}};
  EXPECT_EQ(call("overlay_save", {"Night", vals}), true);
  Json night = preset("Night");
  EXPECT_EQ(night["gamma"], 1.235);
  EXPECT_EQ(night["brightness"], -0.062) << "an exact tie goes to even";
  EXPECT_EQ(night["contrast"], 1.0) << "1.0005 lies below the tie in binary";
  EXPECT_EQ(night["warmth"], 12.3);
  EXPECT_EQ(night["dim"], 0.2);
  EXPECT_EQ(night["hotkey"], "ctrl+alt+5");
  // Reads the file back, as the snapshot alone would not show that the save reached the disk.
  auto file = config::parse_json(testing::read_text(sim.paths().config_path));
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["presets"][4], night);
  on_engine([] {});
  EXPECT_GT(sim.list.refreshes(), lists);
  EXPECT_GT(sim.tray.menu_refreshes(), trays);
  EXPECT_EQ(app().optics.applied().gamma, 1.0) << "saving applies nothing";

  // Values left out go to their neutral setting and do not keep the stored one: gamma drops from
  // 1.235 to 1.0. The tie 0.75 goes to the even 0.8.
  EXPECT_EQ(call("overlay_save", {"Night", {{"w", 0.75}}}), true);
  EXPECT_EQ(preset("Night")["gamma"], 1.0);
  EXPECT_EQ(preset("Night")["warmth"], 0.8);

  // Not a number, no values at all, or no such preset: false, and nothing is written.
  app().cfg.change_unsaved([](Json& c) { c["unsaved_mark"] = true; });
  // The mark exists only in memory. Any save caused by the refused calls would carry it into the
  // file, so its absence there proves that none happened.
  Json before = live();
  const Json refused[] = {{"Night", {{"g", "bright"}}},
                          {"Night", {{"g", 1.1}, {"d", nullptr}}},
                          {"Night", {{"c", Json::object()}}},
                          {"Night", {{"b", true}}},
                          {"Night", nullptr},
                          {"Night", {1.1, 0, 1, 0, 0}},
                          {"Night"},
                          {"Ghost", {{"g", 1.1}}},
                          {"night", {{"g", 1.1}}},
                          {5, {{"g", 1.1}}},
                          Json::array()};
  // One bad value refuses the whole call, even beside a valid g. Names are matched with case, so
  // "night" is not "Night".
  for (const auto& args : refused) EXPECT_EQ(api->call("overlay_save", args), false) << args.dump();
  EXPECT_EQ(live(), before);
  file = config::parse_json(testing::read_text(sim.paths().config_path));
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->contains("unsaved_mark"));
}

TEST_F(PaletteApi, DetectGameWaitsThroughTheInjectedSleeperAndRefusesItsOwnExecutable) {
  start();
  const std::pair<const char*, Json> cases[] = {
      {"D:\\Steam\\Veldran\\VeldranGame.EXE", "veldrangame.exe"},
      {"C:\\Program Files\\Ryx\\RyxHelper.exe", nullptr},
      {"", nullptr},
  };
  for (const auto& [exe, answer] : cases) {
    // The answer is the file name alone in lower case. The program's own executable and an empty
    // path both give null.
    sim.foreground.set_executable(exe);
    EXPECT_EQ(call("detect_game"), answer) << exe;
  }
  // All three calls waited three seconds, including the two that answered null, so the wait comes
  // before the foreground program is judged.
  EXPECT_EQ(detect_waits.waits(), std::vector<milliseconds>(3, milliseconds(3000)));
  EXPECT_EQ(live()["game_exes"], (Json{"VeldranGame.exe"})) << "nothing is stored";
}

}  // namespace
}  // namespace ryx::shell
