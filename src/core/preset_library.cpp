/*
 * Carries out changes to the preset list, both as plain library steps and as the classic editor's
 * buttons. A library step does its checks and its edit inside one store change and reports the
 * outcome as a LibraryChange, leaving the views alone. A button edits the store, then goes through
 * _after_change to bring hotkeys, list, listener and tray up to date, and reports the save last.
 * Dialogs answer through callbacks, so a delete looks up its preset again before acting. The
 * buttons belong on the engine thread.
 */
#include "core/preset_library.h"

#include <algorithm>
#include <cctype>

#include "core/engine_thread.h"
#include "core/quietly.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/os.h"

namespace ryx {

using config::Json;

namespace {

namespace field = config::preset_fields;
namespace key = config::keys;

bool has_name(const Json& cfg, const std::string& name) { return config::find_preset(cfg, name) != nullptr; }

int preset_count(const config::ConfigStore& store) {
  return store.read([](const Json& cfg) { return static_cast<int>(config::presets_of(cfg).size()); });
}

// Only a text equal to the old name is replaced. A missing key is not added, and null or a value
// of another type stays as it is.
void set_if_named(Json& cfg, const char* k, const std::string& old_name, const Json& value) {
  auto it = cfg.find(k);
  if (it != cfg.end() && it->is_string() && *it == old_name) *it = value;
}

// The settings that still name a preset that is gone.
void forget_name(Json& cfg, const std::string& name, OnDelete rule) {
  if (rule == OnDelete::kClearStartup) {
    // The A/B list and the auto-apply keys keep the name; they simply stop finding it.
    set_if_named(cfg, key::APPLY_ON_STARTUP, name, nullptr);
    return;
  }
  // The startup and auto-apply keys keep the name. Without a list there is nothing to drop from:
  // a present value of another type is the user's and stays.
  auto list = cfg.find(key::AB_LIST);
  if (list == cfg.end() || !list->is_array()) return;
  Json kept = Json::array();
  for (auto& v : *list)
    if (!(v.is_string() && v == name)) kept.push_back(std::move(v));
  *list = std::move(kept);
}

// Writes the new name and fields into preset, and carries a rename as the rule says.
void write_preset(Json& cfg, Json& preset, const std::string& name, const Json& fields, OnRename rule) {
  // Read before the next lines overwrite it, as the references below are found by the old name.
  std::string old_name = config::name_of(preset).value_or("");
  bool renamed = !config::name_of(preset) || old_name != name;
  preset[field::NAME] = name;
  // Members missing from fields keep their present values, so an update can carry just what
  // changes.
  for (auto it = fields.begin(); it != fields.end(); ++it) preset[it.key()] = it.value();
  if (!renamed || rule == OnRename::kNoReferences) return;
  if (auto list = cfg.find(key::AB_LIST); list != cfg.end() && list->is_array())
    for (auto& v : *list)
      if (v.is_string() && v == old_name) v = name;
  for (const char* k : {key::AUTO_APPLY_PRESET, key::AUTO_REVERT_PRESET, key::APPLY_ON_STARTUP})
    set_if_named(cfg, k, old_name, name);
}

const FileDialogOptions kJsonFilter{"", ".json", "", {{"JSON", "*.json"}}};

}  // namespace

PresetLibrary::PresetLibrary(const EventLoop& loop, config::ConfigStore& store, PresetEditor& editor,
                             Dialogs& dialogs, TrayView& tray, HotkeyPort& hotkeys, StatusFn set_status)
    : loop_(loop),
      store_(store),
      editor_(editor),
      dialogs_(dialogs),
      tray_(tray),
      hotkeys_(hotkeys),
      set_status_(std::move(set_status)) {}

std::optional<Json> PresetLibrary::_find_preset(const std::string& name) const {
  return config::SettingsView(store_).find_preset(name);
}

// Numbering starts at 2 and takes the first free number: with 'Dusk' and 'Dusk 2' present, 'Dusk'
// becomes 'Dusk 3'. It works on the configuration passed in, so a caller already inside a store
// change can pick the name and insert the preset in one step.
std::string PresetLibrary::unique_in(const Json& cfg, const std::string& base) {
  if (!has_name(cfg, base)) return base;
  for (int n = 2;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!has_name(cfg, candidate)) return candidate;
  }
}

std::string PresetLibrary::clean_name(std::string_view text) {
  std::string name(trim_ascii(text));
  return name.empty() ? std::string("Unnamed") : name;
}

// The answer holds for the moment of the read; code that goes on to insert should call unique_in
// inside its own change, as add_preset does.
std::string PresetLibrary::_unique_name(const std::string& base) const {
  return store_.read([&](const Json& cfg) { return unique_in(cfg, base); });
}

// ---- library steps ---------------------------------------------------------------------------

