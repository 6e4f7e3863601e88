#include "classic/classic_app.h"

#include "core/quietly.h"

namespace ryx::classic {

ClassicApp::ClassicApp(RyxHelperApp& engine_app, ClassicOptions opts, ClassicViews v)
    : app(engine_app),
      options(opts),
      views(v),
      reference(engine_app, [this](const std::string& url) { open_url(url); }),
      quests(engine_app, [this](const std::string& url) { open_url(url); }) {
  app.library.on_changed = [this] { _library_changed(); };
}

ClassicApp::~ClassicApp() {
  quietly([&] { app.library.on_changed = {}; });
}

void ClassicApp::_library_changed() {}

void ClassicApp::open_url(const std::string& url) const {
  if (views.links) views.links->open_url(url);
}

}  // namespace ryx::classic
