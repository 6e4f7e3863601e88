/*
 * Pins down how gamma, contrast, an added offset and warmth become a 256-entry ramp per channel,
 * how displays are listed and given such a ramp, and how a ramp is fitted into a band around the
 * identity. The expected numbers are worked out by hand from the formula rather than taken from
 * the builder. The display tests run on simulated outputs that log each attempt to load a ramp, so
 * they can tell which displays were tried and in what order.
 */
#include "optics/ramp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/sim/sim_display_platform.h"

namespace ryx {
namespace {

using platform::GammaRamp;
using platform::sim::SimDisplays;

const std::string kD1 = "\\\\.\\DISPLAY1";
const std::string kD2 = "\\\\.\\DISPLAY2";

TEST(BuildRamp, NeutralValuesGiveTheIdentityRamp) {
  GammaRamp r = _build_ramp(1.0, 0.0, 1.0, 0.0);
  for (size_t i = 0; i < 256; ++i) {
    // 257 spreads 8 bits over 16 exactly: 255 * 257 = 65535 and 128 * 257 = 32896.
    const auto want = static_cast<uint16_t>(257 * i);
    ASSERT_EQ(r.red[i], want) << i;
    ASSERT_EQ(r.green[i], want) << i;
    ASSERT_EQ(r.blue[i], want) << i;
  }
  EXPECT_EQ(r.red[255], 65535);
}

// Entries whose exact value is a half: they go to the even neighbour, which rounding halves
// upwards would miss in three of these rows.
struct TieCase {
  const char* name;
  double g, b, c, w;
  char channel;
  size_t index;
  uint16_t want;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class RampTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(RampTies, ExactHalvesGoToEven) {
  const TieCase& t = GetParam();
  GammaRamp r = _build_ramp(t.g, t.b, t.c, t.w);
  // Any letter other than r or g selects blue.
  const auto& ch = t.channel == 'r' ? r.red : t.channel == 'g' ? r.green : r.blue;
  EXPECT_EQ(ch[t.index], t.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, RampTies,
                         ::testing::Values(
                             // contrast 2: 65535 * (160/255 - 0.5) = 41120 - 32767.5 = 8352.5
                             TieCase{"contrast2_i80_down", 1.0, 0.0, 2.0, 0.0, 'r', 80, 8352},
                             // x = (0 - 0.5) * 0.5 + 0.5 + 0.25 = 0.5, so 32767.5
                             TieCase{"mid_grey_i0_up", 1.0, 0.25, 0.5, 0.0, 'r', 0, 32768},
                             // x = 1/255 + 0.5, so 257 + 32767.5 = 33024.5
                             TieCase{"mid_grey_i2_down", 1.0, 0.25, 0.5, 0.0, 'r', 2, 33024},
                             // warmth 100: blue 38550 * 0.45 = 17347.5; green 6425 * 0.82 = 5268.5
                             TieCase{"warm_blue_i150_up", 1.0, 0.0, 1.0, 100.0, 'b', 150, 17348},
                             TieCase{"warm_green_i25_down", 1.0, 0.0, 1.0, 100.0, 'g', 25, 5268}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BuildRamp, WarmthScalesGreenAndBlueOnlyAndIsClamped) {
  GammaRamp full = _build_ramp(1.0, 0.0, 1.0, 100.0);
  // 65535 * 0.82 = 53738.7, 65535 * 0.45 = 29490.75; 32896 * 0.82 = 26974.72, * 0.45 = 14803.2
  EXPECT_EQ(full.red[255], 65535);
  EXPECT_EQ(full.green[255], 53739);
  EXPECT_EQ(full.blue[255], 29491);
  EXPECT_EQ(full.red[128], 32896);
  EXPECT_EQ(full.green[128], 26975);
  EXPECT_EQ(full.blue[128], 14803);
  // Warmth is held between 0 and 100, so 150 gives the ramp of 100 and -20 gives that of 0.
  EXPECT_EQ(_build_ramp(1.0, 0.0, 1.0, 150.0), full);
  EXPECT_EQ(_build_ramp(1.0, 0.0, 1.0, -20.0), _build_ramp(1.0, 0.0, 1.0, 0.0));
}

TEST(BuildRamp, GammaAtOrBelowOneHundredthCountsAsOneHundredth) {
  // The exponent is 1 / gamma, so a gamma of 0.01 raises each entry to the power 100.
  GammaRamp floor = _build_ramp(0.01, 0.0, 1.0);
  // (254/255)^100 = 0.67507..., times 65535
  EXPECT_EQ(floor.red[254], 44241);
  EXPECT_EQ(floor.red[255], 65535);
  EXPECT_EQ(_build_ramp(0.0, 0.0, 1.0), floor);
  EXPECT_EQ(_build_ramp(-3.0, 0.0, 1.0), floor);
  // 0.02 means the power 50, which leaves entry 254 at about 0.82 of full scale, so the floor
  // cannot lie as high as 0.02.
  EXPECT_NE(_build_ramp(0.02, 0.0, 1.0), floor);
}

TEST(BuildRamp, ShippedPresetsBehaveAsTheirDesignSays) {
  // Veldran Dark lifts the blacks, clips red at the top, keeps green and blue below red.
  GammaRamp dark = _build_ramp(1.55, 0.08, 0.95, 10.0);
  // Gamma comes first and leaves 0 at 0; contrast and offset then give (0 - 0.5) * 0.95 + 0.5 +
  // 0.08 = 0.105, and 0.105 * 65535 = 6881.2.
  EXPECT_EQ(dark.red[0], 6881);
  EXPECT_GT(dark.green[0], 0);
  EXPECT_GT(dark.blue[0], 0);
  EXPECT_LT(dark.red[232], 65535);
  for (size_t i = 233; i < 256; ++i) EXPECT_EQ(dark.red[i], 65535) << i;
  // Green and blue stay below red even where red is clipped, which holds only if warmth is applied
  // after clipping to full scale.
  for (size_t i = 0; i < 256; ++i) {
    ASSERT_LT(dark.green[i], dark.red[i]) << i;
    ASSERT_LT(dark.blue[i], dark.green[i]) << i;
    // Warmth 10 has a tenth of the full effect: 1 - 0.1 * 0.18 = 0.982 for green and 1 - 0.1 *
    // 0.55 = 0.945 for blue. The tolerance covers the rounding of both channels.
    ASSERT_NEAR(dark.green[i], dark.red[i] * 0.982, 1.0) << i;
    ASSERT_NEAR(dark.blue[i], dark.red[i] * 0.945, 1.0) << i;
  }
  // Night clamps the lowest entries to zero on every channel.
  GammaRamp night = _build_ramp(0.85, -0.05, 0.97, 55.0);
  // Entry 15 gives 0.97 * 0.0357 - 0.035, just below zero, and entry 16 gives 0.97 * 0.0385 -
  // 0.035, just above it.
  for (size_t i = 0; i <= 15; ++i) {
    ASSERT_EQ(night.red[i] + night.green[i] + night.blue[i], 0) << i;
  }
  EXPECT_GT(night.red[16], 0);
  // The extremes are accepted: black up to 193, about a twentieth of full scale at the top.
  GammaRamp extreme = _build_ramp(0.4, -0.5, 0.1);
  // Here an entry is 0.1 * p - 0.05 with p = (i / 255)^2.5, which turns positive once p passes
  // 0.5: p is 0.498 at 193 and 0.505 at 194. At 255 it is 0.05.
  for (size_t i = 0; i <= 193; ++i) ASSERT_EQ(extreme.red[i], 0) << i;
  EXPECT_GT(extreme.red[194], 0);
  EXPECT_NEAR(extreme.red[255] / 65535.0, 0.05, 0.001);
}

TEST(BuildRamp, OutOfRangeAndNonFiniteValuesStillGiveAValidRamp) {
  GammaRamp bright = _build_ramp(1.0, 5.0, 1.0);
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(bright.red[i], 65535);
  // Converting NaN to an integer is undefined in C++, so the builder has to settle on a value
  // first: a NaN offset gives black, and a NaN warmth counts as 0.
  GammaRamp nan = _build_ramp(1.0, std::nan(""), 1.0, std::nan(""));
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(nan.red[i], 0);
  EXPECT_EQ(_build_ramp(1.0, 0.0, 1.0, std::nan("")), _build_ramp(1.0, 0.0, 1.0, 0.0));
}

class DisplaysTest : public ::testing::Test {
 protected:
  SimDisplays displays;
  static SimDisplays::Output out(const std::string& name, std::optional<platform::DisplayRect> rect,
                                 bool attached = true, const std::string& adapter = "Sim Graphics Adapter") {
    return {{name, adapter, attached}, rect, false};
  }
  // Device names in the order they were tried, including displays that refused the ramp.
  std::vector<std::string> tried() const {
    std::vector<std::string> out;
    for (const auto& c : displays.ramp_calls()) out.push_back(c.first);
    return out;
  }
};

TEST_F(DisplaysTest, MonitorListAndRectanglesCoverAttachedDisplaysInOrder) {
  // DISPLAY2 comes first on purpose: the results must keep the order of the outputs, not sort them
  // by name.
  displays.set_outputs({out(kD2, platform::DisplayRect{-1920, 0, 1920, 1080}, true, "Other Adapter"),
                        out("\\\\.\\DISPLAY3", platform::DisplayRect{0, 0, 800, 600}, false),
                        out(kD1, std::nullopt), out("HDMI-1", platform::DisplayRect{0, 0, 2560, 1440})});
  auto monitors = list_monitors(displays);
  ASSERT_EQ(monitors.size(), 3u);
  EXPECT_EQ(monitors[0], (std::pair<std::string, std::string>{kD2, "Display 2 - Other Adapter"}));
  EXPECT_EQ(monitors[1].second, "Display 1 - Sim Graphics Adapter");
  // Only the device prefix is cut from the label; a name without that prefix is shown whole.
  EXPECT_EQ(monitors[2].second, "Display HDMI-1 - Sim Graphics Adapter");
  // DISPLAY1's settings cannot be read: listed, but without a rectangle.
  auto rects = monitor_rects(displays);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].first, kD2);
  EXPECT_EQ(rects[0].second, (platform::DisplayRect{-1920, 0, 1920, 1080}));
  EXPECT_EQ(rects[1].first, "HDMI-1");
}

TEST_F(DisplaysTest, AllMonitorsTriesEveryDisplayAndOneAcceptanceIsEnough) {
  displays.set_simple(2);
  displays.set_refuse_gamma(kD1, true);
  // An empty target means the same as ALL_MONITORS.
  for (const std::string& target : {std::string(config::ALL_MONITORS), std::string()}) {
    displays.clear_calls();
    EXPECT_TRUE(apply_gamma(displays, 1.2, 0.0, 1.0, 0.0, target)) << target;
    EXPECT_EQ(tried(), (std::vector<std::string>{kD1, kD2})) << target;
  }
  EXPECT_EQ(displays.current_ramp(kD2), _build_ramp(1.2, 0.0, 1.0));
  // A refused ramp leaves nothing behind on the display that refused it.
  EXPECT_FALSE(displays.current_ramp(kD1).has_value());
  displays.set_refuse_gamma(kD2, true);
  EXPECT_FALSE(apply_gamma(displays, 1.2, 0.0, 1.0));
}

TEST_F(DisplaysTest, OneTargetGetsTheRampAndADetachedOneIsNotRedirected) {
  displays.set_simple(2);
  EXPECT_TRUE(apply_gamma(displays, 0.9, 0.0, 1.0, 0.0, kD2));
  EXPECT_EQ(tried(), (std::vector<std::string>{kD2}));
  displays.clear_calls();
  // The unknown name is still tried as given, and its failure is the result; the two attached
  // displays are left alone.
  EXPECT_FALSE(apply_gamma(displays, 0.9, 0.0, 1.0, 0.0, "\\\\.\\DISPLAY7"));
  EXPECT_EQ(tried(), (std::vector<std::string>{"\\\\.\\DISPLAY7"}));
  EXPECT_TRUE(reset_gamma(displays, kD1));
  // Resetting loads the identity ramp; it does not bring back a ramp held earlier.
  EXPECT_EQ(displays.current_ramp(kD1), _build_ramp(1.0, 0.0, 1.0));
}

TEST_F(DisplaysTest, NoAttachedDisplayGivesFalseWithoutTouchingAny) {
  EXPECT_FALSE(apply_gamma(displays, 1.0, 0.0, 1.0));
  // The first call ran with no outputs set; now there is one, but it is detached and must not be
  // tried either.
  displays.set_outputs({out(kD1, platform::DisplayRect{0, 0, 1920, 1080}, false)});
  EXPECT_FALSE(apply_gamma(displays, 1.0, 0.0, 1.0));
  EXPECT_FALSE(reset_gamma(displays));
  EXPECT_TRUE(displays.ramp_calls().empty());
}

// Fitting moves only the entries outside the band, each to just inside its edge, so the result
// always passes the band check and keeps as much of the look as the band allows.
TEST(FitRampToBand, MovesOnlyWhatLeavesTheBandAndAlwaysLandsInside) {
  for (const auto& [g, b, c, w] : std::vector<std::array<double, 4>>{
           {0.85, -0.05, 0.97, 55}, {0.4, -0.5, 0.1, 0}, {2.8, 0.5, 2.0, 100}, {1.1, 0.03, 1.02, 0}}) {
    SCOPED_TRACE(::testing::Message() << g << " " << b << " " << c << " " << w);
    const auto ramp = _build_ramp(g, b, c, w);
    for (int half : {128, 64, 1}) {
      const auto fitted = _fit_ramp_to_band(ramp, half);
      // The band is measured on the high byte against the index. With half = 64, entry 100 may
      // have a high byte from 37 to 163.
      EXPECT_TRUE(platform::ramp_in_band(fitted, half - 1)) << half;
      for (size_t i = 0; i < 256; ++i) {
        const int before = ramp.blue[i] >> 8;
        // The same strict bound as the band check: an entry that already passes must come through
        // unchanged, low byte included.
        if (std::abs(before - static_cast<int>(i)) < half) {
          ASSERT_EQ(fitted.blue[i], ramp.blue[i]) << i;
        }
      }
    }
  }
  // A mild look stays within 128 steps of the identity throughout, so the widest band must not
  // alter it.
  const auto normal = _build_ramp(1.1, 0.03, 1.02, 0);
  EXPECT_EQ(_fit_ramp_to_band(normal, 128), normal);
}

}  // namespace
}  // namespace ryx
