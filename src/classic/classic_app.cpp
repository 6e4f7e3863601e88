#include "classic/classic_app.h"

#include "core/quietly.h"

namespace ryx::classic {

ClassicApp::ClassicApp(RyxHelperApp& engine_app, ClassicOptions opts, ClassicViews v)
    : app(engine_app),
      options(opts),
      views(v),
      item_cards(engine_app),
      quick(engine_app, item_cards, v.quick, v.links),
      market(engine_app, item_cards, v.links) {
  app.library.on_changed = [this] { _library_changed(); };
  app._detail_refreshers.push_back(quick.detail_refresher());
  app._detail_refreshers.push_back(market.detail_refresher());
  if (!options.web_shell) {
    app.data.on_item_index_loaded = quick.guarded([this] { quick.item_index_loaded(); });
    app.actions.show_quick = quick.guarded([this] { quick.show_quick(); });
    app.actions.hide_quick = quick.guarded([this] { quick.hide_quick(); });
    app.actions.toggle_quick = quick.guarded([this] { quick.toggle_quick(); });
  }
}

ClassicApp::~ClassicApp() {
  quietly([&] { app.library.on_changed = {}; });
  if (!options.web_shell) quietly([&] { app.data.on_item_index_loaded = {}; });
}

void ClassicApp::_library_changed() {}

}  // namespace ryx::classic
