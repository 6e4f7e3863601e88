#include "classic/window.h"

namespace ryx::classic {

ClassicWindowModel::ClassicWindowModel(RyxHelperApp& app, bool tray_available, ClassicWindowView* view)
    : app_(app), tray_available_(tray_available), view_(view) {
  // A configuration notice set while the engine was built keeps its place.
  if (!app_.hotkeys.available() && app_.status_var.get() == STATUS_READY)
    app_.status_var.set(STATUS_NO_KEYBOARD_HOOK);
}

void ClassicWindowModel::show_window() {
  ClassicWindowView* view = view_;
  app_.loop.post([view] {
    if (view) view->show_raise_focus();
  });
}

void ClassicWindowModel::hide_window() {
  if (!tray_available_) {
    app_.quit_app();
    return;
  }
  if (view_) view_->hide();
  app_.status_var.set(STATUS_IN_TRAY);
}

}  // namespace ryx::classic
