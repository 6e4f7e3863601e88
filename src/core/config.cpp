#include "core/config.h"

#include "core/base64.h"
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
  return it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty());
}

bool has_preset_named(const Json& presets, const char* name) {
  if (!presets.is_array()) return false;
  for (const auto& p : presets) {
    if (p.is_object()) {
      auto it = p.find("name");
      if (it != p.end() && it->is_string() && *it == name) return true;
    }
  }
  return false;
}

Json migration_preset(const char* name, double gamma, double brightness, double contrast, int warmth) {
  Json p = Json::object();
  p["name"] = name;
  p["gamma"] = gamma;
  p["brightness"] = brightness;
  p["contrast"] = contrast;
  p["warmth"] = warmth;
  p["dim"] = 0;
  p["hotkey"] = "";
  return p;
}

bool is_empty_list_or_null(const Json& v) { return v.is_null() || (v.is_array() && v.empty()); }

}  // namespace

Json& _sanitize(Json& cfg) {
  // 1
  add_missing(cfg, "theme", "veldran");
  add_missing(cfg, "apply_on_startup", nullptr);
  add_missing(cfg, "minimize_on_start", false);
  add_missing(cfg, "fade_enabled", true);
  add_missing(cfg, "fade_ms", 250);
  add_missing(cfg, "show_osd", true);
  add_missing(cfg, "osd_ms", 1300);
  // Older files had no such hotkeys: they stay unset rather than gaining the fresh defaults.
  add_missing(cfg, "cycle_hotkey", "");
  add_missing(cfg, "reset_hotkey", "");
  add_missing(cfg, "nudge_up_hotkey", "");
  add_missing(cfg, "nudge_down_hotkey", "");
  add_missing(cfg, "nudge_step", 0.1);
  if (!cfg.contains("gate_hotkeys_in_game")) {
    cfg["gate_hotkeys_in_game"] = cfg.contains("nudge_only_in_game") ? cfg["nudge_only_in_game"] : Json(true);
  }
  add_missing(cfg, "game_exes", Json::array({"VeldranGame.exe"}));
  add_missing(cfg, "overlay_enabled", true);
  add_missing(cfg, "overlay_hotkey", OVERLAY_DEFAULT_HOTKEY);
  add_missing(cfg, "update_repo", "");
  add_missing(cfg, "update_manifest_url", default_manifest_url());
  // 2
  if (empty_or_null(cfg, "update_manifest_url")) cfg["update_manifest_url"] = default_manifest_url();
  // 3
  add_missing(cfg, "update_check", true);
  add_missing(cfg, "auto_apply_enabled", false);
  add_missing(cfg, "auto_apply_preset", "Veldran Normal");
  add_missing(cfg, "auto_revert_preset", "Default");
  add_missing(cfg, "favorites", Json::array());
  add_missing(cfg, "ammo_pinned_cals", Json::array());
  add_missing(cfg, "quest_status", Json::object());
  add_missing(cfg, "ab_hotkey", "f9");
  // 4: the two-slot A/B of older files becomes the list.
  if (!cfg.contains("ab_list")) {
    Json list = Json::array();
    for (const char* k : {"ab_a", "ab_b"}) {
      if (!empty_or_null(cfg, k)) list.push_back(cfg[k]);
    }
    cfg["ab_list"] = std::move(list);
  }
  cfg.erase("ab_a");
  cfg.erase("ab_b");
  // 5
  add_missing(cfg, "quick_enabled", true);
  add_missing(cfg, "quick_hotkey", "f10");
  add_missing(cfg, "palette_opacity", 1.0);
  add_missing(cfg, "overlay_opacity", 0.95);
  add_missing(cfg, "feedback_voter_id", "");
  add_missing(cfg, "feedback_voted", Json::array());
  add_missing(cfg, kApiKeyField, default_market_key());
  // 6
  if (empty_or_null(cfg, kApiKeyField)) cfg[kApiKeyField] = default_market_key();
  // 7
  add_missing(cfg, "veldran_pve", false);
  // 8
  {
    const Json& t = cfg["theme"];
    if (!(t == "veldran" || t == "dark" || t == "light")) cfg["theme"] = "veldran";
  }
  // 9
  add_missing(cfg, "presets", Json::array());
  if (Json& presets = cfg["presets"]; presets.is_array()) {
    for (auto& p : presets) {
      if (!p.is_object()) continue;
      for (auto it = preset_defaults().begin(); it != preset_defaults().end(); ++it) {
        if (!p.contains(it.key())) p[it.key()] = it.value();
      }
    }
  }
  // 10: runs once per file.
  if (cfg.value("migr_veldran_cycle", Json()) != true) {
    // Adding a member may move the others: no reference into the map is held across it.
    cfg["migr_veldran_cycle"] = true;
    if (Json& presets = cfg["presets"]; presets.is_array()) {
      if (!has_preset_named(presets, "Veldran Normal"))
        presets.push_back(migration_preset("Veldran Normal", 1.1, 0.03, 1.02, 0));
      if (!has_preset_named(presets, "Veldran Dark"))
        presets.push_back(migration_preset("Veldran Dark", 1.55, 0.08, 0.95, 10));
    }
    if (is_empty_list_or_null(cfg["ab_list"]))
      cfg["ab_list"] = Json::array({"Veldran Normal", "Veldran Dark"});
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
    return value.dump(2, ' ', true);
  } catch (const std::exception& e) {
    return Result<std::string>::failure(e.what());
  }
}

