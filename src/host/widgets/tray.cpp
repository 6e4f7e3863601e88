/*
 * Runs the tray icon by queueing each engine request onto the GUI thread through a context object,
 * and sends clicks back as posts to the engine loop. Queued calls run in order, so a start
 * followed by a stop ends without an icon.
 */
#include "host/widgets/tray.h"

#include <QIcon>
#include <QPixmap>

#include "host/widgets/reticle.h"

namespace ryx::host {

QtTray::QtTray(const EnginePort& engine)
    : engine_(engine),
      available_(QSystemTrayIcon::isSystemTrayAvailable()),
      context_(std::make_unique<QObject>()),
      menu_(std::make_unique<QMenu>()) {}

// Deletes the icon before the menu it points to. After a stop the pointer is already null, and an
// icon still awaiting deletion goes with its parent, the context object.
QtTray::~QtTray() { delete icon_; }

void QtTray::start() {
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        if (icon_) return;
        icon_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(_tray_image())), context_.get());
        icon_->setToolTip(QString::fromStdString(tray_tooltip()));
        icon_->setContextMenu(menu_.get());
        QObject::connect(icon_, &QSystemTrayIcon::activated, context_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                           if (reason == QSystemTrayIcon::Trigger && default_action_)
                             engine_.post(default_action_);
                         });
        icon_->show();
      },
      Qt::QueuedConnection);
}

void QtTray::refresh_menu() {
  RyxHelperApp* app = engine_.app();
  // Before the engine object is bound there is no state to show; binding builds the first menu.
  if (!app) return;
  // The capture builds the items here, on the calling thread; only the finished list crosses over.
  QMetaObject::invokeMethod(
      context_.get(), [this, items = _build_menu(*app)]() mutable { _show_menu(std::move(items)); },
      Qt::QueuedConnection);
}

void QtTray::stop() {
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        if (!icon_) return;
        icon_->hide();
        icon_->deleteLater();
        icon_ = nullptr;
      },
      Qt::QueuedConnection);
}

void QtTray::_show_menu(std::vector<TrayMenuItem> items) {
  menu_->clear();
  // Reset first, so a menu without a default item leaves a click on the icon doing nothing.
  default_action_ = {};
  for (auto& item : items) {
    if (item.separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromStdString(item.text));
    QObject::connect(action, &QAction::triggered, menu_.get(), [this, run = item.run] { engine_.post(run); });
    if (item.is_default) {
      menu_->setDefaultAction(action);
      default_action_ = item.run;
    }
  }
}

}  // namespace ryx::host
