#include "classic/classic_app.h"

#include "core/quietly.h"

namespace ryx::classic {

ClassicApp::ClassicApp(RyxHelperApp& engine_app, ClassicOptions opts, ClassicViews v)
    : app(engine_app),
      options(opts),
      views(v),
      theme(engine_app, opts.themed_package),
      overlay(engine_app, v.overlay),
      settings(engine_app, overlay) {
  app.library.on_changed = [this] { _library_changed(); };
  if (!options.web_shell) {
    app.actions.toggle_overlay = [this] { overlay.toggle_overlay(); };
    app.actions.hide_overlay = [this] { overlay.hide_overlay(); };
  }
}

ClassicApp::~ClassicApp() {
  quietly([&] { app.library.on_changed = {}; });
  if (!options.web_shell) {
    quietly([&] {
      app.actions.toggle_overlay = {};
      app.actions.hide_overlay = {};
    });
  }
}

void ClassicApp::_library_changed() {
  quietly([&] { overlay._refresh_overlay_presets(); });
  quietly([&] { settings._refresh_slot_choices(); });
}

}  // namespace ryx::classic
