#pragma once
// The configuration's keys, named once, and typed access to their values over the store. Every
// component reads and writes settings through here; the store stays the one owner of the map, its
// lock and the save that follows a change. The names below are persisted: they must not change.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config_store.h"

namespace ryx::config {

namespace keys {
inline constexpr const char* THEME = "theme";
inline constexpr const char* APPLY_ON_STARTUP = "apply_on_startup";
inline constexpr const char* MINIMIZE_ON_START = "minimize_on_start";
inline constexpr const char* FADE_ENABLED = "fade_enabled";
inline constexpr const char* FADE_MS = "fade_ms";
inline constexpr const char* SHOW_OSD = "show_osd";
inline constexpr const char* OSD_MS = "osd_ms";
inline constexpr const char* CYCLE_HOTKEY = "cycle_hotkey";
inline constexpr const char* RESET_HOTKEY = "reset_hotkey";
inline constexpr const char* NUDGE_UP_HOTKEY = "nudge_up_hotkey";
inline constexpr const char* NUDGE_DOWN_HOTKEY = "nudge_down_hotkey";
inline constexpr const char* NUDGE_STEP = "nudge_step";
inline constexpr const char* GATE_HOTKEYS_IN_GAME = "gate_hotkeys_in_game";
inline constexpr const char* GAME_EXES = "game_exes";
inline constexpr const char* OVERLAY_ENABLED = "overlay_enabled";
inline constexpr const char* OVERLAY_HOTKEY = "overlay_hotkey";
inline constexpr const char* UPDATE_REPO = "update_repo";
inline constexpr const char* UPDATE_MANIFEST_URL = "update_manifest_url";
inline constexpr const char* UPDATE_CHECK = "update_check";
inline constexpr const char* AUTO_APPLY_ENABLED = "auto_apply_enabled";
inline constexpr const char* AUTO_APPLY_PRESET = "auto_apply_preset";
inline constexpr const char* AUTO_REVERT_PRESET = "auto_revert_preset";
inline constexpr const char* GAMMA_GUARD = "gamma_guard";
inline constexpr const char* GAMMA_FIT_BAND = "gamma_fit_band";
inline constexpr const char* DIM_EXCLUDE_CAPTURE = "dim_exclude_capture";
inline constexpr const char* AB_LIST = "ab_list";
inline constexpr const char* AB_HOTKEY = "ab_hotkey";
inline constexpr const char* FAVORITES = "favorites";
inline constexpr const char* AMMO_PINNED_CALS = "ammo_pinned_cals";
inline constexpr const char* QUEST_STATUS = "quest_status";
inline constexpr const char* QUICK_ENABLED = "quick_enabled";
inline constexpr const char* QUICK_HOTKEY = "quick_hotkey";
inline constexpr const char* PALETTE_OPACITY = "palette_opacity";
inline constexpr const char* OVERLAY_OPACITY = "overlay_opacity";
inline constexpr const char* TOUR_SEEN = "tour_seen_20";
inline constexpr const char* PRESETS = "presets";
inline constexpr const char* FEEDBACK_VOTER_ID = "feedback_voter_id";
inline constexpr const char* FEEDBACK_VOTED = "feedback_voted";
inline constexpr const char* VELDRAN_API_KEY = kApiKeyField;
inline constexpr const char* VELDRAN_PVE = "veldran_pve";
inline constexpr const char* MIGR_VELDRAN_CYCLE = "migr_veldran_cycle";
inline constexpr const char* WIN_X = "win_x";
inline constexpr const char* WIN_Y = "win_y";
inline constexpr const char* WIN_W = "win_w";
inline constexpr const char* WIN_H = "win_h";
inline constexpr const char* QUEST_FAVORITES = "quest_favorites";
inline constexpr const char* ICUE_BRIDGE = "icue_bridge";
inline constexpr const char* ICUE_PORT = "icue_port";
// Legacy keys of older files, read only by the sanitizer.
inline constexpr const char* AB_A = "ab_a";
inline constexpr const char* AB_B = "ab_b";
inline constexpr const char* NUDGE_ONLY_IN_GAME = "nudge_only_in_game";
}  // namespace keys

// Fields of a preset record.
namespace preset_fields {
inline constexpr const char* NAME = "name";
inline constexpr const char* GAMMA = "gamma";
inline constexpr const char* BRIGHTNESS = "brightness";
inline constexpr const char* CONTRAST = "contrast";
inline constexpr const char* WARMTH = "warmth";
inline constexpr const char* DIM = "dim";
inline constexpr const char* HOTKEY = "hotkey";
inline constexpr const char* MONITOR = "monitor";
inline constexpr const char* LOCK = "lock";
}  // namespace preset_fields

// Reads of one member of an object (the map itself or a record in it). A member of another type
// than the one asked for reads as the fallback: stored values of a wrong type stay in the file,
// and their readers simply see the default.
bool flag_of(const Json& obj, const char* key, bool fallback);
std::string text_of(const Json& obj, const char* key, const std::string& fallback = "");
double number_of(const Json& obj, const char* key, double fallback);
// The member itself when it is a number (so a stored 0 stays 0 and 0.5 stays 0.5), else fallback.
Json number_json_of(const Json& obj, const char* key, const Json& fallback);
// The member when it is a list, else an empty list.
Json list_of(const Json& obj, const char* key);

// A preset record's name, or nothing when the record has no text name.
std::optional<std::string> name_of(const Json& preset);
// The library list, or an empty list when the map holds none.
const Json& presets_of(const Json& cfg);
// The library list for a change; a missing or mistyped member becomes an empty list first.
Json& presets_of(Json& cfg);
// The names of the presets that have one, in library order.
std::vector<std::string> preset_names(const Json& cfg);
// The first preset with exactly this name.
const Json* find_preset(const Json& cfg, const std::string& name);
Json* find_preset(Json& cfg, const std::string& name);

// The entries of a `game_exes` value that are texts, stripped and lower-cased, empty ones dropped:
// the form the foreground executable is compared in.
std::vector<std::string> game_names(const Json& game_exes);

// Typed reads of the live configuration. Each reads under the store's lock and returns a copy;
// each fallback is the default that key's readers use when the value is missing or mistyped.
class SettingsView {
 public:
  explicit SettingsView(const ConfigStore& store) : store_(store) {}

