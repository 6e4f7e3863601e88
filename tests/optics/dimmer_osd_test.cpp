/*
 * Checks the screen dimmer and the on-screen banners against simulated windows, displays and a
 * manual clock, reached through the shared OpticsRig fixture. Tests call optics, move time with
 * advance(), then compare the window calls, opacity and visibility that the simulators recorded.
 * Timed steps and posted status lines need an advance() before they can be checked, even if it is
 * advance(0). Tables of cases cover number reading, dimming values, banner placement and
 * upper-casing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "optics/dimmer.h"
#include "optics/osd.h"
#include "optics_rig.h"

namespace ryx {
namespace {

using config::Json;
using testing::kDisplay1;
using testing::kDisplay2;
using testing::OpticsRig;
using Banner = sim::SimBannerFactory::Banner;

// Drops the call arguments so that a test can compare the order of window operations as a plain
// list.
std::vector<std::string> kinds(const std::vector<sim::SimDimmerWindow::Call>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.kind);
  return out;
}

struct NumberCase {
  const char* name;
  Json value;
  // std::nullopt means that the value must be refused, which differs from reading it as 0.
  std::optional<double> want;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on failure; without
// it the struct would be dumped as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class ToNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ToNumber, ReadsNumbersAndNumericTextOnly) { EXPECT_EQ(_to_number(GetParam().value), GetParam().want); }

// Infinity is accepted because the dimmer clamps it later, but "nan" is refused, as no clamp can
// order it. "+-5" is refused even though dropping its plus would leave a valid -5, and true is not
// read as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToNumber,
    ::testing::Values(NumberCase{"integer", 25, 25.0}, NumberCase{"float", 0.6, 0.6},
                      NumberCase{"text", "12.5", 12.5}, NumberCase{"padded_plus", " +30 ", 30.0},
                      NumberCase{"negative_text", "-4e1", -40.0}, NumberCase{"infinity", "inf", INFINITY},
                      NumberCase{"nan", "nan", std::nullopt}, NumberCase{"words", "abc", std::nullopt},
                      NumberCase{"trailing", "12px", std::nullopt},
                      NumberCase{"plus_minus", "+-5", std::nullopt}, NumberCase{"empty", "", std::nullopt},
                      NumberCase{"null", nullptr, std::nullopt}, NumberCase{"bool", true, std::nullopt},
                      NumberCase{"list", Json::array({5}), std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

struct DimCase {
  const char* name;
  Json value;
  bool shown;
  // A fraction of 1, so a dim value of 25 gives 0.25. It is compared just for cases that are
  // shown.
  double opacity;
};
void PrintTo(const DimCase& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface instead of TestWithParam because the rig already brings the GoogleTest
// base class, and a second one would be ambiguous.
class SetDim : public OpticsRig, public ::testing::WithParamInterface<DimCase> {};

TEST_P(SetDim, ClampsToNinetyAndNeverCreatesTheDimmerToHideIt) {
  const DimCase& c = GetParam();
  optics.set_dim(c.value);
  auto st = dim_win.state();
  EXPECT_EQ(st.visible, c.shown);
  // A value that hides must leave the count at 0: there is no window yet, and none may be made
  // merely to hide it.
  EXPECT_EQ(st.creations, c.shown ? 1 : 0);
  if (c.shown) {
    EXPECT_DOUBLE_EQ(st.opacity, c.opacity);
  }
}

// The limit is exclusive: 0.5 stays hidden and 0.6 is shown at 0.006. Values above 90, infinity
// included, end at 0.9, and unreadable ones hide the dimmer like 0 does.
INSTANTIATE_TEST_SUITE_P(
    Values, SetDim,
    ::testing::Values(DimCase{"just_below", 0.4, false, 0}, DimCase{"threshold", 0.5, false, 0},
                      DimCase{"just_above", 0.6, true, 0.006}, DimCase{"quarter", 25, true, 0.25},
                      DimCase{"above_max", 95, true, 0.9}, DimCase{"negative", -10, false, 0},
                      DimCase{"text", "12.5", true, 0.125}, DimCase{"infinite", "inf", true, 0.9},
                      DimCase{"words", "abc", false, 0}, DimCase{"null", nullptr, false, 0}),
    [](const auto& p) { return std::string(p.param.name); });

class DimmerTest : public OpticsRig {};

TEST_F(DimmerTest, CoversTheVirtualDesktopAndIsClickThroughBeforeItIsEverShown) {
  optics.set_dim(25);
  // The first click_through belongs to creation and the second to the show step. Both come before
  // "show", so the window cannot take mouse input from the moment it appears.
  EXPECT_EQ(kinds(dim_win.calls()),
            (std::vector<std::string>{"create", "click_through", "opacity", "click_through", "show"}));
  EXPECT_EQ(dim_win.state().rect, (platform::DisplayRect{0, 0, 3840, 1080}));
  // Every later change re-asserts the styles; a low value hides without destroying.
  dim_win.clear_calls();
  // Three calls give five operations: 30 sets the opacity, re-asserts the styles and shows, while
  // 0.2 and the unreadable text each give a single "hide".
  optics.set_dim(30);
  optics.set_dim(0.2);
  optics.set_dim("not a number");
  EXPECT_EQ(kinds(dim_win.calls()),
            (std::vector<std::string>{"opacity", "click_through", "show", "hide", "hide"}));
  EXPECT_TRUE(dim_win.state().exists);
  EXPECT_FALSE(dim_win.state().visible);
}

// The system is asked only when the setting changes (the dimmer is shown on every fade frame),
// and a new window starts seen by captures, so the setting is asked again on it.
TEST_F(DimmerTest, DimExcludeCaptureKeepsTheDimmerOutOfCapturesAskingOnlyOnAChange) {
  optics.set_dim(25);
  EXPECT_FALSE(dim_win.state().capture_excluded);
  set("dim_exclude_capture", true);
  dim_win.clear_calls();
  optics.set_dim(30);
  optics.set_dim(35);
  // "capture" appears in the first update after the change and is missing from the second. It
  // comes before "show", so the exclusion is in place by then.
  EXPECT_EQ(kinds(dim_win.calls()), (std::vector<std::string>{"opacity", "click_through", "capture", "show",
                                                              "opacity", "click_through", "show"}));
  EXPECT_TRUE(dim_win.state().capture_excluded);
  // Destroying the window must also forget the capture state already applied to it; otherwise the
  // next window would be taken as excluded without being asked.
  optics.destroy_windows();
  optics.set_dim(30);
  EXPECT_TRUE(dim_win.state().capture_excluded) << "the new window is excluded again";
  set("dim_exclude_capture", false);
  optics.set_dim(30);
  EXPECT_FALSE(dim_win.state().capture_excluded);
  EXPECT_TRUE(dim_win.state().visible) << "the dimmer itself goes on either way";
}

TEST_F(DimmerTest, RefusedStylesAtCreationDestroyTheWindowAndAreReported) {
  dim_win.refuse_click_through(true);
  // The second call proves that a refusal is not remembered: it makes a new window and tries
  // again.
  optics.set_dim(30);
  optics.set_dim(30);
  // The report is posted to the event loop, so status_log is filled when the loop runs, here
  // without time passing.
  advance(0);
  auto st = dim_win.state();
  EXPECT_FALSE(st.exists);
  EXPECT_EQ(st.creations, 2);  // each attempt made and destroyed a window; none was shown
  EXPECT_EQ(st.destructions, 2);
  const auto calls = kinds(dim_win.calls());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "show"), 0);
  EXPECT_EQ(status_log, (std::vector<std::string>{std::string("posted:") + kDimmerSkipped,
                                                  std::string("posted:") + kDimmerSkipped}));
  dim_win.refuse_click_through(false);
  // A window that cannot be created at all gives the same report as one whose styles are refused,
  // and the next call after the failure ends succeeds.
  dim_win.fail_create(true);
  status_log.clear();
  optics.set_dim(30);
  advance(0);
  EXPECT_EQ(status_log, std::vector<std::string>{std::string("posted:") + kDimmerSkipped});
  dim_win.fail_create(false);
  optics.set_dim(30);
  EXPECT_TRUE(dim_win.state().visible);
}

// Unlike a refusal at creation, this keeps the window and hides it, and the message is a different
// one. The opacity is already changed when the styles fail, but "show" is not reached.
TEST_F(DimmerTest, StylesLostLaterHideTheDimmerAndAreReported) {
  optics.set_dim(30);
  dim_win.refuse_click_through(true);
  dim_win.clear_calls();
  optics.set_dim(40);
  advance(0);
  EXPECT_EQ(kinds(dim_win.calls()), (std::vector<std::string>{"opacity", "click_through", "hide"}));
  EXPECT_FALSE(dim_win.state().visible);
  EXPECT_TRUE(dim_win.state().exists);
  EXPECT_EQ(status_log, std::vector<std::string>{std::string("posted:") + kDimmerDisabled});
}

TEST_F(DimmerTest, AFadeShowsTheDimmerFromTheFirstFrameAboveHalfAPercent) {
  optics.fade_to({1.0, 0.0, 1.0, 0.0, 25.0}, config::ALL_MONITORS);
  EXPECT_EQ(dim_win.state().creations, 0);  // frame 1: 25 * e(1/15) = 0.32
  advance(16);
  // Frame 2 of 15: t is 0.1333 and the easing t * t * (3 - 2t) gives 0.0486, so the dim value is
  // 25 * 0.0486 = 1.21. That is above 0.5, and the opacity is 0.0121.
  const double t = 2.0 / 15;
  EXPECT_TRUE(dim_win.state().visible);
  EXPECT_DOUBLE_EQ(dim_win.state().opacity, 25 * t * t * (3 - 2 * t) / 100);
  advance(300);
  EXPECT_DOUBLE_EQ(dim_win.state().opacity, 0.25);
}

class OsdTest : public OpticsRig {
 protected:
  // Returns a copy, so it must be called again after each advance(); at() throws when that banner
  // has not been made.
  Banner banner(size_t i) const { return banners.banners().at(i); }
  // The banner's opacity and visibility at each of the given times after now.
  std::vector<std::pair<double, bool>> sample(size_t i, const std::vector<int64_t>& times) {
    // The times are offsets from the call, not from each other, so they must be in ascending
    // order.
    std::vector<std::pair<double, bool>> out;
    int64_t t0 = clock.now_ms();
    for (int64_t t : times) {
      advance(t0 + t - clock.now_ms());
      out.emplace_back(banner(i).opacity, banner(i).visible);
    }
    return out;
  }
};

// Each 20 ms step adds 0.18 up to the cap of 0.92, reached at 100 ms. The hold then lasts 1300 ms,
// so the first step down, to 0.74, comes at 1400 ms. Steps of 0.18 lead to 0.02 at 1480 ms, and
// the step at 1500 ms hides the window.
TEST_F(OsdTest, RisesHoldsForOsdMsAndFallsInTwentyMsSteps) {
  optics.show_osd("Veldran Normal", kDisplay1);
  ASSERT_EQ(banners.banners().size(), 1u);
  EXPECT_EQ(banner(0).text, "VELDRAN NORMAL");
  EXPECT_EQ(banner(0).minimal_click_through, 1);
  const std::vector<int64_t> times{0,    19,   20,   40,   60,   80,   100, 1399,
                                   1400, 1420, 1440, 1460, 1480, 1499, 1500};
  // The last value stays 0.02 because hiding leaves the opacity as it was; visibility is what
  // changes at 1500 ms.
  const std::vector<double> want{0.18, 0.18, 0.36, 0.54, 0.72, 0.90, 0.92, 0.92,
                                 0.74, 0.56, 0.38, 0.20, 0.02, 0.02, 0.02};
  auto got = sample(0, times);
  for (size_t k = 0; k < times.size(); ++k) {
    EXPECT_NEAR(got[k].first, want[k], 1e-9) << "at " << times[k];
    EXPECT_EQ(got[k].second, times[k] < 1500) << "at " << times[k];
  }
  // Once the banner is hidden, no further step may stay armed for its display.
  EXPECT_EQ(optics.osd().pending_step(kDisplay1), kNoTimer);
  // The opacity is set to 0 before the window is shown.
  EXPECT_EQ(banner(0).opacities.front(), 0.0);
}

TEST_F(OsdTest, HoldTimeFollowsOsdMs) {
  set("osd_ms", 500);
  optics.show_osd("x", kDisplay1);
  // The rise still takes 100 ms, so a hold of 500 ms puts the first step down at 600 ms and the
  // hiding at 700 ms.
  auto got = sample(0, {599, 600, 699, 700});
  EXPECT_NEAR(got[0].first, 0.92, 1e-9);
  EXPECT_NEAR(got[1].first, 0.74, 1e-9);
  EXPECT_TRUE(got[2].second);
  EXPECT_FALSE(got[3].second);
}

struct PlaceCase {
  const char* name;
  platform::DisplayRect rect;
  int banner_width;
  int x;
  int y;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class OsdPlacement : public OsdTest, public ::testing::WithParamInterface<PlaceCase> {};

// x is the display's left edge plus half of the width left over, and y is its top edge plus 11% of
// its height. The fraction is cut from the final sum: -1920 + 809.5 is -1110.5 and becomes -1110,
// whereas cutting 809.5 first would give -1111.
TEST_P(OsdPlacement, CentredAtElevenPercentTruncatedTowardZero) {
  const PlaceCase& c = GetParam();
  displays.set_outputs({{{kDisplay1, "Sim Graphics Adapter", true}, c.rect, false}});
  banners.set_requested_size({c.banner_width, 64});
  optics.show_osd("x", config::ALL_MONITORS);
  EXPECT_EQ(banner(0).x, c.x);
  EXPECT_EQ(banner(0).y, c.y);
}

INSTANTIATE_TEST_SUITE_P(
    Rects, OsdPlacement,
    ::testing::Values(PlaceCase{"primary", {0, 0, 1920, 1080}, 320, 800, 118},                 // y 118.8
                      PlaceCase{"left_of_primary", {-1920, 0, 1920, 1080}, 301, -1110, 118},   // x -1110.5
                      PlaceCase{"above_primary", {1920, -1080, 2560, 1080}, 300, 3050, -961},  // y -961.2
                      PlaceCase{"wider_than_display", {0, 0, 200, 100}, 301, -50, 11}),        // x -50.5
    [](const auto& p) { return std::string(p.param.name); });

// An empty target and the name of a display that is not attached both fall back to all displays,
// so the banner is not lost after a monitor is unplugged.
TEST_F(OsdTest, TargetDisplayOnlyWhenAttachedElseEveryDisplay) {
  struct Row {
    std::string target;
    std::vector<bool> shown;
  };
  // Banners are made on first use: "All monitors" first, so banner i is display i + 1.
  for (const Row& row :
       {Row{config::ALL_MONITORS, {true, true}}, Row{kDisplay2, {false, true}}, Row{"", {true, true}},
        Row{kDisplay1, {true, false}}, Row{"\\\\.\\DISPLAY9", {true, true}}}) {
    advance(5000);  // every banner hidden again
    optics.show_osd("t", row.target);
    std::vector<bool> shown;
    for (const auto& b : banners.banners()) shown.push_back(b.visible);
    EXPECT_EQ(shown, row.shown) << row.target;
  }
  EXPECT_EQ(banners.creations(), 2);  // one window per display, reused
}

// The three starts are 300 ms apart, so each new text arrives while the previous banner is still
// in its hold. The old timer must be dropped, or it would hide the new text too early.
TEST_F(OsdTest, ANewBannerRestartsFromZeroAndHoldsTheLastTextInFull) {
  for (const char* name : {"Day", "Dusk", "Night"}) {
    optics.show_osd(name, kDisplay1);
    advance(300);
  }
  // Each start went back to 0, then 0.18.
  const auto ops = banner(0).opacities;
  // One zero per start: the restart sets the opacity to 0 again before its first step up.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0.0), 3);
  EXPECT_EQ(banner(0).text, "NIGHT");
  // The last one started at 600 ms and is hidden at 600 + 1500.
  advance(2099 - 900);
  EXPECT_TRUE(banner(0).visible);
  EXPECT_NEAR(banner(0).opacity, 0.02, 1e-9);
  advance(1);
  EXPECT_FALSE(banner(0).visible);
}

TEST_F(OsdTest, SwitchedOffOrUnreadableDisplaysShowNothing) {
  set("show_osd", false);
  optics.show_osd("TEST", kDisplay1);
  EXPECT_EQ(banners.creations(), 0);
  set("show_osd", true);
  // A display without a rectangle gives no place to put a banner, so no window is made for it.
  displays.set_outputs({{{kDisplay1, "a", true}, std::nullopt, false}});
  optics.show_osd("TEST", kDisplay1);
  EXPECT_EQ(banners.creations(), 0);
  // A banner that cannot be made is skipped and tried again next time.
  displays.set_simple(2);
  banners.fail_create(true);
  EXPECT_NO_THROW(optics.show_osd("TEST"));
  banners.fail_create(false);
  optics.show_osd("TEST");
  // Two displays give two windows, so the failed attempts are not counted and left nothing behind
  // that would block the retry.
  EXPECT_EQ(banners.creations(), 2);
}

TEST_F(OsdTest, AnUnpluggedDisplayKeepsItsHiddenBannerAndQuitDestroysEverything) {
  optics.show_osd("a");
  optics.set_dim(20);
  advance(2000);
  displays.set_simple(1);
  // Just the first display is left, so its banner is used again while the second stays hidden and
  // alive.
  optics.show_osd("b");
  EXPECT_TRUE(banner(0).visible);
  EXPECT_FALSE(banner(1).visible);
  EXPECT_FALSE(banner(1).destroyed);
  // Called while banner 0 is still rising, so a step is pending. Equal call counts after another
  // 2000 ms show that the step was cancelled rather than run on a destroyed window.
  optics.destroy_windows();
  const size_t calls_after = banner(0).calls.size();
  advance(2000);
  EXPECT_TRUE(banner(0).destroyed);
  EXPECT_TRUE(banner(1).destroyed);
  EXPECT_EQ(banner(0).calls.size(), calls_after);  // no step ran after quit
  EXPECT_FALSE(dim_win.state().exists);
}

struct UpperCase {
  const char* name;
  const char* in;
  const char* want;
};
void PrintTo(const UpperCase& c, std::ostream* os) { *os << c.name; }

class UpperText : public ::testing::TestWithParam<UpperCase> {};

TEST_P(UpperText, UpperCasesLettersAndKeepsEverythingElse) {
  EXPECT_EQ(_upper_text(GetParam().in), GetParam().want);
}

// Some literals are split because a \x escape takes in every hex digit that follows, and the
// letters "c", "C" and "e" would be read as part of it. The sharp_s case grows by a letter, so the
// result cannot be written over the input one character at a time. In the last case the letter
// changes and the invalid bytes stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpperText,
    ::testing::Values(
        UpperCase{"ascii", "Veldran Normal", "VELDRAN NORMAL"},
        UpperCase{"digits_and_signs", "gamma 1.20 - #2", "GAMMA 1.20 - #2"},
        UpperCase{"latin1",
                  "n\xc3\xa4"
                  "chte \xc3\xbf",
                  "N\xc3\x84"
                  "CHTE \xc5\xb8"},
        UpperCase{"sharp_s",
                  "stra\xc3\x9f"
                  "e",
                  "STRASSE"},
        UpperCase{"latin_ext", "\xc5\x82\xc3\xb3\xc5\xba", "\xc5\x81\xc3\x93\xc5\xb9"},
        UpperCase{"cyrillic", "\xd0\xbd\xd0\xbe\xd1\x87\xd1\x8c", "\xd0\x9d\xd0\x9e\xd0\xa7\xd0\xac"},
        UpperCase{"greek_final_sigma", "\xce\xbd\xcf\x8d\xcf\x87\xcf\x84\xce\xb1\xcf\x82",
                  "\xce\x9d\xce\x8e\xce\xa7\xce\xa4\xce\x91\xce\xa3"},
        UpperCase{"cjk_and_emoji_kept", "\xe5\xa4\x9c \xf0\x9f\x8c\x99", "\xe5\xa4\x9c \xf0\x9f\x8c\x99"},
        UpperCase{"invalid_bytes_kept", "a\xff\xc3", "A\xff\xc3"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ryx
