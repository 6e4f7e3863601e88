/*
 * Decodes downloaded image bytes into an RGBA picture no larger than the given box, answering
 * empty or undecodable input with a null image.
 */
#include "host/widgets/images.h"

#include <QByteArray>
#include <QImageReader>

namespace ryx::host {

bool images_decodable() {
  const auto formats = QImageReader::supportedImageFormats();
  return formats.contains("png") && formats.contains("jpeg") && formats.contains("webp");
}

QImage decode_image(std::string_view bytes, QSize fit) {
  QImage image;
  if (bytes.empty() || fit.isEmpty()) return image;
  // Wraps the caller's bytes without copying them, so they must stay valid until loadFromData
  // returns.
  const auto data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (!image.loadFromData(data)) return {};
  image = image.convertToFormat(QImage::Format_RGBA8888);
  if (image.width() > fit.width() || image.height() > fit.height())
    image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace ryx::host
