/*
 * Checks how stored settings become the size, position and visibility of the main window. The
 * table feeds a configuration and a screen straight to main_window_geometry, with rows on both
 * sides of each position limit. The tests after it go through main_window_options, first without
 * an engine and then with one on simulated services, where a geometry is saved and read back.
 */
#include "app/startup/program_steps.h"

#include <gtest/gtest.h>

#include "core/app_fixture.h"

namespace ryx::app {
namespace {

using shell::Json;

// One row of the table. An empty position means that no stored position is used, either because it
// is incomplete or unreadable or because it lies outside the allowed range.
struct GeometryCase {
  const char* name;
  Json cfg;
  platform::DisplayRect screen;
  int width;
  int height;
  std::optional<std::pair<int, int>> position;
};

// Fields are x, y, width and height, so the second rectangle runs from x = -1920 to 1920.
constexpr platform::DisplayRect kScreen{0, 0, 1920, 1080};
// Two displays with the second to the left of the first.
constexpr platform::DisplayRect kLeftExtended{-1920, 0, 3840, 1080};

class MainWindowGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(MainWindowGeometry, FollowsTheStoredValuesWithinTheScreen) {
  const auto& c = GetParam();
  const MainGeometry g = main_window_geometry(&c.cfg, c.screen);
  EXPECT_EQ(g.width, c.width);
  EXPECT_EQ(g.height, c.height);
  if (c.position) {
    // Must stop the test here, since the lines below read through the optional.
    ASSERT_TRUE(g.position.has_value());
    EXPECT_EQ(g.position->x, c.position->first);
    EXPECT_EQ(g.position->y, c.position->second);
  } else {
    EXPECT_FALSE(g.position.has_value());
  }
}

// On the 1920x1080 screen x may run from -60 to 1720, which is 200 short of the right edge, and y
// from 0 to 960, which is 120 short of the bottom. The left limit moves with the screen: starting
// at -1920 it becomes -1980. A position counts only if both x and y are there. Sizes are raised to
// at least 980x640, and a width too large for an int falls back to the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowGeometry,
    ::testing::Values(
        GeometryCase{"nothing_stored", Json::object(), kScreen, 1220, 820, std::nullopt},
        GeometryCase{"small_size_raised_to_minimum", Json{{"win_w", 500}, {"win_h", 300}}, kScreen, 980, 640,
                     std::nullopt},
        GeometryCase{"fraction_dropped", Json{{"win_w", 1300.9}, {"win_h", 700.2}}, kScreen, 1300, 700,
                     std::nullopt},
        GeometryCase{"left_margin_accepted", Json{{"win_x", -40}, {"win_y", 10}}, kScreen, 1220, 820,
                     std::pair{-40, 10}},
        GeometryCase{"left_margin_edge", Json{{"win_x", -60}, {"win_y", 0}}, kScreen, 1220, 820,
                     std::pair{-60, 0}},
        GeometryCase{"beyond_left_margin", Json{{"win_x", -61}, {"win_y", 0}}, kScreen, 1220, 820,
                     std::nullopt},
        GeometryCase{"right_edge", Json{{"win_x", 1720}, {"win_y", 5}}, kScreen, 1220, 820,
                     std::pair{1720, 5}},
        GeometryCase{"beyond_right_edge", Json{{"win_x", 1721}, {"win_y", 5}}, kScreen, 1220, 820,
                     std::nullopt},
        GeometryCase{"bottom_edge", Json{{"win_x", 5}, {"win_y", 960}}, kScreen, 1220, 820,
                     std::pair{5, 960}},
        GeometryCase{"beyond_bottom_edge", Json{{"win_x", 5}, {"win_y", 961}}, kScreen, 1220, 820,
                     std::nullopt},
        GeometryCase{"above_the_top", Json{{"win_x", 5}, {"win_y", -1}}, kScreen, 1220, 820, std::nullopt},
        GeometryCase{"screen_to_the_left", Json{{"win_x", -1980}, {"win_y", 0}}, kLeftExtended, 1220, 820,
                     std::pair{-1980, 0}},
        GeometryCase{"beyond_the_screen_to_the_left", Json{{"win_x", -1981}, {"win_y", 0}}, kLeftExtended,
                     1220, 820, std::nullopt},
        GeometryCase{"y_null_keeps_size_only", Json{{"win_w", 1100}, {"win_x", 10}, {"win_y", nullptr}},
                     kScreen, 1100, 820, std::nullopt},
        GeometryCase{"y_missing_keeps_size_only", Json{{"win_h", 900}, {"win_x", 10}}, kScreen, 1220, 900,
                     std::nullopt},
        GeometryCase{"numeric_text_read_as_number", Json{{"win_w", "1500"}, {"win_x", "12"}, {"win_y", 3}},
                     kScreen, 1500, 820, std::pair{12, 3}},
        // A bad value ends the step: what came before stays, nothing after it is read.
        GeometryCase{"bad_width_keeps_defaults",
                     Json{{"win_w", "wide"}, {"win_h", 900}, {"win_x", 1}, {"win_y", 1}}, kScreen, 1220, 820,
                     std::nullopt},
        GeometryCase{"bad_height_keeps_width",
                     Json{{"win_w", 1500}, {"win_h", Json::array()}, {"win_x", 1}, {"win_y", 1}}, kScreen,
                     1500, 820, std::nullopt},
        GeometryCase{"bad_position_keeps_size",
                     Json{{"win_w", 1500}, {"win_x", Json::object()}, {"win_y", 1}}, kScreen, 1500, 820,
                     std::nullopt},
        GeometryCase{"size_beyond_int", Json{{"win_w", 1e12}}, kScreen, 1220, 820, std::nullopt}),
    [](const ::testing::TestParamInfo<GeometryCase>& row) { return std::string(row.param.name); });

// A null configuration must give the same result as an empty one, which the first row of the table
// pins to 1220x820.
TEST(MainWindowGeometryWithoutEngine, UsesTheDefaults) {
  const MainGeometry g = main_window_geometry(nullptr, kScreen);
  EXPECT_EQ(g.width, MAIN_DEFAULT_WIDTH);
  EXPECT_EQ(g.height, MAIN_DEFAULT_HEIGHT);
  EXPECT_FALSE(g.position.has_value());
}

// Passes true for the tray flag, so the window is shown here for want of an engine, not for want
// of a tray.
TEST(MainWindowOptionsWithoutEngine, OpensShownWithTheVersionInTheTitle) {
  const auto options = main_window_options(nullptr, true, kScreen);
  EXPECT_EQ(options.title, "Ryx Helper 2.1.1");
  EXPECT_EQ(options.page, "app.html");
  EXPECT_FALSE(options.hidden);
  EXPECT_FALSE(options.frameless);
  // The same minimum that the table applies to stored sizes.
  EXPECT_EQ(options.min_width, 980);
  EXPECT_EQ(options.min_height, 640);
}

// The engine's configuration drives the options; the geometry saved at close comes back at start.
class MainWindowOptionsWithEngine : public ::testing::Test {
 protected:
  // app is built from the services of sim, so sim has to be declared first; it is then also
  // destroyed last.
  ryx::testing::SimServices sim;
  RyxHelperApp app{sim.services()};

