// Verified ramps on sim displays: the read-back after a final apply, the guard that restores a
// ramp the game reset, the band Windows holds ramps to, and displays whose ramp HDR bypasses.
#include <gtest/gtest.h>

#include "optics/optics.h"
#include "optics_rig.h"

namespace ryx {
namespace {

using testing::kDisplay1;
using testing::kDisplay2;
using testing::OpticsRig;

// The five numbers are gamma, brightness, contrast, warmth and dim, in that order. Dim plays no
// part in a ramp, so ramp_of() uses only the first four.
const OpticsValues kDark{1.55, 0.08, 0.95, 10, 0};
const OpticsValues kNormal{1.1, 0.03, 1.02, 0, 0};
const OpticsValues kNight{0.85, -0.05, 0.97, 55, 15};
// Full warmth and a lowered top take blue's upper entries far below identity: outside Windows' band.
const OpticsValues kWarmest{1.0, -0.2, 1.0, 100, 0};

// The log entry is the prefix "now:" followed by a text that itself begins with "//", which is why
// the two run together here.
const std::string kChangedOn2 = "now:// gamma not applied on Display 2 \u2014 the driver changed it";

// The guard is started once per test, before any time passes, so its checks fall on multiples of
// kGuardIntervalMs counted from the start of the test. Tests turn gamma_guard on only after that,
// so the setting has to take effect on a guard that is already started.
class GammaGuardTest : public OpticsRig {
 protected:
  bool focused = true;

