/*
 * Drives fades, presets, cycling, nudging, reset and the dimmer against the sim displays and
 * checks the exact ramps, texts and times that result. A fade loads its first frame inside the
 * call and the rest from the loop, and the applied values change only with its last frame. Presets
 * are queued first, so their tests advance the loop before looking. Many checks depend on that
 * split, which is why logs and call lists are cleared just before the step under test. With the
 * default settings a fade has 15 frames and ends after 224 ms, so advance(300) is enough to finish
 * one.
 */
#include "optics/optics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

#include "optics_rig.h"

namespace ryx {
namespace {

using config::Json;
using testing::kDisplay1;
using testing::kDisplay2;
using testing::OpticsRig;

// Also the values a new Optics starts from, so the first fade of a test begins here.
const OpticsValues kNeutral{1.0, 0.0, 1.0, 0.0, 0.0};
const OpticsValues kDark{1.55, 0.08, 0.95, 10, 0};
const OpticsValues kNight{0.85, -0.05, 0.97, 55, 15};

// The reference interpolation: smoothstep of k / frames between the two value sets.
OpticsValues expected_frame(const OpticsValues& a, const OpticsValues& b, int k, int frames) {
  // Frame 1 of 2 gives t = 0.5 and e = 0.25 * (3 - 1) = 0.5, so a gamma going from 1.0 to 1.55
  // stands at 1.275. The last frame has k equal to frames, so e is 1 and the target is reached.
  double t = static_cast<double>(k) / frames;
  double e = t * t * (3 - 2 * t);
  auto mix = [e](double x, double y) { return x + (y - x) * e; };
  return {mix(a.gamma, b.gamma), mix(a.brightness, b.brightness), mix(a.contrast, b.contrast),
          mix(a.warmth, b.warmth), mix(a.dim, b.dim)};
}

class OpticsTest : public OpticsRig {
 protected:
  struct Timeline {
    std::vector<int64_t> frames;  // ms after the start at which ramps were loaded
    int64_t applied_at = -1;      // ms after the start at which _applied held the target
  };
  // Runs start() and then steps the loop one millisecond at a time, noting when ramps arrive and
  // when the target becomes the applied values. The target must differ from the values in force,
  // or applied_at would be 0 from the outset.
  Timeline run_fade(const std::function<void()>& start, const OpticsValues& target, int64_t until_ms = 1000) {
    displays.clear_calls();
    const int64_t t0 = clock.now_ms();
    Timeline tl;
    size_t seen = 0;
    auto note = [&] {
      // Growth by any amount counts as one frame, because the loads for both displays arrive in
      // the same millisecond.
      if (ramp_count() > seen) {
        tl.frames.push_back(clock.now_ms() - t0);
        seen = ramp_count();
      }
      if (tl.applied_at < 0 && optics.applied() == target) tl.applied_at = clock.now_ms() - t0;
    };
    start();
    // Looks once before time moves, since the first frame is loaded inside start() and belongs at
    // 0 ms.
    note();
    for (int64_t t = 0; t < until_ms; ++t) {
      advance(1);
      note();
    }
    return tl;
  }
  int count_log(const std::string& entry) const {
    return static_cast<int>(std::count(status_log.begin(), status_log.end(), entry));
  }
};

// The number of frames is fade_ms / 16 rounded down, but at least 1, and the last one comes at 16
// * (frames - 1). So 250 ms gives 15 frames ending at 224 ms, while 31 ms, zero and negative
// values give a single frame at once.
struct FadeCase {
  const char* name;
  int fade_ms;
  size_t frames;
  int64_t last_ms;
};
// GoogleTest finds this by argument lookup and prints the name in messages instead of the bytes of
// the struct.
void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.name; }

class FadeSchedule : public OpticsTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeSchedule, FramesAre16MsApartAndOnlyTheLastOneRecordsTheValues) {
  const FadeCase& c = GetParam();
  set("fade_ms", c.fade_ms);
  auto tl = run_fade([&] { optics.fade_to(kDark, config::ALL_MONITORS); }, kDark);
  ASSERT_EQ(tl.frames.size(), c.frames);
  for (size_t k = 0; k < tl.frames.size(); ++k) EXPECT_EQ(tl.frames[k], static_cast<int64_t>(16 * k));
  EXPECT_EQ(tl.frames.back(), c.last_ms);
  // The values are recorded in the same step as the last frame. Recording them sooner would make
  // an interrupted fade look complete.
  EXPECT_EQ(tl.applied_at, c.last_ms);
  EXPECT_EQ(displays.ramp_calls().size(), 2 * c.frames);  // both displays, every frame
  EXPECT_EQ(displays.current_ramp(kDisplay2), ramp_of(kDark));
  EXPECT_FALSE(optics.fading());
}

