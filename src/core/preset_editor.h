#pragma once
// The engine's preset editor: the fields the classic window binds to, the preset list with its
// selection, loading a preset into the fields, linked sliders and the live preview. Engine thread
// only; the fields may be read from any thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/observable.h"
#include "core/optics_port.h"
#include "core/views.h"

namespace ryx {

struct MonitorChoice {
  std::string device;  // the display's device name
  std::string label;   // what the monitor choice shows
};

class PresetEditor {
 public:
  PresetEditor(config::ConfigStore& store, OpticsPort& optics, PresetListView& list);
  PresetEditor(const PresetEditor&) = delete;
  PresetEditor& operator=(const PresetEditor&) = delete;

  // --- the fields ---
  Observable<std::string> name_var;
  Observable<double> gamma_var{1.0}, brightness_var{0.0}, contrast_var{1.0}, warmth_var{0.0}, dim_var{0.0};
  Observable<std::string> hotkey_var;
  Observable<std::string> monitor_var{config::ALL_MONITORS};  // a monitor label
  Observable<bool> lock_gamma_var{false}, lock_brightness_var{false}, lock_contrast_var{false};
  Observable<bool> live_preview_var{true};              // "Live preview while editing"
  Observable<bool> startup_var{false};                  // "Apply this preset on startup"
  Observable<std::string> record_button_var{"Record"};  // the hotkey field's Record button

  // The monitors the monitor choice offers ("All monitors" is always there, mapping to itself).
  void set_monitors(const std::vector<MonitorChoice>& monitors);
  std::vector<std::string> monitor_labels() const;

  // Whether the classic overlay is open: it forces previews on.
  void set_overlay_open_probe(std::function<bool()> probe) { overlay_open_ = std::move(probe); }

  // --- the list ---
  void _refresh_list(std::optional<int> select = std::nullopt);
  std::optional<int> _selected_index() const { return selected_; }
  const std::vector<PresetListEntry>& entries() const { return entries_; }
  // The program's own selection: shows and scrolls to the entry and loads it, as a toolkit list
  // would notify its selection handler.
  void select(int index);
  void clear_selection();

  // Actions of the list's view, posted from its clicks and key releases.
  void view_selected(int index);  // the selection moved in the view
  void _on_select();
  void _user_pick();

  // --- editor logic ---
  void _load_into_editor(int idx);
  std::string _current_target() const;
  std::vector<std::string> _locked_keys() const;
  void _sync_prev();
  void _on_link_change(const std::string& key);
  void _param_changed();
  OpticsValues values() const;

  bool _loading = false;
  bool _lock_guard = false;
  bool _suppress_select = false;
  std::map<std::string, double> _prev{{"gamma", 1.0}, {"brightness", 0.0}, {"contrast", 1.0}};

 private:
  Observable<double>& _field(const std::string& key);

  config::ConfigStore& store_;
  OpticsPort& optics_;
  PresetListView& list_;
  std::function<bool()> overlay_open_ = [] { return false; };
  std::vector<PresetListEntry> entries_;
  std::optional<int> selected_;
  std::vector<MonitorChoice> monitors_;
};

}  // namespace ryx
