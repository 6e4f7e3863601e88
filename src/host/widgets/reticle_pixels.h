#pragma once
// The reticle's pixels, free of Qt: the tray image draws them, and the Windows build's icon
// generator (a program of the build machine) writes the same pixels into the program's icon.
#include <cstdlib>

namespace ryx::host::reticle {

inline constexpr int SIZE = 64;
inline constexpr int CENTRE = 32;
inline constexpr int RING_RADIUS = 19;
inline constexpr int LINE_WIDTH = 4;
inline constexpr int BAR_FROM = 7;
inline constexpr int BAR_TO = 26;
inline constexpr int DOT_RADIUS = 3;
inline constexpr unsigned char BACKGROUND[3] = {20, 21, 15};
inline constexpr unsigned char ACCENT[3] = {194, 168, 104};

// A pixel belongs to a round shape when its distance from the centre, in whole pixels, lies
// within the radius; the half pixel keeps the extreme rows and columns at the stated bounding box.
inline bool within(int dx, int dy, double radius) {
  return dx * dx + dy * dy <= (radius + 0.5) * (radius + 0.5);
}

// Whether the pixel (x, y) of the 64 x 64 image is gold (else background).
inline bool gold(int x, int y) {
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

}  // namespace ryx::host::reticle
