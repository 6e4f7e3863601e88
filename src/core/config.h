#pragma once
// The configuration file: location, repair (sanitizer), loading with its fallbacks, and the
// on-disk text. ConfigStore (config_store.h) owns the live map and serialises access to it.
#include <filesystem>
#include <optional>
#include <string>

#include "core/config_defaults.h"
#include "platform/result.h"
#include "platform/secret_box.h"

namespace ryx::config {

struct ConfigPaths {
  std::filesystem::path config_dir;       // CONFIG_DIR
  std::filesystem::path config_path;      // CONFIG_PATH
  std::filesystem::path old_config_path;  // _OLD_CONFIG_PATH, the former product's file

  // The per-user locations. _APPDATA is APPDATA when set; otherwise the home folder on Windows
  // and XDG_CONFIG_HOME (or ~/.config) elsewhere.
  static ConfigPaths from_environment();
  static ConfigPaths under(const std::filesystem::path& appdata);
};

// Repairs the map in place and returns it. Present keys keep their values, even of a wrong type.
Json& _sanitize(Json& cfg);

// Deepest nesting accepted in a configuration or preset file; deeper input is refused rather than
// risking the stack in later copies and writes.
inline constexpr int kMaxJsonDepth = 256;

// Parses JSON text with the nesting bound; fails with the parser's reason.
Result<Json> parse_json(const std::string& text);

// Two-space indent, ASCII escapes, members in map order, shortest round-trip numbers. Fails on a
// value that has no JSON form (text that is not UTF-8).
Result<std::string> to_json_text(const Json& value);

// Stored form of the market key: "enc:v1:" then base64 of the secret-box blob. The protector
// remembers the last pair it made or opened, so an unchanged key is written back byte for byte.
inline constexpr const char* kProtectedKeyTag = "enc:v1:";
inline constexpr const char* kApiKeyField = "veldran_api_key";

class KeyProtector {
 public:
  explicit KeyProtector(platform::SecretBox& box) : box_(box) {}
  // The stored text for a plain key.
  Result<std::string> protect(const std::string& plain);
  // The plain key for a stored text: a plain value passes through; a protected one that cannot be
  // opened gives the empty text.
  std::string reveal(const std::string& stored);

 private:
  platform::SecretBox& box_;
  std::string last_plain_;
  std::string last_stored_;
};

// The file text of a configuration map (also the format of a configuration backup): the market
// key is replaced by its protected form. Fails when the key cannot be protected: it is never
// written in the clear.
Result<std::string> config_to_text(const Json& cfg, KeyProtector& keys);

// Turns a protected market key in a freshly read map back into plain text, in place.
void reveal_api_key(Json& cfg, KeyProtector& keys);

// Where load_config found the configuration.
enum class ConfigSource { kCurrent, kOld, kFresh };

// A configuration file larger than this is refused unread. The largest real files are tens of
// kilobytes; parsing costs about four times the text in memory, so a runaway file must not reach
// the parser.
inline constexpr size_t kMaxConfigBytes = 4u * 1024 * 1024;

// Copies of unreadable configuration files kept for the user: "config.json.bad", the first ever
// met (never replaced), and the numbered "config.json.bad.N" of later ones, the newest of them only.
inline constexpr int kMaxNumberedBadCopies = 5;

// A current file that existed but could not be used.
struct RejectedConfig {
  std::string reason;             // why it was refused
  std::filesystem::path kept_as;  // its copy; empty when none could be made
  std::string keep_error;         // why no copy could be made
};

struct LoadResult {
  Json cfg;
  ConfigSource source = ConfigSource::kFresh;
  std::optional<RejectedConfig> rejected;
};

// The configuration to use; never fails. At start it removes the temporary files that saves
// interrupted by a crash left behind. An unusable current file is copied aside (it stays in place
// until the first save replaces it); a configuration taken from the old file has already been
// saved at the current path when this returns.
LoadResult load_config(const ConfigPaths& paths, KeyProtector& keys);

// The text of a configuration file or backup; fails with the reason, also when it is larger than
// kMaxConfigBytes (then without reading it).
Result<std::string> read_config_text(const std::filesystem::path& path);

// Reads and validates one configuration file: a JSON object whose presets are objects, of at most
// kMaxConfigBytes.
Result<Json> read_config_file(const std::filesystem::path& path, KeyProtector& keys);

// A fresh configuration: defaults, sanitized, plus the map pack presets it lacks. Unsaved.
Json fresh_config();

// Writes the whole map to the path atomically, creating folders as needed.
Status save_config_to(const std::filesystem::path& path, const Json& cfg, KeyProtector& keys);

// Keeps the unusable current file aside as a "config.json.bad" copy and returns the copy's path.
// bytes: the file's content, or nothing for a file too large to hold, which is linked or copied
// as it lies. A kept copy with the same content is reused rather than copied again.
Result<std::filesystem::path> keep_rejected_aside(const ConfigPaths& paths,
                                                  const std::optional<std::string>& bytes);

// What the user is told once about a rejected file: a sentence for the dashboard, and the short
// form for the status line.
std::string rejected_notice(const RejectedConfig& rejected, ConfigSource source);
std::string rejected_status(const RejectedConfig& rejected, ConfigSource source);

}  // namespace ryx::config
