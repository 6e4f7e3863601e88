#pragma once
// The per-display banner: a 2-pixel accent frame around a panel with the label in accent. The
// engine places and fades it; these windows only carry that out. The size the engine asks for is
// the widget's size hint, which depends on the text alone, so the engine thread computes it with
// the same function without waiting for the GUI thread.
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <mutex>

#include "host/widgets/input_shape.h"
#include "optics/overlay_views.h"

namespace ryx::host {

inline constexpr int BANNER_BORDER = 2;
inline constexpr int BANNER_PAD_X = 28;
inline constexpr int BANNER_PAD_Y = 14;
inline constexpr int BANNER_POINT_SIZE = 22;

// "Bahnschrift SemiBold" 22, or the nearest the system has.
QFont banner_font();
// Frame, margins and the text's extent in the banner's font. Any thread.
QSize banner_size(const QString& text);

class BannerWidget final : public QWidget {
 public:
  BannerWidget();
  void set_text(const QString& text);
  const QString& text() const { return text_; }
  QSize sizeHint() const override { return banner_size(text_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

class QtBannerWindow final : public BannerWindow {
 public:
  // Engine thread: the widget itself is made on the GUI thread, queued before any call on it.
  QtBannerWindow(QObject* gui, InputShape* shape);
  ~QtBannerWindow() override;

  void set_text(const std::string& text) override;
  BannerSize requested_size() override;
  void move(int x, int y) override;
  void set_opacity(double opacity) override;
  void show_on_top() override;
  void apply_minimal_click_through() override;
  void hide() override;
  void destroy() override;

  // GUI thread: the widget once made (none before its creation has run, and after destroy).
  BannerWidget* widget() const;

 private:
  // Runs fn on the GUI thread with the widget, if it still exists.
  void _on_widget(std::function<void(BannerWidget&)> fn);

  QObject* gui_;
  InputShape* shape_;
  std::shared_ptr<QPointer<BannerWidget>> widget_ = std::make_shared<QPointer<BannerWidget>>();
  std::string text_;
};

class QtBannerWindowFactory final : public BannerWindowFactory {
 public:
  // GUI thread.
  explicit QtBannerWindowFactory(InputShape* shape);
  ~QtBannerWindowFactory() override;
  std::unique_ptr<BannerWindow> make_banner() override;

 private:
  InputShape* shape_;
  std::unique_ptr<QObject> gui_;
};

}  // namespace ryx::host
