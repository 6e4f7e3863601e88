// The Home tab's texts, the favourites box, and showing and hiding the classic window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/classic_app.h"
#include "classic_fixture.h"
#include "core/settings.h"

namespace ryx::testing {
namespace {

using classic::FavoriteRow;

class HomeTest : public ClassicTest {
 protected:
  // Writes one key through the configuration's own change call. The tests then call the refresh
  // they want to check, so a new value should not be expected on the tab before that.
  void set(const char* key, config::Json value) {
    (void)app->cfg.change([&](config::Json& c) { c[key] = std::move(value); });
  }
};

TEST_F(HomeTest, PresetButtonsFollowTheLibraryInRowsOfThree) {
  auto presets = config::Json::array();
  for (const char* n : {"A", "B", "C", "D", "E", "F"}) presets.push_back({{"name", n}});
  set(config::keys::PRESETS, presets);
  classic->home._rebuild_home_presets();
  EXPECT_EQ(classic->home.presets_var.get(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  // Unlike the direct write above, a change made through the library reaches the tab by itself
  // once run() has delivered it.
  app->library.new_preset();
  run();
  const auto names = classic->home.presets_var.get();
  ASSERT_EQ(names.size(), 7u) << "the library change rebuilt the buttons";
  std::vector<size_t> widths;
  for (const auto& row : classic::preset_rows(names, classic::HOME_PRESETS_PER_ROW))
    widths.push_back(row.size());
  EXPECT_EQ(widths, (std::vector<size_t>{3, 3, 1}));
  // No names give no rows at all, rather than one empty row.
  EXPECT_TRUE(classic::preset_rows({}, 3).empty());
}

// An empty string and a null hotkey must both read as "unset". The keys not set here, such as F9
// for the cycle, come from the starting configuration, so a changed default changes the expected
// texts.
TEST_F(HomeTest, QuickActionsAndSummaryShowDisplayFormsAndUnset) {
  set(config::keys::RESET_HOTKEY, "");
  set(config::keys::QUICK_HOTKEY, nullptr);
  set(config::keys::NUDGE_UP_HOTKEY, "num+");
  set(config::keys::OVERLAY_HOTKEY, "ctrl+shift+o");
  classic->home._update_home_hotkeys();
  EXPECT_EQ(
      classic->home.quick_labels_var.get(),
      (std::vector<std::string>{"Reset (unset)", "Overlay (Ctrl+Shift+O)", "Search (unset)", "Cycle (F9)"}));
  EXPECT_EQ(classic->home.hotkeys_var.get(),
            "Num + / Num -   brighten / darken gamma (in raid)\n"
            "Ctrl+Shift+O  overlay     F9  cycle presets     unset  quick search ($item price \u00b7 #item "
            "amount)\n"
            "Ctrl+Alt+Space  cycle presets     unset  reset     Ctrl+Alt+End  kill dimmer");
}

// The preset name comes from the editor, while the values line follows what the display shows. A
// reset therefore returns the values to neutral and leaves "Night" standing.
TEST_F(HomeTest, ActiveDisplayNamesTheEditorsPresetEvenAfterAReset) {
  EXPECT_EQ(classic->home.values_var.get(),
            "Gamma 1.00    Bright +0.00    Contrast 1.00    Warmth 0    Dim 0%");
  // The index relies on the order of the presets in the starting configuration.
  app->editor.select(4);  // Night
  app->optics.apply_current();
  // Moves the manual clock on far enough for the timed change to finish before the values are
  // read.
  advance(2000);
  EXPECT_EQ(classic->home.preset_var.get(), "Night");
  EXPECT_EQ(classic->home.values_var.get(),
            "Gamma 0.85    Bright -0.05    Contrast 0.97    Warmth 55    Dim 15%");
  app->optics.reset_display();
  advance(2000);
  EXPECT_EQ(classic->home.preset_var.get(), "Night") << "the editor still holds the preset reset from";
  EXPECT_EQ(classic->home.values_var.get(),
            "Gamma 1.00    Bright +0.00    Contrast 1.00    Warmth 0    Dim 0%");
  // An empty editor name is shown as "-", so the label is not left blank.
  app->editor.name_var.set("");
  classic->home._update_home();
  EXPECT_EQ(classic->home.preset_var.get(), "-");
}

// Follows the box from its delayed first fill through price labels to an emptied list. A row shows
// the short name, or the full name when the short one is empty, and an ellipsis until a price
// arrives.
TEST_F(HomeTest, FavouritesBoxFillsLateRebuildsOnToggleAndTakesPrices) {
  set(config::keys::FAVORITES, config::Json::array({{{"name", "Salewa"}, {"short", "Sal"}},
                                                    {{"name", "Bolts"}, {"short", ""}},
                                                    {{"name", "bolts"}, {"short", "b2"}}}));
  classic->favorites_box.tab_built();
  // Stops one millisecond before the delay ends, so that the next step proves the exact moment of
  // the fill.
  advance(classic::FAV_BOX_FIRST_FILL_MS - 1);
  EXPECT_FALSE(classic->favorites_box.filled_var.get());
  advance(1);
  EXPECT_EQ(classic->favorites_box.rows_var.get(),
            (std::vector<FavoriteRow>{
                {"Sal", "Salewa", "\u2026"}, {"Bolts", "Bolts", "\u2026"}, {"b2", "bolts", "\u2026"}}));
  // Labels are keyed by the lower-case name. "Bolts" and "bolts" share one key, and only the later
  // row receives its label.
  app->favorites.on_price_labels({{"salewa", "12,000 \u20bd"}, {"bolts", "\u2014"}});
  const auto priced = classic->favorites_box.rows_var.get();
  EXPECT_EQ(priced[0].price, "12,000 \u20bd");
  EXPECT_EQ(priced[1].price, "\u2026") << "a later row of the same name holds the label";
  EXPECT_EQ(priced[2].price, "\u2014");

  // The toggle matches names without regard to case, so "SALEWA" removes the pinned "Salewa" and
  // three rows become two.
  app->favorites._toggle_fav({{"name", "SALEWA"}});
  EXPECT_EQ(classic->favorites_box.rows_var.get().size(), 2u);
  set(config::keys::FAVORITES, config::Json::array());
  classic->favorites_box._refresh_favorites();
  EXPECT_TRUE(classic->favorites_box.rows_var.get().empty());
  // The flag says that the first fill has happened, not that there are rows, so it stays true for
  // an empty list.
  EXPECT_TRUE(classic->favorites_box.filled_var.get());
}

struct RecordingWindow final : classic::ClassicWindowView {
  std::vector<std::string> calls;
  void show_raise_focus() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
};

class WindowTest : public ClassicTest {
 protected:
  // The model holds this object's address. TearDown destroys the model before the fixture's
  // members go, so the pointer stays valid for as long as the model lives.
  RecordingWindow window;
  bool tray = true;
  // SetUp calls this while building the model, so a later change to the tray member has no effect
  // on that model.
  classic::ClassicOptions options() const override {
    classic::ClassicOptions o;
    o.tray_available = tray;
    return o;
  }
  classic::ClassicViews views() override { return {.window = &window}; }
};

TEST_F(WindowTest, HidingGoesToTheTrayAndShowingIsPosted) {
  classic->window.hide_window();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide"}));
  EXPECT_EQ(app->status_var.get(), classic::STATUS_IN_TRAY) << "said at once";
  // Showing is only posted: the count below stays at 1 until run() delivers it, whereas hiding
  // took effect within the call.
  app->actions.show_window();
  EXPECT_EQ(window.calls.size(), 1u);
  run();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "show"}));
  EXPECT_FALSE(sim.root.destroyed());
}

class NoTrayWindowTest : public WindowTest {
 protected:
  bool web_shell = false;
  // Replaces the parent's options, so the inherited tray member is not read here and
  // tray_available keeps its default.
  classic::ClassicOptions options() const override {
    classic::ClassicOptions o;
    o.web_shell = web_shell;
    return o;
  }
};

// With no tray to return from, hiding turns into quitting: the view gets no call, and the root is
// destroyed once run() has delivered the posted work.
TEST_F(NoTrayWindowTest, HidingWithoutATrayQuits) {
  classic->window.hide_window();
  run();
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(sim.root.destroyed());
}

class WebShellWindowTest : public NoTrayWindowTest {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which reads options() while it builds the model.
    web_shell = true;
    NoTrayWindowTest::SetUp();
  }
};

