#pragma once
// The classic interface's engine side: what the classic window, its quick search, its overlay and
// its tabs show, and what their controls do. Everything here runs on the engine thread; the widget
// host mirrors the observable values and posts the user's actions here. Qt-free, so every rule is
// tested headless.
#include <functional>
#include <string>

#include "classic/favorites_box.h"
#include "classic/home.h"
#include "classic/item_card_view.h"
#include "classic/market_tab.h"
#include "classic/overlay.h"
#include "classic/quests_tab.h"
#include "classic/quick_search.h"
#include "classic/reference_tabs.h"
#include "classic/settings_tab.h"
#include "classic/theme.h"
#include "classic/window.h"
#include "engine/ryx_helper_app.h"
#include "platform/launcher.h"

namespace ryx::classic {

struct ClassicOptions {
  // Under the web shell the classic window stays hidden and the quick search and overlay are the
  // web windows; the classic window is then shown only by `show_classic`.
  bool web_shell = false;
  // Whether the tray icon is there: closing the window hides it to the tray, or quits without.
  bool tray_available = false;
  // Whether the themed-widget package ("dark" and "light") is there.
  bool themed_package = true;
};

// What the classic model asks of its windows beyond the values they mirror. The widget host
// implements each interface by queueing onto its GUI thread; tests record the calls. A member left
// null is a window this host does not have.
struct ClassicViews {
  OverlayView* overlay = nullptr;
  ClassicWindowView* window = nullptr;
  QuickSearchView* quick = nullptr;
  // Opens the About rows', the quick search's and the Market tab's addresses in the browser.
  platform::Launcher* launcher = nullptr;
};

class ClassicApp {
 public:
  // Engine thread, once the engine object exists; wires itself into the engine's hooks.
  ClassicApp(RyxHelperApp& app, ClassicOptions options, ClassicViews views);
  ~ClassicApp();
  ClassicApp(const ClassicApp&) = delete;
  ClassicApp& operator=(const ClassicApp&) = delete;

  RyxHelperApp& app;
  const ClassicOptions options;
  const ClassicViews views;

  Theme theme;
  Overlay overlay;
  ClassicWindowModel window;
  Home home;
  FavoritesBox favorites_box;

  // Opens a link in the user's browser, when this host can.
  void open_url(const std::string& url) const;

  ReferenceTabs reference;
  QuestsTab quests;

  // The classic item card's shared parts, the quick search and the Market tab.
  ItemCardView item_cards;
  QuickSearch quick;
  MarketTab market;
  SettingsTab settings;

 private:
  // After a library change: everything here that lists the presets.
  void _library_changed();
};

}  // namespace ryx::classic
