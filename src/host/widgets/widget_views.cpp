/*
 * Owns the widget implementations of the engine's views and wires them to the engine. Construction
 * makes them with no engine attached, fill() lends their addresses to the engine's services, and
 * bind() opens the shared port through which they post. The services hold plain pointers, so this
 * object must outlive their use.
 */
#include "host/widgets/widget_views.h"

#include "host/widgets/banner_window.h"
#include "host/widgets/classic/window_views.h"
#include "host/widgets/dialogs.h"
#include "host/widgets/dimmer_window.h"
#include "host/widgets/engine_port.h"
#include "host/widgets/input_shape.h"
#include "host/widgets/reticle.h"
#include "host/widgets/stand_ins.h"
#include "host/widgets/tray.h"

namespace ryx::host {

// Member order matters: the port and the input shape come before the views built from them, and
// since destruction runs in reverse, they also outlast those views.
struct WidgetViews::Parts {
  EnginePort engine;
  std::unique_ptr<InputShape> shape = InputShape::for_gui_display();
  QtRootWindow root;
  QtPresetList preset_list;
  QtUpdateView update_view;
  QtDialogs dialogs{engine};
  QtTray tray{engine};
  QtDimmerWindow dimmer{shape.get()};
  QtBannerWindowFactory banners{shape.get()};
};

WidgetViews::WidgetViews() : parts_(std::make_unique<Parts>()) { _set_window_icon(); }

// Defined here because the unique_ptr needs the complete Parts type to delete it.
WidgetViews::~WidgetViews() = default;

void WidgetViews::fill(AppServices& s) {
  s.root = &parts_->root;
  s.preset_list = &parts_->preset_list;
  s.dialogs = &parts_->dialogs;
  s.tray = &parts_->tray;
  s.dimmer_window = &parts_->dimmer;
  s.banners = &parts_->banners;
  s.update.view = &parts_->update_view;
}

void WidgetViews::bind(RyxHelperApp& app) {
  parts_->engine.bind(app);
  // The engine started the tray while it was being built, before there was an engine object to
  // read the presets from: the first menu is built now, on the engine thread.
  QtTray* tray = &parts_->tray;
  // Has to follow the port's bind, or the post would be dropped and the first menu never built.
  if (tray->available()) (void)parts_->engine.post([tray] { tray->refresh_menu(); });
}

void WidgetViews::unbind() { parts_->engine.unbind(); }

bool WidgetViews::tray_available() const { return parts_->tray.available(); }

EnginePort& WidgetViews::engine() { return parts_->engine; }
QtDialogs& WidgetViews::dialogs() { return parts_->dialogs; }
QtTray& WidgetViews::tray() { return parts_->tray; }
QtRootWindow& WidgetViews::root_window() { return parts_->root; }
QtPresetList& WidgetViews::preset_list() { return parts_->preset_list; }
QtUpdateView& WidgetViews::update_view() { return parts_->update_view; }
QtDimmerWindow& WidgetViews::dimmer() { return parts_->dimmer; }
QtBannerWindowFactory& WidgetViews::banners() { return parts_->banners; }

}  // namespace ryx::host
