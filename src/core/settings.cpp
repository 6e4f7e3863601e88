/*
 * Reads and writes the configuration map by key, treating a member of the wrong type as if it were
 * missing. The free functions work on a Json the caller already holds and take no lock themselves.
 * SettingsView asks the store for one typed value, or runs those functions inside the store's read
 * callback and returns copies. Settings hands the store a lambda that writes related keys
 * together, and passes the resulting Status back to the caller.
 */
#include "core/settings.h"

#include <algorithm>

#include "core/text.h"

namespace ryx::config {

// No conversion is tried: a stored 1 or "true" is not a boolean, so it reads as the fallback.
bool flag_of(const Json& obj, const char* key, bool fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string text_of(const Json& obj, const char* key, const std::string& fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// An integer member also counts as a number and is widened, so a stored 2 comes back as 2.0.
double number_of(const Json& obj, const char* key, double fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

// Returning Json keeps the stored number type, which number_of would lose, and lets the fallback
// be something other than a number, such as null.
Json number_json_of(const Json& obj, const char* key, const Json& fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? *it : fallback;
}

Json list_of(const Json& obj, const char* key) {
  if (!obj.is_object()) return Json::array();
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : Json::array();
}

// An empty text still counts as a name; only a missing or non-text member gives nothing.
std::optional<std::string> name_of(const Json& preset) {
  if (!preset.is_object()) return std::nullopt;
  auto it = preset.find(preset_fields::NAME);
  if (it == preset.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const Json& presets_of(const Json& cfg) {
  // Static because the function returns a reference: a local list would be gone by the time the
  // caller read it.
  static const Json empty = Json::array();
  if (!cfg.is_object()) return empty;
  auto it = cfg.find(keys::PRESETS);
  return it != cfg.end() && it->is_array() ? *it : empty;
}

Json& presets_of(Json& cfg) {
  // Indexing inserts a null when the key is missing, and null is not an array, so the next line
  // handles a missing and a mistyped member alike. A mistyped value is overwritten here.
  Json& list = cfg[keys::PRESETS];
  if (!list.is_array()) list = Json::array();
  return list;
}

// Records without a name are skipped, so positions may differ from the library's: for "A", a
// nameless record and "B", "B" is at 1 here but at 2 in the library.
std::vector<std::string> preset_names(const Json& cfg) {
  std::vector<std::string> out;
  for (const Json& p : presets_of(cfg))
    if (auto n = name_of(p)) out.push_back(std::move(*n));
  return out;
}

// The comparison is between an optional and a string, so a nameless record matches nothing, not
// even an empty name. The pointer leads into cfg and holds only while the list is unchanged.
const Json* find_preset(const Json& cfg, const std::string& name) {
  for (const Json& p : presets_of(cfg))
    if (name_of(p) == name) return &p;
  return nullptr;
}

Json* find_preset(Json& cfg, const std::string& name) {
  // Looks the list up directly instead of through the non-const presets_of, so a search that finds
  // nothing leaves the map as it was.
  auto it = cfg.find(keys::PRESETS);
  if (it == cfg.end() || !it->is_array()) return nullptr;
  for (Json& p : *it)
    if (name_of(p) == name) return &p;
  return nullptr;
}

std::vector<std::string> game_names(const Json& game_exes) {
  std::vector<std::string> names;
  if (!game_exes.is_array()) return names;
  for (const Json& entry : game_exes) {
    if (!entry.is_string()) continue;
    // The view points into the entry's own text, so nothing is copied until lower_ascii builds the
    // result. " Game.EXE " becomes "game.exe", and an entry of spaces only is dropped.
    std::string_view name = trim_ascii(entry.get_ref<const std::string&>());
    if (!name.empty()) names.push_back(lower_ascii(name));
  }
  return names;
}

// ---- SettingsView ----------------------------------------------------------------------------

bool SettingsView::minimize_on_start() const { return store_.get_bool(keys::MINIMIZE_ON_START, false); }
bool SettingsView::fade_enabled() const { return store_.get_bool(keys::FADE_ENABLED, true); }
int64_t SettingsView::fade_ms(int64_t fallback) const { return store_.get_int(keys::FADE_MS, fallback); }
bool SettingsView::gamma_guard() const { return store_.get_bool(keys::GAMMA_GUARD, false); }
bool SettingsView::gamma_fit_band() const { return store_.get_bool(keys::GAMMA_FIT_BAND, true); }
bool SettingsView::dim_exclude_capture() const { return store_.get_bool(keys::DIM_EXCLUDE_CAPTURE, false); }
bool SettingsView::show_osd() const { return store_.get_bool(keys::SHOW_OSD, true); }
int64_t SettingsView::osd_ms(int64_t fallback) const { return store_.get_int(keys::OSD_MS, fallback); }
double SettingsView::nudge_step(double fallback) const {
  return store_.get_number(keys::NUDGE_STEP, fallback);
}
bool SettingsView::gate_hotkeys_in_game() const { return store_.get_bool(keys::GATE_HOTKEYS_IN_GAME, true); }

std::vector<std::string> SettingsView::game_names() const {
  return store_.read([](const Json& cfg) {
    auto it = cfg.find(keys::GAME_EXES);
    // The config:: prefix is needed because this method hides the free function of the same name.
    // A value that is not a list needs no check here, since that function returns no names for it.
    return it == cfg.end() ? std::vector<std::string>{} : config::game_names(*it);
  });
}

bool SettingsView::overlay_enabled() const { return store_.get_bool(keys::OVERLAY_ENABLED, true); }
bool SettingsView::quick_enabled() const { return store_.get_bool(keys::QUICK_ENABLED, true); }
bool SettingsView::auto_apply_enabled() const { return store_.get_bool(keys::AUTO_APPLY_ENABLED, false); }
std::string SettingsView::update_repo() const { return store_.get_string(keys::UPDATE_REPO, ""); }
std::string SettingsView::update_manifest_url() const {
  return store_.get_string(keys::UPDATE_MANIFEST_URL, "");
}
bool SettingsView::update_check() const { return store_.get_bool(keys::UPDATE_CHECK, true); }
std::string SettingsView::veldran_api_key() const { return store_.get_string(keys::VELDRAN_API_KEY, ""); }
bool SettingsView::veldran_pve() const { return store_.get_bool(keys::VELDRAN_PVE, false); }
std::optional<Json> SettingsView::apply_on_startup() const { return store_.get(keys::APPLY_ON_STARTUP); }

Json SettingsView::presets() const {
  // The lambda's deduced return type is Json, not a reference, so the list is copied while the
  // store is being read. Returning a reference would let callers read the live map outside the
  // lock.
  return store_.read([](const Json& cfg) { return presets_of(cfg); });
}

std::optional<Json> SettingsView::find_preset(const std::string& name) const {
  return store_.read([&](const Json& cfg) -> std::optional<Json> {
    // The pointer is valid only inside this callback, so the record is copied before it returns.
    const Json* p = config::find_preset(cfg, name);
    return p ? std::optional<Json>(*p) : std::nullopt;
  });
}

Json SettingsView::favorites() const {
  return store_.read([](const Json& cfg) { return list_of(cfg, keys::FAVORITES); });
}

std::vector<std::string> SettingsView::quest_favorites() const {
  return store_.read([](const Json& cfg) {
    std::vector<std::string> out;
    auto it = cfg.find(keys::QUEST_FAVORITES);
    if (it == cfg.end() || !it->is_array()) return out;
    for (const auto& v : *it)
      if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
  });
}

double SettingsView::palette_opacity(double fallback) const {
  return store_.get_number(keys::PALETTE_OPACITY, fallback);
}

double SettingsView::overlay_opacity(double fallback) const {
  return store_.get_number(keys::OVERLAY_OPACITY, fallback);
}

// Hands out the stored value unchecked, so the caller must test its type before using it as a
// number.
std::optional<Json> SettingsView::window_width() const { return store_.get(keys::WIN_W); }
std::optional<Json> SettingsView::window_height() const { return store_.get(keys::WIN_H); }
bool SettingsView::icue_bridge() const { return store_.get_bool(keys::ICUE_BRIDGE, true); }
std::optional<Json> SettingsView::icue_port() const { return store_.get(keys::ICUE_PORT); }

// ---- Settings --------------------------------------------------------------------------------

Status Settings::set_tour_seen() {
  return mutable_.change([](Json& cfg) { cfg[keys::TOUR_SEEN] = true; });
}

Status Settings::set_global_hotkeys(const GlobalHotkeys& h) {
  // The four keys go into one change, so they share a single save and a single Status.
  return mutable_.change([&](Json& cfg) {
    cfg[keys::CYCLE_HOTKEY] = h.cycle;
    cfg[keys::RESET_HOTKEY] = h.reset;
    cfg[keys::NUDGE_UP_HOTKEY] = h.nudge_up;
    cfg[keys::NUDGE_DOWN_HOTKEY] = h.nudge_down;
  });
}

// Names are stored as typed; trimming and lower-casing happen on reading, in game_names. The new
// list replaces the old one whole.
Status Settings::set_gaming(bool gate, const std::vector<std::string>& game_exes) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::GATE_HOTKEYS_IN_GAME] = gate;
    cfg[keys::GAME_EXES] = game_exes;
  });
}

Status Settings::set_overlay(bool enabled, const std::string& hotkey) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::OVERLAY_ENABLED] = enabled;
    cfg[keys::OVERLAY_HOTKEY] = hotkey;
  });
}

