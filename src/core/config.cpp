/*
 * Loads, repairs and saves the JSON configuration. load_config tries the current file, then the
 * former version's, then builds fresh defaults; both files go through the same size limit,
 * depth-guarded parse, shape checks, key revealing and _sanitize. A current file that is rejected
 * is copied aside before a later save can replace it. In memory the market key is plain; saving
 * puts its protected form into a copy of the map and replaces the file atomically. KeyProtector
 * remembers the last plain and stored pair, so using one instance for loading and saving keeps an
 * unchanged key's stored text the same.
 */
#include "core/config.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/base64.h"
#include "core/settings.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace ryx::config {

ConfigPaths ConfigPaths::under(const fs::path& appdata) {
  ConfigPaths p;
  p.config_dir = appdata / APP_ID;
  p.config_path = p.config_dir / "config.json";
  p.old_config_path = appdata / "ShadeFlip" / "config.json";
  return p;
}

ConfigPaths ConfigPaths::from_environment() {
  // APPDATA wins on every platform when it is set; an empty value counts as unset, here and for
  // XDG_CONFIG_HOME, so the paths are not built on an empty base.
  if (auto appdata = os::get_env("APPDATA"); appdata && !appdata->empty()) {
    return under(os::path_from_utf8(*appdata));
  }
#ifdef _WIN32
  return under(os::home_dir());
#else
  if (auto xdg = os::get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return under(os::path_from_utf8(*xdg));
  return under(os::home_dir() / ".config");
#endif
}

namespace {

void add_missing(Json& cfg, const char* key, const Json& value) {
  if (!cfg.contains(key)) cfg[key] = value;
}

bool empty_or_null(const Json& cfg, const char* key) {
  auto it = cfg.find(key);
  if (it == cfg.end()) return true;
  // Only null and "" count as empty; a value of another type, such as 0 or [], is treated as set.
  return it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty());
}

bool has_preset_named(const Json& presets, const char* name) {
  if (!presets.is_array()) return false;
  for (const auto& p : presets) {
    if (p.is_object()) {
      auto it = p.find(preset_fields::NAME);
      if (it != p.end() && it->is_string() && *it == name) return true;
    }
  }
  return false;
}

Json migration_preset(const char* name, double gamma, double brightness, double contrast, int warmth) {
  Json p = Json::object();
  p[preset_fields::NAME] = name;
  p[preset_fields::GAMMA] = gamma;
  p[preset_fields::BRIGHTNESS] = brightness;
  p[preset_fields::CONTRAST] = contrast;
  p[preset_fields::WARMTH] = warmth;
  p[preset_fields::DIM] = 0;
  p[preset_fields::HOTKEY] = "";
  return p;
}

bool is_empty_list_or_null(const Json& v) { return v.is_null() || (v.is_array() && v.empty()); }

}  // namespace

