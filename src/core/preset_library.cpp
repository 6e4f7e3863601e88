#include "core/preset_library.h"

#include <algorithm>
#include <cctype>

#include "core/engine_thread.h"
#include "core/quietly.h"
#include "core/rounding.h"
#include "core/text.h"
#include "platform/os.h"

namespace ryx {

using config::Json;

namespace {

bool has_name(const Json& cfg, const std::string& name) {
  auto it = cfg.find("presets");
  if (it == cfg.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(), [&](const Json& p) {
    auto n = p.find("name");
    return p.is_object() && n != p.end() && n->is_string() && *n == name;
  });
}

Json& presets_of(Json& cfg) {
  Json& p = cfg["presets"];
  if (!p.is_array()) p = Json::array();
  return p;
}

int preset_count(const config::ConfigStore& store) {
  return store.read([](const Json& cfg) {
    auto it = cfg.find("presets");
    return it != cfg.end() && it->is_array() ? static_cast<int>(it->size()) : 0;
  });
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
  return store_.read([&](const Json& cfg) -> std::optional<Json> {
    auto it = cfg.find("presets");
    if (it == cfg.end() || !it->is_array()) return std::nullopt;
    for (const auto& p : *it) {
      auto n = p.find("name");
      if (p.is_object() && n != p.end() && n->is_string() && *n == name) return p;
    }
    return std::nullopt;
  });
}

std::string PresetLibrary::_unique_in(const Json& cfg, const std::string& base) {
  if (!has_name(cfg, base)) return base;
  for (int n = 2;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!has_name(cfg, candidate)) return candidate;
  }
}

std::string PresetLibrary::_unique_name(const std::string& base) const {
  return store_.read([&](const Json& cfg) { return _unique_in(cfg, base); });
}

void PresetLibrary::_after_change(std::optional<int> select, bool hotkeys_changed) {
  if (hotkeys_changed) hotkeys_.register_hotkeys();
  editor_._refresh_list(select);
  tray_.refresh_menu();
}

void PresetLibrary::changed_elsewhere(bool hotkeys_changed) {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  if (hotkeys_changed) quietly([&] { hotkeys_.register_hotkeys(); });
  quietly([&] { editor_._refresh_list(); });
  quietly([&] {
    if (tray_.available()) tray_.refresh_menu();
  });
}

void PresetLibrary::new_preset() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  store_.change([](Json& cfg) {
    std::string name = _unique_in(cfg, "New Preset");
    presets_of(cfg).push_back(config::make_preset(Json{{"name", name}}));
  });
  // A failed save ends the operation, but the views still follow the library in memory, so the
  // list never points at entries that are no longer there.
  _after_change(preset_count(store_) - 1, false);
}

void PresetLibrary::duplicate_preset() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  auto idx = editor_._selected_index();
  if (!idx) return;
  bool inserted = false;
  store_.change([&](Json& cfg) {
    Json& presets = presets_of(cfg);
    if (*idx >= static_cast<int>(presets.size())) return;
    Json copy = presets[static_cast<size_t>(*idx)];
    if (!copy.is_object()) return;
    std::string base = copy.value("name", std::string()) + " copy";
    copy["name"] = _unique_in(cfg, base);
    copy["hotkey"] = "";
    presets.insert(presets.begin() + *idx + 1, std::move(copy));
    inserted = true;
  });
  if (!inserted) return;
  _after_change(*idx + 1, false);
}

void PresetLibrary::delete_preset() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  auto idx = editor_._selected_index();
  if (!idx) return;
  auto name = store_.read([&](const Json& cfg) -> std::optional<std::string> {
    auto it = cfg.find("presets");
    if (it == cfg.end() || !it->is_array() || *idx >= static_cast<int>(it->size())) return std::nullopt;
    return (*it)[static_cast<size_t>(*idx)].value("name", std::string());
  });
  if (!name) return;
  dialogs_.ask_yes_no("Delete", "Delete preset '" + *name + "'?", [this, idx, name](bool yes) {
    RYX_ASSERT_ENGINE_THREAD(loop_);
    if (!yes) return;
    store_.change([&](Json& cfg) {
      Json& presets = presets_of(cfg);
      // The library may have changed while the question was open: only the preset asked about goes.
      if (*idx >= static_cast<int>(presets.size()) ||
          presets[static_cast<size_t>(*idx)].value("name", std::string()) != *name)
        return;
      presets.erase(presets.begin() + *idx);
      // The A/B list and the auto-apply keys keep the name; they simply stop finding it.
      if (cfg.contains("apply_on_startup") && cfg["apply_on_startup"] == *name)
        cfg["apply_on_startup"] = nullptr;
    });
    _after_change(*idx, true);
  });
}