Result<std::string> KeyProtector::protect(const std::string& plain) {
  if (!last_stored_.empty() && plain == last_plain_) return last_stored_;
  auto blob = box_.protect(plain);
  if (!blob) return Result<std::string>::failure("cannot protect the market key: " + blob.error());
  last_plain_ = plain;
  last_stored_ = kProtectedKeyTag + base64_encode(*blob);
  return last_stored_;
}

std::string KeyProtector::reveal(const std::string& stored) {
  if (stored.rfind(kProtectedKeyTag, 0) != 0) return stored;
  auto blob =
      base64_decode(std::string_view(stored).substr(std::char_traits<char>::length(kProtectedKeyTag)));
  if (!blob) return "";
  auto plain = box_.unprotect(*blob);
  if (!plain) return "";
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
  if (it == cfg.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return to_json_text(cfg);
  auto stored = keys.protect(it->get<std::string>());
  if (!stored) return Result<std::string>::failure(stored.error());
  Json copy = cfg;
  copy[kApiKeyField] = *stored;
  return to_json_text(copy);
}

Result<Json> read_config_file(const fs::path& path, KeyProtector& keys) {
  auto text = os::read_file(path);
  if (!text) return Result<Json>::failure(text.error());
  auto parsed = parse_json(*text);
  if (!parsed) return parsed;
  Json cfg = std::move(parsed).value();
  if (!cfg.is_object()) return Result<Json>::failure("configuration is not a JSON object");
  if (auto it = cfg.find("presets"); it != cfg.end() && it->is_array()) {
    for (const auto& p : *it) {
      if (!p.is_object()) return Result<Json>::failure("a preset is not a JSON object");
    }
  }
  reveal_api_key(cfg, keys);
  _sanitize(cfg);
  return cfg;
}

Json fresh_config() {
  Json cfg = default_config();
  // The table is built once; the manifest's override is read now (its key keeps its place).
  cfg["update_manifest_url"] = default_manifest_url();
  _sanitize(cfg);
  Json& presets = cfg["presets"];
  for (const auto& row : veldran_map_pack()) {
    if (has_preset_named(presets, row.name.c_str())) continue;
    Json fields = Json::object();
    fields["name"] = row.name;
    fields["gamma"] = row.gamma;
    fields["brightness"] = row.brightness;
    fields["contrast"] = row.contrast;
    fields["warmth"] = row.warmth;
    presets.push_back(make_preset(fields));
  }
  return cfg;
}

Status save_config_to(const fs::path& path, const Json& cfg, KeyProtector& keys) {
  auto text = config_to_text(cfg, keys);
  if (!text) return Status::failure(text.error());
  return os::replace_file_atomically(path, *text);
}

void keep_rejected_aside(const ConfigPaths& paths, const std::string& bytes) {
  fs::path bad = paths.config_path;
  bad += ".bad";
  std::error_code ec;
  if (fs::exists(bad, ec) || ec) return;
  (void)os::replace_file_atomically(bad, bytes);  // a copy for the user only; loading goes on without it
}

LoadResult load_config(const ConfigPaths& paths, KeyProtector& keys) {
  LoadResult out;
  std::error_code ec;
  bool current_exists = fs::exists(paths.config_path, ec);
  if (auto cur = read_config_file(paths.config_path, keys)) {
    out.cfg = std::move(cur).value();
    out.source = ConfigSource::kCurrent;
    return out;
  }
  if (current_exists) {
    if (auto bytes = os::read_file(paths.config_path)) out.rejected_current = std::move(bytes).value();
  }
  if (auto old = read_config_file(paths.old_config_path, keys)) {
    if (out.rejected_current) keep_rejected_aside(paths, *out.rejected_current);
    if (save_config_to(paths.config_path, *old, keys)) {
      out.cfg = std::move(old).value();
      out.source = ConfigSource::kOld;
      out.rejected_current.reset();
      return out;
    }
  }
  out.cfg = fresh_config();
  out.source = ConfigSource::kFresh;
  return out;
}

}  // namespace ryx::config
