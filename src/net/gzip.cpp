/*
 * Unpacks a gzip member held in memory: it steps over the header and its optional fields, inflates
 * the raw deflate data in chunks, then checks the trailer against the result. Output is capped
 * while it grows, and no partial text is returned on failure.
 */
#include "net/gzip.h"

#include <boost/beast/zlib/inflate_stream.hpp>
#include <boost/crc.hpp>

#include "net/http_client.h"

namespace ryx::net {

namespace {

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;

// Reads four bytes, lowest first, as the gzip trailer stores them: 78 56 34 12 gives 0x12345678.
// The caller must ensure that at + 4 is within the data.
std::uint32_t le32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

Result<std::string> gunzip(std::string_view data, std::size_t max_output) {
  using R = Result<std::string>;
  namespace zlib = boost::beast::zlib;
  const R corrupt = R::failure("corrupt gzip data");
  // 18 bytes is the fixed 10-byte header plus the 8-byte trailer, so the fixed fields can be read
  // without further checks.
  if (data.size() < 18 || static_cast<unsigned char>(data[0]) != 0x1f ||
      static_cast<unsigned char>(data[1]) != 0x8b || data[2] != 8) {
    return corrupt;
  }
  const auto flags = static_cast<unsigned char>(data[3]);
  std::size_t pos = 10;
  if (flags & kFlagExtra) {
    if (pos + 2 > data.size()) return corrupt;
    // Skips the two length bytes and the field itself: length bytes 05 00 move pos from 10 to 17.
    // A length past the end is caught by the later checks.
    pos += 2 + (static_cast<unsigned char>(data[pos]) |
                (static_cast<std::size_t>(static_cast<unsigned char>(data[pos + 1])) << 8));
  }
  // The order matters: the name precedes the comment in the header, and each ends at a zero byte.
  for (unsigned char flag : {kFlagName, kFlagComment}) {
    if (flags & flag) {
      pos = data.find('\0', pos);
      if (pos == std::string_view::npos) return corrupt;
      ++pos;
    }
  }
  if (flags & kFlagHeaderCrc) pos += 2;
  if (pos >= data.size()) return corrupt;

  zlib::inflate_stream inflater;
  inflater.reset(15);
  zlib::z_params zs;
  zs.next_in = data.data() + pos;
  zs.avail_in = data.size() - pos;
  std::string out;
  char buffer[64 * 1024];
  while (true) {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    boost::system::error_code ec;
    inflater.write(zs, zlib::Flush::none, ec);
    std::size_t produced = sizeof buffer - zs.avail_out;
    // Checked before appending, so at most one 64 KiB buffer is inflated beyond the limit.
    if (out.size() + produced > max_output) return R::failure(kErrTooLarge);
    out.append(buffer, produced);
    if (ec == zlib::error::end_of_stream) break;
    // Lack of input means the stream was cut short; input left but nothing produced means no
    // progress, and looping on would never end.
    if (ec == zlib::error::need_buffers) {
      if (zs.avail_in == 0) return R::failure("truncated gzip data");
      if (produced == 0) return corrupt;
    } else if (ec) {
      return corrupt;
    }
  }
  std::size_t used = data.size() - zs.avail_in;
  if (zs.avail_in < 8) return R::failure("truncated gzip data");
  boost::crc_32_type crc;
  crc.process_bytes(out.data(), out.size());
  // The trailer holds the checksum, then the length modulo 2^32, hence the cast of the size.
  if (le32(data, used) != crc.checksum() || le32(data, used + 4) != static_cast<std::uint32_t>(out.size())) {
    return corrupt;
  }
  return out;
}

}  // namespace ryx::net
