/*
 * Surrounds one Optics with everything it talks to, so a test can call it directly and move time
 * by hand. Posted work waits until advance() runs the loop, which lets a test check what a call
 * did by itself before it checks what the call queued. Ramps are recorded in displays, dimming in
 * dim_win and texts in status_log. The order of the members matters: each is built from ones
 * declared above it and is destroyed before them.
 */
#pragma once
// The optics component on sim displays and sim overlay windows, with the preset editor attached,
// a manual clock and a status line that records whether each text was set at once or posted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/preset_editor.h"
#include "core/test_dirs.h"
#include "optics/optics.h"
#include "optics/ramp.h"
#include "platform/sim/sim_display_platform.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/views/sim_overlay_views.h"
#include "platform/sim/views/sim_views.h"

namespace ryx::testing {

inline const std::string kDisplay1 = "\\\\.\\DISPLAY1";
inline const std::string kDisplay2 = "\\\\.\\DISPLAY2";

// Warmth and dim default to 0 and the monitor to every display, so a short call describes a plain
// preset that leaves the dimmer off.
inline config::Json preset(const std::string& name, double g, double b, double c, double w = 0, double d = 0,
                           const std::string& monitor = config::ALL_MONITORS) {
  return config::make_preset({{"name", name},
                              {"gamma", g},
                              {"brightness", b},
                              {"contrast", c},
                              {"warmth", w},
                              {"dim", d},
                              {"monitor", monitor}});
}

// A small library: index 0 Default, 1 Veldran Normal, 2 Veldran Dark, 3 Night (dimmed), 4 Right
// (second display only).
inline config::Json small_config() {
  config::Json cfg = config::Json::object();
  cfg["presets"] = config::Json::array({
      preset("Default", 1.0, 0.0, 1.0),
      preset("Veldran Normal", 1.1, 0.03, 1.02),
      preset("Veldran Dark", 1.55, 0.08, 0.95, 10),
      preset("Night", 0.85, -0.05, 0.97, 55, 15),
      preset("Right", 1.3, 0.02, 1.05, 0, 0, kDisplay2),
  });
  // These names must match presets in the library, because the A/B toggle skips names it cannot
  // find.
  cfg["ab_list"] = config::Json::array({"Veldran Normal", "Veldran Dark"});
  return cfg;
}

class OpticsRig : public ::testing::Test {
 protected:
  TempDir tmp;
  ManualClock clock;
  EventLoop loop{clock};
  platform::sim::SimSecretBox box;
  config::ConfigStore cfg{config::ConfigPaths::under(tmp.path()), box};
  platform::sim::SimDisplays displays;
  sim::SimDimmerWindow dim_win;
  sim::SimBannerFactory banners;
  sim::SimPresetList list;
  std::string status = "// READY";
  std::vector<std::string> status_log;  // "now:" or "posted:" and the text, in the order they landed
  Optics optics{loop, cfg, displays, dim_win, banners, status_line()};
  PresetEditor editor{cfg, optics, list};

  OpticsRig() {
    displays.set_simple(2);
    cfg.reset(small_config());
    optics.attach_editor(editor);
    // Held up while the list is filled, so that selecting row 0 is not handled as a choice by the
    // user.
    editor._suppress_select = true;
    editor._refresh_list(0);
    editor._suppress_select = false;
    editor.set_monitors(
        {{kDisplay1, "Display 1 - Sim Graphics Adapter"}, {kDisplay2, "Display 2 - Sim Graphics Adapter"}});
  }

  StatusLine status_line() {
    return StatusLine{[this](const std::string& t) {
                        status = t;
                        status_log.push_back("now:" + t);
                      },
                      [this](const std::string& t) {
                        // The text is copied into the task, since the reference may no longer be
                        // valid when the loop gets to it.
                        loop.post([this, t] {
                          status = t;
                          status_log.push_back("posted:" + t);
                        });
                      }};
  }

  // A step of 0 ms runs what is already posted without letting a fade move on.
  void advance(int64_t ms) { loop.advance(clock, ms); }
  void set(const char* key, const config::Json& value) {
    cfg.change_unsaved([&](config::Json& c) { c[key] = value; });
  }
  config::Json library_preset(size_t i) const { return cfg.snapshot()["presets"][i]; }
  // Counts loads per display, so one fade frame on both displays adds 2.
  size_t ramp_count() const { return displays.ramp_calls().size(); }
  // Dim is left out, as it belongs to the overlay window: two value sets that differ only in dim
  // give the same ramp.
  static platform::GammaRamp ramp_of(const OpticsValues& v) {
    return _build_ramp(v.gamma, v.brightness, v.contrast, v.warmth);
  }
};

}  // namespace ryx::testing
