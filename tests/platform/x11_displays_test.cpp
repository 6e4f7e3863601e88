// The RandR backend beyond the displays contract: resampling, X errors, a missing or lost server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/x11/x11_backends.h"
#include "test_support.h"
#include "xvfb_server.h"

namespace ryx::test {
namespace {

using platform::DisplayRect;
using platform::GammaRamp;
using platform::x11::crtc_holds_ramp;
using platform::x11::load_ramp_into_crtcs;
using platform::x11::resample_channel;
using platform::x11::X11Displays;

GammaRamp identity_ramp() {
  GammaRamp r;
  for (size_t i = 0; i < 256; ++i) r.red[i] = r.green[i] = r.blue[i] = static_cast<uint16_t>(i * 257);
  return r;
}

GammaRamp dark_ramp() {
  GammaRamp r;
  for (size_t i = 0; i < 256; ++i) {
    r.red[i] = static_cast<uint16_t>(i * 128);
    r.green[i] = static_cast<uint16_t>(i * 100);
    r.blue[i] = static_cast<uint16_t>(i * 60);
  }
  return r;
}

TEST(X11GammaResample, KeepsTheEndsAndFollowsTheCurveAtEverySize) {
  std::array<uint16_t, 256> curve{};
  for (size_t i = 0; i < 256; ++i) curve[i] = static_cast<uint16_t>(i * i + 100);
  for (size_t size : {256u, 1024u, 4096u, 2u}) {
    SCOPED_TRACE(size);
    const auto out = resample_channel(curve, size);
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(out.front(), curve.front());
    EXPECT_EQ(out.back(), curve.back());
    for (size_t j = 0; j < size; ++j) {
      // Entry j sits at input level j * 255 / (size - 1): between that level's neighbours, and
      // exactly on it where the position is whole.
      const size_t pos = j * 255;
      const size_t i = pos / (size - 1);
      if (pos % (size - 1) == 0) {
        ASSERT_EQ(out[j], curve[i]) << j;
      } else {
        ASSERT_GE(out[j], curve[i]) << j;
        ASSERT_LE(out[j], curve[i + 1]) << j;
      }
      if (j > 0) {
        ASSERT_GE(out[j], out[j - 1]) << j;
      }
    }
  }
  EXPECT_EQ(resample_channel(curve, 256), std::vector<uint16_t>(curve.begin(), curve.end()));
  const auto identity = resample_channel(identity_ramp().red, 1024);
  for (size_t j = 0; j < 1024; ++j)
    ASSERT_NEAR(identity[j], 65535.0 * static_cast<double>(j) / 1023.0, 0.5) << j;
  EXPECT_TRUE(resample_channel(curve, 0).empty());
}

TEST(X11Displays, WithoutAServerThereAreNoOutputs) {
  for (const std::optional<std::string>& display_env :
       {std::optional<std::string>(), std::optional<std::string>(":65123")}) {
    SCOPED_TRACE(display_env.value_or("DISPLAY unset"));
    ScopedEnv env("DISPLAY", display_env);
    X11Displays displays;
    EXPECT_TRUE(displays.enumerate().empty());
    EXPECT_FALSE(displays.current_settings("screen").has_value());
    EXPECT_FALSE(displays.set_gamma_ramp("screen", identity_ramp()));
    EXPECT_EQ(displays.virtual_screen(), DisplayRect{});
  }
}

class X11DisplaysOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = shared_xvfb(&why_not_);
    if (server_ == nullptr) GTEST_SKIP() << why_not_;
  }
  std::string why_not_;
  XvfbServer* server_ = nullptr;
};

TEST_F(X11DisplaysOnXvfb, TheScreenIsOneOutputOfItsSize) {
  ScopedEnv env("DISPLAY", server_->display());
  X11Displays displays;
  const auto devices = displays.enumerate();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].device_name, "screen");
  EXPECT_EQ(devices[0].adapter_string, "X screen 0");
  EXPECT_TRUE(devices[0].attached);
  EXPECT_EQ(displays.current_settings("screen"), (DisplayRect{0, 0, 1280, 1024}));
  EXPECT_EQ(displays.virtual_screen(), (DisplayRect{0, 0, 1280, 1024}));

  EXPECT_TRUE(X11Displays(":65124").enumerate().empty()) << "the display asked for wins over $DISPLAY";
}

