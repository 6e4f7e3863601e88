/*
 * Checks how typed readers and writers sit on top of the raw configuration store. Tests put a
 * whole configuration into the store and read it back through a view, which yields the stored
 * value if its type fits and a default if not. Free functions do the same for single records and
 * lists. Writers change the store and save in one step, and their status tells whether the save
 * worked.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/sim_platform.h"
#include "test_dirs.h"

namespace ryx::config {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // The order of these members matters: they are built from top to bottom, the store needs the
  // folder and the box, and the view needs the store.
  ryx::testing::TempDir tmp;
  platform::sim::SimSecretBox box;
  ConfigStore store{ConfigPaths::under(tmp.path()), box};
  SettingsView view{store};
};

TEST_F(SettingsTest, AFreshConfigurationReadsAsTheKeyTableSays) {
  store.reset(fresh_config());
  EXPECT_TRUE(view.fade_enabled());
  // The argument is the fallback. Passing 1, which differs from the stored 250, shows that the
  // value comes from the configuration.
  EXPECT_EQ(view.fade_ms(1), 250);
  EXPECT_TRUE(view.show_osd());
  EXPECT_EQ(view.osd_ms(1), 1300);
  EXPECT_DOUBLE_EQ(view.nudge_step(1), 0.1);
  EXPECT_TRUE(view.gate_hotkeys_in_game());
  EXPECT_EQ(view.game_names(), std::vector<std::string>{"veldrangame.exe"});
  EXPECT_TRUE(view.overlay_enabled());
  EXPECT_TRUE(view.quick_enabled());
  EXPECT_FALSE(view.auto_apply_enabled());
  EXPECT_TRUE(view.update_check());
  EXPECT_EQ(view.update_manifest_url(), default_manifest_url());
  EXPECT_EQ(view.veldran_api_key(), default_market_key());
  EXPECT_FALSE(view.veldran_pve());
  EXPECT_FALSE(view.minimize_on_start());
  // A null value means that no preset is applied at startup.
  EXPECT_EQ(view.apply_on_startup(), Json());
  EXPECT_EQ(view.presets().size(), 25u);
  EXPECT_TRUE(view.find_preset("Night"));
  EXPECT_FALSE(view.find_preset("night")) << "names compare exactly";
  // Keys a fresh file leaves out: the feed starts, on its own default port.
  EXPECT_TRUE(view.icue_bridge());
  EXPECT_FALSE(view.icue_port());
  EXPECT_FALSE(view.window_width());
}

// Present values of the wrong type stay in the map, and their readers see the default.
TEST_F(SettingsTest, MistypedValuesReadAsTheDefault) {
  // Nothing is converted: the number 0 is not false, so the banner stays on, and 1 is not true, so
  // auto-apply stays off. The text 0.8 is no number, so the opacity is the fallback 1.0.
  store.reset(Json{{keys::FADE_ENABLED, "no"},
                   {keys::FADE_MS, "250"},
                   {keys::SHOW_OSD, 0},
                   {keys::NUDGE_STEP, nullptr},
                   {keys::GATE_HOTKEYS_IN_GAME, "false"},
                   {keys::GAME_EXES, "VeldranGame.exe"},
                   {keys::AUTO_APPLY_ENABLED, 1},
                   {keys::UPDATE_REPO, Json::array()},
                   {keys::PALETTE_OPACITY, "0.8"},
                   {keys::ICUE_BRIDGE, "off"},
                   {keys::QUEST_FAVORITES, Json::array({"q1", 7, nullptr, "q2"})},
                   {keys::PRESETS, Json::object()}});
  EXPECT_TRUE(view.fade_enabled());
  EXPECT_EQ(view.fade_ms(250), 250);
  EXPECT_TRUE(view.show_osd());
  EXPECT_DOUBLE_EQ(view.nudge_step(0.1), 0.1);
  EXPECT_TRUE(view.gate_hotkeys_in_game());
  EXPECT_TRUE(view.game_names().empty());
  EXPECT_FALSE(view.auto_apply_enabled());
  EXPECT_EQ(view.update_repo(), "");
  EXPECT_DOUBLE_EQ(view.palette_opacity(1.0), 1.0);
  EXPECT_TRUE(view.icue_bridge());
  // A list is filtered entry by entry: the number and the null drop out and the strings around
  // them stay in order.
  EXPECT_EQ(view.quest_favorites(), (std::vector<std::string>{"q1", "q2"}));
  EXPECT_EQ(view.presets(), Json::array());
  EXPECT_EQ(store.snapshot()[keys::FADE_ENABLED], "no") << "reading never repairs";
}

TEST_F(SettingsTest, RecordReadersTakeOnlyTheirType) {
  // Index 1 is no record and index 2 has a name of the wrong type, so just A and B count as named,
  // yet all four entries keep their positions.
  Json cfg = {{keys::PRESETS, Json::array({Json{{"name", "A"}, {"gamma", 1.2}, {"monitor", 5}}, 3,
                                           Json{{"name", 7}}, Json{{"name", "B"}}})}};
  EXPECT_EQ(preset_names(cfg), (std::vector<std::string>{"A", "B"}));
  const Json& a = presets_of(cfg)[0];
  EXPECT_DOUBLE_EQ(number_of(a, "gamma", 1.0), 1.2);
  EXPECT_EQ(text_of(a, "monitor", "All monitors"), "All monitors");
  EXPECT_EQ(number_json_of(a, "warmth", 0), Json(0)) << "a missing whole-number default stays whole";
  EXPECT_FALSE(name_of(presets_of(cfg)[2]));
  // The result is a pointer into the configuration itself, compared here by address; it points at
  // index 3, not at a copy.
  EXPECT_EQ(find_preset(cfg, "B"), &presets_of(cfg)[3]);
  EXPECT_EQ(flag_of(Json(3), "x", true), true) << "a record that is no object has no members";
  // Entries are trimmed and put in lower case; the empty text and the number are dropped.
  EXPECT_EQ(game_names(Json::array({" Game.EXE ", "", 5, "b.exe"})),
            (std::vector<std::string>{"game.exe", "b.exe"}));

  Json mistyped = {{keys::PRESETS, "none"}};
  // The const overload reads a mistyped value as an empty list. The non-const one used below
  // replaces it with a real list, so that there is something to append to.
  EXPECT_TRUE(presets_of(std::as_const(mistyped)).empty());
  EXPECT_EQ(mistyped[keys::PRESETS], "none") << "reading leaves it";
  presets_of(mistyped).push_back(Json{{"name", "C"}});
  EXPECT_EQ(preset_names(mistyped), std::vector<std::string>{"C"}) << "a change starts a list";
}

TEST_F(SettingsTest, WritesAreSavedStepsAndReportAFailedSave) {
  store.reset(fresh_config());
  Settings settings(store);
  ASSERT_TRUE(settings.set_tour_seen());
  // Read back from disk, because a change held only in memory would not show that the setter
  // saves.
  EXPECT_NE(ryx::testing::read_text(store.paths().config_path).find("\"tour_seen_20\": true"),
            std::string::npos);

  platform::sim::SimSecretBox failing;
  failing.set_fail_protect(true);  // the market key cannot be protected, so no save succeeds
  // A separate folder keeps this store's files apart from those the first store has just written.
  ConfigStore other(ConfigPaths::under(tmp.path() / "other"), failing);
  other.reset(fresh_config());
  Status saved = Settings(other).set_tour_seen();
  EXPECT_FALSE(saved);
  EXPECT_EQ(other.snapshot()[keys::TOUR_SEEN], true) << "the change stays in memory";
}

}  // namespace
}  // namespace ryx::config
