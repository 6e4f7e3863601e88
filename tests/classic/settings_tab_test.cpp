/*
 * Drives the classic window's settings tab on simulated services: a test puts values into the
 * tab's fields, calls the save method of one section, and then looks at what came out. Results are
 * read from three places, the status line, the configuration file parsed from disk and the combos
 * held by the simulated keyboard hook. Some messages are posted to the app's loop, so run() or
 * advance() has to come between the action and a check on posted or timed work. Three pure
 * helpers, for hotkey text, game lists and duration labels, are tested first without an app.
 */
#include "classic/settings_tab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "classic_fixture.h"
#include "core/settings.h"
#include "core/text.h"

namespace ryx::testing {
namespace {

using config::Json;
namespace keys = config::keys;

class SettingsTabTest : public ClassicTest {
 protected:
  classic::SettingsTab& tab() { return classic->settings; }
  // Parses the file anew at every call, so a value that was changed in memory but not saved does
  // not show up here.
  Json saved() const {
    std::ifstream in(sim.paths().config_path);
    return Json::parse(in);
  }
  // Compares whole strings, so the combo must be given in its stored form, trimmed and in lower
  // case.
  bool registered(const std::string& combo) const {
    const auto r = sim.hook.registered();
    return std::find(r.begin(), r.end(), combo) != r.end();
  }
  // Reads the current snapshot, so a second call sees presets added since the first.
  std::vector<std::string> names() const { return config::preset_names(app->cfg.snapshot()); }
};

// Hotkey text is trimmed and lower-cased, while game names keep their case. The list is split at
// commas and blank parts are dropped: "game.exe, , Other.exe," gives two names, " , ," none.
// Durations are cut, not rounded: 412.9 reads "412 ms".
TEST(SettingsTexts, HotkeysGameListsAndDurationLabels) {
  EXPECT_EQ(classic::stored_hotkey("  Ctrl+Alt+Space \t"), "ctrl+alt+space");
  EXPECT_EQ(classic::stored_hotkey(""), "");
  const struct {
    const char* field;
    std::vector<std::string> list;
  } games[] = {
      {"game.exe, , Other.exe,", {"game.exe", "Other.exe"}},
      {"", {}},
      {" , ,", {}},
      {"one.exe", {"one.exe"}},
  };
  for (const auto& g : games) EXPECT_EQ(classic::game_list(g.field), g.list) << g.field;
  EXPECT_EQ(classic::duration_label(412.9), "412 ms");
  EXPECT_EQ(classic::duration_label(0), "0 ms");
}

// Fills every section first and then saves them one after another. The raw texts carry spaces and
// capitals so that the file shows the trimming and lower-casing done on the way.
TEST_F(SettingsTabTest, EachSectionWritesItsKeysSavesAndSaysSoAtOnceOrPosted) {
  tab().cycle_hotkey.text.set("  Ctrl+Alt+Space ");
  tab().overlay_hotkey.text.set(" F7");
  tab().quick_hotkey.text.set("F6 ");
  tab().ab_hotkey.text.set("F11");
  tab().api_key_var.set("  k3y  ");
  tab().repo_var.set(" me/repo ");
  tab().manifest_var.set(" https://example.invalid/m.json ");
  tab().auto_enabled_var.set(true);
  tab().auto_apply_var.set(names()[0]);
  // This choice is a label in the list; the auto-apply row below expects it in the file as an
  // empty string.
  tab().auto_revert_var.set(classic::AUTO_REVERT_NONE);
  // The starting values are checked before they are flipped, so the values found in the file later
  // must come from this test.
  EXPECT_FALSE(tab().gamma_guard_var.get());
  EXPECT_TRUE(tab().fit_band_var.get());
  tab().gamma_guard_var.set(true);
  tab().fit_band_var.set(false);

  const struct {
    const char* name;
    std::function<void()> save;
    std::string status;  // empty: none
    // True when the status line still reads "before" as the save returns and changes once run()
    // has delivered the posted work.
    bool posted;
    std::vector<std::pair<const char*, Json>> wrote;
  } rows[] = {
      {"global hotkeys",
       [&] { tab().save_global_hotkeys(); },
       "// global hotkeys saved",
       false,
       {{keys::CYCLE_HOTKEY, "ctrl+alt+space"}}},
      {"overlay",
       [&] { tab().save_overlay(); },
       "// overlay settings saved",
       false,
       {{keys::OVERLAY_HOTKEY, "f7"}}},
      {"quick search",
       [&] { tab().save_quick(); },
       "// quick-search settings saved",
       true,
       {{keys::QUICK_HOTKEY, "f6"}}},
      {"cycle", [&] { tab().save_ab(); }, "// A/B saved", true, {{keys::AB_HOTKEY, "f11"}}},
      {"auto-apply",
       [&] { tab().save_auto(); },
       "// auto-apply saved",
       true,
       {{keys::AUTO_APPLY_ENABLED, true},
        {keys::AUTO_APPLY_PRESET, names()[0]},
        {keys::AUTO_REVERT_PRESET, ""}}},
      {"updates",
       [&] { tab().save_updates(); },
       "// update settings saved",
       true,
       {{keys::UPDATE_REPO, "me/repo"}, {keys::UPDATE_MANIFEST_URL, "https://example.invalid/m.json"}}},
      {"gamma safety",
       [&] { tab().save_gamma_safety(); },
       "before",
       false,
       {{keys::GAMMA_GUARD, true}, {keys::GAMMA_FIT_BAND, false}, {keys::DIM_EXCLUDE_CAPTURE, false}}},
  };
  for (const auto& r : rows) {
    // A known marker, so the message of the previous row cannot satisfy this one. The gamma safety
    // row expects "before" both times because that save sets no message.
    app->status_var.set("before");
    r.save();
    EXPECT_EQ(app->status_var.get(), r.posted ? "before" : r.status) << r.name;
    run();
    EXPECT_EQ(app->status_var.get(), r.status) << r.name;
    const Json file = saved();
    for (const auto& [key, value] : r.wrote) EXPECT_EQ(file[key], value) << r.name << " " << key;
  }
  // Saved hotkeys are registered again at once.
  EXPECT_TRUE(registered("ctrl+alt+space"));
  EXPECT_TRUE(registered("f7"));
  EXPECT_TRUE(registered("f11"));
  // The key is stored trimmed (the store keeps it protected on disk, so ask the store).
  EXPECT_EQ(config::SettingsView(app->cfg).veldran_api_key(), "k3y");
}

// Saving the gate box also takes the game text as it stands in the field, so names typed but not
// yet saved go into the file with it.
TEST_F(SettingsTabTest, TheGateBoxStoresTheEditedButUnsavedGameField) {
  tab().game_field.set("Game.exe, , other.exe,");
  tab().gate_var.set(true);
  tab().save_gaming();  // what a click on the box runs
  EXPECT_EQ(app->status_var.get(), "// gaming settings saved");
  EXPECT_EQ(saved()[keys::GAME_EXES], Json::array({"Game.exe", "other.exe"}));
  EXPECT_EQ(saved()[keys::GATE_HOTKEYS_IN_GAME], true);
}

// Saves f7 first so that f8 is no longer registered; otherwise the last check would pass even if
// the reset did nothing.
TEST_F(SettingsTabTest, ResetHotkeyPutsF8BackSavesAndRegisters) {
  tab().overlay_hotkey.text.set("f7");
  tab().save_overlay();
  ASSERT_FALSE(registered("f8"));
  tab().reset_overlay_hotkey();
  EXPECT_EQ(tab().overlay_hotkey.text.get(), "f8");
  EXPECT_EQ(saved()[keys::OVERLAY_HOTKEY], "f8");
  EXPECT_TRUE(registered("f8"));
}

TEST_F(SettingsTabTest, SlotsStartAtTwoRemoveOnlyAboveTwoAndAGapIsDroppedFromTheCycle) {
  const auto n = names();
  ASSERT_GE(n.size(), 3u);
  EXPECT_GE(tab().ab_slots_var.get().size(), 2u);
  tab().ab_slots_var.set({n[0], n[1]});
  EXPECT_FALSE(tab().slots_removable());
  // With two slots left, removal does nothing, which matches slots_removable().
  tab()._ab_remove_slot(0);
  EXPECT_EQ(tab().ab_slots_var.get().size(), 2u);

  tab()._ab_add_slot();
  EXPECT_EQ(tab().ab_slots_var.get(), (std::vector<std::string>{n[0], n[1], ""}));
  EXPECT_TRUE(tab().slots_removable());
  // choose_slot() saves by itself; the file is read below without a save call. The slots are now
  // n[0], empty, n[2], and the file gets [n[0], n[2]].
  tab().choose_slot(2, n[2]);
  tab().choose_slot(1, "");  // A, empty, B
  EXPECT_EQ(saved()[keys::AB_LIST], Json::array({n[0], n[2]}));

  // Pretends the cycle stands at its second entry. Saving puts the index back to -1, so the next
  // step lands on entry 0.
  app->optics._ab_idx = 1;
  tab().save_ab();
  EXPECT_EQ(app->optics._ab_idx, -1);
  tab().cycle_now();
  advance(2000);
  EXPECT_EQ(app->editor.name_var.get(), n[0]);  // the next press applies the first

  tab()._ab_remove_slot(1);  // removal saves
  EXPECT_EQ(tab().ab_slots_var.get(), (std::vector<std::string>{n[0], n[2]}));
  EXPECT_EQ(saved()[keys::AB_LIST], Json::array({n[0], n[2]}));
}

// The sliders hold fractions but the file gets whole milliseconds, cut towards zero: 333.7 is
// stored as 333 and the label agrees.
TEST_F(SettingsTabTest, DurationSlidersSaveTheWholePartOnEveryMove) {
  for (double v : {0.0, 333.7, 800.0}) {
    tab().fade_ms_var.set(v);
    tab().save_transitions();
    EXPECT_EQ(saved()[keys::FADE_MS], static_cast<int64_t>(v));
    EXPECT_EQ(tab().fade_label_var.get(), classic::duration_label(v));
  }
  tab().osd_ms_var.set(2500.9);
  tab().save_osd();
  EXPECT_EQ(saved()[keys::OSD_MS], 2500);
  EXPECT_EQ(tab().osd_label_var.get(), "2500 ms");
}

// The slot choices follow the library, while the auto-apply choices keep the list they had. The
// last check proves that a preset really was added, so the unchanged list means something.
TEST_F(SettingsTabTest, ANewPresetReachesTheSlotsButNotTheAutoApplyChoices) {
  const auto before = tab().auto_apply_choices;
  EXPECT_EQ(tab().auto_revert_choices.front(), classic::AUTO_REVERT_NONE);
  app->library.new_preset();
  run();
  EXPECT_EQ(tab().auto_apply_choices, before);
  EXPECT_EQ(tab().ab_choices_var.get(), names());
  EXPECT_GT(names().size(), before.size());
}

TEST_F(SettingsTabTest, TestBannerShowsTestOnTheEditorsTarget) {
  tab().test_banner();
  advance(100);
  ASSERT_FALSE(sim.banners.banners().empty());
  EXPECT_EQ(sim.banners.banners().back().text, "TEST");
}

// Only the file name of the foreground program's path is kept. The comparison ignores case, so the
// test does not depend on the case the field shows.
TEST_F(SettingsTabTest, DetectFillsTheGameFieldFromTheForegroundAfterThreeSeconds) {
  sim.foreground.set_executable("/games/Hunt/HuntGame.exe");
  tab().detect_game();
  advance(3000);
  EXPECT_EQ(lower_ascii(tab().game_field.get()), "huntgame.exe");  // the field the gate box stores
}

}  // namespace
}  // namespace ryx::testing