TEST_F(X11DisplaysOnXvfb, ABadCrtcNeitherEndsTheProcessNorStopsTheOthers) {
  XConnection x(server_->display());
  ASSERT_NE(x.get(), nullptr);
  const unsigned long crtc = x.crtc_of("screen");
  ASSERT_NE(crtc, 0u);
  ASSERT_EQ(x.gamma_size(crtc), 256);
  // No CRTC has this id: the server answers with an error that Xlib's default handler would
  // answer by ending the process.
  const unsigned long bogus = 0x1fffffff;
  ASSERT_TRUE(load_ramp_into_crtcs(x.get(), {crtc}, identity_ramp()));

  EXPECT_TRUE(load_ramp_into_crtcs(x.get(), {bogus, crtc, bogus}, dark_ramp()));
  EXPECT_EQ(x.crtc_ramp(crtc), dark_ramp());
  EXPECT_FALSE(load_ramp_into_crtcs(x.get(), {bogus}, identity_ramp()));
  EXPECT_FALSE(load_ramp_into_crtcs(x.get(), {}, identity_ramp()));
  EXPECT_EQ(x.crtc_ramp(crtc), dark_ramp()) << "a refused load changes nothing";
  // The read-back waits for no round trip beyond its reply: its error must still be caught.
  EXPECT_EQ(crtc_holds_ramp(x.get(), bogus, dark_ramp()), std::nullopt);
  EXPECT_EQ(crtc_holds_ramp(x.get(), crtc, dark_ramp()), true);
  EXPECT_EQ(crtc_holds_ramp(x.get(), crtc, identity_ramp()), false);
}

// The backend keeps the outputs between calls; a change made by another client must still be
// seen by the next calls, and a ramp must never go to a CRTC that was switched off.
TEST_F(X11DisplaysOnXvfb, AnOutputSwitchedOffAndOnByAnotherClientIsSeen) {
  ScopedEnv env("DISPLAY", server_->display());
  X11Displays displays;
  ASSERT_TRUE(displays.set_gamma_ramp("screen", identity_ramp()));
  XConnection other(server_->display());
  ASSERT_NE(other.get(), nullptr);
  // Each change is awaited: its notice reaches the backend's connection a moment after the server
  // made it.
  auto attached_becomes = [&](bool want) {
    for (int i = 0; i < 100; ++i) {
      const auto devices = displays.enumerate();
      if (devices.size() == 1 && devices[0].attached == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };

  ASSERT_TRUE(other.set_output_on("screen", false));
  EXPECT_TRUE(attached_becomes(false));
  EXPECT_FALSE(displays.current_settings("screen").has_value());
  EXPECT_FALSE(displays.set_gamma_ramp("screen", dark_ramp()));

  ASSERT_TRUE(other.set_output_on("screen", true));
  EXPECT_TRUE(attached_becomes(true));
  EXPECT_EQ(displays.current_settings("screen"), (DisplayRect{0, 0, 1280, 1024}));
  EXPECT_TRUE(displays.set_gamma_ramp("screen", dark_ramp()));
  EXPECT_EQ(other.crtc_ramp(other.crtc_of("screen")), dark_ramp());
}

// The read-back is what proves a ramp is on screen: a ramp another client loaded since must
// show as not held, and one within the read-back's rounding as held.
TEST_F(X11DisplaysOnXvfb, TheReadBackSeesARampAnotherClientLoaded) {
  ScopedEnv env("DISPLAY", server_->display());
  X11Displays displays;
  ASSERT_TRUE(displays.set_gamma_ramp("screen", dark_ramp()));
  EXPECT_EQ(displays.holds_gamma_ramp("screen", dark_ramp()), true);
  GammaRamp nearly = dark_ramp();
  nearly.green[200] = static_cast<uint16_t>(nearly.green[200] + 1);
  EXPECT_EQ(displays.holds_gamma_ramp("screen", nearly), true);

  XConnection other(server_->display());
  ASSERT_NE(other.get(), nullptr);
  ASSERT_TRUE(load_ramp_into_crtcs(other.get(), {other.crtc_of("screen")}, identity_ramp()));
  EXPECT_EQ(displays.holds_gamma_ramp("screen", dark_ramp()), false);
  EXPECT_EQ(displays.holds_gamma_ramp("screen", identity_ramp()), true);
  EXPECT_EQ(displays.holds_gamma_ramp("no-such-output", identity_ramp()), std::nullopt);
}

TEST(X11DisplaysServerLoss, ALostServerIsSurvivedAndAReturningOneUsed) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "on the way back from a lost connection libX11 unlocks the display's lock a second time, "
                  "which ThreadSanitizer reports";
#endif
  std::string why_not;
  auto server = XvfbServer::start_on_a_quiet_number(&why_not);
  if (server == nullptr) GTEST_SKIP() << why_not;
  const int number = server->number();
  X11Displays displays(server->display());
  ASSERT_EQ(displays.enumerate().size(), 1u);

  server->stop();
  EXPECT_TRUE(displays.enumerate().empty());
  EXPECT_FALSE(displays.set_gamma_ramp("screen", identity_ramp()));
  EXPECT_EQ(displays.virtual_screen(), DisplayRect{});

  auto again = XvfbServer::start(&why_not, number);
  if (again == nullptr) GTEST_SKIP() << "display :" << number << " was taken meanwhile: " << why_not;
  EXPECT_EQ(displays.enumerate().size(), 1u);
  EXPECT_TRUE(displays.set_gamma_ramp("screen", dark_ramp()));
  XConnection x(again->display());
  EXPECT_EQ(x.crtc_ramp(x.crtc_of("screen")), dark_ramp());
}

}  // namespace
}  // namespace ryx::test
