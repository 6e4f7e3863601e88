#include "core/ryx_helper_app.h"

#include <stdexcept>

namespace ryx {

namespace {
template <class T>
T& required(T* p, const char* what) {
  if (p == nullptr) throw std::invalid_argument(std::string("engine built without ") + what);
  return *p;
}
}  // namespace

RyxHelperApp::RyxHelperApp(const AppServices& services)
    : loop(required(services.clock, "a clock")),
      cfg(services.paths, required(services.secret_box, "a secret box")),
      root(required(services.root, "a root window")),
      services_(services),
      optics_(services.optics ? *services.optics : null_optics_),
      hotkeys_(services.hotkeys ? *services.hotkeys : null_hotkeys_),
      tray_(required(services.tray, "a tray view")),
      editor(cfg, optics_, required(services.preset_list, "a preset list")),
      library(cfg, editor, required(services.dialogs, "dialogs"), tray_, hotkeys_,
              [this](const std::string& text) { status_var.set(text); }) {
  required(services.autostart, "autostart");
  // 1. configuration
  cfg.load();
  // 4. the root window
  root.create(std::string(APP_NAME) + " v" + APP_VERSION, 970, 640, 860, 580);
  // 7. fill the list and load the first preset without counting it as a user pick
  editor._suppress_select = true;
  try {
    editor._refresh_list(0);
  } catch (...) {
    editor._suppress_select = false;
    throw;
  }
  editor._suppress_select = false;
  // 8. global hotkeys
  hotkeys_.register_hotkeys();
  // 9. tray
  if (tray_.available()) tray_.start();
  // 10. startup preset: applying is itself posted, so it takes effect once the loop runs
  auto startup = cfg.get("apply_on_startup");
  if (startup && startup->is_string()) {
    if (auto preset = library._find_preset(startup->get<std::string>())) optics_._apply_preset(*preset);
  }
}

void RyxHelperApp::run() { loop.run(); }

void RyxHelperApp::quit_app() {
  auto guarded = [](auto&& step) {
    try {
      step();
    } catch (...) {
    }
  };
  guarded([&] { tray_.stop(); });
  guarded([&] {
    if (hotkeys_.available()) hotkeys_.remove_all();
  });
  // Destroying the root window ends the engine loop, and with it the engine thread.
  loop.post([this] {
    try {
      root.destroy();
    } catch (...) {
    }
    loop.quit();
  });
}

void RyxHelperApp::_set_status(const std::string& text) {
  loop.post([this, text] { status_var.set(text); });
}

bool RyxHelperApp::_autostart_enabled() { return services_.autostart->enabled(); }

Status RyxHelperApp::_autostart_set(bool on) { return services_.autostart->set(on); }

}  // namespace ryx
