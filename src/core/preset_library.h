#pragma once
// The preset library's operations: new, duplicate, delete, save from the editor, export, import
// and the map pack, for both front ends. The classic editor's operations (the button handlers)
// run on the engine thread and follow the editor's selection; delete, export, import and the map
// pack ask first and act once the answer is posted back. The library steps below them
// (add_preset, remove_*, update_named) touch only the configuration store, so the bridge calls them
// from its worker threads too. Every change is one saved step of the store.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/optics_port.h"
#include "core/preset_editor.h"
#include "core/settings.h"
#include "core/views.h"

namespace ryx {

// What a library step did. A failed save keeps the change in memory (the next save writes it).
struct LibraryChange {
  bool changed = false;  // false: nothing was changed and nothing saved
  std::string name;      // the preset's name after the step
  std::string refused;   // why nothing changed, where the operation answers with a reason
  Status saved;
};

// Which settings forget a deleted preset's name. The front ends differ on purpose:
enum class OnDelete {
  // the classic editor shows the startup choice beside the preset, so it clears it with the preset
  kClearStartup,
  // the pages show the cycle list beside the library, so the name leaves that list with the preset
  kDropFromCycle,
};

// Which settings follow a renamed preset. The front ends differ on purpose:
enum class OnRename {
  // the classic editor decides the startup choice from its own box, and leaves other references
  kNoReferences,
  // the pages rename in place, so every setting that named the preset keeps naming it
  kEveryReference,
};

class PresetLibrary {
 public:
  using StatusFn = std::function<void(const std::string&)>;

  // Base names of new presets: the classic editor's button and the pages name them differently.
  static constexpr const char* CLASSIC_NEW_NAME = "New Preset";
  static constexpr const char* PAGE_NEW_NAME = "Preset";

  PresetLibrary(const EventLoop& loop, config::ConfigStore& store, PresetEditor& editor, Dialogs& dialogs,
                TrayView& tray, HotkeyPort& hotkeys, StatusFn set_status);

  // Runs after every change of the library, before the tray menu follows it: whatever else lists
  // the presets (the classic home buttons, the overlay's choice, the cycle slots) refreshes here.
  std::function<void()> on_changed;

  // The first preset with exactly this name, or nothing.
  std::optional<config::Json> _find_preset(const std::string& name) const;
  // base when free, else "base 2", "base 3", ... the first that no preset has.
  std::string _unique_name(const std::string& base) const;

  // The library steps, safe on any thread.
  // Appends make_preset(fields) under the unique form of base; the name is chosen under the same
  // lock as the append, so two quick calls never pick one name.
  LibraryChange add_preset(const std::string& base, const config::Json& fields);
  // Removes the entry at index (nothing when there is none).
  LibraryChange remove_at(int index, OnDelete rule);
  // Removes every preset with exactly this name.
  LibraryChange remove_named(const std::string& name, OnDelete rule);
  // Writes fields (and the new name) into the first preset named orig. Refused with "name already
  // in use" when the name changes to one another preset has, "preset not found" without orig.
  LibraryChange update_named(const std::string& orig, const std::string& name, const config::Json& fields,
                             OnRename rule);

  // The classic editor's buttons, on the engine thread. A failed save is shown in the status line.
  // Delete, export, import and the map pack ask first; they act once the answer is posted back.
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

  // The name a preset is saved under: the given text stripped of spaces, "Unnamed" when empty.
  static std::string clean_name(std::string_view text);
  // base when no preset of cfg has that name, else "base 2", "base 3", ... the first free one.
  static std::string unique_in(const config::Json& cfg, const std::string& base);

 private:
  void _run_on_changed();
  void _after_change(std::optional<int> select, bool hotkeys_changed);
  // True when the save succeeded; otherwise the failure is shown in the status line.
  bool _report_save(const Status& saved);
  void _import_from(const std::filesystem::path& path);

  const EventLoop& loop_;
  config::ConfigStore& store_;
  PresetEditor& editor_;
  Dialogs& dialogs_;
  TrayView& tray_;
  HotkeyPort& hotkeys_;
  StatusFn set_status_;
};

}  // namespace ryx
