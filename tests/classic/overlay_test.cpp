/*
 * Drives the in-game overlay through a recording view that logs each show, hide and move and
 * reports made-up widths. The fixture hands this view to the classic model, and the tests then act
 * on the overlay or the shared editor and read back the calls, the applied display values and the
 * status. Opening, hiding and status texts do not all happen at once: view calls are immediate,
 * while posted work needs run() and fades need the manual clock. The last test checks the slider
 * texts on their own.
 */
#include "classic/overlay.h"

#include <gtest/gtest.h>

#include <cctype>

#include "classic_fixture.h"
#include "core/settings.h"

namespace ryx::testing {
namespace {

struct RecordingOverlay final : classic::OverlayView {
  std::vector<std::string> calls;
  // An odd width makes the rounding visible: (1600 - 301) / 2 is 649.5, and the window goes to
  // 649.
  int width = 301;
  int screen = 1600;
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void move(int x, int y) override { calls.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  int requested_width() const override { return width; }
  int primary_screen_width() const override { return screen; }
};

class OverlayTest : public ClassicTest {
 protected:
  // The model keeps a pointer to this view; the base TearDown destroys the model first, while the
  // view still exists.
  RecordingOverlay view;
  classic::ClassicViews views() override { return {.overlay = &view}; }
  classic::Overlay& overlay() { return classic->overlay; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : app->editor.entries()) out.push_back(e.name);
    return out;
  }
};

TEST_F(OverlayTest, FirstShowCentresAt120AndADraggedOverlayReopensWhereItWasLeft) {
  app->actions.toggle_overlay();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"move 649,120", "show"}));  // (1600-301)/2 rounded down
  EXPECT_TRUE(overlay()._overlay_open());
  EXPECT_NE(app->status_var.get(), classic::STATUS_OVERLAY_ON);  // posted
  run();
  EXPECT_EQ(app->status_var.get(), classic::STATUS_OVERLAY_ON);

  app->actions.toggle_overlay();
  run();
  EXPECT_FALSE(overlay()._overlay_open());
  EXPECT_EQ(app->status_var.get(), classic::STATUS_OVERLAY_OFF);

  // Shown again without a drag: not moved again either.
  view.calls.clear();
  overlay().show_overlay();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"show"}));
  // Stands for the end of a drag. The position then belongs to the user, so the next show must not
  // move the window.
  overlay().user_placed();
  overlay().hide_overlay();
  view.calls.clear();
  overlay().show_overlay();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"show"}));
}

// (1600 - 1601) / 2 is -0.5. Plain integer division would give 0, so the expected -1 demands true
// rounding down for negative values.
TEST_F(OverlayTest, AWindowWiderThanTheScreenIsPlacedLeftOfItsEdgeRoundedDown) {
  view.width = 1601;
  overlay().show_overlay();
  EXPECT_EQ(view.calls.front(), "move -1,120");
}

// An open overlay applies slider changes even though live preview is off. Once it is hidden, the
// editor may go on to 2.1 while the display keeps 1.7.
TEST_F(OverlayTest, SlidersApplyWhileOpenEvenWithLivePreviewOffAndStopOnceHidden) {
  app->editor.live_preview_var.set(false);
  overlay().show_overlay();
  app->editor.gamma_var.set(1.7);
  EXPECT_DOUBLE_EQ(app->optics.applied().gamma, 1.7);
  overlay().hide_overlay();
  app->editor.gamma_var.set(2.1);
  EXPECT_DOUBLE_EQ(app->optics.applied().gamma, 1.7);
}

