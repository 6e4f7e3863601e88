/*
 * Drives the preset editor inside a simulated application and checks what lands in its fields and
 * what reaches the simulated optics. Setting a field acts like a slider move: it can scale linked
 * partners by the same ratio and then sends a preview. Loading a preset fills the fields without a
 * preview and resets _prev, the values those ratios start from. The checks count recorded optics
 * calls, which is why load_values empties that record last.
 */
#include "core/preset_editor.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace ryx {
namespace {

using config::Json;
using testing::AppTest;

class PresetEditorTest : public AppTest {
 protected:
  PresetEditor& ed() { return app->editor; }
  // Counts the previews recorded since the record was last cleared; fades and banners have other
  // kinds and are left out.
  int previews() const {
    int n = 0;
    for (const auto& c : sim.optics.calls()) n += c.kind == "apply_now";
    return n;
  }
  // Loads values as a preset would, so that _prev follows them.
  void load_values(double g, double b, double c, std::vector<std::string> lock) {
    // A failed ASSERT leaves only this helper, not the calling test, so the checks there would
    // still run on unloaded values.
    ASSERT_TRUE(app->cfg.change([&](Json& cfg) {
      Json& p = cfg["presets"][0];
      p["gamma"] = g;
      p["brightness"] = b;
      p["contrast"] = c;
      p["lock"] = lock;
    }));
    // The store changes first and the selection after it, because the editor copies the preset
    // into its fields and _prev on selection.
    ed().view_selected(0);
    sim.optics.clear();
  }
};

TEST_F(PresetEditorTest, StartUpLoadsTheFirstPresetWithoutApplyingIt) {
  EXPECT_EQ(ed().name_var.get(), "Default");
  EXPECT_EQ(ed()._selected_index(), 0);
  EXPECT_EQ(sim.list.selection(), 0);
  EXPECT_EQ(sim.list.entries().size(), 25u);
  EXPECT_EQ(sim.list.entries()[0].hotkey, "ctrl+alt+1");
  EXPECT_TRUE(sim.optics.calls().empty());
  EXPECT_FALSE(ed()._suppress_select);
}

TEST_F(PresetEditorTest, LoadingFillsEveryFieldAndSyncsPrev) {
  ASSERT_TRUE(app->cfg.change([](Json& cfg) {
    cfg["apply_on_startup"] = "Night";
    // The list order differs from the field order on purpose of the check below: each lock box
    // depends on its name being present, not on its position.
    cfg["presets"][4]["lock"] = Json::array({"contrast", "gamma"});
    cfg["presets"][4]["monitor"] = "\\\\.\\DISPLAY2";
  }));
  // The monitor list has to be known before the preset is viewed, since loading turns the stored
  // device name into the label shown in the box.
  ed().set_monitors({{"\\\\.\\DISPLAY1", "1: 1920x1080"}, {"\\\\.\\DISPLAY2", "2: 2560x1440"}});
  ed().view_selected(4);
  EXPECT_EQ(ed().name_var.get(), "Night");
  EXPECT_EQ(ed().gamma_var.get(), 0.85);
  EXPECT_EQ(ed().brightness_var.get(), -0.05);
  EXPECT_EQ(ed().warmth_var.get(), 55);
  EXPECT_EQ(ed().dim_var.get(), 15);
  EXPECT_EQ(ed().hotkey_var.get(), "ctrl+alt+5");
  EXPECT_TRUE(ed().lock_gamma_var.get());
  EXPECT_FALSE(ed().lock_brightness_var.get());
  EXPECT_TRUE(ed().lock_contrast_var.get());
  EXPECT_EQ(ed().monitor_var.get(), "2: 2560x1440");
  EXPECT_EQ(ed()._current_target(), "\\\\.\\DISPLAY2");
  EXPECT_TRUE(ed().startup_var.get());
  // Only the three linkable fields are tracked; warmth and dim have no entry.
  EXPECT_EQ(ed()._prev,
            (std::map<std::string, double>{{"gamma", 0.85}, {"brightness", -0.05}, {"contrast", 0.97}}));
  EXPECT_FALSE(ed()._loading);
  EXPECT_EQ(previews(), 0);  // loading never previews

  ed().set_monitors({});  // that display is gone
  ed().view_selected(4);
  // With no matching display, both the label and the target fall back to the same text, so the
  // stored device name is not used.
  EXPECT_EQ(ed().monitor_var.get(), "All monitors");
  EXPECT_EQ(ed()._current_target(), "All monitors");
}

struct LinkCase {
  const char* name;
  double g, b, c;
  std::vector<std::string> lock;
  const char* moved;
  double to;
  double want_g, want_b, want_c;
  // GoogleTest finds this through the argument's type and prints the row's name in place of the
  // raw bytes of the struct.
  friend void PrintTo(const LinkCase& link, std::ostream* os) { *os << link.name; }
};

class LinkedSliders : public PresetEditorTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedSliders, ScaleAsDocumented) {
  const LinkCase& c = GetParam();
  load_values(c.g, c.b, c.c, c.lock);
  // A std::string makes the comparisons below compare text; on the bare pointers they would
  // compare addresses.
  std::string moved = c.moved;
  (moved == "gamma"        ? ed().gamma_var
   : moved == "brightness" ? ed().brightness_var
                           : ed().contrast_var)
      .set(c.to);
  EXPECT_DOUBLE_EQ(ed().gamma_var.get(), c.want_g);
  EXPECT_DOUBLE_EQ(ed().brightness_var.get(), c.want_b);
  EXPECT_DOUBLE_EQ(ed().contrast_var.get(), c.want_c);
  EXPECT_EQ(previews(), 1) << "one preview for the moved field, none for its partners";
  // _prev has to follow scaled partners too. After contrast goes from 1.05 to 1.26, a later move
  // to 1.3 must scale by 1.3 / 1.26, not by 1.3 / 1.05.
  EXPECT_EQ(ed()._prev["gamma"], ed().gamma_var.get());
  EXPECT_EQ(ed()._prev["contrast"], ed().contrast_var.get());
}