  GammaGuardTest() {
    // The callback reads the flag through this on each call, so a test can change the focus after
    // construction.
    optics.game_focused = [this] { return focused; };
    optics.start_guard();
  }
};

// Success and status are separate results. One display that keeps the ramp is enough for a true
// return, yet the display that lost it is still named. With Display 2 as the only target, the same
// loss makes the return false.
TEST_F(GammaGuardTest, TheReadBackCatchesADisplayThatChangesItsRampAfterTakingIt) {
  displays.set_resets_after_apply(kDisplay2, 1);
  EXPECT_TRUE(optics._apply_now_checked(kDark, config::ALL_MONITORS)) << "the first display shows it";
  EXPECT_EQ(status_log, std::vector<std::string>{kChangedOn2});

  status_log.clear();
  // Armed again because the count of 1 covers a single apply. The third apply below is left
  // unarmed and must stay silent.
  displays.set_resets_after_apply(kDisplay2, 1);
  EXPECT_FALSE(optics._apply_now_checked(kNormal, kDisplay2)) << "a changed ramp is no success";
  EXPECT_EQ(status_log, std::vector<std::string>{kChangedOn2});

  status_log.clear();
  EXPECT_TRUE(optics._apply_now_checked(kDark, config::ALL_MONITORS));
  EXPECT_TRUE(status_log.empty()) << "a display that keeps its ramp says nothing";
}

// The expected outcome is guard and focused together: switching off either one must leave the
// overwritten ramp on the display.
struct GuardCase {
  const char* name;
  bool guard;
  bool focused;
  bool restored;
};

class GuardRestores : public GammaGuardTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardRestores, OnlyWithTheGuardOnAndTheGameInFocus) {
  const GuardCase& c = GetParam();
  set("gamma_guard", c.guard);
  focused = c.focused;
  // Both displays take the ramp here, so Display 1, which is not overwritten later, shows that a
  // check leaves an intact display as it was.
  ASSERT_TRUE(optics._apply_now_checked(kDark, config::ALL_MONITORS));
  const auto dark = ramp_of(kDark);
  displays.overwrite_ramp(kDisplay2, platform::sim::identity_ramp());  // the game resets one display
  advance(kGuardIntervalMs);
  EXPECT_EQ(displays.current_ramp(kDisplay2) == dark, c.restored);
  EXPECT_EQ(displays.current_ramp(kDisplay1), dark);
  EXPECT_EQ(status_log, c.restored ? std::vector<std::string>{std::string("now:") + kGammaRestored}
                                   : std::vector<std::string>{});
}

// The generator's text becomes part of the test name, so each row needs a unique name made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GuardRestores,
                         ::testing::Values(GuardCase{"OnAndFocused", true, true, true},
                                           GuardCase{"OnButNotFocused", true, false, false},
                                           GuardCase{"OffAndFocused", false, true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Restoring and reporting have different limits. Each reset is undone at the next check, while the
// message is held back until a minute has passed since the last one.
TEST_F(GammaGuardTest, RestoresEveryResetButSaysSoAtMostOnceAMinute) {
  set("gamma_guard", true);
  ASSERT_TRUE(optics._apply_now_checked(kDark, kDisplay1));
  const auto dark = ramp_of(kDark);
  advance(kGuardIntervalMs);
  displays.clear_calls();
  EXPECT_EQ(ramp_count(), 0u) << "a ramp that holds is only read";

  // With checks 2 s apart, the resets come at 2, 4, 14 and 64 s and are undone at 4, 6, 16 and 66
  // s. The last repair is 62 s after the first message, so it is the only other one that speaks.
  for (int64_t wait : {kGuardIntervalMs, int64_t{10000}, int64_t{50000}, kGuardIntervalMs}) {
    displays.overwrite_ramp(kDisplay1, platform::sim::identity_ramp());
    advance(wait);
    EXPECT_EQ(displays.current_ramp(kDisplay1), dark) << wait;
  }
  EXPECT_EQ(status_log, (std::vector<std::string>{std::string("now:") + kGammaRestored,
                                                  std::string("now:") + kGammaRestored}))
      << "at 4 s and again at 66 s, not at 6 s or 16 s";
  EXPECT_FALSE(displays.current_ramp(kDisplay2).has_value()) << "only the displays of the last apply";
}

// While a fade runs, the values in force are still the old ones. A guard that compared the screen
// with them would take each frame for a reset and load the old ramp in the middle of the fade.
TEST_F(GammaGuardTest, TheGuardLeavesARunningFadeAloneAndRestoresTheValuesItEndsOn) {
  set("gamma_guard", true);
  set("fade_ms", 4000);
  ASSERT_TRUE(optics._apply_now_checked(kNormal, config::ALL_MONITORS));
  optics.fade_to(kDark, config::ALL_MONITORS);
  // Stops just short of the 2 s check, so the short step that follows contains that check and the
  // frame due at 2000 ms.
  advance(1990);
  displays.clear_calls();
  advance(20);  // the check at 2 s finds a frame on screen, not the values in force before
  for (const auto& [device, ramp] : displays.ramp_calls()) EXPECT_NE(ramp, ramp_of(kNormal)) << device;
  advance(1990);  // the fade ends at 3984 ms
  // Overwritten only after the last frame, since a later frame of the fade would otherwise hide
  // whether the guard did the work.
  displays.overwrite_ramp(kDisplay1, platform::sim::identity_ramp());
  advance(kGuardIntervalMs);
  EXPECT_EQ(displays.current_ramp(kDisplay1), ramp_of(kDark));
}

// The stopped fade leaves a ramp on screen that matches neither the old values nor the target. The
// guard must not pull it back to the old ones, and three more checks give it the chance to.
TEST_F(GammaGuardTest, AFadeStoppedHalfWayLeavesNothingForTheGuardToRestore) {
  set("gamma_guard", true);
  set("fade_ms", 4000);
  ASSERT_TRUE(optics._apply_now_checked(kNormal, config::ALL_MONITORS));
  optics.fade_to(kDark, config::ALL_MONITORS);
  advance(1000);
  optics.kill_dimmer();  // the emergency key stops the fade where it is
  const auto frame = displays.current_ramp(kDisplay1);
  advance(3 * kGuardIntervalMs);
  EXPECT_EQ(displays.current_ramp(kDisplay1), frame) << "our own frame is no reset by the game";
  EXPECT_EQ(status_log, std::vector<std::string>{std::string("posted:") + kDimmerRemoved});
}

TEST_F(GammaGuardTest, ARampOutsideTheBandIsFittedIntoItWithTheLimitedStatus) {
  displays.set_refuse_out_of_band(kDisplay1, true);
  const auto warmest = ramp_of(kWarmest);
  // Makes sure that the values really need fitting. If they were inside the band, the rest of the
  // test would pass without touching the fit.
  ASSERT_FALSE(platform::ramp_in_band(warmest, 128));

  ASSERT_TRUE(optics._apply_now_checked(kWarmest, kDisplay1));
  EXPECT_EQ(displays.current_ramp(kDisplay1), _fit_ramp_to_band(warmest, 128));
  EXPECT_EQ(status_log, std::vector<std::string>{std::string("now:") + kGammaLimited});

  status_log.clear();
  ASSERT_TRUE(optics._apply_now_checked(kNormal, kDisplay1));
  EXPECT_EQ(displays.current_ramp(kDisplay1), ramp_of(kNormal)) << "a ramp inside the band goes as it is";
  EXPECT_TRUE(status_log.empty());

  status_log.clear();
  set("gamma_fit_band", false);
  // With fitting off, the raw ramp goes to a display that refuses it. The apply fails, and the
  // ramp loaded before it stays in place.
  EXPECT_FALSE(optics._apply_now_checked(kWarmest, kDisplay1));
  EXPECT_EQ(status_log, std::vector<std::string>{std::string("now:") + kGammaRejected});
  EXPECT_EQ(displays.current_ramp(kDisplay1), ramp_of(kNormal));
}

// The guard has to remember what the display accepted, not what was asked for. The unfitted ramp
// would never match the read-back, and this display would refuse it as well.
TEST_F(GammaGuardTest, TheGuardRestoresTheFittedRamp) {
  set("gamma_guard", true);
  displays.set_refuse_out_of_band(kDisplay1, true);
  ASSERT_TRUE(optics._apply_now_checked(kWarmest, kDisplay1));
  displays.overwrite_ramp(kDisplay1, platform::sim::identity_ramp());
  advance(kGuardIntervalMs);
  EXPECT_EQ(displays.current_ramp(kDisplay1), _fit_ramp_to_band(ramp_of(kWarmest), 128));
}

// HDR bypasses only the ramp, so the dim of 15 in kNight still shows its window. The apply counts
// as a success because Display 1 takes its ramp.
TEST_F(GammaGuardTest, AnHdrDisplayIsNamedAndTheDimmerStillWorks) {
  displays.set_advanced_color(kDisplay2, true);
  EXPECT_TRUE(optics._apply_now_checked(kNight, config::ALL_MONITORS));
  EXPECT_EQ(status_log, std::vector<std::string>{"now:// gamma bypassed on Display 2 \u2014 HDR is on"});
  EXPECT_EQ(optics.bypassed_displays(), std::vector<std::string>{"Display 2"});
  EXPECT_FALSE(displays.current_ramp(kDisplay2).has_value()) << "nothing is loaded where HDR bypasses it";
  EXPECT_TRUE(dim_win.state().visible);

  // Without a fade the apply reports before the posted success: its finding follows that again.
  status_log.clear();
  set("fade_enabled", false);
  // Preset 3 carries the same values as kNight. The finding set during the apply would be covered
  // by the posted "Applied" text, so the last status must be the finding again.
  optics._apply_preset(library_preset(3));
  advance(0);
  EXPECT_EQ(status, "// gamma bypassed on Display 2 \u2014 HDR is on");

  status_log.clear();
  // The list of bypassed displays describes the latest apply, so the next one after HDR goes off
  // must empty it.
  displays.set_advanced_color(kDisplay2, false);
  EXPECT_TRUE(optics._apply_now_checked(kNight, config::ALL_MONITORS));
  EXPECT_TRUE(optics.bypassed_displays().empty());
  EXPECT_TRUE(status_log.empty());
}

}  // namespace
}  // namespace ryx
