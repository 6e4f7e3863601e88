/*
 * Tests how the classic window names, cycles, stores and saves its theme. Two pure functions give
 * the button label and the next theme; cycle_theme() uses that order, saves, and updates label and
 * status at once, while apply_theme() changes the stored name in memory and leaves the file alone.
 * A second fixture runs the same calls without the themed package, where the shown theme and the
 * stored one may differ.
 */
#include "classic/theme.h"

#include <gtest/gtest.h>

#include <fstream>

#include "classic_fixture.h"
#include "core/settings.h"

namespace ryx::testing {
namespace {

config::Json saved_file(const SimServices& sim) {
  std::ifstream in(sim.paths().config_path);
  return config::Json::parse(in);
}

TEST(ThemeButtonLabel, NamesEachThemeAndFallsBackToAPlainWord) {
  EXPECT_EQ(classic::theme_button_label("veldran"), "THEME: RYX");
  EXPECT_EQ(classic::theme_button_label("dark"), "Theme: Dark");
  EXPECT_EQ(classic::theme_button_label("light"), "Theme: Light");
  EXPECT_EQ(classic::theme_button_label("solar"), "Theme");
}

// The order is veldran, dark, light and round again. An unknown name leads to veldran itself, not
// to the theme after it, and without the package the answer is veldran too.
TEST(NextTheme, FollowsTheOrderWrapsAndReadsUnknownAsTheStart) {
  const struct {
    const char* current;
    bool package;
    const char* next;
  } rows[] = {
      {"veldran", true, "dark"},  {"dark", true, "light"},       {"light", true, "veldran"},
      {"solar", true, "veldran"}, {"veldran", false, "veldran"}, {"light", false, "veldran"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(classic::next_theme(r.current, r.package), r.next) << r.current << " package " << r.package;
}

class ThemeTest : public ClassicTest {};

// The steps build on each other and must stay in this order. Going from veldran to dark or from
// light to veldran asks for a restart; dark to light does not.
TEST_F(ThemeTest, CyclingSavesRelabelsAndAsksForARestartOnlyWhenTheStyleEngineChanges) {
  auto& theme = classic->theme;
  EXPECT_EQ(theme.theme_button_var.get(), "THEME: RYX");
  const struct {
    const char* theme;
    const char* button;
    const char* status;
  } steps[] = {
      {"dark", "Theme: Dark", "// theme set - restart app to fully apply"},
      {"light", "Theme: Light", "// theme: light"},
      {"veldran", "THEME: RYX", "// theme set - restart app to fully apply"},
  };
  for (const auto& s : steps) {
    theme.cycle_theme();
    EXPECT_EQ(app->status_var.get(), s.status) << s.theme;  // at once, not posted
    EXPECT_EQ(theme.theme_button_var.get(), s.button);
    EXPECT_EQ(theme.theme_var.get(), s.theme);
    EXPECT_EQ(saved_file(sim)["theme"], s.theme);
  }
}

TEST_F(ThemeTest, ApplyStoresTheNameWithoutSaving) {
  classic->theme.cycle_theme();  // the file now says "dark"
  classic->theme.apply_theme("light");
  EXPECT_EQ(classic->theme.theme(), "light");
  EXPECT_EQ(classic->theme.theme_var.get(), "light");
  EXPECT_EQ(saved_file(sim)["theme"], "dark");
}

// Same window, but built with the themed package reported as absent.
class ThemeWithoutPackage : public ClassicTest {
  classic::ClassicOptions options() const override { return {.themed_package = false}; }
};

TEST_F(ThemeWithoutPackage, CyclingStaysOnTheOwnStyleAndNamesIt) {
  classic->theme.cycle_theme();
  classic->theme.cycle_theme();
  EXPECT_EQ(app->status_var.get(), "// theme: veldran");
  EXPECT_EQ(classic->theme.theme_button_var.get(), "THEME: RYX");
  EXPECT_EQ(classic->theme.theme(), "veldran");
}

// theme_var holds the look in use and theme() the stored name, so a stored "dark" survives a run
// without the package.
TEST_F(ThemeWithoutPackage, AStoredPackageThemeKeepsTheOwnLook) {
  classic->theme.apply_theme("dark");
  EXPECT_EQ(classic->theme.theme_var.get(), "veldran");
  EXPECT_EQ(classic->theme.theme(), "dark");
}

}  // namespace
}  // namespace ryx::testing
