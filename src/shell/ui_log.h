#pragma once
// The pages' log, "ui_debug.log" in the configuration folder: one time-stamped line per message.
// A page stuck in a loop must neither fill the disk nor forge lines, so the log is bounded three
// ways: control characters are escaped (a message is always exactly one line); the file moves to
// "ui_debug.log.1", replacing the one before, when it would grow past UI_LOG_MAX_BYTES; and
// messages beyond a burst of UI_LOG_BURST, refilled at UI_LOG_PER_SECOND, are dropped and counted
// in one line when writing resumes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace ryx::shell {

inline constexpr const char* UI_LOG_NAME = "ui_debug.log";
inline constexpr const char* UI_LOG_OLD_SUFFIX = ".1";
inline constexpr size_t UI_LOG_MAX_CHARS = 500;
inline constexpr uintmax_t UI_LOG_MAX_BYTES = 1024 * 1024;
inline constexpr int UI_LOG_BURST = 100;
inline constexpr int UI_LOG_PER_SECOND = 20;

// The message's text with every control character written as an escape (\n, \t, \x1b, \u2028…).
std::string escape_log_text(std::string_view text);

class UiLog {
 public:
  // clock: the rate limit's time; nullptr: the steady clock.
  explicit UiLog(const Clock* clock = nullptr) : clock_(clock ? *clock : steady_) {}

  // Appends the message's first UI_LOG_MAX_CHARS characters to the log in dir. Any thread; every
  // failure is ignored, and a missing folder is not created.
  void append(const std::filesystem::path& dir, std::string_view message);

 private:
  bool _take_token();
  bool _write(const std::filesystem::path& path, const std::string& lines);

  SteadyClock steady_;
  const Clock& clock_;
  std::mutex mu_;
  double tokens_ = UI_LOG_BURST;
  int64_t refilled_ms_ = INT64_MIN;
  uint64_t dropped_ = 0;
};

}  // namespace ryx::shell
