#include "shell/map_link.h"

#include "core/text.h"
#include "net/url.h"

namespace ryx::shell {

namespace {

// Decodes one UTF-8 sequence at text[i]; malformed bytes read as U+FFFD, one byte each.
char32_t _next_code_point(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  i += len;
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// Letters and digits beyond ASCII, without a full character database: every code point except
// the blocks of controls, spaces, punctuation, symbols, marks of no script, private use and
// specials. Names come from the game-data service, which writes them in ordinary scripts.
bool _is_letter_or_digit_beyond_ascii(char32_t cp) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kNotLetters[] = {
      {0x0080, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7},   {0x02B9, 0x02FF},    {0x0374, 0x0375},
      {0x037E, 0x037E}, {0x0387, 0x0387}, {0x055A, 0x055F},   {0x0589, 0x058A},    {0x05BE, 0x05BE},
      {0x05C0, 0x05C0}, {0x05C3, 0x05C3}, {0x05F3, 0x05F4},   {0x060C, 0x060D},    {0x061B, 0x061F},
      {0x066A, 0x066D}, {0x06D4, 0x06D4}, {0x0964, 0x0965},   {0x0E3F, 0x0E3F},    {0x0E4F, 0x0E4F},
      {0x0E5A, 0x0E5B}, {0x10FB, 0x10FB}, {0x1680, 0x1680},   {0x16EB, 0x16ED},    {0x1800, 0x180A},
      {0x2000, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3000, 0x3004},   {0x3008, 0x3020},    {0x3030, 0x3030},
      {0x303D, 0x303F}, {0x30A0, 0x30A0}, {0x30FB, 0x30FB},   {0xD800, 0xF8FF},    {0xFD3E, 0xFD3F},
      {0xFE10, 0xFE6F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFF0F},   {0xFF1A, 0xFF20},    {0xFF3B, 0xFF40},
      {0xFF5B, 0xFF65}, {0xFFE0, 0xFFFF}, {0x1F000, 0x1FBFF}, {0xE0000, 0x10FFFF},
  };
  for (const auto& r : kNotLetters)
    if (cp >= r.first && cp <= r.last) return false;
  return true;
}

}  // namespace

std::string _map_name_chars(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    char32_t cp = _next_code_point(name, i);
    bool keep = cp < 0x80 ? ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                             (cp >= '0' && cp <= '9') || cp == '-')
                          : cp != 0xFFFD && _is_letter_or_digit_beyond_ascii(cp);
    if (keep) append_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> _map_url(std::string_view site, std::string_view name) {
  std::string kept = _map_name_chars(name);
  if (kept.empty()) return std::nullopt;
  return std::string(site) + "/map/" + net::percent_encode(kept, "-");
}

}  // namespace ryx::shell
