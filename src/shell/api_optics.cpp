// The optics view's operations: the preset library with its monitors and cycle list, live
// previews, saving, creating and deleting presets, behaviour switches, and every hotkey binding.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/config_defaults.h"
#include "core/preset_library.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/text.h"
#include "optics/ramp.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"

namespace ryx::shell {

namespace {

namespace keys = config::keys;
namespace field = config::preset_fields;
using config::flag_of;
using config::list_of;
using config::name_of;
using config::number_json_of;
using config::presets_of;
using config::text_of;

// Turns page calls into configuration changes and tasks for the engine thread. The two getters
// assemble their answers inside a configuration read. The writers check and convert arguments
// first, then change the configuration or the preset library, report a failed save, and only after
// that post follow-up work such as registering hotkeys. optics_live stands apart: it posts a
// preview and stores nothing. Fixed hotkeys are found through one table that serves both listing
// and writing, while preset hotkeys are addressed by a prefix and the preset's name.
struct BindingKey {
  const char* id;
  const char* key;
  const char* label;
};

// The id travels to the page and back, the key names the configuration member. An id must not
// begin with "preset:", since set_binding tests for that prefix before it searches this table.
constexpr BindingKey BINDING_KEYS[] = {
    {"cycle", keys::CYCLE_HOTKEY, "Cycle all presets"},
    {"reset", keys::RESET_HOTKEY, "Reset display"},
    {"nudge_up", keys::NUDGE_UP_HOTKEY, "Nudge gamma up"},
    {"nudge_down", keys::NUDGE_DOWN_HOTKEY, "Nudge gamma down"},
    {"ab", keys::AB_HOTKEY, "Quick-switch gamma"},
    {"quick", keys::QUICK_HOTKEY, "Quick search"},
    {"overlay", keys::OVERLAY_HOTKEY, "Gamma overlay"},
};

// get_overlay_keys puts this before the name, as in "preset:Night", and set_binding cuts it off
// again.
constexpr const char* PRESET_BINDING_PREFIX = "preset:";

// The member as a number, the fallback when it is missing; throws when it is anything else (null
// included), naming the member.
double _number_member(const Json& obj, const char* key, double fallback) {
  if (!obj.contains(key)) return fallback;
  auto n = _number(obj[key]);
  if (!n) throw std::invalid_argument(std::string(key) + " is not a number");
  return *n;
}

bool _has_name(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A missing or malformed list is replaced by an empty one, so the caller can edit it directly. The
// reference points into cfg and is meant for use within the same change.
Json& _ab_list(Json& cfg) {
  if (!cfg.contains(keys::AB_LIST) || !cfg[keys::AB_LIST].is_array()) cfg[keys::AB_LIST] = Json::array();
  return cfg[keys::AB_LIST];
}

// A setting's value as the text it stores: texts as they are, null as "", numbers and flags in
// their JSON form. A list or an object is no setting's text: nothing.
std::optional<std::string> _as_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_structured()) return std::nullopt;
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An entry of `game_exes` as get_overlay_keys shows it.
std::string _entry_text(const Json& v) {
  // An entry that is a list or an object may hold text with invalid UTF-8. The replace handler
  // substitutes those bytes; the default one would throw and lose the whole answer.
  return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The pages always send every argument; a call that lacks some changes nothing.
bool _has_args(const Json& args, size_t count) { return args.is_array() && args.size() >= count; }

// Throwing also skips what follows the call, so no hotkey registration or refresh is posted after
// a failed save.
void _throw_if_failed(const Status& saved) {
  if (!saved) throw std::runtime_error(saved.error());
}

}  // namespace

Json OpticsOps::get_optics(RyxHelperApp* app) const {
  Json monitors = Json::array({{{"id", config::ALL_MONITORS}, {"label", config::ALL_MONITORS}}});
  try {
    for (auto& [device, label] : list_monitors(app->optics.displays()))
      monitors.push_back({{"id", device}, {"label", label}});
  } catch (...) {
    // The failure may come after some monitors were added, so the list is rebuilt with only the
    // entry for all monitors.
    monitors = Json::array({{{"id", config::ALL_MONITORS}, {"label", config::ALL_MONITORS}}});
  }
  // The name is read on the engine thread, where the call may yield nothing; "active" is then
  // null. Asking before cfg.read keeps that wait out of the configuration read.
  auto active = link_.call_on_tk<std::string>([app] { return app->editor.name_var.get(); });

  const bool capture_available = app->optics.dimmer().capture_exclusion_available();
  return app->cfg.read([&](const Json& cfg) {
    Json ab = list_of(cfg, keys::AB_LIST);
    // Entries of the stored list that are not texts are passed over, here and in the cycle below.
    auto in_cycle = [&](const std::string& name) {
      return std::any_of(ab.begin(), ab.end(), [&](const Json& v) { return v.is_string() && v == name; });
    };
    auto names = config::preset_names(cfg);
    Json presets = Json::array();
    for (const auto& p : presets_of(cfg)) {
      if (!p.is_object()) continue;
      // A preset without a name is still listed, with an empty one, whereas get_overlay_keys
      // leaves it out.
      std::string name = name_of(p).value_or("");
      presets.push_back({{"name", name},
                         {"gamma", number_json_of(p, field::GAMMA, 1.0)},
                         {"brightness", number_json_of(p, field::BRIGHTNESS, 0.0)},
                         {"contrast", number_json_of(p, field::CONTRAST, 1.0)},
                         {"warmth", number_json_of(p, field::WARMTH, 0)},
                         {"dim", number_json_of(p, field::DIM, 0)},
                         {"hotkey", _hotkey_of(p, field::HOTKEY)},
                         {"hotkey_raw", text_of(p, field::HOTKEY)},
                         {"monitor", text_of(p, field::MONITOR, config::ALL_MONITORS)},
                         {"lock", list_of(p, field::LOCK)},
                         {"in_cycle", in_cycle(name)}});
    }
    Json cycle = Json::array();
    // Keeps the stored order but drops names that have no preset: Day, Gone, Night becomes Day,
    // Night when Gone does not exist.
    for (const auto& v : ab)
      if (v.is_string() && _has_name(names, v.get<std::string>())) cycle.push_back(v);
    return Json{{"presets", presets},
                {"monitors", monitors},
                {"cycle", cycle},
                {"active", active ? Json(*active) : Json()},
                {"behavior",
                 {{"fade", flag_of(cfg, keys::FADE_ENABLED, true)},
                  {"osd", flag_of(cfg, keys::SHOW_OSD, true)},
                  {"nudge_step", number_json_of(cfg, keys::NUDGE_STEP, 0.1)},
                  {"guard", flag_of(cfg, keys::GAMMA_GUARD, false)},
                  {"fit_band", flag_of(cfg, keys::GAMMA_FIT_BAND, true)},
                  {"exclude_capture", flag_of(cfg, keys::DIM_EXCLUDE_CAPTURE, false)},
                  {"exclude_capture_available", capture_available}}},
                {"automation",
                 {{"enabled", flag_of(cfg, keys::AUTO_APPLY_ENABLED, false)},
                  {"apply", text_of(cfg, keys::AUTO_APPLY_PRESET)},
                  {"revert", text_of(cfg, keys::AUTO_REVERT_PRESET)},
                  {"ab_hotkey", _hotkey_of(cfg, keys::AB_HOTKEY)}}}};
  });
}

void OpticsOps::optics_live(RyxHelperApp* app, const Json& g, const Json& b, const Json& c, const Json& w,
                            const Json& d, const Json& target) const {
  // A target that is missing, empty or not a text means all monitors.
  std::string where = target.is_string() && !target.get_ref<const std::string&>().empty()
                          ? target.get<std::string>()
                          : std::string(config::ALL_MONITORS);
  // The task runs after this call may have returned, so it holds copies of every argument. All
  // five numbers are converted before _apply_now is entered; one bad value means that nothing is
  // applied.
  link_.post([app, g, b, c, w, d, where] {
    auto number = [](const Json& v) {
      auto n = _number(v);
      if (!n) throw std::invalid_argument("not a number");
      return *n;
    };
    app->optics._apply_now({number(g), number(b), number(c), number(w), number(d)}, where);
  });
}

Json OpticsOps::optics_save(RyxHelperApp* app, const Json& orig_name, const Json& data) const {
  std::string orig = orig_name.is_string() ? orig_name.get<std::string>() : std::string();
  // Without an object there is nothing to write; taking defaults would wipe the preset.
  if (!data.is_object()) throw std::invalid_argument("preset data is not an object");
  const Json& fields = data;
  if (fields.contains("name") && !fields["name"].is_string() && !fields["name"].is_null())
    throw std::invalid_argument("name is not a text");
  // A missing or null name goes to clean_name as an empty text, so the library's own rule decides
  // what it becomes.
  std::string name = PresetLibrary::clean_name(fields.contains("name") && fields["name"].is_string()
                                                   ? fields["name"].get_ref<const std::string&>()
                                                   : std::string_view());
  // Every value is read before anything changes: a bad one leaves the map as it was.
  double gamma = round_decimal(_number_member(fields, "gamma", 1.0), 3);
  double brightness = round_decimal(_number_member(fields, "brightness", 0.0), 3);
  double contrast = round_decimal(_number_member(fields, "contrast", 1.0), 3);
  double warmth = round_decimal(_number_member(fields, "warmth", 0.0), 1);
  double dim = round_decimal(_number_member(fields, "dim", 0.0), 1);
  // Unlike the numbers, a monitor or lock of the wrong type does not throw but falls back to all
  // monitors or an empty list.
  Json monitor = fields.contains("monitor") && fields["monitor"].is_string() &&
                         !fields["monitor"].get_ref<const std::string&>().empty()
                     ? fields["monitor"]
                     : Json(config::ALL_MONITORS);
  Json lock = fields.contains("lock") && fields["lock"].is_array() ? fields["lock"] : Json::array();

  // The hotkey is not among the written fields; set_binding is the way to change it.
  Json written = {{field::GAMMA, gamma},       {field::BRIGHTNESS, brightness},
                  {field::CONTRAST, contrast}, {field::WARMTH, warmth},
                  {field::DIM, dim},           {field::MONITOR, monitor},
                  {field::LOCK, lock}};
  LibraryChange change = app->library.update_named(orig, name, written, OnRename::kEveryReference);
  // Two failures are told apart: the library refused the change, or it made the change but could
  // not save it. In both cases the page gets the reason and no refresh is posted.
  if (!change.changed) return Json{{"ok", false}, {"error", change.refused}};
  if (!change.saved) return Json{{"ok", false}, {"error", change.saved.error()}};
  post_library_refresh(link_, app, true);
  return Json{{"ok", true}};
}

Json OpticsOps::optics_new(RyxHelperApp* app) const {
  LibraryChange added = app->library.add_preset(
      PresetLibrary::PAGE_NEW_NAME,
      {{"gamma", 1.0}, {"brightness", 0.0}, {"contrast", 1.0}, {"warmth", 0}, {"dim", 0}, {"hotkey", ""}});
  _throw_if_failed(added.saved);
  // A new preset starts with an empty hotkey, so the hotkeys need no refresh.
  post_library_refresh(link_, app, false);
  // Returns the name the library reports, which the page needs in order to address the new preset.
  return added.name;
}

void OpticsOps::optics_delete(RyxHelperApp* app, const std::string& name) const {
  _throw_if_failed(app->library.remove_named(name, OnDelete::kDropFromCycle).saved);
  // The deleted preset may have had a hotkey, so the hotkeys are refreshed as well.
  post_library_refresh(link_, app, true);
}

void OpticsOps::optics_set_cycle(RyxHelperApp* app, const Json& names) const {
  // Null empties the cycle; any other value that is not a list changes nothing.
  if (!(names.is_array() || names.is_null())) return;
  Status saved = app->cfg.change([&](Json& cfg) {
    // The preset names are read inside the change, so the check and the write see the same
    // configuration. Names without a preset are dropped, while order and repeats stay as sent:
    // Day, Gone, Day becomes Day, Day.
    auto existing = config::preset_names(cfg);
    Json list = Json::array();
    if (names.is_array())
      for (const auto& v : names)
        if (v.is_string() && _has_name(existing, v.get<std::string>())) list.push_back(v);
    cfg[keys::AB_LIST] = std::move(list);
  });
  _throw_if_failed(saved);
}

void OpticsOps::optics_toggle_cycle(RyxHelperApp* app, const std::string& name) const {
  Status saved = app->cfg.change([&](Json& cfg) {
    Json& ab = _ab_list(cfg);
    // Removes the first match and leaves at once, because erasing invalidates the iterator. A name
    // that was not found goes to the end of the cycle.
    for (auto it = ab.begin(); it != ab.end(); ++it)
      if (it->is_string() && *it == name) {
        ab.erase(it);
        return;
      }
    ab.push_back(name);
  });
  _throw_if_failed(saved);
}

void OpticsOps::optics_set_behavior(RyxHelperApp* app, const std::string& key, const Json& value) const {
  // The key comes from the page and is used directly as the configuration key, so only those
  // listed here are accepted. An unknown key, or a value that does not fit its kind, returns
  // without a change or an error.
  Json stored;
  if (key == keys::FADE_ENABLED || key == keys::SHOW_OSD || key == keys::AUTO_APPLY_ENABLED ||
      key == keys::GAMMA_GUARD || key == keys::GAMMA_FIT_BAND || key == keys::DIM_EXCLUDE_CAPTURE) {
    // Flags are stored as true or false whatever the page sent, so a 1 becomes true.
    stored = _truthy(value);
  } else if (key == keys::NUDGE_STEP) {
    auto n = _number(value);
    if (!n) return;
    stored = *n;
  } else if (key == keys::AUTO_APPLY_PRESET || key == keys::AUTO_REVERT_PRESET) {
    auto text = _as_text(value);
    if (!text) return;
    stored = *text;
  } else {
    return;
  }
  _throw_if_failed(app->cfg.change([&](Json& cfg) { cfg[key] = stored; }));
}

Json OpticsOps::get_overlay_keys(RyxHelperApp* app) const {
  return app->cfg.read([&](const Json& cfg) {
    // Joined with commas for a single text field; set_overlay_setting splits the text at the
    // commas again.
    std::string exes;
    for (const auto& v : list_of(cfg, keys::GAME_EXES)) {
      if (!exes.empty()) exes += ", ";
      exes += _entry_text(v);
    }
    Json bindings = Json::array();
    for (const auto& p : presets_of(cfg)) {
      auto name = name_of(p);
      // The binding id is made from the name, so a preset without one could not be addressed.
      if (!name) continue;
      bindings.push_back({{"id", PRESET_BINDING_PREFIX + *name},
                          {"label", "Preset: " + *name},
                          {"hotkey", _hotkey_of(p, field::HOTKEY)}});
    }
    for (const auto& b : BINDING_KEYS)
      bindings.push_back({{"id", b.id}, {"label", b.label}, {"hotkey", _hotkey_of(cfg, b.key)}});
    return Json{{"overlay_enabled", flag_of(cfg, keys::OVERLAY_ENABLED, true)},
                {"gate", flag_of(cfg, keys::GATE_HOTKEYS_IN_GAME, true)},
                {"game_exes", exes},
                {"palette_opacity", number_json_of(cfg, keys::PALETTE_OPACITY, 1.0)},
                {"overlay_opacity", number_json_of(cfg, keys::OVERLAY_OPACITY, 0.95)},
                {"bindings", bindings}};
  });
}

void OpticsOps::set_overlay_setting(RyxHelperApp* app, const std::string& key, const Json& value) const {
  Json stored;
  // Most settings use their configuration key as the page's name for them; "gate" is the exception
  // and is translated below.
  std::string cfg_key = key;
  Palette* window = nullptr;
  if (key == keys::OVERLAY_ENABLED) {
    stored = _truthy(value);
  } else if (key == "gate") {
    stored = _truthy(value);
    cfg_key = keys::GATE_HOTKEYS_IN_GAME;
  } else if (key == keys::GAME_EXES) {
    auto value_text = _as_text(value);
    if (!value_text) return;
    const std::string& text = *value_text;
    stored = Json::array();
    size_t start = 0;
    // Parts are trimmed and empty ones dropped, so "a.exe, ,b.exe," gives two entries. After a
    // trailing comma start equals the size, which allows one last empty part; start then passes
    // the size and the loop ends. A null arrives as an empty text and clears the list.
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      std::string part(trim_ascii(std::string_view(text).substr(start, comma - start)));
      if (!part.empty()) stored.push_back(part);
      start = comma + 1;
    }
  } else if (key == keys::PALETTE_OPACITY || key == keys::OVERLAY_OPACITY) {
    auto n = _number(value);
    if (!n) return;
    // The opacity is held between 0.7 and 1.0: 0.2 is stored as 0.7 and 1.5 as 1.0.
    stored = std::clamp(*n, 0.7, 1.0);
    window = key == keys::PALETTE_OPACITY ? palette_ : overlay_;
  } else {
    return;
  }
  _throw_if_failed(app->cfg.change([&](Json& cfg) { cfg[cfg_key] = stored; }));
  // Runs only after the save succeeded, so the window does not show an opacity that was not kept.
  // The window is null for the other settings and may be null for these two.
  if (window) window->set_opacity(stored.get<double>());
  // Posted for every accepted setting, the opacities included.
  link_.post([app] { app->register_hotkeys(); });
}

void OpticsOps::set_binding(RyxHelperApp* app, const std::string& which, const Json& hotkey) const {
  // Only a text or null is a binding; anything else must not clear one.
  if (!(hotkey.is_string() || hotkey.is_null())) return;
  // Spaces at the ends and letter case do not matter: " Ctrl+F1 " is stored as "ctrl+f1". Null
  // becomes an empty text, which clears the binding.
  std::string stored =
      hotkey.is_string() ? lower_ascii(trim_ascii(hotkey.get_ref<const std::string&>())) : "";
  auto saved = app->cfg.change_if([&](Json& cfg) {
    if (which.starts_with(PRESET_BINDING_PREFIX)) {
      // Only the leading prefix is cut, so a name may contain colons itself: "preset:A:B" refers
      // to the preset "A:B".
      std::string name = which.substr(std::char_traits<char>::length(PRESET_BINDING_PREFIX));
      Json* preset = config::find_preset(cfg, name);
      if (!preset) return false;
      (*preset)[field::HOTKEY] = stored;
      return true;
    }
    for (const auto& b : BINDING_KEYS)
      if (which == b.id) {
        cfg[b.key] = stored;
        return true;
      }
    return false;
  });
  // No result means that the id matched neither a preset nor the table and nothing was changed;
  // the call then ends quietly. A result that reports a failed save throws instead.
  if (!saved) return;
  _throw_if_failed(*saved);
  link_.post([app] { app->register_hotkeys(); });
}

// ---- dispatch --------------------------------------------------------------------------------

void OpticsOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  table.add("get_optics", Json(), [this](A app, const Json&) { return get_optics(app); });
  // The wrapped methods return nothing, so these rows answer null whether or not the call changed
  // anything.
  table.add("optics_live", Json(), ready_returns_null([this](A app, const Json& a) {
              optics_live(app, _arg(a, 0), _arg(a, 1), _arg(a, 2), _arg(a, 3), _arg(a, 4), _arg(a, 5));
            }));
  table.add("optics_save", Json{{"ok", false}},
            [this](A app, const Json& a) { return optics_save(app, _arg(a, 0), _arg(a, 1)); });
  table.add("optics_new", Json(), [this](A app, const Json&) { return optics_new(app); });
  // A name that is not a text names no preset: deleting or toggling it would act on "".
  table.add("optics_delete", Json(), ready_returns_null([this](A app, const Json& a) {
              if (_arg(a, 0).is_string()) optics_delete(app, _string_arg(a, 0));
            }));
  table.add("optics_set_cycle", Json(),
            ready_returns_null([this](A app, const Json& a) { optics_set_cycle(app, _arg(a, 0)); }));
  table.add("optics_toggle_cycle", Json(), ready_returns_null([this](A app, const Json& a) {
              if (_arg(a, 0).is_string()) optics_toggle_cycle(app, _string_arg(a, 0));
            }));
  // With fewer than two arguments the value would be missing, and a missing flag must not be
  // stored as if the page had switched it off.
  table.add("optics_set_behavior", Json(), ready_returns_null([this](A app, const Json& a) {
              if (_has_args(a, 2)) optics_set_behavior(app, _string_arg(a, 0), _arg(a, 1));
            }));
  table.add("get_overlay_keys", Json(), [this](A app, const Json&) { return get_overlay_keys(app); });
  table.add("set_overlay_setting", Json(), ready_returns_null([this](A app, const Json& a) {
              if (_has_args(a, 2)) set_overlay_setting(app, _string_arg(a, 0), _arg(a, 1));
            }));
  // Null clears a binding, so the count is checked here to keep a left-out hotkey from doing the
  // same.
  table.add("set_binding", Json(), ready_returns_null([this](A app, const Json& a) {
              if (_has_args(a, 2)) set_binding(app, _string_arg(a, 0), _arg(a, 1));
            }));
}

}  // namespace ryx::shell