// Repairs cfg in place and returns the same object, which must be a JSON object. Absent keys get
// defaults while present values are mostly kept, even of an unexpected type; the manifest address
// and the market key are also replaced when null or empty, and the theme when unknown. The order
// of the steps matters: step 4 must settle the A/B list before step 10 looks whether it is empty,
// and step 9 must create the presets before step 10 adds to them.
Json& _sanitize(Json& cfg) {
  // 1
  add_missing(cfg, keys::THEME, "veldran");
  add_missing(cfg, keys::APPLY_ON_STARTUP, nullptr);
  add_missing(cfg, keys::MINIMIZE_ON_START, false);
  add_missing(cfg, keys::FADE_ENABLED, true);
  add_missing(cfg, keys::FADE_MS, 250);
  add_missing(cfg, keys::SHOW_OSD, true);
  add_missing(cfg, keys::OSD_MS, 1300);
  // Older files had no such hotkeys: they stay unset rather than gaining the fresh defaults.
  add_missing(cfg, keys::CYCLE_HOTKEY, "");
  add_missing(cfg, keys::RESET_HOTKEY, "");
  add_missing(cfg, keys::NUDGE_UP_HOTKEY, "");
  add_missing(cfg, keys::NUDGE_DOWN_HOTKEY, "");
  add_missing(cfg, keys::NUDGE_STEP, 0.1);
  if (!cfg.contains(keys::GATE_HOTKEYS_IN_GAME)) {
    // A setting stored under the narrower nudge key carries over, so false there keeps the gate
    // off; with neither key the gate is on. The conditional yields a copy, so no reference into
    // the map is held while the new member is added.
    cfg[keys::GATE_HOTKEYS_IN_GAME] =
        cfg.contains(keys::NUDGE_ONLY_IN_GAME) ? cfg[keys::NUDGE_ONLY_IN_GAME] : Json(true);
  }
  add_missing(cfg, keys::GAME_EXES, Json::array({"VeldranGame.exe"}));
  add_missing(cfg, keys::OVERLAY_ENABLED, true);
  add_missing(cfg, keys::OVERLAY_HOTKEY, OVERLAY_DEFAULT_HOTKEY);
  add_missing(cfg, keys::UPDATE_REPO, "");
  add_missing(cfg, keys::UPDATE_MANIFEST_URL, default_manifest_url());
  // 2
  if (empty_or_null(cfg, keys::UPDATE_MANIFEST_URL)) cfg[keys::UPDATE_MANIFEST_URL] = default_manifest_url();
  // 3
  add_missing(cfg, keys::UPDATE_CHECK, true);
  add_missing(cfg, keys::AUTO_APPLY_ENABLED, false);
  add_missing(cfg, keys::AUTO_APPLY_PRESET, "Veldran Normal");
  add_missing(cfg, keys::AUTO_REVERT_PRESET, "Default");
  add_missing(cfg, keys::GAMMA_GUARD, false);
  add_missing(cfg, keys::GAMMA_FIT_BAND, true);
  add_missing(cfg, keys::DIM_EXCLUDE_CAPTURE, false);
  add_missing(cfg, keys::FAVORITES, Json::array());
  add_missing(cfg, keys::AMMO_PINNED_CALS, Json::array());
  add_missing(cfg, keys::QUEST_STATUS, Json::object());
  add_missing(cfg, keys::AB_HOTKEY, "f9");
  // 4: the two-slot A/B of older files becomes the list.
  if (!cfg.contains(keys::AB_LIST)) {
    // The slots keep their order and empty ones are dropped: "X" in the first and "" in the second
    // give ["X"]. Two empty slots give [], which step 10 may fill.
    Json list = Json::array();
    for (const char* k : {keys::AB_A, keys::AB_B}) {
      if (!empty_or_null(cfg, k)) list.push_back(cfg[k]);
    }
    cfg[keys::AB_LIST] = std::move(list);
  }
  // Erased even when the list was already there, so the list wins over left-over slots.
  cfg.erase(keys::AB_A);
  cfg.erase(keys::AB_B);
  // 5
  add_missing(cfg, keys::QUICK_ENABLED, true);
  add_missing(cfg, keys::QUICK_HOTKEY, "f10");
  add_missing(cfg, keys::PALETTE_OPACITY, 1.0);
  add_missing(cfg, keys::OVERLAY_OPACITY, 0.95);
  add_missing(cfg, keys::FEEDBACK_VOTER_ID, "");
  add_missing(cfg, keys::FEEDBACK_VOTED, Json::array());
  add_missing(cfg, kApiKeyField, default_market_key());
  // 6
  if (empty_or_null(cfg, kApiKeyField)) cfg[kApiKeyField] = default_market_key();
  // 7
  add_missing(cfg, keys::VELDRAN_PVE, false);
  // 8
  {
    const Json& t = cfg[keys::THEME];
    // A value that is not a string fails all three comparisons too and is replaced.
    if (!(t == "veldran" || t == "dark" || t == "light")) cfg[keys::THEME] = "veldran";
  }
  // 9
  add_missing(cfg, keys::PRESETS, Json::array());
  if (Json& presets = cfg[keys::PRESETS]; presets.is_array()) {
    for (auto& p : presets) {
      // An element that is not an object is passed over here; read_config_file refuses such a file
      // before it gets this far.
      if (!p.is_object()) continue;
      for (auto it = preset_defaults().begin(); it != preset_defaults().end(); ++it) {
        if (!p.contains(it.key())) p[it.key()] = it.value();
      }
    }
  }
  // 10: runs once per file.
  if (cfg.value(keys::MIGR_VELDRAN_CYCLE, Json()) != true) {
    // Adding a member may move the others: no reference into the map is held across it.
    cfg[keys::MIGR_VELDRAN_CYCLE] = true;
    if (Json& presets = cfg[keys::PRESETS]; presets.is_array()) {
      // A preset that already has the name keeps its own values; only a missing one is added.
      if (!has_preset_named(presets, "Veldran Normal"))
        presets.push_back(migration_preset("Veldran Normal", 1.1, 0.03, 1.02, 0));
      if (!has_preset_named(presets, "Veldran Dark"))
        presets.push_back(migration_preset("Veldran Dark", 1.55, 0.08, 0.95, 10));
    }
    // Only an empty list is filled, so names carried over from the two slots stay.
    if (is_empty_list_or_null(cfg[keys::AB_LIST]))
      cfg[keys::AB_LIST] = Json::array({"Veldran Normal", "Veldran Dark"});
  }
  return cfg;
}