LibraryChange PresetLibrary::add_preset(const std::string& base, const Json& fields) {
  LibraryChange out;
  out.saved = store_.change([&](Json& cfg) {
    out.name = unique_in(cfg, base);
    Json with_name = fields;
    with_name[field::NAME] = out.name;
    config::presets_of(cfg).push_back(config::make_preset(with_name));
  });
  // Set even when saving failed: the list in memory has the preset, and saved tells how the write
  // went.
  out.changed = true;
  return out;
}

LibraryChange PresetLibrary::remove_at(int index, OnDelete rule) {
  LibraryChange out;
  auto saved = store_.change_if([&](Json& cfg) {
    auto it = cfg.find(key::PRESETS);
    // The index may come from an older view of the list, so it is checked against the list as it
    // is now.
    if (index < 0 || it == cfg.end() || !it->is_array() || index >= static_cast<int>(it->size()))
      return false;
    // Taken before the erase, after which the index points at the next preset or past the end.
    out.name = config::name_of((*it)[static_cast<size_t>(index)]).value_or("");
    it->erase(it->begin() + index);
    forget_name(cfg, out.name, rule);
    return true;
  });
  if (saved) {
    out.changed = true;
    out.saved = *saved;
  }
  return out;
}

// Removes each preset of that name, while records without a name stay. The step counts as a change
// even when nothing matched, and the settings that mention the name are still treated as the rule
// says.
LibraryChange PresetLibrary::remove_named(const std::string& name, OnDelete rule) {
  LibraryChange out;
  out.name = name;
  out.saved = store_.change([&](Json& cfg) {
    if (auto it = cfg.find(key::PRESETS); it != cfg.end() && it->is_array()) {
      Json kept = Json::array();
      for (auto& p : *it)
        if (config::name_of(p) != name) kept.push_back(std::move(p));
      *it = std::move(kept);
    }
    forget_name(cfg, name, rule);
  });
  out.changed = true;
  return out;
}

LibraryChange PresetLibrary::update_named(const std::string& orig, const std::string& name,
                                          const Json& fields, OnRename rule) {
  LibraryChange out;
  out.name = name;
  auto saved = store_.change_if([&](Json& cfg) {
    // Keeping the name skips the check, which would otherwise find the preset itself. Both
    // refusals come before the first write, so a refused update leaves the configuration as it
    // was.
    if (name != orig && has_name(cfg, name)) {
      out.refused = "name already in use";
      return false;
    }
    Json* preset = config::find_preset(cfg, orig);
    if (!preset) {
      out.refused = "preset not found";
      return false;
    }
    write_preset(cfg, *preset, name, fields, rule);
    return true;
  });
  if (saved) {
    out.changed = true;
    out.saved = *saved;
  }
  return out;
}

// ---- the classic editor's buttons ------------------------------------------------------------

bool PresetLibrary::_report_save(const Status& saved) {
  if (saved) return true;
  set_status_("Could not save the configuration: " + saved.error());
  return false;
}

// The hotkeys are registered again only when a preset's hotkey may have changed or gone;
// duplicates and imports are stored with an empty one and pass false. The index may lie past the
// end, since _refresh_list clamps it.
void PresetLibrary::_after_change(std::optional<int> select, bool hotkeys_changed) {
  if (hotkeys_changed) hotkeys_.register_hotkeys();
  editor_._refresh_list(select);
  _run_on_changed();
  tray_.refresh_menu();
}

void PresetLibrary::_run_on_changed() {
  quietly([&] {
    if (on_changed) on_changed();
  });
}

void PresetLibrary::changed_elsewhere(bool hotkeys_changed) {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  if (hotkeys_changed) quietly([&] { hotkeys_.register_hotkeys(); });
  // No index is passed, as an old one could now mean another preset: the list ends up with no
  // selection and the editor's fields keep what they show.
  quietly([&] { editor_._refresh_list(); });
  _run_on_changed();
  quietly([&] {
    if (tray_.available()) tray_.refresh_menu();
  });
}

// A failed save ends the operation with its failure in the status line, but the views still follow
// the library in memory, so the list never points at entries that are no longer there.

void PresetLibrary::new_preset() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  LibraryChange added = add_preset(CLASSIC_NEW_NAME, Json::object());
  // New presets go to the end, so with three present the new one is at index 3, which is 4 - 1.
  _after_change(preset_count(store_) - 1, false);
  _report_save(added.saved);
}

void PresetLibrary::duplicate_preset() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  auto idx = editor_._selected_index();
  if (!idx) return;
  auto saved = store_.change_if([&](Json& cfg) {
    Json& presets = config::presets_of(cfg);
    if (*idx >= static_cast<int>(presets.size())) return false;
    Json copy = presets[static_cast<size_t>(*idx)];
    if (!copy.is_object()) return false;
    std::string base = config::name_of(copy).value_or("") + " copy";
    copy[field::NAME] = unique_in(cfg, base);
    // The original keeps its hotkey, so the two presets do not claim the same one.
    copy[field::HOTKEY] = "";
    presets.insert(presets.begin() + *idx + 1, std::move(copy));
    return true;
  });
  if (!saved) return;
  _after_change(*idx + 1, false);
  _report_save(*saved);
}

