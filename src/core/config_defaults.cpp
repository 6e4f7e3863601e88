#include "core/config_defaults.h"

#include "net/service_urls.h"
#include "ryx/build_config.h"

namespace ryx::config {

const Range* range_of(const std::string& key) {
  static const Range gamma{GAMMA_MIN, GAMMA_MAX}, bright{BRIGHT_MIN, BRIGHT_MAX},
      contrast{CONTRAST_MIN, CONTRAST_MAX};
  if (key == "gamma") return &gamma;
  if (key == "brightness") return &bright;
  if (key == "contrast") return &contrast;
  return nullptr;
}

const std::string& default_market_key() {
  static const std::string key = build::kDefaultMarketKey;
  return key;
}

const std::string& default_manifest_url() {
  // Follows RYX_MANIFEST_URL like every other service address, so a demo's stand-in is asked.
  static const std::string url = net::manifest_url();
  return url;
}

namespace {

struct MapRow {
  const char* map;
  double day;
  double night;  // 0 when the map has no night preset
};

constexpr MapRow kRyxMaps[] = {
    {"Brassmoor", 1.55, 1.75}, {"Kettleby", 1.45, 1.68},  {"Duneholt", 1.2, 1.65},   {"Marrowgate", 1.5, 1.7},
    {"Saltreach", 1.35, 1.62}, {"Greywater", 1.25, 1.58}, {"Thornfell", 1.25, 1.62}, {"Ashcombe", 1.3, 1.55},
    {"Stonewake", 1.25, 1.58}, {"Vireo", 1.3, 0.0},
};

std::vector<MapPackRow> _ryx_pack() {
  std::vector<MapPackRow> rows;
  for (const auto& m : kRyxMaps) {
    rows.push_back({std::string("Ryx - ") + m.map, m.day, 0.05, 1.1, 0});
    if (m.night > 0) rows.push_back({std::string("Ryx - ") + m.map + " Night", m.night, 0.12, 1.22, 0});
  }
  return rows;
}

Json default_preset(const char* name, double gamma, double brightness, double contrast, int warmth, int dim,
                    const char* hotkey) {
  Json p = Json::object();
  p["name"] = name;
  p["gamma"] = gamma;
  p["brightness"] = brightness;
  p["contrast"] = contrast;
  p["warmth"] = warmth;
  p["dim"] = dim;
  p["hotkey"] = hotkey;
  return p;
}

}  // namespace

const std::vector<MapPackRow>& VELDRAN_MAP_PACK() {
  static const std::vector<MapPackRow> pack = _ryx_pack();
  return pack;
}

const Json& PRESET_DEFAULTS() {
  static const Json defaults = [] {
    Json d = Json::object();
    d["gamma"] = GAMMA_DEF;
    d["brightness"] = BRIGHT_DEF;
    d["contrast"] = CONTRAST_DEF;
    d["warmth"] = WARMTH_DEF;
    d["dim"] = DIM_DEF;
    d["hotkey"] = "";
    d["monitor"] = ALL_MONITORS;
    d["lock"] = Json::array();
    return d;
  }();
  return defaults;
}

Json make_preset(const Json& fields) {
  Json p = PRESET_DEFAULTS();  // a deep copy: no two presets share a lock list
  if (fields.is_object()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) p[it.key()] = it.value();
  }
  return p;
}

const Json& DEFAULT_CONFIG() {
  static const Json cfg = [] {
    Json c = Json::object();
    c["theme"] = "veldran";
    c["apply_on_startup"] = nullptr;
    c["minimize_on_start"] = false;
    c["fade_enabled"] = true;
    c["fade_ms"] = 250;
    c["show_osd"] = true;
    c["osd_ms"] = 1300;
    c["cycle_hotkey"] = "ctrl+alt+space";
    c["reset_hotkey"] = "ctrl+alt+0";
    c["nudge_up_hotkey"] = "num+";
    c["nudge_down_hotkey"] = "num-";
    c["nudge_step"] = 0.1;
    c["gate_hotkeys_in_game"] = true;
    c["game_exes"] = Json::array({"VeldranGame.exe"});
    c["overlay_enabled"] = true;
    c["overlay_hotkey"] = OVERLAY_DEFAULT_HOTKEY;
    c["update_repo"] = "";
    c["update_manifest_url"] = default_manifest_url();
    c["update_check"] = true;
    c["auto_apply_enabled"] = false;
    c["auto_apply_preset"] = "Veldran Normal";
    c["auto_revert_preset"] = "Default";
    c["ab_list"] = Json::array({"Veldran Normal", "Veldran Dark"});
    c["ab_hotkey"] = "f9";
    c["favorites"] = Json::array();
    c["ammo_pinned_cals"] = Json::array();
    c["quest_status"] = Json::object();
    c["quick_enabled"] = true;
    c["quick_hotkey"] = "f10";
    c["palette_opacity"] = 1.0;
    c["overlay_opacity"] = 0.95;
    c["tour_seen_20"] = false;
    c["presets"] = Json::array({
        default_preset("Default", 1.0, 0.0, 1.0, 0, 0, "ctrl+alt+1"),
        default_preset("Veldran Normal", 1.1, 0.03, 1.02, 0, 0, "ctrl+alt+2"),
        default_preset("Veldran Dark", 1.55, 0.08, 0.95, 10, 0, "ctrl+alt+3"),
        default_preset("Day", 1.0, 0.05, 1.05, 0, 0, "ctrl+alt+4"),
        default_preset("Night", 0.85, -0.05, 0.97, 55, 15, "ctrl+alt+5"),
        default_preset("Movie", 1.1, -0.03, 1.12, 20, 25, "ctrl+alt+6"),
    });
    return c;
  }();
  return cfg;
}

}  // namespace ryx::config
