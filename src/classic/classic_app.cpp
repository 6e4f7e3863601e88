/*
 * Builds the parts of the classic interface around one engine object and wires them to its
 * callbacks, so that a library change, an optics application or a changed favourite reaches the
 * parts that show it. The constructor installs the callbacks. Since they point into this object,
 * the destructor clears the library, optics and price-label ones and gives favourites a callback
 * that needs the engine object alone. The web_shell option decides whether the item-index and
 * action hooks are taken over as well.
 */
#include "classic/classic_app.h"

#include "core/quietly.h"

namespace ryx::classic {

// Members are built in the header's declaration order, whatever the order written here. item_cards
// must stay declared before quick and market, and overlay before settings, because those
// constructors are handed them.
ClassicApp::ClassicApp(RyxHelperApp& engine_app, ClassicOptions opts, ClassicViews v)
    : app(engine_app),
      options(opts),
      views(v),
      theme(engine_app, opts.themed_package),
      overlay(engine_app, v.overlay),
      window(engine_app, opts.tray_available, opts.web_shell, v.window),
      home(engine_app, v.launcher),
      favorites_box(engine_app),
      reference(engine_app, [this](const std::string& url) { open_url(url); }),
      quests(engine_app, [this](const std::string& url) { open_url(url); }),
      item_cards(engine_app),
      quick(engine_app, item_cards, v.quick, [this](const std::string& url) { open_url(url); }),
      market(engine_app, item_cards, [this](const std::string& url) { open_url(url); }),
      settings(engine_app, overlay) {
  app.library.on_changed = [this] { _library_changed(); };
  app.optics.on_applied = [this] { home._update_home(); };
  settings.update_home_hotkeys = [this] { home._update_home_hotkeys(); };
  // The callback already installed is kept and run after the box has refreshed, so taking the hook
  // does not cut off its earlier user.
  auto details = app.favorites.on_changed;
  app.favorites.on_changed = [this, details] {
    favorites_box._refresh_favorites();
    if (details) details();
  };
  app._detail_refreshers.push_back(quick.detail_refresher());
  app._detail_refreshers.push_back(market.detail_refresher());
  if (!options.web_shell) {
    // A favourite opens in the quick search, its name in the field and its results listed.
    favorites_box.open_item = quick.guarded_call([this](const std::string& name) {
      window.show_window();
      quick.show_quick();
      quick.field.set(name);
      quick._quick_filter(name);
    });
    app.data.on_item_index_loaded = quick.guarded([this] { quick.item_index_loaded(); });
    app.actions.show_quick = quick.guarded([this] { quick.show_quick(); });
    app.actions.hide_quick = quick.guarded([this] { quick.hide_quick(); });
    app.actions.toggle_quick = quick.guarded([this] { quick.toggle_quick(); });
    app.actions.toggle_overlay = [this] { overlay.toggle_overlay(); };
    app.actions.hide_overlay = [this] { overlay.hide_overlay(); };
    app.actions.show_window = [this] { window.show_window(); };
  }
}

ClassicApp::~ClassicApp() {
  quietly([&] { app.library.on_changed = {}; });
  quietly([&] { app.optics.on_applied = {}; });
  // Captures the engine object's address instead of this, because the callback stays installed
  // after this object is gone.
  quietly([&] { app.favorites.on_changed = [a = &app] { a->_refresh_details(); }; });
  quietly([&] { app.favorites.on_price_labels = {}; });
  if (!options.web_shell) {
    quietly([&] {
      app.actions.toggle_overlay = {};
      app.actions.hide_overlay = {};
      app.actions.show_window = {};
      app.data.on_item_index_loaded = {};
    });
  }
}

void ClassicApp::_library_changed() {
  quietly([&] { overlay._refresh_overlay_presets(); });
  quietly([&] { home._rebuild_home_presets(); });
  quietly([&] { settings._refresh_slot_choices(); });
}

// Without a launcher the click does nothing; the launcher's own result is dropped.
void ClassicApp::open_url(const std::string& url) const {
  if (views.launcher) (void)views.launcher->open_url(url);
}

}  // namespace ryx::classic
