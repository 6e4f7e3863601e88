#pragma once
// Item and portrait images: decoded from the downloaded bytes (PNG, JPEG, WebP through Qt's image
// format plugins), as RGBA and shrunk to fit the size asked for. Decoding is reentrant, so a
// download worker does it; only making the displayable pixmap is left to the GUI thread.
#include <QImage>
#include <QSize>
#include <string_view>

namespace ryx::host {

// Whether this system can decode the image formats the services send (WebP needs its plugin);
// without it images are simply not shown.
bool images_decodable();

// The image fitted within `fit`, proportions kept, never enlarged; a null image when the bytes
// are no image this system can decode. Any thread.
QImage decode_image(std::string_view bytes, QSize fit);

}  // namespace ryx::host