TEST_F(OverlayTest, PickingMovesTheEditorSelectionFadesToItAndShowsItsBanner) {
  ASSERT_GE(names().size(), 2u);
  const std::string name = names()[1];
  overlay().show_overlay();
  // Delivers the posted "overlay on" status before it is saved below; otherwise it would arrive
  // later and look like a status set by the pick.
  run();
  const std::string status = app->status_var.get();
  overlay()._overlay_pick_preset(name);
  EXPECT_EQ(app->editor._selected_index(), 1);
  EXPECT_EQ(app->editor.name_var.get(), name);
  // The selection was moved by code, and the flag must be down again afterwards, or later
  // selections would still be treated as suppressed.
  EXPECT_FALSE(app->editor._suppress_select);
  advance(2000);  // the fade's frames and the banner's steps
  const auto preset = config::SettingsView(app->cfg).find_preset(name);
  EXPECT_DOUBLE_EQ(app->optics.applied().gamma, (*preset)[config::preset_fields::GAMMA].get<double>());
  ASSERT_FALSE(sim.banners.banners().empty());
  std::string upper = name;
  // The cast to unsigned char is needed because toupper has undefined behaviour for negative char
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(sim.banners.banners().back().text, upper);  // the banner shouts
  EXPECT_EQ(app->status_var.get(), status);             // no status of its own

  const int banners = sim.banners.creations();
  // An unknown name changes nothing: the selection stays at 1, and the creation count shows that
  // no further banner was made.
  overlay()._overlay_pick_preset("no such preset");
  advance(2000);
  EXPECT_EQ(app->editor._selected_index(), 1);
  EXPECT_EQ(sim.banners.creations(), banners);
}

TEST_F(OverlayTest, ChoiceFollowsAppliedPresetsOnceBuiltAndListsTheLibrary) {
  ASSERT_GE(names().size(), 2u);
  const auto second = config::SettingsView(app->cfg).find_preset(names()[1]);
  app->optics._apply_preset(*second);
  run();
  EXPECT_EQ(overlay().ov_preset_var.get(), "");  // not built yet

  // The first toggle builds the overlay and fills its list; from then on an applied preset is
  // copied into the choice, which the same call did not do above.
  overlay().toggle_overlay();
  EXPECT_EQ(overlay().ov_presets_var.get(), names());
  app->optics._apply_preset(*second);
  run();
  EXPECT_EQ(overlay().ov_preset_var.get(), names()[1]);

  // A refresh takes the choice from the editor's selection, here index 0, although the second
  // preset was the last one applied.
  app->editor.select(0);
  overlay()._refresh_overlay_presets();
  EXPECT_EQ(overlay().ov_preset_var.get(), names()[0]);
}

TEST_F(OverlayTest, NextPresetWithAShortCycleOnlySaysSo) {
  (void)app->cfg.change([&](config::Json& cfg) { cfg[config::keys::AB_LIST] = {names()[0], "gone"}; });
  // The cycle holds one existing preset and one unknown name, so there is nothing to switch to. An
  // unchanged number of ramp calls proves that the display was left alone.
  const auto ramps = sim.displays.ramp_calls().size();
  overlay().next_preset();
  advance(1000);
  EXPECT_EQ(sim.displays.ramp_calls().size(), ramps);
  EXPECT_EQ(app->status_var.get(), kCycleTooShort);
}

TEST(SliderText, FormatsAsTheRowsShowThem) {
  using classic::SliderFormat;
  // 1.005 has no exact double; the nearest one lies just below it, so two decimals give 1.00 and
  // not 1.01.
  EXPECT_EQ(classic::slider_text(SliderFormat::two_decimals, 1.005), "1.00");
  EXPECT_EQ(classic::slider_text(SliderFormat::signed_two_decimals, 0.0), "+0.00");
  EXPECT_EQ(classic::slider_text(SliderFormat::signed_two_decimals, -0.25), "-0.25");
  EXPECT_EQ(classic::slider_text(SliderFormat::whole, 42.6), "43");
  // The value is already in percent and is not multiplied by 100.
  EXPECT_EQ(classic::slider_text(SliderFormat::percent, 80), "80%");
}

}  // namespace
}  // namespace ryx::testing