void PresetLibrary::delete_preset() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  auto idx = editor_._selected_index();
  if (!idx) return;
  auto name = store_.read([&](const Json& cfg) -> std::optional<std::string> {
    const Json& presets = config::presets_of(cfg);
    if (*idx >= static_cast<int>(presets.size())) return std::nullopt;
    return config::name_of(presets[static_cast<size_t>(*idx)]).value_or("");
  });
  if (!name) return;
  // The index and name are captured by value because the answer can come after this method has
  // returned.
  dialogs_.ask_yes_no("Delete", "Delete preset '" + *name + "'?", [this, idx, name](bool yes) {
    RYX_ASSERT_ENGINE_THREAD(loop_);
    if (!yes) return;
    // The library may have changed while the question was open: only the preset asked about goes.
    bool same = store_.read([&](const Json& cfg) {
      const Json& presets = config::presets_of(cfg);
      return *idx < static_cast<int>(presets.size()) &&
             config::name_of(presets[static_cast<size_t>(*idx)]).value_or("") == *name;
    });
    if (!same) return;
    LibraryChange removed = remove_at(*idx, OnDelete::kClearStartup);
    if (!removed.changed) return;
    // The same index now holds the preset that followed: deleting index 1 of 4 selects the former
    // index 2, and deleting index 3 falls back to 2. The hotkeys are registered again because the
    // deleted preset may have had one.
    _after_change(*idx, true);
    _report_save(removed.saved);
  });
}

void PresetLibrary::save_current() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  if (!editor_._selected_index()) new_preset();
  auto idx = editor_._selected_index();
  if (!idx) return;

  std::string name = clean_name(editor_.name_var.get());

  // The preset being saved is skipped by its index, so saving under an unchanged name is no clash.
  bool clash = store_.read([&](const Json& cfg) {
    const Json& presets = config::presets_of(cfg);
    for (size_t i = 0; i < presets.size(); ++i)
      if (static_cast<int>(i) != *idx && config::name_of(presets[i]) == name) return true;
    return false;
  });
  if (clash) {
    dialogs_.show_error("Name in use", "A preset named '" + name + "' exists.");
    return;
  }

  OpticsValues v = editor_.values();
  Json fields = Json::object();
  // Values are shortened before they are stored: gamma 1.23456 becomes 1.235 and warmth 12.34
  // becomes 12.3.
  fields[field::GAMMA] = round_decimal(v.gamma, 3);
  fields[field::BRIGHTNESS] = round_decimal(v.brightness, 3);
  fields[field::CONTRAST] = round_decimal(v.contrast, 3);
  fields[field::WARMTH] = round_decimal(v.warmth, 1);
  fields[field::DIM] = round_decimal(v.dim, 1);
  fields[field::HOTKEY] = lower_ascii(trim_ascii(editor_.hotkey_var.get()));
  fields[field::MONITOR] = editor_._current_target();
  fields[field::LOCK] = editor_._locked_keys();
  bool startup = editor_.startup_var.get();
  auto saved = store_.change_if([&](Json& cfg) {
    Json& presets = config::presets_of(cfg);
    if (*idx >= static_cast<int>(presets.size()) || !presets[static_cast<size_t>(*idx)].is_object())
      return false;
    Json& p = presets[static_cast<size_t>(*idx)];
    Json old_name = p.value(field::NAME, Json());
    // A rename made here leaves the A/B list and the auto-apply settings on the old name; the
    // startup setting is handled just below.
    write_preset(cfg, p, name, fields, OnRename::kNoReferences);
    // Ticked, the startup setting takes the new name, which also covers a rename. Unticked, it is
    // cleared only if it named this preset, so another preset's startup choice stays.
    if (startup) {
      cfg[key::APPLY_ON_STARTUP] = name;
    } else if (cfg.contains(key::APPLY_ON_STARTUP) && cfg[key::APPLY_ON_STARTUP] == old_name) {
      cfg[key::APPLY_ON_STARTUP] = nullptr;
    }
    return true;
  });
  if (!saved) return;
  _after_change(*idx, true);
  if (_report_save(*saved)) set_status_("Saved '" + name + "'");
}

