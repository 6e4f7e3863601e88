/*
 * Checks the tray menu that _build_menu makes from the stored presets and the update state. The
 * fixture tests write presets through the app's config, build the menu, then either compare it as
 * flat text or run items and record which actions they reach. The update test assembles its own
 * simulated services around a fake HTTP client, because its config must be on disk before the app
 * is constructed.
 */
#include "engine/tray_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/app_fixture.h"
#include "net/fake_http_client.h"

namespace ryx {
namespace {

// Separators become "---", so one vector comparison covers labels, order and grouping together.
std::vector<std::string> texts(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) out.push_back(item.separator ? "---" : item.text);
  return out;
}

// The reference points into the caller's menu, which must outlive it. A missing label throws with
// its text instead of giving a test an empty item to run.
const TrayMenuItem& item_named(const std::vector<TrayMenuItem>& menu, const std::string& text) {
  for (const auto& item : menu)
    if (item.text == text) return item;
  throw std::runtime_error("no menu item " + text);
}

class TrayMenuTest : public testing::AppTest {
 protected:
  void set_presets(config::Json presets) {
    ASSERT_TRUE(app->cfg.change([&](config::Json& c) { c["presets"] = std::move(presets); }));
  }
};

TEST_F(TrayMenuTest, ItemsInOrderWithTheStoredHotkeyText) {
  set_presets(config::Json::array({{{"name", "Default"}, {"hotkey", "ctrl+alt+1"}},
                                   {{"name", "No Key"}, {"hotkey", ""}},
                                   {{"name", "Night"}, {"hotkey", "ctrl+alt+kp_5"}}}));
  const auto menu = _build_menu(*app);
  // Two spaces and parentheses join a name to its hotkey; the empty hotkey of "No Key" leaves the
  // bare name.
  EXPECT_EQ(texts(menu), (std::vector<std::string>{"Open Ryx Helper", "---", "Default  (ctrl+alt+1)",
                                                   "No Key", "Night  (ctrl+alt+kp_5)", "---", "Quick Search",
                                                   "Gamma Overlay", "Reset Display", "---", "Quit"}));
  int defaults = 0;
  for (const auto& item : menu) defaults += item.is_default;
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(menu.front().is_default);
}

TEST_F(TrayMenuTest, EmptyLibraryKeepsTheFixedItems) {
  set_presets(config::Json::array());
  // The separators on both sides of the preset block stay when the block is empty, hence two in a
  // row.
  EXPECT_EQ(texts(_build_menu(*app)),
            (std::vector<std::string>{"Open Ryx Helper", "---", "---", "Quick Search", "Gamma Overlay",
                                      "Reset Display", "---", "Quit"}));
}

// The web shell replaces the window actions after the menu was built: an item reaches the
// action in place when it is picked.
TEST_F(TrayMenuTest, ItemsReachTheActionsInPlaceWhenTheyRun) {
  set_presets(config::Json::array({{{"name", "Night"}, {"gamma", 1.4}}}));
  const auto menu = _build_menu(*app);
  std::vector<std::string> ran;
  app->actions.show_window = [&] { ran.push_back("window"); };
  app->actions.show_quick = [&] { ran.push_back("quick"); };
  app->actions.toggle_overlay = [&] { ran.push_back("overlay"); };
  app->actions.reset_display = [&] { ran.push_back("reset"); };
  app->actions.apply_preset = [&](const config::Json& p) { ran.push_back("apply " + p.value("name", "")); };
  for (const char* text : {"Open Ryx Helper", "Night", "Quick Search", "Gamma Overlay", "Reset Display"})
    item_named(menu, text).run();
  EXPECT_EQ(ran, (std::vector<std::string>{"window", "apply Night", "quick", "overlay", "reset"}));

  // The tray has stopped by the time run() returns; the root window is checked only after
  // answer().
  item_named(menu, "Quit").run();
  EXPECT_FALSE(sim.tray.running());
  answer();
  EXPECT_TRUE(sim.root.destroyed());
}

TEST(TrayMenuUpdate, KnownUpdateAddsTheInstallItemBeforeQuit) {
  testing::SimServices sim;
  net::FakeHttpClient http;
  constexpr const char* manifest = "https://updates.test/manifest.json";
  std::filesystem::create_directories(sim.paths().config_path.parent_path());
  std::ofstream(sim.paths().config_path)
      << config::Json{{"update_manifest_url", manifest}, {"update_repo", ""}, {"update_check", false}}.dump();
  http.route(manifest,
             net::FakeHttpClient::reply(200, R"({"version":"v9.0.1","url":"https://dl.test/a.exe"})"));
  AppServices s = sim.services();
  s.http = &http;
  RyxHelperApp app(s);
  app.updates._check_update(true);
  // Until every worker has handed back: none may outlive the fake client.
  do {
    // The simulated clock moves one poll interval per turn, and the yield gives real worker
    // threads time to finish.
    app.loop.advance(sim.clock, kBgPollMs);
    std::this_thread::yield();
  } while (app.loop.bg_jobs_running() > 0);
  const auto t = texts(_build_menu(app));
  // Sizes are unsigned: with two entries, size() - 3 would wrap to a huge index, so a short menu
  // must end the test here.
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[t.size() - 3], "Install update v9.0.1");
  EXPECT_EQ(t[t.size() - 2], "---");
  EXPECT_EQ(t.back(), "Quit");
  EXPECT_EQ(tray_tooltip(), std::string("Ryx Helper ") + V2_VERSION);
}

}  // namespace
}  // namespace ryx
