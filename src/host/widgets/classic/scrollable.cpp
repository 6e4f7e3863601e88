/*
 * A scroll area that moves in whole wheel notches, with one background colour shared by all such
 * areas. make_scrollable wraps a widget and paints it from the shared slot;
 * set_scrollable_background stores the new colour there first, so areas made later use it too,
 * then repaints those found under the top-level windows. Wheel events pass from viewportEvent
 * through wheelEvent to the vertical bar.
 */
#include "host/widgets/classic/scrollable.h"

#include <QApplication>
#include <QLayout>
#include <QScrollBar>
#include <QWheelEvent>

#include "classic/palette.h"

namespace ryx::host {

namespace {

QColor& background_slot() {
  static QColor colour(QString::fromLatin1(classic::VeldranPalette::bg));
  return colour;
}

void paint_background(QScrollArea* area, const QColor& colour) {
  QPalette pal = area->viewport()->palette();
  pal.setColor(QPalette::Window, colour);
  area->viewport()->setPalette(pal);
  area->viewport()->setAutoFillBackground(true);
  if (QWidget* inner = area->widget()) {
    QPalette ip = inner->palette();
    ip.setColor(QPalette::Window, colour);
    inner->setPalette(ip);
    inner->setAutoFillBackground(true);
  }
}

}  // namespace

ClassicScrollArea::ClassicScrollArea(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("classic_scroll"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  verticalScrollBar()->setSingleStep(20);
}

// Integer division drops part notches: 120 gives -1, -240 gives 2, and 60 gives 0, which moves
// nothing.
int ClassicScrollArea::wheel_units(int angle_delta_y) { return angle_delta_y / -120; }

void ClassicScrollArea::scroll_units(int units) {
  QScrollBar* bar = verticalScrollBar();
  // setValue clamps to the bar's range, so neither end needs a check; 2 units move 40 pixels.
  bar->setValue(bar->value() + units * bar->singleStep());
}

bool ClassicScrollArea::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    // The wheel is consumed even at the end of the range, so an outer area does not scroll
    // instead.
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  return QScrollArea::viewportEvent(event);
}

void ClassicScrollArea::wheelEvent(QWheelEvent* event) {
  scroll_units(wheel_units(event->angleDelta().y()));
  event->accept();
}

QWidget* make_scrollable(QWidget* inner, int margin) {
  auto* area = new ClassicScrollArea;
  if (inner->layout() != nullptr)
    inner->layout()->setContentsMargins(margin, margin, margin, margin);
  else
    inner->setContentsMargins(margin, margin, margin, margin);
  // Must come before the painting, which colours the inner widget only once the area holds it.
  area->setWidget(inner);
  paint_background(area, background_slot());
  return area;
}

QColor scrollable_background() { return background_slot(); }

void set_scrollable_background(const QColor& colour) {
  background_slot() = colour;
  for (QWidget* top : QApplication::topLevelWidgets())
    for (auto* area : top->findChildren<ClassicScrollArea*>()) paint_background(area, colour);
}

}  // namespace ryx::host