TEST_F(WebShellWindowTest, UnderTheWebShellClosingOnlyHidesAndShowWindowStaysTheWebs) {
  classic->window.hide_window();
  run();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(sim.root.destroyed()) << "the web window is the main window";
  EXPECT_NE(app->status_var.get(), classic::STATUS_IN_TRAY);
  // The action may be unset, because the classic model does not claim it under the web shell. If
  // it is set, calling it must still not reach the classic window.
  if (app->actions.show_window) app->actions.show_window();
  run();
  EXPECT_EQ(window.calls.size(), 1u) << "show_window is not the classic window's";
}

// Builds its own objects because the fixture passes the simulated services unchanged, keyboard
// hook included. The status is read without run(), so the notice has to be in place when the
// constructor returns.
TEST(ClassicStatus, WithoutTheKeyboardHookTheStatusStartsWithTheNotice) {
  SimServices sim;
  AppServices services = sim.real_services();
  services.keyboard_hook = nullptr;
  RyxHelperApp app(services);
  classic::ClassicApp model(app, {}, {});
  EXPECT_EQ(app.status_var.get(), classic::STATUS_NO_KEYBOARD_HOOK);

  // The counterpart with a hook shows that the notice depends on the hook alone.
  SimServices with_hook;
  RyxHelperApp hooked(with_hook.real_services());
  classic::ClassicApp hooked_model(hooked, {}, {});
  EXPECT_EQ(hooked.status_var.get(), STATUS_READY);
}

}  // namespace
}  // namespace ryx::testing

namespace ryx::testing {
namespace {

// The base fixture attaches no views, so this checks the quick search by its model state: open,
// the name in the field, and at least one line in the list.
TEST_F(ClassicTest, AFavouriteOpensInTheQuickSearchWithItsNameInTheField) {
  classic->favorites_box._open_item("Worn bolts");
  run();
  EXPECT_TRUE(classic->quick.open.get());
  EXPECT_EQ(classic->quick.field.get(), "Worn bolts");
  ASSERT_FALSE(classic->quick.list.lines.get().empty());
}

}  // namespace
}  // namespace ryx::testing
