#pragma once
// The scrollable content of a classic tab: a borderless area with a vertical bar whose inner widget
// keeps the view's width and grows downwards. The wheel scrolls only the area under the pointer, in
// whole steps of one notch (delta / -120), so a touchpad's small deltas do not creep. GUI thread.
#include <QColor>
#include <QScrollArea>
#include <QWidget>

namespace ryx::host {

class ClassicScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit ClassicScrollArea(QWidget* parent = nullptr);
  // Whole notches of the wheel delta given (negative delta scrolls down).
  static int wheel_units(int angle_delta_y);

 protected:
  bool viewportEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void scroll_units(int units);
};

// Wraps inner (which becomes the area's widget, with margin around its content).
QWidget* make_scrollable(QWidget* inner, int margin);

// The background under every scrollable area: the palette's "#0c0d0a" under veldran, otherwise the
// theme's frame background. Setting it repaints the areas that exist.
QColor scrollable_background();
void set_scrollable_background(const QColor& colour);

}  // namespace ryx::host
