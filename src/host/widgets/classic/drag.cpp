/*
 * Lets a window be moved by dragging its passive parts. make_draggable keeps one DragFilter per
 * window and installs it on the root, labels, frames and plain widgets, leaving out controls and
 * what lies inside them. The filter notes the pointer's offset on a press and moves the window to
 * match while the left button is held. Call it again after new content is built, since widgets
 * made later don't have the filter.
 */
#include "host/widgets/classic/drag.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#ifdef _WIN32
#include <QGuiApplication>
#include <memory>

#include "platform/window_styles.h"
#endif

namespace ryx::host {

namespace {

// One per window: the window's own drag offset.
class DragFilter : public QObject {
 public:
  // The window is the parent, so the filter dies with it and window_ doesn't dangle.
  DragFilter(QWidget* window, std::function<void()> on_moved)
      : QObject(window), window_(window), on_moved_(std::move(on_moved)) {}
  void set_on_moved(std::function<void()> on_moved) {
    // An empty callback keeps the earlier one, so a repeated call need not pass it again.
    if (on_moved) on_moved_ = std::move(on_moved);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() != Qt::LeftButton) return false;
      // frameGeometry, because QWidget::move places the frame's corner too. A press at (510, 320)
      // on a window at (500, 300) stores (10, 20); moving to (560, 350) puts the corner at (550,
      // 330). The press is passed on to the widget, but drag moves are consumed.
      offset_ = m->globalPosition().toPoint() - window_->frameGeometry().topLeft();
      return false;
    }
    if (e->type() == QEvent::MouseMove) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (!(m->buttons() & Qt::LeftButton)) return false;
      _move_to(m->globalPosition().toPoint() - offset_);
      if (on_moved_) on_moved_();
      return true;
    }
    return false;
  }

 private:
  // On Windows the drag moves the native window itself (no resize, no change of stacking, no
  // activation), so a window over the game never takes the activation while it follows the pointer.
  void _move_to(QPoint corner) {
#ifdef _WIN32
    // Other Qt platforms, such as offscreen, have no native window to move and use Qt's move
    // below, as does a native move that fails.
    if (QGuiApplication::platformName() == QStringLiteral("windows")) {
      if (!styles_) styles_ = platform::make_native_window_styles();
      // Qt works in logical pixels and the native call gets scaled ones: (100, 50) at a ratio of
      // 1.5 becomes (150, 75).
      const qreal ratio = window_->devicePixelRatioF();
      if (styles_->move(static_cast<platform::NativeWindow>(window_->winId()), qRound(corner.x() * ratio),
                        qRound(corner.y() * ratio)))
        return;
    }
#endif
    window_->move(corner);
  }

  QWidget* window_;
#ifdef _WIN32
  std::unique_ptr<platform::WindowStyles> styles_;
#endif
  std::function<void()> on_moved_;
  QPoint offset_{0, 0};
};

bool interactive(QWidget* w) {
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
         qobject_cast<QAbstractItemView*>(w) || qobject_cast<QAbstractSlider*>(w) ||
         qobject_cast<QComboBox*>(w);
}

// Looks at w and its ancestors up to but not including root, so a list's viewport or a label
// inside a button isn't grabbed.
bool inside_interactive(QWidget* w, QWidget* root) {
  for (QWidget* p = w; p && p != root; p = p->parentWidget())
    if (interactive(p)) return true;
  return false;
}

}  // namespace

void make_draggable(QWidget* window, QWidget* root, std::function<void()> on_moved) {
  // Not findChild: without its own meta-object the filter would match any child (the layout).
  DragFilter* filter = nullptr;
  for (QObject* child : window->children())
    if ((filter = dynamic_cast<DragFilter*>(child)) != nullptr) break;
  if (!filter)
    filter = new DragFilter(window, on_moved);
  else
    filter->set_on_moved(on_moved);
  auto grab = [filter](QWidget* w) {
    w->removeEventFilter(filter);
    w->installEventFilter(filter);
  };
  if (!interactive(root)) grab(root);
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (inside_interactive(w, root)) continue;
    // Comparing meta-objects matches plain QWidgets, and also subclasses without Q_OBJECT, which
    // share QWidget's. A subclass with Q_OBJECT that is no label or frame is left alone.
    if (qobject_cast<QLabel*>(w) || qobject_cast<QFrame*>(w) || w->metaObject() == &QWidget::staticMetaObject)
      grab(w);
  }
}

}  // namespace ryx::host
