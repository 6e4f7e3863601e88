/*
 * Paints the reticle pixel by pixel from the shared shape test and installs it as the default
 * window icon.
 */
#include "host/widgets/reticle.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include "host/widgets/reticle_pixels.h"

namespace ryx::host {

// The loops run over one constant while the shape test is laid out for the other, so they must
// agree.
static_assert(RETICLE_SIZE == reticle::SIZE);

QImage _tray_image() {
  QImage image(RETICLE_SIZE, RETICLE_SIZE, QImage::Format_RGB888);
  auto rgb = [](const unsigned char(&c)[3]) { return qRgb(c[0], c[1], c[2]); };
  const QRgb background = rgb(reticle::BACKGROUND);
  const QRgb accent = rgb(reticle::ACCENT);
  for (int y = 0; y < RETICLE_SIZE; ++y)
    for (int x = 0; x < RETICLE_SIZE; ++x) image.setPixel(x, y, reticle::gold(x, y) ? accent : background);
  return image;
}

void _set_window_icon() { QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(_tray_image()))); }

}  // namespace ryx::host
