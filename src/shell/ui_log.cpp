/*
 * Appends page messages to a log file under one mutex, which covers the rate limit, the drop count
 * and the file itself. A message first has to win a token; it is then cut, escaped, stamped with
 * local time and written. The size check and the move to the old file happen just before the
 * write, so the file is opened anew for each message.
 */
#include "shell/ui_log.h"

#include <algorithm>
#include <ctime>
#include <fstream>

#include "core/text.h"

namespace fs = std::filesystem;

namespace ryx::shell {

namespace {

std::string local_hms() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[16] = {};
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// "\x1b" for a byte, "\u2028" for a code point.
void append_escape(std::string& out, char kind, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  out += kind;
  // Writes the highest digit first: value 0x85 with 4 digits uses shifts 12, 8, 4 and 0 and gives
  // 0085.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_escape(out, 'x', c, 2);
      continue;
    }
    // The C1 controls (NEL among them) and the Unicode line and paragraph separators: some viewers
    // break lines at them too.
    if (c == 0xC2 && i + 1 < text.size()) {
      // After the lead byte C2 the second byte equals the code point, so C2 85 is U+0085 and needs
      // no decoding.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        append_escape(out, 'u', next, 4);
        ++i;
        continue;
      }
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xA8 || last == 0xA9) {
        // The last byte's offset from 0x80 is added to U+2000: E2 80 A8 gives 0x2028.
        append_escape(out, 'u', 0x2000u + last - 0x80u, 4);
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

// A token bucket that starts full. Elapsed time adds fractions, so at 20 a second 50 ms earns one
// token, up to the burst size. INT64_MIN marks the first call, which has no earlier time to
// measure from; a clock that steps back adds nothing.
bool UiLog::_take_token() {
  const int64_t now = clock_.now_ms();
  if (refilled_ms_ != INT64_MIN && now > refilled_ms_) {
    tokens_ = std::min<double>(
        UI_LOG_BURST, tokens_ + static_cast<double>(now - refilled_ms_) * UI_LOG_PER_SECOND / 1000.0);
  }
  if (refilled_ms_ == INT64_MIN || now > refilled_ms_) refilled_ms_ = now;
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

bool UiLog::_write(const fs::path& path, const std::string& lines) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  // A missing file sets ec and skips the move, and an empty one is not worth moving.
  if (!ec && size > 0 && size + lines.size() > UI_LOG_MAX_BYTES) {
    fs::path old = path;
    old += UI_LOG_OLD_SUFFIX;
    fs::remove(old, ec);
    fs::rename(path, old, ec);
    // A log that cannot move aside (held open elsewhere) takes nothing more rather than grow.
    if (ec) return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return false;
  out << lines;
  return static_cast<bool>(out);
}

void UiLog::append(const fs::path& dir, std::string_view message) {
  try {
    std::lock_guard lk(mu_);
    if (!_take_token()) {
      ++dropped_;
      return;
    }
    const std::string stamp = local_hms();
    std::string lines;
    if (dropped_ > 0) {
      lines += stamp + " [" + std::to_string(dropped_) + " messages dropped: more than " +
               std::to_string(UI_LOG_BURST) + " at once or " + std::to_string(UI_LOG_PER_SECOND) +
               " a second]\n";
    }
    lines += stamp + " " + escape_log_text(utf8_prefix(message, UI_LOG_MAX_CHARS)) + "\n";
    // The count is cleared only after a successful write, so a failed one leaves it to be reported
    // later.
    if (_write(dir / UI_LOG_NAME, lines)) dropped_ = 0;
  } catch (...) {
  }
}

}  // namespace ryx::shell
