/*
 * Fills the Settings tab's observables from the configuration and writes them back one section at
 * a time. The constructor does the loading; each save handler reads its section's observables,
 * tidies typed text and passes the values to a setter of config::Settings. Handlers that store a
 * hotkey finish through _after_hotkeys, which registers the keys again and redraws the Home
 * summary. The other handlers mostly forward to parts of the app or to the overlay, both held by
 * reference, so both must outlive this object.
 */
#include "classic/settings_tab.h"

#include <cstdio>

#include "core/quietly.h"
#include "core/settings.h"
#include "core/text.h"
#include "market/favorites.h"

namespace ryx::classic {

namespace keys = config::keys;

// " Ctrl+F9 " is stored as "ctrl+f9"; the field itself keeps what was typed.
std::string stored_hotkey(const std::string& field) { return lower_ascii(trim_ascii(field)); }

// "a.exe, ,b.exe" gives a.exe and b.exe: the middle part is only a blank, which trims to nothing
// and is dropped.
std::vector<std::string> game_list(const std::string& field) {
  std::vector<std::string> out;
  size_t start = 0;
  // start may equal the size, for an empty field or after a trailing comma; substr accepts that
  // position and yields an empty part.
  while (start <= field.size()) {
    size_t comma = field.find(',', start);
    // The last part has no comma, so the end of the text stands in for one; start then becomes
    // size + 1 and the loop ends.
    if (comma == std::string::npos) comma = field.size();
    const std::string_view part = trim_ascii(std::string_view(field).substr(start, comma - start));
    if (!part.empty()) out.emplace_back(part);
    start = comma + 1;
  }
  return out;
}

// The cast drops the fraction, so 249.9 reads "249 ms". The save handlers cast the same way, which
// keeps the label equal to the number they pass on.
std::string duration_label(double value) { return std::to_string(static_cast<int64_t>(value)) + " ms"; }

namespace {

// The reverse of game_list: the blank it puts after each comma is trimmed away again on saving. A
// missing or non-array setting gives an empty field.
std::string joined_games(const config::ConfigStore& cfg) {
  const auto games = cfg.get(keys::GAME_EXES);
  std::string out;
  if (!games || !games->is_array()) return out;
  for (const auto& g : *games) {
    if (!g.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += g.get<std::string>();
  }
  return out;
}

std::vector<std::string> ab_slots(const config::ConfigStore& cfg) {
  std::vector<std::string> slots;
  // An entry that is not a string becomes an empty slot instead of being skipped, so the slots
  // after it keep their positions.
  if (const auto list = cfg.get(keys::AB_LIST); list && list->is_array())
    for (const auto& n : *list) slots.push_back(n.is_string() ? n.get<std::string>() : std::string());
  while (slots.size() < static_cast<size_t>(MIN_AB_SLOTS)) slots.emplace_back();
  return slots;
}

}  // namespace

// game_field refers to the app's own observable, so filling it here changes the value the engine
// sees too.
SettingsTab::SettingsTab(RyxHelperApp& app, Overlay& overlay)
    : game_field(app.game_exes_field_var), app_(app), overlay_(overlay) {
  const config::ConfigStore& cfg = app.cfg;
  const config::SettingsView settings(cfg);
  cycle_hotkey.text.set(cfg.get_string(keys::CYCLE_HOTKEY, ""));
  reset_hotkey.text.set(cfg.get_string(keys::RESET_HOTKEY, ""));
  nudge_up_hotkey.text.set(cfg.get_string(keys::NUDGE_UP_HOTKEY, ""));
  nudge_down_hotkey.text.set(cfg.get_string(keys::NUDGE_DOWN_HOTKEY, ""));
  gate_var.set(settings.gate_hotkeys_in_game());
  game_field.set(joined_games(cfg));
  overlay_enabled_var.set(settings.overlay_enabled());
  // The overlay and quick-search keys fall back to a default when unset; the other hotkey fields
  // start blank.
  overlay_hotkey.text.set(cfg.get_string(keys::OVERLAY_HOTKEY, config::OVERLAY_DEFAULT_HOTKEY));
  quick_enabled_var.set(settings.quick_enabled());
  quick_hotkey.text.set(cfg.get_string(keys::QUICK_HOTKEY, "f10"));
  api_key_var.set(settings.veldran_api_key());
  pve_var.set(settings.veldran_pve());

  auto_enabled_var.set(settings.auto_apply_enabled());
  auto_apply_choices = config::preset_names(cfg.snapshot());
  // The revert list is the preset names with "(none)" in front, so a user can choose to have no
  // revert preset.
  auto_revert_choices = {AUTO_REVERT_NONE};
  auto_revert_choices.insert(auto_revert_choices.end(), auto_apply_choices.begin(), auto_apply_choices.end());
  auto_apply_var.set(cfg.get_string(keys::AUTO_APPLY_PRESET, ""));
  const std::string revert = cfg.get_string(keys::AUTO_REVERT_PRESET, "");
  // An empty stored name is shown as "(none)"; save_auto turns it back into an empty string.
  auto_revert_var.set(revert.empty() ? AUTO_REVERT_NONE : revert);

  ab_slots_var.set(ab_slots(cfg));
  _refresh_slot_choices();
  ab_hotkey.text.set(cfg.get_string(keys::AB_HOTKEY, ""));

  minimize_var.set(settings.minimize_on_start());
  fade_enabled_var.set(settings.fade_enabled());
  fade_ms_var.set(static_cast<double>(settings.fade_ms(FADE_MS_DEFAULT)));
  // Built from the observable, so the value has to be set first; the default of 250 reads "250
  // ms".
  fade_label_var.set(duration_label(fade_ms_var.get()));
  osd_enabled_var.set(settings.show_osd());
  osd_ms_var.set(static_cast<double>(settings.osd_ms(OSD_MS_DEFAULT)));
  osd_label_var.set(duration_label(osd_ms_var.get()));
  gamma_guard_var.set(settings.gamma_guard());
  fit_band_var.set(settings.gamma_fit_band());
  exclude_capture_var.set(settings.dim_exclude_capture());

  manifest_var.set(settings.update_manifest_url());
  repo_var.set(settings.update_repo());
  update_check_var.set(settings.update_check());
}

// Each caller stores its section before calling this.
void SettingsTab::_after_hotkeys() {
  app_.register_hotkeys();
  // The hook is empty until the Home tab exists, hence the test. It runs after the registration so
  // the summary is redrawn last.
  if (update_home_hotkeys) quietly([&] { update_home_hotkeys(); });
}

// The four keys are passed by position as cycle, reset, nudge up, nudge down; keep that order.
void SettingsTab::save_global_hotkeys() {
  (void)config::Settings(app_.cfg).set_global_hotkeys(
      {stored_hotkey(cycle_hotkey.text.get()), stored_hotkey(reset_hotkey.text.get()),
       stored_hotkey(nudge_up_hotkey.text.get()), stored_hotkey(nudge_down_hotkey.text.get())});
  _after_hotkeys();
  app_.status_var.set("// global hotkeys saved");
}

void SettingsTab::save_gaming() {
  (void)config::Settings(app_.cfg).set_gaming(gate_var.get(), game_list(game_field.get()));
  app_.status_var.set("// gaming settings saved");
}

void SettingsTab::detect_game() { app_.game.detect_game(game_field); }

void SettingsTab::save_overlay() {
  (void)config::Settings(app_.cfg).set_overlay(overlay_enabled_var.get(),
                                               stored_hotkey(overlay_hotkey.text.get()));
  _after_hotkeys();
  app_.status_var.set("// overlay settings saved");
}

// Goes through the normal save, so the current state of the overlay check box is stored along with
// the default key.
void SettingsTab::reset_overlay_hotkey() {
  overlay_hotkey.text.set(config::OVERLAY_DEFAULT_HOTKEY);
  save_overlay();
}

void SettingsTab::show_overlay() { overlay_.show_overlay(); }

// The API key is trimmed but keeps its case, unlike the hotkey. The key and the PvE choice are
// shared with save_market.
void SettingsTab::save_quick() {
  const std::string key(trim_ascii(api_key_var.get()));
  (void)config::Settings(app_.cfg).set_quick(quick_enabled_var.get(), stored_hotkey(quick_hotkey.text.get()),
                                             key, pve_var.get());
  app_.vd->_set_gamemode(pve_var.get());
  _after_hotkeys();
  app_._set_status("// quick-search settings saved");
}

// Stores only the API key and the PvE choice, leaving the quick-search switch and hotkey as they
// were, so no hotkeys are registered again.
void SettingsTab::save_market() {
  const std::string key(trim_ascii(api_key_var.get()));
  (void)config::Settings(app_.cfg).set_market(key, pve_var.get());
  app_.vd->_set_gamemode(pve_var.get());
}

void SettingsTab::test_key() {
  // Passes the configuration and not the field, so a key typed but not yet saved is not part of
  // this call.
  market::test_market_key(app_.loop, app_.cfg, app_.http(), app_.status_line());
}

void SettingsTab::open_search() {
  // The action may be unset, in which case the click does nothing.
  if (app_.actions.show_quick) app_.actions.show_quick();
}

void SettingsTab::save_auto() {
  const std::string revert = auto_revert_var.get();
  (void)config::Settings(app_.cfg).set_auto_apply(auto_enabled_var.get(), auto_apply_var.get(),
                                                  revert == AUTO_REVERT_NONE ? std::string() : revert);
  app_._set_status("// auto-apply saved");
}

// Does not save: save_ab leaves out empty slots, so a new one reaches the configuration only once
// a preset is chosen in it.
void SettingsTab::_ab_add_slot() {
  auto slots = ab_slots_var.get();
  slots.emplace_back();
  ab_slots_var.set(slots);
}

void SettingsTab::_ab_remove_slot(int index) {
  auto slots = ab_slots_var.get();
  // With three slots one can go; with two the call returns, which keeps the minimum that ab_slots
  // also pads to.
  if (slots.size() <= static_cast<size_t>(MIN_AB_SLOTS)) return;
  if (index < 0 || index >= static_cast<int>(slots.size())) return;
  slots.erase(slots.begin() + index);
  ab_slots_var.set(slots);
  save_ab();
}

// Edits a copy of the slots and sets it back whole before saving, since save_ab reads the
// observable. An index out of range is ignored.
void SettingsTab::choose_slot(int index, const std::string& name) {
  auto slots = ab_slots_var.get();
  if (index < 0 || index >= static_cast<int>(slots.size())) return;
  slots[static_cast<size_t>(index)] = name;
  ab_slots_var.set(slots);
  save_ab();
}

void SettingsTab::save_ab() {
  std::vector<std::string> list;
  // Slots "Day", "" and "Night" are stored as "Day" and "Night"; the tab keeps showing the gap
  // until it is built again.
  for (const auto& s : ab_slots_var.get())
    if (!s.empty()) list.push_back(s);
  (void)config::Settings(app_.cfg).set_ab(list, stored_hotkey(ab_hotkey.text.get()));
  // A position in the old list could mean another preset or lie past the end of the new one, so
  // the cycle goes back to -1, which is no entry.
  app_.optics._ab_idx = -1;
  _after_hotkeys();
  app_._set_status("// A/B saved");
}

void SettingsTab::cycle_now() { app_.optics.ab_toggle(); }

void SettingsTab::_refresh_slot_choices() { ab_choices_var.set(config::preset_names(app_.cfg.snapshot())); }

void SettingsTab::save_behaviour() {
  (void)config::Settings(app_.cfg).set_minimize_on_start(minimize_var.get());
}

void SettingsTab::save_transitions() {
  // The slider holds a double while the setter gets whole milliseconds.
  const auto ms = static_cast<int64_t>(fade_ms_var.get());
  (void)config::Settings(app_.cfg).set_fade(fade_enabled_var.get(), ms);
  fade_label_var.set(duration_label(fade_ms_var.get()));
}

void SettingsTab::save_osd() {
  const auto ms = static_cast<int64_t>(osd_ms_var.get());
  (void)config::Settings(app_.cfg).set_osd(osd_enabled_var.get(), ms);
  osd_label_var.set(duration_label(osd_ms_var.get()));
}

void SettingsTab::save_gamma_safety() {
  (void)config::Settings(app_.cfg).set_gamma_safety(gamma_guard_var.get(), fit_band_var.get(),
                                                    exclude_capture_var.get());
}

bool SettingsTab::capture_exclusion_available() const {
  return app_.optics.dimmer().capture_exclusion_available();
}

void SettingsTab::test_banner() { app_.optics.show_osd("TEST", app_.editor._current_target()); }

void SettingsTab::load_pack() { app_.library.load_veldran_pack(); }
void SettingsTab::export_presets() { app_.library.export_presets(); }
void SettingsTab::import_presets() { app_.library.import_presets(); }

// Both texts are trimmed but keep their case; the setter takes the repository before the manifest.
void SettingsTab::save_updates() {
  (void)config::Settings(app_.cfg).set_updates(std::string(trim_ascii(repo_var.get())),
                                               std::string(trim_ascii(manifest_var.get())),
                                               update_check_var.get());
  app_._set_status("// update settings saved");
}

void SettingsTab::check_now() { app_.updates._check_update(true); }

// Hands over the row's text and its button caption together, so the same call works for whichever
// row is given.
void SettingsTab::record(HotkeyField& field) { app_.recorder.record_hotkey(field.text, field.button); }

}  // namespace ryx::classic