namespace {
struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("JSON nested too deeply") {}
};
}  // namespace

Result<Json> parse_json(const std::string& text) {
  try {
    Json::parser_callback_t guard = [](int depth, Json::parse_event_t, Json&) {
      // The check runs during the parse, so a deeply nested text is abandoned before the whole
      // value exists, and the recursive dump in to_json_text never has to walk it. The exception
      // derives from std::runtime_error, so the catch below turns it into an ordinary failure.
      if (depth > kMaxJsonDepth) throw TooDeep();
      return true;
    };
    return Json::parse(text, guard);
  } catch (const std::exception& e) {
    return Result<Json>::failure(e.what());
  }
}

Result<std::string> to_json_text(const Json& value) {
  try {
    // Indents by two spaces and escapes non-ASCII characters. dump throws on a string that is not
    // valid UTF-8, which becomes a failure here.
    return value.dump(2, ' ', true);
  } catch (const std::exception& e) {
    return Result<std::string>::failure(e.what());
  }
}

Result<std::string> KeyProtector::protect(const std::string& plain) {
  // An unchanged key gets its earlier stored text back without another call to the box. The test
  // for a non-empty stored text tells whether a pair is remembered at all, since an empty key
  // would equal the initial empty last_plain_.
  if (!last_stored_.empty() && plain == last_plain_) return last_stored_;
  auto blob = box_.protect(plain);
  if (!blob) return Result<std::string>::failure("cannot protect the market key: " + blob.error());
  last_plain_ = plain;
  last_stored_ = kProtectedKeyTag + base64_encode(*blob);
  return last_stored_;
}

std::string KeyProtector::reveal(const std::string& stored) {
  // Text without the tag is taken as a plain key and returned as it is; the next successful save
  // writes it in protected form.
  if (stored.rfind(kProtectedKeyTag, 0) != 0) return stored;
  auto blob =
      base64_decode(std::string_view(stored).substr(std::char_traits<char>::length(kProtectedKeyTag)));
  if (!blob) return "";
  auto plain = box_.unprotect(*blob);
  if (!plain) return "";
  // Remembering the pair on load lets the next save write the same text back if the key has not
  // changed.
  last_plain_ = *plain;
  last_stored_ = stored;
  return *plain;
}

void reveal_api_key(Json& cfg, KeyProtector& keys) {
  auto it = cfg.find(kApiKeyField);
  if (it != cfg.end() && it->is_string()) *it = keys.reveal(it->get<std::string>());
}

