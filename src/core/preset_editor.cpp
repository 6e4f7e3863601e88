/*
 * Keeps the editor's fields, the preset list and the display in step. Picking an entry copies its
 * preset from the store into the fields. A slider change first moves the sliders linked to it and
 * then, if previews are on, goes to the display. Two flags, one for loading and one for linked
 * moves, keep the changes made by the code itself from being scaled or previewed again. The last
 * slider values are the base for the next linked move.
 */
#include "core/preset_editor.h"

#include <algorithm>
#include <cmath>

#include "core/rounding.h"
#include "core/settings.h"

namespace ryx {

using config::Json;

namespace {

namespace field = config::preset_fields;
using config::number_of;
using config::text_of;

bool lock_has(const Json& p, const char* key) {
  auto it = p.find(field::LOCK);
  if (it == p.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(), [&](const Json& v) { return v == key; });
}

}  // namespace

PresetEditor::PresetEditor(config::ConfigStore& store, OpticsPort& optics, PresetListView& list)
    : store_(store), optics_(optics), list_(list) {
  // Order matters: the linked sliders move first, so the preview that follows already shows all of
  // them.
  for (const char* key : {"gamma", "brightness", "contrast"}) {
    _field(key).subscribe([this, k = std::string(key)](const double&) {
      _on_link_change(k);
      _param_changed();
    });
  }
  warmth_var.subscribe([this](const double&) { _param_changed(); });
  dim_var.subscribe([this](const double&) { _param_changed(); });
}

Observable<double>& PresetEditor::_field(const std::string& key) {
  if (key == "gamma") return gamma_var;
  if (key == "brightness") return brightness_var;
  return contrast_var;
}

void PresetEditor::set_monitors(const std::vector<MonitorChoice>& monitors) { monitors_ = monitors; }

std::vector<std::string> PresetEditor::monitor_labels() const {
  std::vector<std::string> labels{config::ALL_MONITORS};
  for (const auto& m : monitors_) labels.push_back(m.label);
  return labels;
}

void PresetEditor::_refresh_list(std::optional<int> select_index) {
  entries_ = store_.read([](const Json& cfg) {
    std::vector<PresetListEntry> out;
    for (const auto& p : config::presets_of(cfg)) {
      if (!p.is_object()) continue;
      out.push_back({text_of(p, field::NAME), text_of(p, field::HOTKEY)});
    }
    return out;
  });
  selected_.reset();
  list_.show_entries(entries_);
  list_.show_selection(std::nullopt);
  // After a delete the wanted index can be one past the end: index 3 with three entries left
  // becomes 2. Without an index nothing is selected and the fields keep their values.
  if (select_index && !entries_.empty()) {
    int idx = std::clamp(*select_index, 0, static_cast<int>(entries_.size()) - 1);
    select(idx);
  }
}

void PresetEditor::select(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  selected_ = index;
  list_.show_selection(selected_);
  list_.scroll_into_view(index);
  _load_into_editor(index);
}

void PresetEditor::clear_selection() {
  selected_.reset();
  list_.show_selection(std::nullopt);
}

void PresetEditor::view_selected(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  selected_ = index;
  _on_select();
}

void PresetEditor::_on_select() {
  if (_suppress_select || !selected_) return;
  _load_into_editor(*selected_);
}

void PresetEditor::_user_pick() {
  if (_suppress_select || !selected_) return;
  _load_into_editor(*selected_);
  std::string target = _current_target();
  // Loading sets the fields without a preview, so the display is moved here, by a fade on the
  // monitor just loaded.
  optics_.fade_to(values(), target);
  optics_.show_osd(name_var.get(), target);
}

void PresetEditor::_load_into_editor(int idx) {
  auto preset = store_.read([idx](const Json& cfg) -> std::optional<std::pair<Json, Json>> {
    const Json& presets = config::presets_of(cfg);
    if (idx < 0 || idx >= static_cast<int>(presets.size())) return std::nullopt;
    return std::make_pair(presets[static_cast<size_t>(idx)],
                          cfg.value(config::keys::APPLY_ON_STARTUP, Json()));
  });
  if (!preset) return;
  const Json& p = preset->first;
  // While this is set, the fields' callbacks neither scale linked sliders nor preview; otherwise
  // each set below could show a mix of the old and the new preset.
  _loading = true;
  try {
    name_var.set(text_of(p, field::NAME));
    gamma_var.set(number_of(p, field::GAMMA, config::GAMMA_DEF));
    brightness_var.set(number_of(p, field::BRIGHTNESS, config::BRIGHT_DEF));
    contrast_var.set(number_of(p, field::CONTRAST, config::CONTRAST_DEF));
    warmth_var.set(number_of(p, field::WARMTH, 0.0));
    dim_var.set(number_of(p, field::DIM, 0.0));
    hotkey_var.set(text_of(p, field::HOTKEY));
    lock_gamma_var.set(lock_has(p, field::GAMMA));
    lock_brightness_var.set(lock_has(p, field::BRIGHTNESS));
    lock_contrast_var.set(lock_has(p, field::CONTRAST));
    std::string device = text_of(p, field::MONITOR, config::ALL_MONITORS);
    std::string label = config::ALL_MONITORS;
    for (const auto& m : monitors_) {
      if (m.device == device) label = m.label;
    }
    monitor_var.set(label);
    // The name is checked first because a const JSON object must already hold the member that []
    // reads.
    startup_var.set(p.contains(field::NAME) && preset->second == p[field::NAME]);
  } catch (...) {
    // Left set, the flag would keep linking and previews off for later edits.
    _loading = false;
    throw;
  }
  _loading = false;
  _sync_prev();
}

std::string PresetEditor::_current_target() const {
  std::string label = monitor_var.get();
  for (const auto& m : monitors_) {
    if (m.label == label) return m.device;
  }
  return config::ALL_MONITORS;
}

std::vector<std::string> PresetEditor::_locked_keys() const {
  std::vector<std::string> keys;
  if (lock_gamma_var.get()) keys.emplace_back("gamma");
  if (lock_brightness_var.get()) keys.emplace_back("brightness");
  if (lock_contrast_var.get()) keys.emplace_back("contrast");
  return keys;
}

void PresetEditor::_sync_prev() {
  _prev["gamma"] = gamma_var.get();
  _prev["brightness"] = brightness_var.get();
  _prev["contrast"] = contrast_var.get();
}

void PresetEditor::_on_link_change(const std::string& key) {
  // The change came from a load or a linked move, so it only becomes the new base.
  if (_loading || _lock_guard) {
    _prev[key] = _field(key).get();
    return;
  }
  std::vector<std::string> linked = _locked_keys();
  bool is_linked = std::find(linked.begin(), linked.end(), key) != linked.end();
  if (is_linked && linked.size() >= 2) {
    double now = _field(key).get();
    auto it = _prev.find(key);
    double old = it != _prev.end() ? it->second : now;
    // A slider that stood at zero gives no ratio, so a move from 0 to 0.2 leaves the others where
    // they are.
    if (std::abs(old) > 0.000001) {
      double factor = now / old;
      _lock_guard = true;
      try {
        for (const auto& k : linked) {
          if (k == key) continue;
          const config::Range* r = config::range_of(k);
          // With gamma and contrast locked, gamma going from 1.0 to 1.2 gives factor 1.2 and takes
          // contrast from 0.9 to 1.08, if its range allows. A clamped value becomes the next base,
          // so moving back does not restore the old ratio.
          double v = std::clamp(_prev[k] * factor, r->min, r->max);
          _field(k).set(round_decimal(v, 3));
        }
      } catch (...) {
        _lock_guard = false;
        throw;
      }
      _lock_guard = false;
    }
  }
  _sync_prev();
}

void PresetEditor::_param_changed() {
  // One linked move previews once: the partners' own callbacks stop here, and the slider that was
  // moved applies all values at the end.
  if (_loading || _lock_guard) return;
  if (live_preview_var.get() || overlay_open_()) optics_._apply_now(values(), _current_target());
}

OpticsValues PresetEditor::values() const {
  // The order must match the members of OpticsValues.
  return {gamma_var.get(), brightness_var.get(), contrast_var.get(), warmth_var.get(), dim_var.get()};
}

}  // namespace ryx
