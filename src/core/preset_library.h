#pragma once
// The preset library's operations: new, duplicate, delete, save from the editor, export, import
// and the map pack. They run on the engine thread and change the library through the
// configuration store, one saved step each.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/optics_port.h"
#include "core/preset_editor.h"
#include "core/views.h"

namespace ryx {

class PresetLibrary {
 public:
  using StatusFn = std::function<void(const std::string&)>;

  PresetLibrary(const EventLoop& loop, config::ConfigStore& store, PresetEditor& editor, Dialogs& dialogs,
                TrayView& tray, HotkeyPort& hotkeys, StatusFn set_status);

  // The first preset with exactly this name, or nothing.
  std::optional<config::Json> _find_preset(const std::string& name) const;
  // base when free, else "base 2", "base 3", ... the first that no preset has.
  std::string _unique_name(const std::string& base) const;

  // Engine thread. Delete, export, import and the map pack ask first; they act once the answer is
  // posted back.
  void new_preset();
  void duplicate_preset();
  void delete_preset();
  void save_current();
  void export_presets();
  void import_presets();
  void load_veldran_pack();
  // After a change to the library made elsewhere (the pages): the hotkeys when they may have
  // changed, the preset list and the tray menu follow it; each step runs even when one before it
  // fails.
  void changed_elsewhere(bool hotkeys_changed);

 private:
  void _after_change(std::optional<int> select, bool hotkeys_changed);
  void _import_from(const std::filesystem::path& path);
  static std::string _unique_in(const config::Json& cfg, const std::string& base);

  const EventLoop& loop_;
  config::ConfigStore& store_;
  PresetEditor& editor_;
  Dialogs& dialogs_;
  TrayView& tray_;
  HotkeyPort& hotkeys_;
  StatusFn set_status_;
};

}  // namespace ryx