Result<std::string> config_to_text(const Json& cfg, KeyProtector& keys) {
  auto it = cfg.find(kApiKeyField);
  // A missing, empty or non-string key needs no protection, so the map is written as it stands.
  if (it == cfg.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return to_json_text(cfg);
  auto stored = keys.protect(it->get<std::string>());
  // If the key cannot be protected the whole save fails, rather than writing the key in plain
  // text.
  if (!stored) return Result<std::string>::failure(stored.error());
  // The stored form goes into a copy, because the running program goes on using the plain key in
  // cfg.
  Json copy = cfg;
  copy[kApiKeyField] = *stored;
  return to_json_text(copy);
}

namespace {
// Rounded up to a tenth, so a file just over the limit never reads as the limit itself.
std::string size_in_mb(uintmax_t bytes) {
  // Adding the divisor less one rounds up: 1,048,576 bytes give 10 tenths, "1 MB", and one byte
  // more gives 11, "1.1 MB".
  const uintmax_t tenths = (bytes * 10 + 1024 * 1024 - 1) / (1024 * 1024);
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " MB";
}

std::string too_large_reason(uintmax_t bytes) {
  return "the file is " + size_in_mb(bytes) + ", more than the " + size_in_mb(kMaxConfigBytes) +
         " a configuration may have";
}

// The file's size when it is over the limit.
std::optional<uintmax_t> oversize(const fs::path& path) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  // A size that cannot be determined, as for a missing file, does not count as too large; the
  // caller goes on to the read and gets its result instead.
  if (ec || size <= kMaxConfigBytes) return std::nullopt;
  return size;
}
}  // namespace

Result<std::string> read_config_text(const fs::path& path) {
  // Checking the size first gives a reason that names both sizes. The limit is passed to the read
  // as well, since the file may change in between.
  if (auto size = oversize(path)) return Result<std::string>::failure(too_large_reason(*size));
  return os::read_file(path, kMaxConfigBytes);
}

Result<Json> read_config_file(const fs::path& path, KeyProtector& keys) {
  auto text = read_config_text(path);
  if (!text) return Result<Json>::failure(text.error());
  auto parsed = parse_json(*text);
  if (!parsed) return parsed;
  Json cfg = std::move(parsed).value();
  if (!cfg.is_object()) return Result<Json>::failure("configuration is not a JSON object");
  // One preset that is not an object rejects the whole file, while a presets value that is absent
  // or not an array passes.
  if (auto it = cfg.find(keys::PRESETS); it != cfg.end() && it->is_array()) {
    for (const auto& p : *it) {
      if (!p.is_object()) return Result<Json>::failure("a preset is not a JSON object");
    }
  }
  // Revealing must come before _sanitize: a key that could not be revealed is an empty string by
  // then, and step 6 puts the default in its place.
  reveal_api_key(cfg, keys);
  _sanitize(cfg);
  return cfg;
}

Json fresh_config() {
  Json cfg = default_config();
  // The table is built once; the manifest's override is read now (its key keeps its place).
  cfg["update_manifest_url"] = default_manifest_url();
  _sanitize(cfg);
  // Taken after _sanitize, which may add members to cfg and so move this one. The loop adds only
  // array elements, so the reference stays valid. A map pack row whose name is already present is
  // skipped.
  Json& presets = cfg[keys::PRESETS];
  for (const auto& row : veldran_map_pack()) {
    if (has_preset_named(presets, row.name.c_str())) continue;
    Json fields = Json::object();
    fields[preset_fields::NAME] = row.name;
    fields[preset_fields::GAMMA] = row.gamma;
    fields[preset_fields::BRIGHTNESS] = row.brightness;
    fields[preset_fields::CONTRAST] = row.contrast;
    fields[preset_fields::WARMTH] = row.warmth;
    presets.push_back(make_preset(fields));
  }
  return cfg;
}

Status save_config_to(const fs::path& path, const Json& cfg, KeyProtector& keys) {
  // The text is complete before the file is touched, so a failure to protect the key or to write
  // the JSON leaves the old file as it was.
  auto text = config_to_text(cfg, keys);
  if (!text) return Status::failure(text.error());
  return os::replace_file_atomically(path, *text);
}