void PresetLibrary::export_presets() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  FileDialogOptions opts = kJsonFilter;
  opts.initial_file = "gamma_presets.json";
  dialogs_.ask_save_file(opts, [this](std::optional<std::filesystem::path> path) {
    RYX_ASSERT_ENGINE_THREAD(loop_);
    if (!path) return;
    // The list is copied out so that the file is written after the read has ended; with no list
    // stored, an empty one is exported.
    auto doc = store_.read([](const Json& cfg) {
      Json out = Json::object();
      auto it = cfg.find(key::PRESETS);
      out[key::PRESETS] = it != cfg.end() ? *it : Json::array();
      return out;
    });
    auto text = config::to_json_text(doc);
    if (!text) return;
    if (!os::replace_file_atomically(*path, *text)) return;
    set_status_("Exported " + std::to_string(doc[key::PRESETS].size()) + " presets");
  });
}

namespace {

// The records an import file holds, or the reason it holds none that can be used.
Result<std::vector<Json>> import_records(const std::filesystem::path& path) {
  using R = Result<std::vector<Json>>;
  auto text = os::read_file(path);
  if (!text) return R::failure(text.error());
  auto parsed = config::parse_json(*text);
  if (!parsed) return R::failure(parsed.error());
  const Json& top = parsed.value();
  std::vector<Json> records;
  if (top.is_object() && top.contains("presets")) {
    const Json& list = top["presets"];
    if (!list.is_array()) return R::failure("\"presets\" is not a list of presets");
    records.assign(list.begin(), list.end());
  } else if (top.is_array()) {
    records.assign(top.begin(), top.end());
  } else if (top.is_object()) {
    // An object without "presets": its members would be the records, and a member name is not a
    // preset; an empty object imports nothing.
    if (!top.empty()) return R::failure("preset " + std::string(top.begin().key()) + " is not a JSON object");
  } else {
    return R::failure("the file holds no presets");
  }
  // The records are checked before the caller uses them, so one bad record refuses the whole file.
  // The message counts from 1: index 2 is reported as record 3.
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i].is_object())
      return R::failure("record " + std::to_string(i + 1) + " is not a JSON object");
  }
  return records;
}

}  // namespace

void PresetLibrary::import_presets() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  dialogs_.ask_open_file(kJsonFilter, [this](std::optional<std::filesystem::path> path) {
    if (path) _import_from(*path);
  });
}

void PresetLibrary::_import_from(const std::filesystem::path& path) {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  auto records = import_records(path);
  if (!records) {
    dialogs_.show_error("Import failed", records.error());
    return;
  }
  size_t count = records->size();
  Status saved = store_.change([&](Json& cfg) {
    for (const Json& rec : *records) {
      Json fields = Json::object();
      // Members that preset_defaults does not know are dropped, so a record's unknown keys do not
      // reach the configuration.
      for (auto it = config::preset_defaults().begin(); it != config::preset_defaults().end(); ++it) {
        if (rec.contains(it.key())) fields[it.key()] = rec[it.key()];
      }
      Json preset = config::make_preset(fields);
      auto n = rec.find(field::NAME);
      std::string base = n != rec.end() && n->is_string() && !n->get_ref<const std::string&>().empty()
                             ? n->get<std::string>()
                             : "Imported";
      // Each preset is appended before the next is named, so two records called 'Dusk' become
      // 'Dusk' and 'Dusk 2' when the name was free.
      preset[field::NAME] = unique_in(cfg, base);
      preset[field::HOTKEY] = "";  // imported hotkeys could collide with ours
      config::presets_of(cfg).push_back(std::move(preset));
    }
  });
  _after_change(preset_count(store_) - 1, false);
  if (_report_save(saved)) set_status_("Imported " + std::to_string(count) + " presets");
}

void PresetLibrary::load_veldran_pack() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  const auto& pack = config::veldran_map_pack();
  std::string text = "Add " + std::to_string(pack.size()) +
                     " Ryx map presets?\n\nThese are starting points - tune gamma per map to taste. "
                     "Your existing presets are kept.";
  // The pack is captured by reference and read when the answer comes, so veldran_map_pack must
  // return an object that lives on after this method.
  dialogs_.ask_yes_no("Veldran map pack", text, [this, &pack](bool yes) {
    RYX_ASSERT_ENGINE_THREAD(loop_);
    if (!yes) return;
    Status saved = store_.change([&](Json& cfg) {
      for (const auto& row : pack) {
        Json fields = Json::object();
        // Loading the pack a second time adds a second set with numbered names rather than
        // replacing the first.
        fields[field::NAME] = unique_in(cfg, row.name);
        fields[field::GAMMA] = row.gamma;
        fields[field::BRIGHTNESS] = row.brightness;
        fields[field::CONTRAST] = row.contrast;
        fields[field::WARMTH] = row.warmth;
        config::presets_of(cfg).push_back(config::make_preset(fields));
      }
    });
    _after_change(preset_count(store_) - 1, false);
    if (_report_save(saved)) set_status_("// loaded " + std::to_string(pack.size()) + " Ryx map presets");
  });
}

}  // namespace ryx
