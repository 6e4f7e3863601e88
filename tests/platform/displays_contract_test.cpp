/*
 * Holds each backend from displays_backends() to one shared set of expectations about enumeration,
 * screen geometry and gamma ramps. A test reaches the backend through displays(), while the world
 * object says whether the backend can run here, whether it has gamma, and what ramp the output
 * holds. Ramps therefore go in through the interface and are read back through the world, and
 * holds_gamma_ramp() has to agree with that second view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "backends.h"

namespace ryx::test {
namespace {

using platform::DisplayDevice;
using platform::DisplayRect;
using platform::GammaRamp;

GammaRamp identity_ramp() {
  GammaRamp r;
  // Multiplying by 257 spreads 0..255 over the full 16-bit range: 0 gives 0, 128 gives 32896 and
  // 255 gives exactly 65535, so the cast loses nothing.
  for (size_t i = 0; i < 256; ++i) r.red[i] = r.green[i] = r.blue[i] = static_cast<uint16_t>(i * 257);
  return r;
}

// A warm gamma curve, each channel scaled on its own, so a channel mix-up or an index off by one
// shows. (Wine accepts only ramps that look like a gamma curve from 0: no lifted black here.)
GammaRamp warm_ramp() {
  GammaRamp r;
  for (size_t i = 0; i < 256; ++i) {
    // Entry 0 is exactly 0 and entry 255 is full scale, where green becomes 65535 * 0.982, rounded
    // to 64355.
    const double level = 65535.0 * std::pow(static_cast<double>(i) / 255.0, 1.0 / 1.55);
    r.red[i] = static_cast<uint16_t>(std::lround(level));
    r.green[i] = static_cast<uint16_t>(std::lround(level * 0.982));
    r.blue[i] = static_cast<uint16_t>(std::lround(level * 0.7));
  }
  return r;
}

::testing::AssertionResult ramps_close(const GammaRamp& want, const GammaRamp& got, int tolerance) {
  const std::array<uint16_t, 256> GammaRamp::*channels[] = {&GammaRamp::red, &GammaRamp::green,
                                                            &GammaRamp::blue};
  const char* names[] = {"red", "green", "blue"};
  for (int c = 0; c < 3; ++c) {
    for (size_t i = 0; i < 256; ++i) {
      const int a = (want.*channels[c])[i];
      const int b = (got.*channels[c])[i];
      // A difference equal to the tolerance still passes. The first entry beyond it ends the
      // comparison, so a failure names one channel and index.
      if (std::abs(a - b) > tolerance) {
        return ::testing::AssertionFailure() << names[c] << "[" << i << "] is " << b << ", loaded " << a;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class DisplaysContract : public ::testing::TestWithParam<Backend<DisplaysWorld>> {
 protected:
  void SetUp() override {
    // An empty string means the backend is usable. Skipping in SetUp() also keeps the test body
    // from running.
    if (std::string why = world_->unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  platform::Displays& displays() { return world_->displays(); }
  std::vector<DisplayDevice> attached() {
    std::vector<DisplayDevice> out;
    for (auto& d : displays().enumerate()) {
      if (d.attached) out.push_back(d);
    }
    return out;
  }

  std::unique_ptr<DisplaysWorld> world_ = GetParam().make_world();
};

TEST_P(DisplaysContract, AttachedOutputsLieInsideTheVirtualScreen) {
  const auto all = displays().enumerate();
  const auto outputs = attached();
  // With no outputs the loop below would pass without checking anything.
  ASSERT_FALSE(outputs.empty());
  std::set<std::string> names;
  for (const auto& d : all) {
    EXPECT_FALSE(d.device_name.empty());
    EXPECT_TRUE(names.insert(d.device_name).second) << "twice: " << d.device_name;
  }
  const DisplayRect screen = displays().virtual_screen();
  for (const auto& d : outputs) {
    SCOPED_TRACE(d.device_name);
    EXPECT_FALSE(d.adapter_string.empty());
    auto rect = displays().current_settings(d.device_name);
    ASSERT_TRUE(rect.has_value());
    EXPECT_GT(rect->width, 0);
    EXPECT_GT(rect->height, 0);
    EXPECT_GE(rect->x, screen.x);
    EXPECT_GE(rect->y, screen.y);
    // The virtual screen's origin can be negative, as with a monitor left of the primary one, so
    // right and bottom edges are compared as origin plus size: x -1920 with width 3840 ends at
    // 1920.
    EXPECT_LE(rect->x + rect->width, screen.x + screen.width);
    EXPECT_LE(rect->y + rect->height, screen.y + screen.height);
  }
  const auto again = displays().enumerate();
  ASSERT_EQ(again.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(again[i].device_name, all[i].device_name);
}

TEST_P(DisplaysContract, AnOutputThatIsNotThereHasNoSettingsAndTakesNoRamp) {
  for (const std::string name : {"\\\\.\\DISPLAY97", "no such output", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(displays().current_settings(name).has_value());
  }
  // Not "\\.\DISPLAY97" here: Wine makes a device context for any name of that form and takes
  // the ramp (Windows refuses the name).
  for (const std::string name : {"no such output", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(displays().set_gamma_ramp(name, identity_ramp()));
  }
}

TEST_P(DisplaysContract, LoadedRampsAreWhatTheOutputHolds) {
  // Checked here and not in SetUp(), so a backend without gamma still runs the other tests.
  if (std::string why = world_->no_gamma(); !why.empty()) GTEST_SKIP() << why;
  const auto outputs = attached();
  ASSERT_FALSE(outputs.empty());
  const std::string& name = outputs.front().device_name;
  // Neighbouring ramps differ, so a load that silently did nothing shows at the next step. When
  // every load succeeds, the output ends on the identity ramp.
  for (const GammaRamp& ramp : {identity_ramp(), warm_ramp(), identity_ramp()}) {
    ASSERT_TRUE(displays().set_gamma_ramp(name, ramp));
    auto held = world_->read_ramp(name);
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(ramps_close(ramp, *held, world_->readback_tolerance()));
    // The backend's own read-back, which the engine verifies every final apply with, agrees.
    EXPECT_EQ(displays().holds_gamma_ramp(name, ramp), true);
    // Asks about the ramp that was not loaded, so an answer of true for everything fails.
    EXPECT_EQ(displays().holds_gamma_ramp(name, ramp == warm_ramp() ? identity_ramp() : warm_ramp()), false);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DisplaysContract, ::testing::ValuesIn(displays_backends()),
                         BackendNamer());

}  // namespace
}  // namespace ryx::test