INSTANTIATE_TEST_SUITE_P(Durations, FadeSchedule,
                         ::testing::Values(FadeCase{"default_250", 250, 15, 224},
                                           FadeCase{"max_800", 800, 50, 784},
                                           FadeCase{"just_two_32", 32, 2, 16}, FadeCase{"below_32", 31, 1, 0},
                                           FadeCase{"one_frame_20", 20, 1, 0}, FadeCase{"zero", 0, 1, 0},
                                           FadeCase{"negative", -5, 1, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(OpticsTest, ImmediateWhenFadesAreOffOrTheValuesAreAlreadyOnScreen) {
  set("fade_enabled", false);
  optics.fade_to(kNight, kDisplay1);
  EXPECT_EQ(optics.applied(), kNight);
  EXPECT_FALSE(optics.fading());
  EXPECT_EQ(displays.ramp_calls().size(), 1u);

  // With fades on, re-applying what is on screen reloads it at once (a game may have reset it).
  set("fade_enabled", true);
  displays.clear_calls();
  optics.fade_to(kNight, kDisplay1);
  EXPECT_FALSE(optics.fading());
  // One load, not none: equal values skip the fade but not the load itself.
  ASSERT_EQ(displays.ramp_calls().size(), 1u);
  EXPECT_EQ(displays.ramp_calls()[0].second, ramp_of(kNight));
}

TEST_F(OpticsTest, FramesFollowTheEasedCurve) {
  EXPECT_EQ(_fade_ease(0.5), 0.5);
  EXPECT_EQ(_fade_ease(0.0), 0.0);
  EXPECT_EQ(_fade_ease(1.0), 1.0);
  EXPECT_LT(_fade_ease(1.0 / 15), 1.0 / 15);         // slow start
  EXPECT_GT(_fade_ease(14.0 / 15), 1.0 - 1.0 / 15);  // slow end
  // Two frames: the first one is exactly half-way.
  optics.fade_to(kDark, kDisplay1, 32);
  ASSERT_EQ(displays.ramp_calls().size(), 1u);
  EXPECT_EQ(displays.ramp_calls()[0].second, ramp_of(expected_frame(kNeutral, kDark, 1, 2)));
  // Rules out a curve that divides by one frame too many, which would start at a third of the way
  // and never reach the target.
  EXPECT_NE(displays.ramp_calls()[0].second, ramp_of(expected_frame(kNeutral, kDark, 1, 3)));
  // Frame 7 of a 15-frame fade.
  set("fade_ms", 250);
  // Lets the two-frame fade finish at 16 ms, so the next fade starts from kDark.
  advance(100);
  displays.clear_calls();
  optics.fade_to(kNight, kDisplay1);
  // Frames come at 0, 16 and so on up to 96 ms, which makes 7. Index 6 is therefore frame 7, at t
  // = 7 / 15.
  advance(16 * 6);
  ASSERT_EQ(displays.ramp_calls().size(), 7u);
  EXPECT_EQ(displays.ramp_calls()[6].second, ramp_of(expected_frame(kDark, kNight, 7, 15)));
}

// A new fade takes over even if it covers fewer displays. Display 2 gets nothing more once the
// second fade starts, so it keeps the sixth frame of the first.
TEST_F(OpticsTest, ASecondFadeReplacesTheFirstAndStartsFromTheLastCompletedValues) {
  optics.fade_to(kDark, config::ALL_MONITORS);
  advance(80);  // frames 1 to 6 of the first fade
  displays.clear_calls();
  const OpticsValues second{0.8, -0.1, 1.2, 0, 0};
  optics.fade_to(second, kDisplay1);
  ASSERT_EQ(displays.ramp_calls().size(), 1u);
  // From the values before the first fade, not from its last frame.
  EXPECT_EQ(displays.ramp_calls()[0].second, ramp_of(expected_frame(kNeutral, second, 1, 15)));
  EXPECT_EQ(optics.applied(), kNeutral);
  advance(1000);
  EXPECT_EQ(optics.applied(), second);
  EXPECT_EQ(displays.ramp_calls().size(), 15u);  // nothing more of the first fade
  for (const auto& call : displays.ramp_calls()) EXPECT_EQ(call.first, kDisplay1);
}

// Checks the order of one preset's effects: nothing during the call, then editor, overlay choice,
// status, banners and first frame in the next loop run. The applied values and the on_applied
// callback wait for the last frame.
TEST_F(OpticsTest, ApplyingAPresetIsPostedAndRunsTheWholeRoad) {
  std::vector<std::string> overlay_choices;
  int home_refreshes = 0;
  optics.set_overlay_choice = [&](const std::string& name) { overlay_choices.push_back(name); };
  optics.on_applied = [&] { ++home_refreshes; };
  optics._apply_preset(library_preset(3));  // Night
  EXPECT_EQ(ramp_count(), 0u);
  advance(0);
  // The editor follows without previewing: the only ramps so far are the fade's first frame.
  EXPECT_EQ(editor.name_var.get(), "Night");
  EXPECT_EQ(editor.dim_var.get(), 15);
  EXPECT_EQ(list.selection(), 3);
  EXPECT_EQ(list.last_scrolled(), 3);
  EXPECT_FALSE(editor._suppress_select);
  EXPECT_EQ(ramp_count(), 2u);
  EXPECT_EQ(overlay_choices, std::vector<std::string>{"Night"});
  EXPECT_EQ(status_log, std::vector<std::string>{"posted:Applied 'Night'"});
  ASSERT_EQ(banners.banners().size(), 2u);
  EXPECT_EQ(banners.banners()[0].text, "NIGHT");
  // Still zero with the first frame on screen, as the callback belongs to the end of the fade.
  EXPECT_EQ(home_refreshes, 0);
  advance(300);
  EXPECT_EQ(optics.applied(), kNight);
  EXPECT_EQ(home_refreshes, 1);
  EXPECT_TRUE(dim_win.state().visible);
  // Dim is a percentage and the window takes a fraction, so 15 becomes 0.15.
  EXPECT_DOUBLE_EQ(dim_win.state().opacity, 0.15);
}

// The other thread only queues the preset. The apply itself runs on the test's thread inside
// advance(), and the join makes sure that the preset is queued by then.
TEST_F(OpticsTest, ApplyPresetMayBeCalledFromAnyThread) {
  std::thread t([&] { optics._apply_preset(library_preset(2)); });
  t.join();
  advance(300);
  EXPECT_EQ(optics.applied(), kDark);
  EXPECT_EQ(status, "Applied 'Veldran Dark'");
}

TEST_F(OpticsTest, AStaleOrBrokenPresetIsAppliedWithItsUsableValues) {
  // No longer in the library: applied, and the editor and list stay as they were.
  optics._apply_preset(testing::preset("Gone", 1.4, 0.1, 1.1, 20, 0));
  advance(300);
  EXPECT_EQ(optics.applied(), (OpticsValues{1.4, 0.1, 1.1, 20, 0}));
  EXPECT_EQ(editor.name_var.get(), "Default");
  EXPECT_EQ(list.selection(), 0);

  // Missing and non-numeric values take the defaults; a non-text monitor means every display.
  Json broken = {
      {"name", "Broken"}, {"gamma", "abc"}, {"brightness", nullptr}, {"dim", "lots"}, {"monitor", 7}};
  displays.clear_calls();
  optics._apply_preset(broken);
  advance(300);
  // Gamma, brightness and dim cannot be read as numbers, and contrast and warmth are missing. Each
  // falls back on its own, which together gives the neutral set.
  EXPECT_EQ(optics.applied(), kNeutral);
  EXPECT_EQ(status, "Applied 'Broken'");
  EXPECT_EQ(displays.current_ramp(kDisplay1), ramp_of(kNeutral));
  EXPECT_EQ(displays.current_ramp(kDisplay2), ramp_of(kNeutral));

  // Something that is not a record at all does nothing.
  status_log.clear();
  for (const Json& junk : {Json(42), Json::array({1, 2}), Json()}) optics._apply_preset(junk);
  advance(300);
  EXPECT_TRUE(status_log.empty());
}

// The order of the two texts depends on the fade. A refusal comes from the frame that completes
// the apply, so it lands after the posted text when there are many frames and before it when there
// is one.
TEST_F(OpticsTest, ARefusedRampIsReportedWithoutStoppingAnything) {
  displays.set_refuse_gamma(kDisplay1, true);
  displays.set_refuse_gamma(kDisplay2, true);
  const std::string rejected = std::string("now:") + kGammaRejected;
  // Multi-frame: intermediate refusals are ignored; the last frame reports after "Applied".
  optics._apply_preset(library_preset(3));
  advance(300);
  EXPECT_EQ(status_log, (std::vector<std::string>{"posted:Applied 'Night'", rejected}));
  EXPECT_EQ(status, kGammaRejected);
  // The values are recorded although both displays refused the ramp, and the dimmer and banners go
  // ahead as well.
  EXPECT_EQ(optics.applied(), kNight);
  EXPECT_TRUE(dim_win.state().visible);
  EXPECT_EQ(banners.banners().size(), 2u);
  // Immediate: the refusal is set first and then replaced by the posted "Applied".
  status_log.clear();
  set("fade_enabled", false);
  optics._apply_preset(library_preset(2));
  advance(0);
  EXPECT_EQ(status_log, (std::vector<std::string>{rejected, "posted:Applied 'Veldran Dark'"}));
  EXPECT_EQ(status, "Applied 'Veldran Dark'");
}

// Names without a preset are dropped before the position is used, so "Ghost" costs no key press.
// The first toggle lands on the first valid name.
TEST_F(OpticsTest, ABToggleWalksTheValidNamesOfTheCycleList) {
  set("ab_list", Json::array({"Veldran Normal", "Ghost", "Veldran Dark"}));
  std::vector<std::string> applied;
  for (int i = 0; i < 4; ++i) {
    optics.ab_toggle();
    advance(300);
    applied.push_back(status);
  }
  EXPECT_EQ(applied, (std::vector<std::string>{"Applied 'Veldran Normal'", "Applied 'Veldran Dark'",
                                               "Applied 'Veldran Normal'", "Applied 'Veldran Dark'"}));
  // A list changed elsewhere keeps the position; the modulo keeps it in range.
  optics._ab_idx = 7;
  set("ab_list", Json::array({"Night", "Night", "Default"}));
  // The repeated "Night" counts twice. With duplicates removed, 8 mod 2 would be 0 and "Night"
  // would be applied instead.
  optics.ab_toggle();
  advance(300);
  EXPECT_EQ(status, "Applied 'Default'");  // (7 + 1) mod 3 = 2

  // Too few choices in four ways: one name, one name left after dropping "Ghost", an empty list,
  // and a text where a list belongs. Each gets the message and loads no ramp.
  for (const Json& ab :
       {Json::array({"Night"}), Json::array({"Ghost", "Night"}), Json::array(), Json("Night")}) {
    set("ab_list", ab);
    status_log.clear();
    displays.clear_calls();
    optics.ab_toggle();
    advance(300);
    EXPECT_EQ(status_log, std::vector<std::string>{std::string("posted:") + kCycleTooShort}) << ab.dump();
    EXPECT_EQ(ramp_count(), 0u);
  }
}

TEST_F(OpticsTest, CyclePresetWalksTheLibraryAndSurvivesDeletes) {
  optics.cycle_preset();
  advance(300);
  EXPECT_EQ(status, "Applied 'Default'");
  // Three calls without running the loop in between must each move the position, from 0 to 3.
  optics.cycle_preset();
  optics.cycle_preset();
  optics.cycle_preset();  // index 3, Night
  advance(300);
  EXPECT_EQ(status, "Applied 'Night'");
  cfg.change_unsaved([](Json& c) {
    c["presets"].erase(c["presets"].begin() + 2, c["presets"].end());
  });                     // Default and Veldran Normal remain
  optics.cycle_preset();  // (3 + 1) mod 2 = 0
  advance(300);
  EXPECT_EQ(status, "Applied 'Default'");

  // An empty library must return before the modulo, which has no result for a size of 0. Unlike
  // the A/B toggle, this says nothing.
  cfg.change_unsaved([](Json& c) { c["presets"] = Json::array(); });
  status_log.clear();
  displays.clear_calls();
  optics.cycle_preset();
  advance(300);
  EXPECT_TRUE(status_log.empty());
  EXPECT_EQ(ramp_count(), 0u);
}

// The result is start + direction * step, held between 0.4 and 2.8 and rounded to three decimals.
// From 1.0 a step of 0.3333 gives 1.333, shown as 1.33, and a step of 0.0004 rounds back to 1.0.
struct NudgeCase {
  const char* name;
  double start;
  int direction;
  double step;
  double want;
  const char* shown;
};
void PrintTo(const NudgeCase& c, std::ostream* os) { *os << c.name; }

class Nudge : public OpticsTest, public ::testing::WithParamInterface<NudgeCase> {};

TEST_P(Nudge, StepsTheEditorsGammaWithinItsRangeAndAppliesAtOnce) {
  const NudgeCase& c = GetParam();
  set("nudge_step", c.step);
  editor._loading = true;
  editor.gamma_var.set(c.start);
  editor._loading = false;
  status_log.clear();
  optics.nudge_gamma(c.direction);
  EXPECT_EQ(editor.gamma_var.get(), c.want);
  // Read before the loop runs, so the value must be applied inside the call. Only the status text
  // is posted and needs the advance(0) below.
  EXPECT_EQ(optics.applied().gamma, c.want);  // no fade, although fades are on
  EXPECT_FALSE(optics.fading());
  advance(0);
  EXPECT_EQ(status_log.back(), std::string("posted:// GAMMA ") + c.shown);
  EXPECT_EQ(banners.banners().at(0).text, std::string("GAMMA ") + c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, Nudge,
                         ::testing::Values(NudgeCase{"up", 1.1, +1, 0.1, 1.2, "1.20"},
                                           NudgeCase{"up_to_max", 2.75, +1, 0.1, 2.8, "2.80"},
                                           NudgeCase{"stays_at_max", 2.8, +1, 0.1, 2.8, "2.80"},
                                           NudgeCase{"down_to_min", 0.45, -1, 0.1, 0.4, "0.40"},
                                           NudgeCase{"three_decimals", 1.0, +1, 0.3333, 1.333, "1.33"},
                                           NudgeCase{"tiny_step_rounds_away", 1.0, +1, 0.0004, 1.0, "1.00"},
                                           NudgeCase{"huge_step", 1.0, -1, 50, 0.4, "0.40"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(OpticsTest, NudgeStartsFromTheEditorNotFromAPreviewAndLinkedSlidersFollow) {
  // A page previewed gamma 2.0; the editor still holds Default's 1.0.
  optics._apply_now({2.0, 0, 1, 0, 0}, config::ALL_MONITORS);
  optics.nudge_gamma(+1);
  // The editor's 1.0 plus the default step of 0.1. Starting from the preview would have given 2.1.
  EXPECT_EQ(optics.applied().gamma, 1.1);

  cfg.change_unsaved([](Json& c) {
    c["presets"][4]["gamma"] = 1.0;
    c["presets"][4]["contrast"] = 1.05;
    c["presets"][4]["lock"] = Json::array({"gamma", "contrast"});
  });
  editor.select(4);  // Right, on the second display
  set("nudge_step", 0.2);
  displays.clear_calls();
  optics.nudge_gamma(+1);
  // Linked sliders keep their ratio: gamma goes from 1.0 to 1.2, so contrast becomes 1.05 * 1.2 =
  // 1.26. Adding the same step would give 1.25.
  EXPECT_DOUBLE_EQ(editor.contrast_var.get(), 1.26);
  EXPECT_EQ(optics.applied(), (OpticsValues{1.2, 0.02, 1.26, 0, 0}));
  EXPECT_EQ(displays.ramp_calls().back().first, kDisplay2);
  // The first nudge went to both displays and the second only to Display 2, so the first banner
  // still holds the older text.
  ASSERT_EQ(banners.banners().size(), 2u);  // one banner per display, reused
  EXPECT_EQ(banners.banners()[0].text, "GAMMA 1.10");
  EXPECT_EQ(banners.banners()[1].text, "GAMMA 1.20");
}

TEST_F(OpticsTest, ResetFadesEveryDisplayToNeutralAndResetsOnlyTheEditorsValues) {
  set("fade_enabled", false);
  editor.select(4);
  // Loads only Display 2, so the reset has to reach beyond the editor's own target to cover
  // Display 1.
  optics._apply_preset(library_preset(4));  // Right, second display
  advance(0);
  // Adds up the show calls of all banners, because banners are reused and their number would not
  // reveal a new showing. The reset must leave this sum unchanged.
  auto shows = [&] {
    size_t n = 0;
    for (const auto& b : banners.banners())
      n += static_cast<size_t>(std::count(b.calls.begin(), b.calls.end(), "show"));
    return n;
  };
  const size_t shows_before = shows();
  set("fade_enabled", true);
  displays.clear_calls();
  status_log.clear();
  optics.reset_display();
  advance(300);
  EXPECT_EQ(optics.applied(), kNeutral);
  EXPECT_EQ(displays.current_ramp(kDisplay1), ramp_of(kNeutral));
  EXPECT_EQ(displays.current_ramp(kDisplay2), ramp_of(kNeutral));
  // 15 frames on 2 displays. A preview caused by writing the editor's values would push the count
  // higher.
  EXPECT_EQ(ramp_count(), 30u);  // the fade only: the editor's writes previewed nothing
  EXPECT_EQ(editor.values(), kNeutral);
  EXPECT_EQ(editor.name_var.get(), "Right");
  EXPECT_EQ(editor._current_target(), kDisplay2);
  EXPECT_FALSE(editor._loading);
  EXPECT_EQ(status_log, std::vector<std::string>{std::string("posted:") + kDisplayReset});
  EXPECT_EQ(shows(), shows_before);
}

// Unlike a preset from the library, this sets its text inside the call and shows no banner. It
// follows the editor's target, so Display 1 never gets a ramp.
TEST_F(OpticsTest, ApplyCurrentFadesToTheEditorAndSaysSoAtOnce) {
  editor.select(4);
  optics.apply_current();
  EXPECT_EQ(status_log, std::vector<std::string>{"now:Applied 'Right'"});
  advance(300);
  EXPECT_EQ(optics.applied(), (OpticsValues{1.3, 0.02, 1.05, 0, 0}));
  EXPECT_FALSE(displays.current_ramp(kDisplay1).has_value());
  EXPECT_TRUE(banners.banners().empty());
}

TEST_F(OpticsTest, KillDimmerStopsTheFadeForGoodAndZeroesOnlyTheDim) {
  optics._apply_now(kNight, config::ALL_MONITORS);
  ASSERT_TRUE(dim_win.state().visible);
  optics.fade_to({1.55, 0.08, 0.95, 10, 40}, config::ALL_MONITORS);
  advance(100);
  ASSERT_TRUE(optics.fading());
  displays.clear_calls();
  dim_win.clear_calls();
  status_log.clear();
  optics.kill_dimmer();
  // Runs well past 224 ms, where the stopped fade would have ended, so a frame still scheduled
  // would be counted.
  advance(1000);
  EXPECT_FALSE(optics.fading());
  EXPECT_FALSE(dim_win.state().visible);
  ASSERT_EQ(dim_win.calls().size(), 1u);
  EXPECT_EQ(dim_win.calls()[0].kind, "hide");
  EXPECT_EQ(ramp_count(), 0u);  // no later frame, and the editor's write previewed nothing
  // Kept from Night, the last completed apply, with only the dim set to 0. Nothing of the
  // interrupted target gets in.
  EXPECT_EQ(optics.applied(), (OpticsValues{0.85, -0.05, 0.97, 55, 0}));
  EXPECT_EQ(editor.dim_var.get(), 0.0);
  EXPECT_FALSE(editor._loading);
  EXPECT_EQ(status_log, std::vector<std::string>{std::string("posted:") + kDimmerRemoved});
}

// A display layer that fails outright.
class BrokenDisplays final : public platform::Displays {
 public:
  // Each call that finds displays, reads their settings or loads a ramp throws, so the exceptions
  // have to be caught inside Optics.
  std::vector<platform::DisplayDevice> enumerate() override { throw std::runtime_error("no displays"); }
  std::optional<platform::DisplayRect> current_settings(const std::string&) override {
    throw std::runtime_error("no settings");
  }
  bool set_gamma_ramp(const std::string&, const platform::GammaRamp&) override {
    throw std::runtime_error("no dc");
  }
  platform::DisplayRect virtual_screen() override { throw std::runtime_error("no metrics"); }
};

TEST_F(OpticsTest, FailingDisplaysOrAGoneOpticsNeverThrowIntoTheLoop) {
  BrokenDisplays broken;
  std::vector<std::string> log;
  // Both functions write to the log at once, without the loop. The log therefore shows the order
  // in which Optics reported, whatever the prefix says.
  StatusLine line{[&](const std::string& t) { log.push_back("now:" + t); },
                  [&](const std::string& t) { log.push_back("posted:" + t); }};
  auto other = std::make_unique<Optics>(loop, cfg, broken, dim_win, banners, line);
  EXPECT_NO_THROW(other->_apply_now(kNight, config::ALL_MONITORS));
  // The values count as applied even though no display could be reached, just as with a refused
  // ramp.
  EXPECT_EQ(other->applied(), kNight);
  // The dimmer fails first and the ramps are still tried after it, so one failure does not cut off
  // the other step.
  EXPECT_EQ(log, (std::vector<std::string>{std::string("posted:") + kDimmerSkipped,
                                           std::string("now:") + kGammaRejected}));
  EXPECT_NO_THROW(other->show_osd("x", config::ALL_MONITORS));
  EXPECT_TRUE(banners.banners().empty());
  // Without an editor the editor's actions do nothing; the reset still fades.
  other->nudge_gamma(+1);
  other->reset_display();
  EXPECT_NO_THROW(advance(300));
  EXPECT_EQ(other->applied(), kNeutral);

  // Destroyed with a fade running and a preset queued: nothing runs afterwards.
  auto gone = std::make_unique<Optics>(loop, cfg, displays, dim_win, banners, line);
  gone->fade_to(kDark, config::ALL_MONITORS);
  gone->_apply_preset(library_preset(3));
  gone->show_osd("bye", config::ALL_MONITORS);
  // Destroyed while a frame, a queued preset and a banner are pending. Whatever they left in the
  // loop must not reach the dead object.
  gone.reset();
  // The fade loaded its first frame before the object went away, so the count has to start from
  // here.
  displays.clear_calls();
  EXPECT_NO_THROW(advance(3000));
  EXPECT_EQ(ramp_count(), 0u);
}

}  // namespace
}  // namespace ryx
