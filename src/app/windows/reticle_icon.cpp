// Writes the program's Windows icon (.ico) from the reticle's pixels: one 32-bit image per size,
// scaled from the 64 x 64 reticle by nearest pixel (256 x 256 and 48 x 48 included, which the
// shell's large views pick). A program of the build machine, run while the Windows build is made.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/widgets/reticle_pixels.h"

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}
void put32(std::vector<std::uint8_t>& out, unsigned v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A device-independent bitmap as an icon stores it: the header with twice the height (image plus
// mask), bottom-up BGRA rows, then the 1-bit AND mask (all zero: the alpha decides).
std::vector<std::uint8_t> icon_image(int size) {
  namespace r = ryx::host::reticle;
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, static_cast<unsigned>(size));
  put32(out, static_cast<unsigned>(size * 2));
  put16(out, 1);
  put16(out, 32);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const bool gold = r::gold(x * r::SIZE / size, y * r::SIZE / size);
      const unsigned char* c = gold ? r::ACCENT : r::BACKGROUND;
      out.push_back(c[2]);
      out.push_back(c[1]);
      out.push_back(c[0]);
      out.push_back(0xff);
    }
  }
  const int mask_row = ((size + 31) / 32) * 4;
  out.insert(out.end(), static_cast<size_t>(mask_row * size), 0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: reticle_icon OUT.ico\n", stderr);
    return 2;
  }
  const int sizes[] = {16, 24, 32, 48, 64, 256};
  std::vector<std::vector<std::uint8_t>> images;
  for (int s : sizes) images.push_back(icon_image(s));
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(images.size()));
  unsigned offset = 6 + 16 * static_cast<unsigned>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int s = sizes[i];
    out.push_back(static_cast<std::uint8_t>(s >= 256 ? 0 : s));
    out.push_back(static_cast<std::uint8_t>(s >= 256 ? 0 : s));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<unsigned>(images[i].size()));
    put32(out, offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
