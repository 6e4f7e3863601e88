/*
 * Draws the banner and lets another thread steer it without waiting. QtBannerWindow queues its
 * widget calls on gui_, which runs them in order, creation first. Those calls share a slot holding
 * the widget and do not touch the QtBannerWindow itself, so they may run after it is gone. The
 * factory owns gui_ and must outlive its banners, which hold it as a plain pointer.
 */
#include "host/widgets/banner_window.h"

#include <QFontMetrics>
#include <QPainter>

namespace ryx::host {

namespace {
// The palette's accent and panel: the banner keeps them whatever the classic theme.
const QColor ACCENT(0xc2, 0xa8, 0x68);
const QColor PANEL(0x15, 0x16, 0x0f);
}  // namespace

QFont banner_font() {
  QFont font;
  font.setFamilies({QStringLiteral("Bahnschrift SemiBold"), QStringLiteral("Bahnschrift")});
  font.setPointSize(BANNER_POINT_SIZE);
  font.setWeight(QFont::DemiBold);
  return font;
}

QSize banner_size(const QString& text) {
  const QFontMetrics metrics(banner_font());
  // A text 100 wide in a font 34 high gives 100 + 2 * (28 + 2) = 160 by 34 + 2 * (14 + 2) = 66.
  return {metrics.horizontalAdvance(text) + 2 * (BANNER_PAD_X + BANNER_BORDER),
          metrics.height() + 2 * (BANNER_PAD_Y + BANNER_BORDER)};
}

BannerWidget::BannerWidget() {
  // Outside the window manager: the engine's position is kept exactly, and the banner never
  // takes focus or shows in a taskbar.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                 Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                 Qt::WindowTransparentForInput);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Fully see-through until set_opacity is called, so the first show does not flash.
  setWindowOpacity(0.0);
  setFont(banner_font());
  resize(sizeHint());
}

void BannerWidget::set_text(const QString& text) {
  text_ = text;
  resize(sizeHint());
  // A new text of the same size causes no resize, so the repaint is asked for here.
  update();
}

void BannerWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ACCENT);
  const QRect panel = rect().adjusted(BANNER_BORDER, BANNER_BORDER, -BANNER_BORDER, -BANNER_BORDER);
  painter.fillRect(panel, PANEL);
  painter.setPen(ACCENT);
  painter.setFont(banner_font());
  painter.drawText(panel, Qt::AlignCenter, text_);
}

QtBannerWindow::QtBannerWindow(QObject* gui, InputShape* shape) : gui_(gui), shape_(shape) {
  QMetaObject::invokeMethod(
      gui_,
      [gui = gui_, slot = widget_] {
        // The connection below has the widget as its context, so it ends when destroy has deleted
        // the widget first and nothing is deleted twice.
        auto* widget = new BannerWidget();
        // Top-level widgets have no parent to take them along: they go with the factory.
        QObject::connect(gui, &QObject::destroyed, widget, [widget] { delete widget; });
        *slot = widget;
      },
      Qt::QueuedConnection);
}

QtBannerWindow::~QtBannerWindow() { destroy(); }

void QtBannerWindow::_on_widget(std::function<void(BannerWidget&)> fn) {
  QMetaObject::invokeMethod(
      gui_,
      [slot = widget_, fn = std::move(fn)] {
        if (*slot) fn(**slot);
      },
      Qt::QueuedConnection);
}

void QtBannerWindow::set_text(const std::string& text) {
  // Kept on the caller's side for requested_size, which can then measure a text the widget has yet
  // to receive.
  text_ = text;
  _on_widget([text = QString::fromStdString(text)](BannerWidget& w) { w.set_text(text); });
}

BannerSize QtBannerWindow::requested_size() {
  const QSize size = banner_size(QString::fromStdString(text_));
  return {size.width(), size.height()};
}

void QtBannerWindow::move(int x, int y) {
  _on_widget([x, y](BannerWidget& w) { w.move(x, y); });
}

void QtBannerWindow::set_opacity(double opacity) {
  _on_widget([opacity](BannerWidget& w) { w.setWindowOpacity(opacity); });
}

void QtBannerWindow::show_on_top() {
  _on_widget([](BannerWidget& w) {
    w.show();
    w.raise();
  });
}

void QtBannerWindow::apply_minimal_click_through() {
  // Only the input region changes: nothing that would make the toolkit redo the window.
  _on_widget([shape = shape_](BannerWidget& w) {
    // winId() creates the native window if there is none yet, so this also works before the first
    // show.
    if (shape) (void)shape->make_input_transparent(static_cast<uintptr_t>(w.winId()));
  });
}

void QtBannerWindow::hide() {
  _on_widget([](BannerWidget& w) { w.hide(); });
}

void QtBannerWindow::destroy() {
  QMetaObject::invokeMethod(
      gui_,
      [slot = widget_] {
        // The slot is cleared at once though the widget is deleted later, so calls queued behind
        // this one are skipped. A second destroy, as from the destructor, finds it empty.
        if (*slot) (*slot)->deleteLater();
        *slot = nullptr;
      },
      Qt::QueuedConnection);
}

BannerWidget* QtBannerWindow::widget() const { return *widget_; }

QtBannerWindowFactory::QtBannerWindowFactory(InputShape* shape)
    : shape_(shape), gui_(std::make_unique<QObject>()) {}

// Deleting gui_ drops the calls still queued on it, even a destroy, but its destroyed signal
// deletes the widgets that are left. That has to happen on the GUI thread.
QtBannerWindowFactory::~QtBannerWindowFactory() = default;

std::unique_ptr<BannerWindow> QtBannerWindowFactory::make_banner() {
  return std::make_unique<QtBannerWindow>(gui_.get(), shape_);
}

}  // namespace ryx::host
