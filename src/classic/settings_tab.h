#pragma once
// The classic Settings tab's model: every field, check box, choice and slider of the tab as an
// observable filled from the configuration when the tab is built, and each section's save handler,
// which writes exactly that section's keys. Typed fields take effect through their section's save;
// check boxes, choices and sliders save at once. Engine thread.
#include <functional>
#include <string>
#include <vector>

#include "classic/overlay.h"
#include "core/observable.h"
#include "engine/ryx_helper_app.h"

namespace ryx::classic {

inline constexpr const char* AUTO_REVERT_NONE = "(none)";
inline constexpr int64_t FADE_MS_DEFAULT = 250;
inline constexpr int64_t OSD_MS_DEFAULT = 1300;
inline constexpr int MIN_AB_SLOTS = 2;

// A hand-edited hotkey field as it is stored: trimmed and lower-cased.
std::string stored_hotkey(const std::string& field);
// The game field as the list it stores: split at ",", each part trimmed, empty parts dropped.
std::vector<std::string> game_list(const std::string& field);
// The duration label of a slider value: its whole part and " ms".
std::string duration_label(double value);

// A hotkey row: its field and its Record button's text.
struct HotkeyField {
  Observable<std::string> text;
  Observable<std::string> button{"Record"};
};

class SettingsTab {
 public:
  SettingsTab(RyxHelperApp& app, Overlay& overlay);

  // "Global hotkeys"
  HotkeyField cycle_hotkey, reset_hotkey, nudge_up_hotkey, nudge_down_hotkey;
  void save_global_hotkeys();
  // "Gaming" (the game field is the engine's, which classic detection fills)
  Observable<bool> gate_var;
  Observable<std::string>& game_field;
  void save_gaming();
  void detect_game();
  // "In-game overlay"
  Observable<bool> overlay_enabled_var;
  HotkeyField overlay_hotkey;
  void save_overlay();
  void reset_overlay_hotkey();
  void show_overlay();
  // "Quick search"
  Observable<bool> quick_enabled_var;
  HotkeyField quick_hotkey;
  Observable<std::string> api_key_var;
  Observable<bool> pve_var;
  void save_quick();
  void save_market();
  void test_key();
  void open_search();
  // "Auto-apply on game focus": the choices hold the names of the moment the tab was built.
  Observable<bool> auto_enabled_var;
  Observable<std::string> auto_apply_var, auto_revert_var;
  std::vector<std::string> auto_apply_choices, auto_revert_choices;
  void save_auto();
  // "Preset cycle": the slots' values and the names they offer (refreshed with the library).
  Observable<std::vector<std::string>> ab_slots_var;
  Observable<std::vector<std::string>> ab_choices_var;
  HotkeyField ab_hotkey;
  void _ab_add_slot();
  void _ab_remove_slot(int index);
  // Choosing in a slot stores it and saves the cycle.
  void choose_slot(int index, const std::string& name);
  bool slots_removable() const { return ab_slots_var.get().size() > static_cast<size_t>(MIN_AB_SLOTS); }
  void save_ab();
  void cycle_now();
  void _refresh_slot_choices();
  // "Behaviour"
  Observable<bool> minimize_var;
  void save_behaviour();
  // "Transitions"
  Observable<bool> fade_enabled_var;
  Observable<double> fade_ms_var;
  Observable<std::string> fade_label_var;
  void save_transitions();
  // "On-screen display"
  Observable<bool> osd_enabled_var;
  Observable<double> osd_ms_var;
  Observable<std::string> osd_label_var;
  void save_osd();
  void test_banner();
  // "Gamma safety"
  Observable<bool> gamma_guard_var;
  Observable<bool> fit_band_var;
  Observable<bool> exclude_capture_var;
  void save_gamma_safety();
  // Whether the dimmer can be kept out of captures on this system. Any thread.
  bool capture_exclusion_available() const;
  // "Presets"
  void load_pack();
  void export_presets();
  void import_presets();
  // "Updates"
  Observable<std::string> manifest_var, repo_var;
  Observable<bool> update_check_var;
  void save_updates();
  void check_now();

  // The Home tab's hotkey summary, redrawn after a save that changes hotkeys; none until it exists.
  std::function<void()> update_home_hotkeys;

  // Starts recording into a hotkey row.
  void record(HotkeyField& field);

 private:
  void _after_hotkeys();

  RyxHelperApp& app_;
  Overlay& overlay_;
};

}  // namespace ryx::classic