// Each row gives the start values, the locks, the moved field with its new value, then the
// expected gamma, brightness and contrast. The ratio is new over old: gamma 1.0 to 1.2 turns
// contrast 1.05 into 1.26. Brightness 0.1 to -0.1 gives -1, so gamma and contrast turn negative
// and stop at their minimums, 0.4 and 0.1. A start value of zero has no ratio, so partners stay
// put. 1.333 * 1.1111 is 1.48110, stored as 1.481, while the moved field keeps its four places.
INSTANTIATE_TEST_SUITE_P(
    Editor, LinkedSliders,
    ::testing::Values(
        LinkCase{"GammaDrivesContrast", 1.0, 0.0, 1.05, {"gamma", "contrast"}, "gamma", 1.2, 1.2, 0.0, 1.26},
        LinkCase{
            "PartnerStopsAtItsMaximum", 1.0, 0.0, 1.9, {"gamma", "contrast"}, "gamma", 2.0, 2.0, 0.0, 2.0},
        LinkCase{"OneLinkScalesNothing", 1.0, 0.1, 1.05, {"gamma"}, "gamma", 1.5, 1.5, 0.1, 1.05},
        LinkCase{"UnlinkedFieldScalesNothing",
                 1.0,
                 0.1,
                 1.05,
                 {"gamma", "contrast"},
                 "brightness",
                 0.2,
                 1.0,
                 0.2,
                 1.05},
        LinkCase{"BrightnessAtZeroScalesNothing",
                 1.2,
                 0.0,
                 1.1,
                 {"gamma", "brightness", "contrast"},
                 "brightness",
                 0.1,
                 1.2,
                 0.1,
                 1.1},
        LinkCase{
            "PartnerAtZeroStaysZero", 1.0, 0.0, 1.0, {"gamma", "brightness"}, "gamma", 1.5, 1.5, 0.0, 1.0},
        LinkCase{"BrightnessAcrossZeroClampsPartnersToMinimum",
                 1.2,
                 0.1,
                 1.1,
                 {"gamma", "brightness", "contrast"},
                 "brightness",
                 -0.1,
                 0.4,
                 -0.1,
                 0.1},
        LinkCase{"ResultRoundedToThreePlaces",
                 1.0,
                 0.0,
                 1.333,
                 {"gamma", "contrast"},
                 "gamma",
                 1.1111,
                 1.1111,
                 0.0,
                 1.481}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

TEST_F(PresetEditorTest, PreviewFollowsTheBoxAndTheOverlay) {
  load_values(1.0, 0.0, 1.0, {});
  ed().warmth_var.set(30);
  ASSERT_EQ(previews(), 1);
  auto call = sim.optics.calls().back();
  // A preview carries the full set of values, not just the changed warmth.
  EXPECT_EQ(call.values, (OpticsValues{1.0, 0.0, 1.0, 30, 0}));
  EXPECT_EQ(call.target, "All monitors");

  ed().live_preview_var.set(false);
  ed().dim_var.set(10);
  EXPECT_EQ(previews(), 1);
  bool overlay_open = true;
  // The box is still unticked here, so the second preview comes from the probe answering that the
  // overlay is open.
  ed().set_overlay_open_probe([&] { return overlay_open; });
  ed().dim_var.set(20);
  EXPECT_EQ(previews(), 2);
}

TEST_F(PresetEditorTest, UserPickLoadsFadesAndShowsTheBanner) {
  ed().view_selected(3);
  EXPECT_TRUE(sim.optics.calls().empty()) << "a selection alone applies nothing";
  ed()._user_pick();
  auto calls = sim.optics.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, "fade_to");
  EXPECT_EQ(calls[0].values, (OpticsValues{1.0, 0.05, 1.05, 0, 0}));
  EXPECT_EQ(calls[1].kind, "osd");
  EXPECT_EQ(calls[1].text, "Day");
  EXPECT_EQ(calls[1].target, "All monitors");

  // While this flag is up, neither the selection nor the pick loads or applies: the count stays at
  // 2 and the fields still show Day.
  ed()._suppress_select = true;
  ed().view_selected(4);
  ed()._user_pick();
  EXPECT_EQ(sim.optics.calls().size(), 2u);
  EXPECT_EQ(ed().name_var.get(), "Day");
}

}  // namespace
}  // namespace ryx
