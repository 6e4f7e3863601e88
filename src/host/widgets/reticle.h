#pragma once
// `_tray_image`: the gun-sight reticle of the tray icon and of the classic windows' icon.
#include <QImage>

namespace ryx::host {

inline constexpr int RETICLE_SIZE = 64;

// 64 x 64 RGB: on (20, 21, 15), in gold (194, 168, 104) around (32, 32), a ring of radius 19 and
// width 4 (bounding box 13 to 51), four bars of width 4 from 7 to 26 pixels out, and a dot of
// radius 3 (bounding box 29 to 35). Drawn pixel by pixel without smoothing, so the pixels are
// the same on every platform and font or render setting.
QImage _tray_image();

// `_set_window_icon`: the reticle becomes the default icon of every window the program opens.
// GUI thread, once the application object exists.
void _set_window_icon();

}  // namespace ryx::host
