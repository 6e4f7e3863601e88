/*
 * Builds the constant tables behind a new configuration: value ranges, map presets, preset
 * defaults and the full default map. Most tables are function-local statics, made on the first
 * call and then handed out by const reference, so a caller that wants changes has to work on a
 * copy, as make_preset does. The manifest address is read from the environment on each direct
 * call, but default_config stores the value it got when its map was first built.
 */
#include "core/config_defaults.h"

#include "core/service_override.h"
#include "core/settings.h"
#include "ryx/build_config.h"

namespace ryx::config {

// The pointers refer to statics and stay valid for the whole run. Keys match exactly, so "warmth"
// and "dim" give nullptr even though they have limits, and a caller must test the result before
// using it.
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

std::string default_manifest_url() {
  // Read each time: the override is the environment's, as for every other service address.
  return resolve_service_base("RYX_MANIFEST_URL", build::kManifestUrl);
}

namespace {

struct MapRow {
  const char* map;
  double day;
  double night;  // 0 when the map has no night preset
};

// Ten maps, nine of them with a night gamma, give the 10 + 9 = 19 rows of the pack.
constexpr MapRow kRyxMaps[] = {
    {"Brassmoor", 1.55, 1.75}, {"Kettleby", 1.45, 1.68},  {"Duneholt", 1.2, 1.65},   {"Marrowgate", 1.5, 1.7},
    {"Saltreach", 1.35, 1.62}, {"Greywater", 1.25, 1.58}, {"Thornfell", 1.25, 1.62}, {"Ashcombe", 1.3, 1.55},
    {"Stonewake", 1.25, 1.58}, {"Vireo", 1.3, 0.0},
};

std::vector<MapPackRow> _ryx_pack() {
  std::vector<MapPackRow> rows;
  for (const auto& m : kRyxMaps) {
    // Only gamma differs between maps; brightness and contrast are fixed for day and for night.
    // Brassmoor becomes "Ryx - Brassmoor" with 1.55, 0.05, 1.1, then "Ryx - Brassmoor Night" with
    // 1.75, 0.12, 1.22.
    rows.push_back({std::string("Ryx - ") + m.map, m.day, 0.05, 1.1, 0});
    // A night gamma of 0 adds no row, so Vireo yields its day preset alone.
    if (m.night > 0) rows.push_back({std::string("Ryx - ") + m.map + " Night", m.night, 0.12, 1.22, 0});
  }
  return rows;
}

Json default_preset(const char* name, double gamma, double brightness, double contrast, int warmth, int dim,
                    const char* hotkey) {
  Json p = Json::object();
  p[preset_fields::NAME] = name;
  p[preset_fields::GAMMA] = gamma;
  p[preset_fields::BRIGHTNESS] = brightness;
  p[preset_fields::CONTRAST] = contrast;
  p[preset_fields::WARMTH] = warmth;
  p[preset_fields::DIM] = dim;
  p[preset_fields::HOTKEY] = hotkey;
  return p;
}

}  // namespace

const std::vector<MapPackRow>& veldran_map_pack() {
  static const std::vector<MapPackRow> pack = _ryx_pack();
  return pack;
}

const Json& preset_defaults() {
  static const Json defaults = [] {
    Json d = Json::object();
    d["gamma"] = GAMMA_DEF;
    d["brightness"] = BRIGHT_DEF;
    d["contrast"] = CONTRAST_DEF;
    // WARMTH_DEF and DIM_DEF are doubles, so these two become JSON floats, while default_preset
    // stores integers; a test for is_number_integer would miss them here.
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
  Json p = preset_defaults();  // a deep copy: no two presets share a lock list
  // Anything but an object, null included, leaves the plain defaults.
  if (fields.is_object()) {
    // A known key is overwritten in its place and a new one goes to the end: {"name": "X",
    // "gamma": 1.5} changes the first member and puts name after lock. Types and ranges are not
    // checked.
    for (auto it = fields.begin(); it != fields.end(); ++it) p[it.key()] = it.value();
  }
  return p;
}

const Json& default_config() {
  static const Json cfg = [] {
    Json c = Json::object();
    c[keys::THEME] = "veldran";
    // The key is present but null, so a typed read such as get_string returns its fallback.
    c[keys::APPLY_ON_STARTUP] = nullptr;
    c[keys::MINIMIZE_ON_START] = false;
    c[keys::FADE_ENABLED] = true;
    c[keys::FADE_MS] = 250;
    c[keys::SHOW_OSD] = true;
    c[keys::OSD_MS] = 1300;
    c[keys::CYCLE_HOTKEY] = "ctrl+alt+space";
    c[keys::RESET_HOTKEY] = "ctrl+alt+0";
    c[keys::NUDGE_UP_HOTKEY] = "num+";
    c[keys::NUDGE_DOWN_HOTKEY] = "num-";
    c[keys::NUDGE_STEP] = 0.1;
    c[keys::GATE_HOTKEYS_IN_GAME] = true;
    c[keys::GAME_EXES] = Json::array({"VeldranGame.exe"});
    c[keys::OVERLAY_ENABLED] = true;
    c[keys::OVERLAY_HOTKEY] = OVERLAY_DEFAULT_HOTKEY;
    c[keys::UPDATE_REPO] = "";
    c[keys::UPDATE_MANIFEST_URL] = default_manifest_url();
    c[keys::UPDATE_CHECK] = true;
    c[keys::AUTO_APPLY_ENABLED] = false;
    // The preset names here and in AB_LIST are spelled as in the preset list below; renaming one
    // there means changing it here too.
    c[keys::AUTO_APPLY_PRESET] = "Veldran Normal";
    c[keys::AUTO_REVERT_PRESET] = "Default";
    c[keys::GAMMA_GUARD] = false;
    c[keys::GAMMA_FIT_BAND] = true;
    c[keys::DIM_EXCLUDE_CAPTURE] = false;
    c[keys::AB_LIST] = Json::array({"Veldran Normal", "Veldran Dark"});
    c[keys::AB_HOTKEY] = "f9";
    c[keys::FAVORITES] = Json::array();
    c[keys::AMMO_PINNED_CALS] = Json::array();
    c[keys::QUEST_STATUS] = Json::object();
    c[keys::QUICK_ENABLED] = true;
    c[keys::QUICK_HOTKEY] = "f10";
    c[keys::PALETTE_OPACITY] = 1.0;
    c[keys::OVERLAY_OPACITY] = 0.95;
    c[keys::TOUR_SEEN] = false;
    c[keys::PRESETS] = Json::array({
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