namespace {

fs::path with_suffix(const fs::path& path, const std::string& suffix) {
  fs::path out = path;
  // Appends to the full name, giving "config.json.bad"; replacing the extension would lose the
  // ".json" that the search for copies relies on.
  out += suffix;
  return out;
}

// The numbered copies beside the first, by number.
std::vector<std::pair<uint64_t, fs::path>> numbered_bad_copies(const ConfigPaths& paths) {
  const std::string prefix = os::path_to_utf8(paths.config_path.filename()) + ".bad.";
  std::vector<std::pair<uint64_t, fs::path>> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(paths.config_dir, ec)) {
    const std::string name = os::path_to_utf8(entry.path().filename());
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    uint64_t n = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [end, err] = std::from_chars(first, last, n);
    // The rest of the name must be one whole number: "config.json.bad.12" gives 12, while
    // "config.json.bad.1x" stops early and is skipped, as is a number too large for 64 bits.
    if (err == std::errc() && end == last) out.emplace_back(n, entry.path());
  }
  // Sorting by number puts 10 after 9, where names sorted as text would not; keep_rejected_aside
  // takes back() as the highest.
  std::sort(out.begin(), out.end());
  return out;
}

bool same_content(const fs::path& copy, const fs::path& original, const std::optional<std::string>& bytes) {
  std::error_code ec;
  // A hard link made by write_copy is the same file as the original, which settles the question
  // without reading. It is also the only match possible when there are no bytes, as for an
  // oversized file.
  if (fs::equivalent(copy, original, ec)) return true;
  if (!bytes) return false;
  // Comparing sizes first avoids reading copies that cannot match.
  if (fs::file_size(copy, ec) != bytes->size() || ec) return false;
  auto text = os::read_file(copy, kMaxConfigBytes);
  return text && *text == *bytes;
}

Status write_copy(const fs::path& original, const fs::path& copy, const std::optional<std::string>& bytes) {
  if (bytes) return os::replace_file_atomically(copy, *bytes);
  // Too large to hold: a second name for the same file costs neither memory nor disk, and saves
  // replace the configuration by rename, so the copy keeps the old content.
  std::error_code ec;
  fs::create_hard_link(original, copy, ec);
  if (!ec) return Status::success();
  // Reached when the link could not be made, for example on a file system without hard links.
  fs::copy_file(original, copy, ec);
  if (!ec) return Status::success();
  // The message is taken before the remove, which reuses ec. The remove clears away what a failed
  // copy may have left.
  const std::string why = ec.message();
  fs::remove(copy, ec);
  return Status::failure("cannot copy to " + os::path_to_utf8(copy) + ": " + why);
}

}  // namespace

// Returns the path of a copy holding the rejected content and makes a new one only when none
// matches. The first copy is "config.json.bad" and takes no part in the rotation; later ones are
// numbered one past the highest, so ".bad.4" follows ".bad.3" even if ".bad.1" is gone.
Result<fs::path> keep_rejected_aside(const ConfigPaths& paths, const std::optional<std::string>& bytes) {
  const fs::path first = with_suffix(paths.config_path, ".bad");
  std::error_code ec;
  // A failed check counts as existing, so a first copy that cannot be examined is not overwritten.
  const bool first_exists = fs::exists(first, ec) || ec;
  auto numbered = numbered_bad_copies(paths);
  // A file met again (no save replaced it since the last start) must not push older copies out.
  for (auto it = numbered.rbegin(); it != numbered.rend(); ++it) {
    if (same_content(it->second, paths.config_path, bytes)) return it->second;
  }
  if (first_exists && same_content(first, paths.config_path, bytes)) return first;

  const fs::path target =
      !first_exists ? first
                    : with_suffix(paths.config_path,
                                  ".bad." + std::to_string(numbered.empty() ? 1 : numbered.back().first + 1));
  if (Status written = write_copy(paths.config_path, target, bytes); !written)
    return Result<fs::path>::failure(written.error());
  if (target != first) {
    // The 0 is only a filler: the loop goes by position, and the new copy stands last, after the
    // higher numbers. Entries are removed from the front, lowest number first, until the limit is
    // met; with a limit of 3 and four entries only i = 0 goes. A failed removal is ignored.
    numbered.emplace_back(0, target);
    for (size_t i = 0; i + kMaxNumberedBadCopies < numbered.size(); ++i) fs::remove(numbered[i].second, ec);
  }
  return target;
}

