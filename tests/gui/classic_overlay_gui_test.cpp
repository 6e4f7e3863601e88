// The classic overlay and the theme's restyling, driven as a user would.
#include <QComboBox>
#include <QPushButton>
#include <QSlider>

#include "classic_gui_fixture.h"
#include "host/widgets/classic/overlay_window.h"
#include "host/widgets/classic/theme_style.h"

namespace ryx::host {
namespace {

// Checks the overlay window and the switching of themes with the full set of classic windows
// built. A slider move goes to the engine's editor and on to the applied optics, and a change made
// in the editor comes back to the sliders and labels; both ways need settle(). The gamma and
// brightness sliders hold whole hundredths, so 175 stands for 1.75 and -20 for -0.20.
class ClassicOverlayGui : public ClassicGuiTest {
 protected:
  OverlayWindow& overlay() { return *host->overlay(); }
};

TEST_F(ClassicOverlayGui, TheHotkeyShowsItCentredAndASliderAppliesWithLivePreviewOff) {
  // With live preview off, the gamma applied below has to come from the overlay's slider and not
  // from the editor's preview.
  app->editor.live_preview_var.set(false);
  app->actions.toggle_overlay();
  settle();
  ASSERT_TRUE(overlay().isVisible());
  EXPECT_EQ(overlay().y(), 120);
  EXPECT_TRUE(overlay().windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(overlay().windowFlags() & Qt::FramelessWindowHint);

  QSlider* gamma = overlay().sliders()[0];
  gamma->setValue(175);  // as a drag of the handle does
  settle();
  EXPECT_DOUBLE_EQ(app->editor.gamma_var.get(), 1.75);
  EXPECT_DOUBLE_EQ(app->optics.applied().gamma, 1.75);
  EXPECT_EQ(overlay().value_labels()[0]->text(), "1.75");

  // The editor's own change shows in the overlay without a second apply from it.
  app->editor.brightness_var.set(-0.2);
  settle();
  EXPECT_EQ(overlay().sliders()[1]->value(), -20);
  EXPECT_EQ(overlay().value_labels()[1]->text(), "-0.20");

  overlay().button("Hide")->click();
  settle();
  EXPECT_FALSE(overlay().isVisible());
  EXPECT_EQ(app->status_var.get(), classic::STATUS_OVERLAY_OFF);
  // The slider of a hidden overlay applies nothing: 120 would give 1.20, but the applied gamma
  // stays at 1.75.
  gamma->setValue(120);
  settle();
  EXPECT_DOUBLE_EQ(app->optics.applied().gamma, 1.75);
}

TEST_F(ClassicOverlayGui, ChoosingAPresetLoadsItIntoTheEditor) {
  app->actions.toggle_overlay();
  settle();
  QComboBox* box = overlay().preset_box();
  ASSERT_GE(box->count(), 2);
  const QString name = box->itemText(1);
  // setCurrentIndex() does not emit activated, which Qt keeps for picks by the user, so the test
  // emits it itself.
  box->setCurrentIndex(1);
  emit box->activated(1);
  settle();
  EXPECT_EQ(app->editor._selected_index(), 1);
  EXPECT_EQ(QString::fromStdString(app->editor.name_var.get()), name);
  EXPECT_EQ(box->currentText(), name);
}

TEST_F(ClassicOverlayGui, CyclingTheThemeRecoloursTheRolesButKeepsTheAccent) {
  // Both colours are read before the first change, while the starting theme is still on, and serve
  // as the reference for the rest of the test.
  const QColor accent = host->context().colour(classic::Tone::accent);
  const QColor veldran_fg = host->context().colour(classic::Tone::fg);
  model->theme.cycle_theme();  // dark
  settle();
  EXPECT_EQ(host->context().colour(classic::Tone::accent), accent);
  EXPECT_NE(host->context().colour(classic::Tone::fg), veldran_fg);
  EXPECT_FALSE(qApp->styleSheet().contains(QStringLiteral("QPushButton")));  // Fusion draws the widgets
  // There are three themes, so these two steps close the circle and bring back the starting
  // colours and the style sheet with its button rules.
  model->theme.cycle_theme();                                                // light
  model->theme.cycle_theme();                                                // veldran
  settle();
  EXPECT_EQ(host->context().colour(classic::Tone::fg), veldran_fg);
  EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("QPushButton")));
}

TEST(ThemeStyle, OnlyTheLightThemeWantsALightTitleBarAndTheSheetHasNoPlaceholdersLeft) {
  EXPECT_FALSE(theme_wants_dark_title_bar("light"));
  EXPECT_TRUE(theme_wants_dark_title_bar("dark"));
  EXPECT_TRUE(theme_wants_dark_title_bar("veldran"));
  // The sheet's placeholders are marked with '@', so one left in the result would be a placeholder
  // that was never filled in.
  EXPECT_FALSE(veldran_style_sheet().contains(QLatin1Char('@')));
}

}  // namespace
}  // namespace ryx::host
