#pragma once
// An engine object on the sim platform and sim views, in a scratch configuration folder, with a
// manual clock.
#include <memory>

#include "engine/ryx_helper_app.h"
#include "platform/sim/sim_display_platform.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/views/sim_overlay_views.h"
#include "platform/sim/views/sim_views.h"
#include "test_dirs.h"

namespace ryx::testing {

struct SimServices {
  TempDir tmp;
  ManualClock clock;
  platform::sim::SimSecretBox secret_box;
  platform::sim::SimAutostart autostart{"RyxHelper", "/opt/ryx/RyxHelper.exe"};
  sim::SimRootWindow root;
  sim::SimPresetList list;
  sim::SimDialogs dialogs;
  sim::SimTray tray;
  sim::SimOptics optics;
  sim::SimHotkeys hotkeys;
  platform::sim::SimDisplays displays;
  platform::sim::SimForeground foreground;
  platform::sim::SimKeyboardHook hook;
  sim::SimDimmerWindow dimmer;
  sim::SimBannerFactory banners;

  SimServices() { displays.set_simple(2); }

  config::ConfigPaths paths() const { return config::ConfigPaths::under(tmp.path()); }

  // The whole engine on the sim platform: real optics and hotkeys.
  AppServices real_services() {
    AppServices s;
    s.clock = &clock;
    s.paths = paths();
    s.secret_box = &secret_box;
    s.autostart = &autostart;
    s.displays = &displays;
    s.foreground = &foreground;
    s.keyboard_hook = &hook;
    s.root = &root;
    s.preset_list = &list;
    s.dialogs = &dialogs;
    s.tray = &tray;
    s.dimmer_window = &dimmer;
    s.banners = &banners;
    s.self_exe = "ryxhelper.exe";
    return s;
  }

  // The engine with the editor's display calls and the hotkey registration recorded instead.
  AppServices services() {
    AppServices s = real_services();
    s.optics_override = &optics;
    s.hotkeys_override = &hotkeys;
    return s;
  }
};

class AppTest : public ::testing::Test {
 protected:
  SimServices sim;
  std::unique_ptr<RyxHelperApp> app;

  void SetUp() override {
    app = std::make_unique<RyxHelperApp>(sim.services());
    sim.dialogs.answer_on(app->loop);
  }
  // Delivers the answers the dialogs posted.
  void answer() { (void)app->loop.run_due(); }

  config::Json presets() const { return app->cfg.snapshot()["presets"]; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& p : presets()) out.push_back(p.value("name", "?"));
    return out;
  }
  int index_of(const std::string& name) const {
    auto n = names();
    for (size_t i = 0; i < n.size(); ++i)
      if (n[i] == name) return static_cast<int>(i);
    return -1;
  }
  std::string file_text() const { return read_text(sim.paths().config_path); }
};

}  // namespace ryx::testing