  // The assertion leaves only this helper; the calling test is marked as failed but runs on.
  void set(const char* key, Json value) {
    ASSERT_TRUE(app.cfg.change([&](Json& cfg) { cfg[key] = std::move(value); }).ok());
  }
};

// Hiding takes both the stored setting and the tray flag; each is switched off once while the
// other stays on.
TEST_F(MainWindowOptionsWithEngine, StartsHiddenOnlyWhenAskedAndATrayCanReopenIt) {
  set("minimize_on_start", true);
  EXPECT_TRUE(main_window_options(&app, true, kScreen).hidden);
  EXPECT_FALSE(main_window_options(&app, false, kScreen).hidden);
  set("minimize_on_start", false);
  EXPECT_FALSE(main_window_options(&app, true, kScreen).hidden);
}

TEST_F(MainWindowOptionsWithEngine, TheGeometrySavedAtCloseIsTheNextStartsOne) {
  // x = -30 lies within the 60 pixels allowed past the left edge, so the position comes back
  // unchanged.
  save_main_geometry(&app, -30, 40, 1400, 900);
  const auto options = main_window_options(&app, false, kScreen);
  EXPECT_EQ(options.width, 1400);
  EXPECT_EQ(options.height, 900);
  ASSERT_TRUE(options.position.has_value());
  EXPECT_EQ(options.position->x, -30);
  EXPECT_EQ(options.position->y, 40);
  // Saved on a screen that is no longer there: the size stays, the host places the window.
  save_main_geometry(&app, 2500, 40, 1400, 900);
  // 2500 is beyond the limit of 1720 for this screen, so the position is dropped when the options
  // are read.
  EXPECT_FALSE(main_window_options(&app, false, kScreen).position.has_value());
}

}  // namespace
}  // namespace ryx::app
