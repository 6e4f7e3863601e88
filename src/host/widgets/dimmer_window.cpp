/*
 * Darkens a display with a black, frameless window whose opacity sets the strength. The order of
 * calls matters: create places the window hidden and clears confirmed_, apply_click_through sets
 * it if the shape reports success, and only then does show_on_top have an effect. Changes to the
 * widget are queued to its thread, while calls on shape_ run at once on the native handle.
 */
#include "host/widgets/dimmer_window.h"

#include <QPalette>

namespace ryx::host {

QtDimmerWindow::QtDimmerWindow(InputShape* shape) : shape_(shape), widget_(std::make_unique<QWidget>()) {
  // Outside the window manager: no frame it would put around the window (a frame would take the
  // clicks the window lets through), no taskbar entry, no focus, and the geometry exactly as
  // asked over every display.
  widget_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                          Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput);
  widget_->setAttribute(Qt::WA_ShowWithoutActivating);
  widget_->setAutoFillBackground(true);
  QPalette palette = widget_->palette();
  palette.setColor(QPalette::Window, Qt::black);
  widget_->setPalette(palette);
  widget_->setWindowOpacity(0.0);
  // winId() makes Qt create the native window now, so the handle exists before the window is first
  // shown.
  native_ = static_cast<uintptr_t>(widget_->winId());
}

QtDimmerWindow::~QtDimmerWindow() = default;

bool QtDimmerWindow::create(const platform::DisplayRect& rect) {
  // A rectangle without area is refused before any state changes.
  if (native_ == 0 || rect.width <= 0 || rect.height <= 0) return false;
  confirmed_->store(false);
  QPointer<QWidget> w = widget_.get();
  QMetaObject::invokeMethod(
      w,
      [w, rect] {
        w->hide();
        w->setWindowOpacity(0.0);
        w->setGeometry(rect.x, rect.y, rect.width, rect.height);
      },
      Qt::QueuedConnection);
  return true;
}

bool QtDimmerWindow::apply_click_through() {
  // Without a shape or a native handle the result is false, and the window stays unconfirmed.
  const bool held = shape_ != nullptr && native_ != 0 && shape_->make_input_transparent(native_);
  confirmed_->store(held);
  return held;
}

bool QtDimmerWindow::capture_exclusion_available() const {
  return shape_ != nullptr && shape_->capture_exclusion_available();
}

bool QtDimmerWindow::set_capture_excluded(bool excluded) {
  return shape_ != nullptr && native_ != 0 && shape_->set_capture_excluded(native_, excluded);
}

void QtDimmerWindow::set_opacity(double opacity) {
  QPointer<QWidget> w = widget_.get();
  QMetaObject::invokeMethod(
      w, [w, opacity] { w->setWindowOpacity(opacity); }, Qt::QueuedConnection);
}

void QtDimmerWindow::show_on_top() {
  QPointer<QWidget> w = widget_.get();
  QMetaObject::invokeMethod(
      w,
      [w, confirmed = confirmed_] {
        // Read when the queued call runs, not when it was queued: a destroy() in between keeps the
        // window hidden.
        if (!confirmed->load()) return;
        w->show();
        w->raise();
      },
      Qt::QueuedConnection);
}

void QtDimmerWindow::hide() {
  QPointer<QWidget> w = widget_.get();
  QMetaObject::invokeMethod(
      w, [w] { w->hide(); }, Qt::QueuedConnection);
}

void QtDimmerWindow::destroy() {
  // Cleared before hiding, so a show still waiting in the queue finds it false.
  confirmed_->store(false);
  hide();
}

}  // namespace ryx::host