// Also writes the key and the pve flag that set_market writes, so a caller changing only the
// hotkey must pass their current values or it overwrites them.
Status Settings::set_quick(bool enabled, const std::string& hotkey, const std::string& api_key, bool pve) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::QUICK_ENABLED] = enabled;
    cfg[keys::QUICK_HOTKEY] = hotkey;
    cfg[keys::VELDRAN_API_KEY] = api_key;
    cfg[keys::VELDRAN_PVE] = pve;
  });
}

Status Settings::set_market(const std::string& api_key, bool pve) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::VELDRAN_API_KEY] = api_key;
    cfg[keys::VELDRAN_PVE] = pve;
  });
}

// Both preset names are stored even when enabled is false, so switching off does not lose the
// choice. They are not checked against the library.
Status Settings::set_auto_apply(bool enabled, const std::string& on_enter, const std::string& on_leave) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::AUTO_APPLY_ENABLED] = enabled;
    cfg[keys::AUTO_APPLY_PRESET] = on_enter;
    cfg[keys::AUTO_REVERT_PRESET] = on_leave;
  });
}

Status Settings::set_ab(const std::vector<std::string>& list, const std::string& hotkey) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::AB_LIST] = list;
    cfg[keys::AB_HOTKEY] = hotkey;
  });
}

