/*
 * Passes the engine's show and hide requests to the classic window through WindowHandle, which
 * keeps the pointer under a lock and clears it when the window is destroyed. A request made while
 * no window is set is dropped.
 */
#include "host/widgets/classic/window_views.h"

#include <QMetaObject>

namespace ryx::host {

WindowHandle::~WindowHandle() { QObject::disconnect(gone_); }

void WindowHandle::set(QWidget* window) {
  std::lock_guard lk(mu_);
  QObject::disconnect(gone_);
  window_ = window;
  if (window)
    gone_ = QObject::connect(window, &QObject::destroyed, [this, window] {
      std::lock_guard lk2(mu_);
      if (window_ == window) window_ = nullptr;
    });
}

void WindowHandle::queue(void (*fn)(QWidget&)) {
  std::lock_guard lk(mu_);
  if (window_ == nullptr) return;
  QWidget* w = window_;
  // Delivered only while the window lives: Qt drops calls to a destroyed context object.
  QMetaObject::invokeMethod(
      w, [w, fn] { fn(*w); }, Qt::QueuedConnection);
}

void QtRootWindow::hide() {
  window_.queue([](QWidget& w) { w.hide(); });
}

// Hides only: the handle does not own the widget, so nothing is deleted here.
void QtRootWindow::destroy() {
  window_.queue([](QWidget& w) { w.hide(); });
}

void QtClassicWindowView::show_raise_focus() {
  window_.queue([](QWidget& w) {
    // show() alone would leave a minimised window minimised.
    if (w.isMinimized()) w.showNormal();
    w.show();
    w.raise();
    w.activateWindow();
  });
}

void QtClassicWindowView::hide() {
  window_.queue([](QWidget& w) { w.hide(); });
}

}  // namespace ryx::host