std::string rejected_notice(const RejectedConfig& rejected, ConfigSource source) {
  // The parser's reasons open with its own error code, of no use to the user.
  std::string_view reason = rejected.reason;
  if (reason.starts_with("[json.exception.")) {
    if (size_t end = reason.find("] "); end != std::string_view::npos) reason.remove_prefix(end + 2);
  }
  std::string text = "The configuration file could not be read (" + std::string(reason) + "), so ";
  text += source == ConfigSource::kOld ? "the settings of the former version are in use."
                                       : "the default settings are in use.";
  if (!rejected.kept_as.empty()) {
    text += " A copy of the unreadable file is kept at " + os::path_to_utf8(rejected.kept_as) + ".";
  } else {
    text += " No copy of it could be kept (" + rejected.keep_error + "); the next save replaces it.";
  }
  return text;
}

std::string rejected_status(const RejectedConfig& rejected, ConfigSource source) {
  std::string text = "// config unreadable - ";
  text += source == ConfigSource::kOld ? "former version's settings in use" : "defaults in use";
  // The status line has room for the file name only; the full path, or why no copy was kept, is
  // left to rejected_notice.
  if (!rejected.kept_as.empty()) text += "; copy kept as " + os::path_to_utf8(rejected.kept_as.filename());
  return text;
}

namespace {
// Targets whose interrupted saves this store cleans up: the configuration and its bad copies.
bool config_target(const ConfigPaths& paths, const std::string& name) {
  const std::string base = os::path_to_utf8(paths.config_path.filename());
  if (name == base) return true;
  if (!name.starts_with(base + ".bad")) return false;
  // The 4 skips ".bad". "config.json.bad.7" leaves ".7" and is accepted, while "config.json.bad7"
  // and "config.json.bad." leave "7" and "." and are refused.
  std::string_view rest = std::string_view(name).substr(base.size() + 4);
  if (rest.empty()) return true;
  if (rest.size() < 2 || rest[0] != '.') return false;
  return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

LoadResult load_config(const ConfigPaths& paths, KeyProtector& keys) {
  os::remove_stale_temporaries(paths.config_dir,
                               [&](const std::string& name) { return config_target(paths, name); });
  LoadResult out;
  std::error_code ec;
  // Noted before the read, because a failed read does not tell a missing file, normal on a first
  // start, from one that has to be kept aside and reported.
  bool current_exists = fs::exists(paths.config_path, ec);
  auto cur = read_config_file(paths.config_path, keys);
  if (cur) {
    out.cfg = std::move(cur).value();
    out.source = ConfigSource::kCurrent;
    return out;
  }
  if (current_exists) {
    RejectedConfig rejected;
    rejected.reason = cur.error();
    std::optional<std::string> bytes;
    bool readable = true;
    // An oversized file leaves bytes empty but still counts as readable, so keep_rejected_aside
    // links or copies it on disk. A file whose read fails is not copied, and that reason ends up
    // in keep_error.
    if (!oversize(paths.config_path)) {
      auto read = os::read_file(paths.config_path, kMaxConfigBytes);
      if (read) bytes = std::move(read).value();
      readable = read.ok();
    }
    auto kept =
        readable ? keep_rejected_aside(paths, bytes) : Result<fs::path>::failure("the file cannot be read");
    if (kept) {
      rejected.kept_as = std::move(kept).value();
    } else {
      rejected.keep_error = kept.error();
    }
    out.rejected = std::move(rejected);
  }
  if (auto old = read_config_file(paths.old_config_path, keys)) {
    // The former version's settings are used only once they are saved at the current path;
    // otherwise the fresh defaults below apply. This save replaces a rejected current file, which
    // is why the copy is made first.
    if (save_config_to(paths.config_path, *old, keys)) {
      out.cfg = std::move(old).value();
      out.source = ConfigSource::kOld;
      return out;
    }
  }
  // Fresh defaults are not written here, so a rejected file stays in place until the next save and
  // may be met again at the next start.
  out.cfg = fresh_config();
  out.source = ConfigSource::kFresh;
  return out;
}

}  // namespace ryx::config
