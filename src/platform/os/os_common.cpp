#include <charconv>
#include <chrono>
#include <vector>

#include "platform/os.h"

namespace fs = std::filesystem;

namespace ryx::os {

namespace {

constexpr std::string_view kTempMarker = ".tmp-";
// A save of a few megabytes takes well under a second; a day without a change means the id in
// the name now belongs to some other process.
constexpr auto kAbandonedAfter = std::chrono::hours(24);

bool all_of(std::string_view text, bool (*pred)(char)) {
  if (text.empty()) return false;
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct TempName {
  std::string target;
  uint64_t pid = 0;
};

// Parses "." target ".tmp-" pid "-" random, as both replace_file_atomically implementations name
// their files (the random part is hexadecimal on POSIX, decimal on Windows).
std::optional<TempName> parse_temp_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const size_t marker = name.rfind(kTempMarker);
  if (marker == std::string_view::npos || marker < 2) return std::nullopt;
  std::string_view tail = name.substr(marker + kTempMarker.size());
  const size_t dash = tail.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view pid_text = tail.substr(0, dash);
  if (!all_of(pid_text, is_digit) || !all_of(tail.substr(dash + 1), is_hex)) return std::nullopt;
  TempName out;
  auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), out.pid);
  if (ec != std::errc() || end != pid_text.data() + pid_text.size()) return std::nullopt;
  out.target = std::string(name.substr(1, marker - 1));
  return out;
}

}  // namespace

int remove_stale_temporaries(const fs::path& dir, const std::function<bool(const std::string&)>& ours) {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  const uint64_t self = current_process_id();
  std::vector<fs::path> stale;
  for (const fs::directory_entry& entry : it) {
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec)) continue;
    auto parsed = parse_temp_name(path_to_utf8(entry.path().filename()));
    if (!parsed || !ours(parsed->target)) continue;
    bool gone = parsed->pid == self || !process_running(parsed->pid);
    if (!gone) {
      auto changed = entry.last_write_time(entry_ec);
      gone = !entry_ec && fs::file_time_type::clock::now() - changed > kAbandonedAfter;
    }
    if (gone) stale.push_back(entry.path());
  }
  for (const fs::path& path : stale) {
    // On Windows a file still open for writing refuses the delete, which is one more guard.
    std::error_code remove_ec;
    if (fs::remove(path, remove_ec)) ++removed;
  }
  return removed;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : text_(std::move(other.text_)), mapped_(other.mapped_), mapped_size_(other.mapped_size_) {
  other.mapped_ = nullptr;
  other.mapped_size_ = 0;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    text_ = std::move(other.text_);
    mapped_ = other.mapped_;
    mapped_size_ = other.mapped_size_;
    other.mapped_ = nullptr;
    other.mapped_size_ = 0;
  }
  return *this;
}

FileBytes::~FileBytes() { release(); }

FileBytes FileBytes::adopt_mapping(const char* data, size_t size) {
  FileBytes out;
  out.mapped_ = data;
  out.mapped_size_ = size;
  return out;
}

}  // namespace ryx::os
