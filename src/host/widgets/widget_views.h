#pragma once
// The Qt Widgets implementations of the engine's views, owned together. Make the object on the GUI
// thread once the QApplication exists, put its views into the engine's services with fill() before
// the engine object is built, and bind() it to the engine object once that exists: only then can
// the views post answers and menu actions to the engine loop (until then they are dropped, as for an
// ended loop). unbind() before the engine object is destroyed. Everything Qt lives on the GUI
// thread; the engine's calls only queue work onto it.
#include <memory>

#include "engine/ryx_helper_app.h"

namespace ryx::host {

class EnginePort;
class QtDialogs;
class QtTray;
class QtUpdateView;
class QtRootWindow;
class QtPresetList;
class QtDimmerWindow;
class QtBannerWindowFactory;

struct WidgetViews {
  // Also makes the reticle the default icon of the program's windows.
  WidgetViews();
  ~WidgetViews();
  WidgetViews(const WidgetViews&) = delete;
  WidgetViews& operator=(const WidgetViews&) = delete;

  // Root window, preset list, dialogs, tray, dimmer, banners and the update view.
  void fill(AppServices& s);
  // Any thread; once, after the engine object's constructor returned.
  void bind(RyxHelperApp& app);
  // Any thread; later posts to the engine are dropped.
  void unbind();
  // Read once on the GUI thread when the object was made.
  bool tray_available() const;

  // The way into the engine that the views share (the classic windows use it too).
  EnginePort& engine();
  QtDialogs& dialogs();
  QtTray& tray();
  // The classic window as the engine's root, and its Optics tab's preset list.
  QtRootWindow& root_window();
  QtPresetList& preset_list();
  QtUpdateView& update_view();
  QtDimmerWindow& dimmer();
  QtBannerWindowFactory& banners();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace ryx::host
