#include "classic/classic_app.h"

#include "core/quietly.h"

namespace ryx::classic {

ClassicApp::ClassicApp(RyxHelperApp& engine_app, ClassicOptions opts, ClassicViews v)
    : app(engine_app), options(opts), views(v), theme(engine_app, opts.themed_package) {
  app.library.on_changed = [this] { _library_changed(); };
}

ClassicApp::~ClassicApp() {
  quietly([&] { app.library.on_changed = {}; });
}

void ClassicApp::_library_changed() {}

}  // namespace ryx::classic
