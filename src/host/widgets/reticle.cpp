#include "host/widgets/reticle.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdlib>

namespace ryx::host {

namespace {
constexpr int CENTRE = 32;
constexpr int RING_RADIUS = 19;
constexpr int LINE_WIDTH = 4;
constexpr int BAR_FROM = 7;
constexpr int BAR_TO = 26;
constexpr int DOT_RADIUS = 3;

// A pixel belongs to a round shape when its distance from the centre, in whole pixels, lies
// within the radius; the half pixel keeps the extreme rows and columns at the stated bounding box.
bool within(int dx, int dy, double radius) { return dx * dx + dy * dy <= (radius + 0.5) * (radius + 0.5); }

bool gold(int x, int y) {
  const int dx = x - CENTRE;
  const int dy = y - CENTRE;
  if (within(dx, dy, DOT_RADIUS)) return true;
  if (within(dx, dy, RING_RADIUS) && !within(dx, dy, RING_RADIUS - LINE_WIDTH)) return true;
  // An even width cannot be centred on one pixel: the bars cover two pixels before the centre
  // line and two from it (30 to 33).
  auto across = [](int d) { return d >= -LINE_WIDTH / 2 && d < LINE_WIDTH / 2; };
  auto along = [](int d) { return std::abs(d) >= BAR_FROM && std::abs(d) <= BAR_TO; };
  return (across(dx) && along(dy)) || (across(dy) && along(dx));
}
}  // namespace

QImage _tray_image() {
  QImage image(RETICLE_SIZE, RETICLE_SIZE, QImage::Format_RGB888);
  const QRgb background = qRgb(20, 21, 15);
  const QRgb accent = qRgb(194, 168, 104);
  for (int y = 0; y < RETICLE_SIZE; ++y)
    for (int x = 0; x < RETICLE_SIZE; ++x) image.setPixel(x, y, gold(x, y) ? accent : background);
  return image;
}

void _set_window_icon() { QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(_tray_image()))); }

}  // namespace ryx::host