  bool minimize_on_start() const;
  bool fade_enabled() const;
  int64_t fade_ms(int64_t fallback) const;
  bool show_osd() const;
  int64_t osd_ms(int64_t fallback) const;
  double nudge_step(double fallback) const;
  bool gate_hotkeys_in_game() const;
  // The configured game executables, in the comparison form of game_names().
  std::vector<std::string> game_names() const;
  bool overlay_enabled() const;
  bool quick_enabled() const;
  bool auto_apply_enabled() const;
  bool gamma_guard() const;
  bool gamma_fit_band() const;
  bool dim_exclude_capture() const;
  std::string update_repo() const;
  std::string update_manifest_url() const;
  bool update_check() const;
  std::string veldran_api_key() const;
  bool veldran_pve() const;
  // The startup preset's stored value (a name, or null), nothing when the key is missing.
  std::optional<Json> apply_on_startup() const;
  // The library, in order (a copy).
  Json presets() const;
  std::optional<Json> find_preset(const std::string& name) const;
  Json favorites() const;
  // The starred quest ids (the entries that are texts), in starring order.
  std::vector<std::string> quest_favorites() const;
  double palette_opacity(double fallback) const;
  double overlay_opacity(double fallback) const;
  std::optional<Json> window_width() const;
  std::optional<Json> window_height() const;
  // Missing counts as on: the feed starts unless switched off by hand.
  bool icue_bridge() const;
  std::optional<Json> icue_port() const;

 protected:
  const ConfigStore& store_;
};

// Typed reads and saved writes. Every write is one change-and-save step of the store: the change
// stays in memory when the save fails, and the failure is returned.
class Settings : public SettingsView {
 public:
  explicit Settings(ConfigStore& store) : SettingsView(store), mutable_(store) {}

  Status set_tour_seen();

  // The classic settings tab's sections: each writes exactly its keys and saves.
  struct GlobalHotkeys {
    std::string cycle, reset, nudge_up, nudge_down;
  };
  Status set_global_hotkeys(const GlobalHotkeys& hotkeys);
  Status set_gaming(bool gate_hotkeys_in_game, const std::vector<std::string>& game_exes);
  Status set_overlay(bool enabled, const std::string& hotkey);
  Status set_quick(bool enabled, const std::string& hotkey, const std::string& api_key, bool pve);
  Status set_market(const std::string& api_key, bool pve);
  Status set_auto_apply(bool enabled, const std::string& on_enter, const std::string& on_leave);
  Status set_ab(const std::vector<std::string>& list, const std::string& hotkey);
  Status set_minimize_on_start(bool on);
  Status set_fade(bool enabled, int64_t ms);
  Status set_osd(bool enabled, int64_t ms);
  Status set_gamma_safety(bool guard, bool fit_band, bool exclude_capture);
  Status set_updates(const std::string& repo, const std::string& manifest_url, bool check);
  // The theme name, kept in memory until the next save.
  void set_theme_unsaved(const std::string& name);

 private:
  ConfigStore& mutable_;
};

}  // namespace ryx::config