void PresetLibrary::save_current() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  if (!editor_._selected_index()) new_preset();
  auto idx = editor_._selected_index();
  if (!idx) return;

  std::string name(trim_ascii(editor_.name_var.get()));
  if (name.empty()) name = "Unnamed";

  bool clash = store_.read([&](const Json& cfg) {
    auto it = cfg.find("presets");
    if (it == cfg.end() || !it->is_array()) return false;
    for (size_t i = 0; i < it->size(); ++i) {
      const Json& p = (*it)[i];
      if (static_cast<int>(i) != *idx && p.is_object() && p.value("name", Json()) == name) return true;
    }
    return false;
  });
  if (clash) {
    dialogs_.show_error("Name in use", "A preset named '" + name + "' exists.");
    return;
  }

  OpticsValues v = editor_.values();
  std::string hotkey = lower_ascii(trim_ascii(editor_.hotkey_var.get()));
  std::string target = editor_._current_target();
  std::vector<std::string> locked = editor_._locked_keys();
  bool startup = editor_.startup_var.get();
  bool written = false;
  Status saved = store_.change([&](Json& cfg) {
    Json& presets = presets_of(cfg);
    if (*idx >= static_cast<int>(presets.size()) || !presets[static_cast<size_t>(*idx)].is_object()) return;
    Json& p = presets[static_cast<size_t>(*idx)];
    Json old_name = p.value("name", Json());
    p["name"] = name;
    p["gamma"] = round_decimal(v.gamma, 3);
    p["brightness"] = round_decimal(v.brightness, 3);
    p["contrast"] = round_decimal(v.contrast, 3);
    p["warmth"] = round_decimal(v.warmth, 1);
    p["dim"] = round_decimal(v.dim, 1);
    p["hotkey"] = hotkey;
    p["monitor"] = target;
    p["lock"] = locked;
    if (startup) {
      cfg["apply_on_startup"] = name;
    } else if (cfg.contains("apply_on_startup") && cfg["apply_on_startup"] == old_name) {
      cfg["apply_on_startup"] = nullptr;
    }
    written = true;
  });
  if (!written) return;
  _after_change(*idx, true);
  if (saved) set_status_("Saved '" + name + "'");
}

void PresetLibrary::export_presets() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  FileDialogOptions opts = kJsonFilter;
  opts.initial_file = "gamma_presets.json";
  dialogs_.ask_save_file(opts, [this](std::optional<std::filesystem::path> path) {
    RYX_ASSERT_ENGINE_THREAD(loop_);
    if (!path) return;
    auto doc = store_.read([](const Json& cfg) {
      Json out = Json::object();
      auto it = cfg.find("presets");
      out["presets"] = it != cfg.end() ? *it : Json::array();
      return out;
    });
    auto text = config::to_json_text(doc);
    if (!text) return;
    if (!os::replace_file_atomically(*path, *text)) return;
    set_status_("Exported " + std::to_string(doc["presets"].size()) + " presets");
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
      for (auto it = config::PRESET_DEFAULTS().begin(); it != config::PRESET_DEFAULTS().end(); ++it) {
        if (rec.contains(it.key())) fields[it.key()] = rec[it.key()];
      }
      Json preset = config::make_preset(fields);
      auto n = rec.find("name");
      std::string base = n != rec.end() && n->is_string() && !n->get_ref<const std::string&>().empty()
                             ? n->get<std::string>()
                             : "Imported";
      preset["name"] = _unique_in(cfg, base);
      preset["hotkey"] = "";  // imported hotkeys could collide with ours
      presets_of(cfg).push_back(std::move(preset));
    }
  });
  _after_change(preset_count(store_) - 1, false);
  if (saved) set_status_("Imported " + std::to_string(count) + " presets");
}

void PresetLibrary::load_veldran_pack() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  const auto& pack = config::VELDRAN_MAP_PACK();
  std::string text = "Add " + std::to_string(pack.size()) +
                     " Ryx map presets?\n\nThese are starting points - tune gamma per map to taste. "
                     "Your existing presets are kept.";
  dialogs_.ask_yes_no("Veldran map pack", text, [this, &pack](bool yes) {
    RYX_ASSERT_ENGINE_THREAD(loop_);
    if (!yes) return;
    Status saved = store_.change([&](Json& cfg) {
      for (const auto& row : pack) {
        Json fields = Json::object();
        fields["name"] = _unique_in(cfg, row.name);
        fields["gamma"] = row.gamma;
        fields["brightness"] = row.brightness;
        fields["contrast"] = row.contrast;
        fields["warmth"] = row.warmth;
        presets_of(cfg).push_back(config::make_preset(fields));
      }
    });
    _after_change(preset_count(store_) - 1, false);
    if (saved) set_status_("// loaded " + std::to_string(pack.size()) + " Ryx map presets");
  });
}

}  // namespace ryx