Status Settings::set_minimize_on_start(bool on) {
  return mutable_.change([&](Json& cfg) { cfg[keys::MINIMIZE_ON_START] = on; });
}

// The duration is written as passed, without a range check, and also when the fade is switched
// off.
Status Settings::set_fade(bool enabled, int64_t ms) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::FADE_ENABLED] = enabled;
    cfg[keys::FADE_MS] = ms;
  });
}

Status Settings::set_osd(bool enabled, int64_t ms) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::SHOW_OSD] = enabled;
    cfg[keys::OSD_MS] = ms;
  });
}

// Three neighbouring bools: a swapped pair still compiles and lands under the wrong keys, so keep
// the order guard, band, capture.
Status Settings::set_gamma_safety(bool guard, bool fit_band, bool exclude_capture) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::GAMMA_GUARD] = guard;
    cfg[keys::GAMMA_FIT_BAND] = fit_band;
    cfg[keys::DIM_EXCLUDE_CAPTURE] = exclude_capture;
  });
}

Status Settings::set_updates(const std::string& repo, const std::string& manifest_url, bool check) {
  return mutable_.change([&](Json& cfg) {
    cfg[keys::UPDATE_REPO] = repo;
    cfg[keys::UPDATE_MANIFEST_URL] = manifest_url;
    cfg[keys::UPDATE_CHECK] = check;
  });
}

// Returns no Status because no save is attempted here.
void Settings::set_theme_unsaved(const std::string& name) {
  mutable_.change_unsaved([&](Json& cfg) { cfg[keys::THEME] = name; });
}

}  // namespace ryx::config
