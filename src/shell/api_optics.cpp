// The optics view's operations: the preset library with its monitors and cycle list, live
// previews, saving, creating and deleting presets, behaviour switches, and every hotkey binding.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/config_defaults.h"
#include "core/rounding.h"
#include "core/text.h"
#include "optics/ramp.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"

namespace ryx::shell {

namespace {

struct BindingKey {
  const char* id;
  const char* key;
  const char* label;
};

constexpr BindingKey _BINDING_KEYS[] = {
    {"cycle", "cycle_hotkey", "Cycle all presets"},
    {"reset", "reset_hotkey", "Reset display"},
    {"nudge_up", "nudge_up_hotkey", "Nudge gamma up"},
    {"nudge_down", "nudge_down_hotkey", "Nudge gamma down"},
    {"ab", "ab_hotkey", "Quick-switch gamma"},
    {"quick", "quick_hotkey", "Quick search"},
    {"overlay", "overlay_hotkey", "Gamma overlay"},
};

constexpr const char* PRESET_BINDING_PREFIX = "preset:";

// The member as a number, the fallback when it is missing; throws when it is anything else (null
// included), naming the member.
double _number_member(const Json& obj, const char* key, double fallback) {
  if (!obj.contains(key)) return fallback;
  auto n = _number(obj[key]);
  if (!n) throw std::invalid_argument(std::string(key) + " is not a number");
  return *n;
}

bool _flag(const Json& cfg, const char* key, bool fallback) {
  return cfg.contains(key) && cfg[key].is_boolean() ? cfg[key].get<bool>() : fallback;
}

const Json& _presets_of(const Json& cfg) {
  static const Json empty = Json::array();
  return cfg.contains("presets") && cfg["presets"].is_array() ? cfg["presets"] : empty;
}

std::optional<std::string> _name_of(const Json& preset) {
  if (!preset.is_object() || !preset.contains("name") || !preset["name"].is_string()) return std::nullopt;
  return preset["name"].get<std::string>();
}

std::vector<std::string> _preset_names(const Json& cfg) {
  std::vector<std::string> out;
  for (const auto& p : _presets_of(cfg))
    if (auto n = _name_of(p)) out.push_back(*n);
  return out;
}

bool _has_name(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Json& _ab_list(Json& cfg) {
  if (!cfg.contains("ab_list") || !cfg["ab_list"].is_array()) cfg["ab_list"] = Json::array();
  return cfg["ab_list"];
}

std::string _text_or_empty(const Json& cfg, const char* key) {
  if (!cfg.contains(key) || !cfg[key].is_string()) return "";
  return cfg[key].get<std::string>();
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
  return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The pages always send every argument; a call that lacks some changes nothing.
bool _has_args(const Json& args, size_t count) { return args.is_array() && args.size() >= count; }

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
    monitors = Json::array({{{"id", config::ALL_MONITORS}, {"label", config::ALL_MONITORS}}});
  }
  auto active = link_.call_on_tk<std::string>([app] { return app->editor.name_var.get(); });

  return app->cfg.read([&](const Json& cfg) {
    Json ab = cfg.contains("ab_list") && cfg["ab_list"].is_array() ? cfg["ab_list"] : Json::array();
    auto in_cycle = [&](const std::string& name) {
      return std::any_of(ab.begin(), ab.end(), [&](const Json& v) { return v.is_string() && v == name; });
    };
    auto names = _preset_names(cfg);
    Json presets = Json::array();
    for (const auto& p : _presets_of(cfg)) {
      if (!p.is_object()) continue;
      std::string name = _name_of(p).value_or("");
      auto value = [&](const char* key, double fallback) -> Json {
        return p.contains(key) && p[key].is_number() ? p[key] : Json(fallback);
      };
      Json raw = p.contains("hotkey") && p["hotkey"].is_string() ? p["hotkey"] : Json("");
      presets.push_back(
          {{"name", name},
           {"gamma", value("gamma", 1.0)},
           {"brightness", value("brightness", 0.0)},
           {"contrast", value("contrast", 1.0)},
           {"warmth", value("warmth", 0)},
           {"dim", value("dim", 0)},
           {"hotkey", _hotkey_of(p, "hotkey")},
           {"hotkey_raw", raw},
           {"monitor",
            p.contains("monitor") && p["monitor"].is_string() ? p["monitor"] : Json(config::ALL_MONITORS)},
           {"lock", p.contains("lock") && p["lock"].is_array() ? p["lock"] : Json::array()},
           {"in_cycle", in_cycle(name)}});
    }
    Json cycle = Json::array();
    for (const auto& v : ab)
      if (v.is_string() && _has_name(names, v.get<std::string>())) cycle.push_back(v);
    Json nudge = cfg.contains("nudge_step") && cfg["nudge_step"].is_number() ? cfg["nudge_step"] : Json(0.1);
    return Json{{"presets", presets},
                {"monitors", monitors},
                {"cycle", cycle},
                {"active", active ? Json(*active) : Json()},
                {"behavior",
                 {{"fade", _flag(cfg, "fade_enabled", true)},
                  {"osd", _flag(cfg, "show_osd", true)},
                  {"nudge_step", nudge}}},
                {"automation",
                 {{"enabled", _flag(cfg, "auto_apply_enabled", false)},
                  {"apply", _text_or_empty(cfg, "auto_apply_preset")},
                  {"revert", _text_or_empty(cfg, "auto_revert_preset")},
                  {"ab_hotkey", _hotkey_of(cfg, "ab_hotkey")}}}};
  });
}

void OpticsOps::optics_live(RyxHelperApp* app, const Json& g, const Json& b, const Json& c, const Json& w,
                            const Json& d, const Json& target) const {
  std::string where = target.is_string() && !target.get_ref<const std::string&>().empty()
                          ? target.get<std::string>()
                          : std::string(config::ALL_MONITORS);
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
  std::string name(trim_ascii(fields.contains("name") && fields["name"].is_string()
                                  ? fields["name"].get_ref<const std::string&>()
                                  : std::string_view()));
  if (name.empty()) name = "Unnamed";
  // Every value is read before anything changes: a bad one leaves the map as it was.
  double gamma = round_decimal(_number_member(fields, "gamma", 1.0), 3);
  double brightness = round_decimal(_number_member(fields, "brightness", 0.0), 3);
  double contrast = round_decimal(_number_member(fields, "contrast", 1.0), 3);
  double warmth = round_decimal(_number_member(fields, "warmth", 0.0), 1);
  double dim = round_decimal(_number_member(fields, "dim", 0.0), 1);
  Json monitor = fields.contains("monitor") && fields["monitor"].is_string() &&
                         !fields["monitor"].get_ref<const std::string&>().empty()
                     ? fields["monitor"]
                     : Json(config::ALL_MONITORS);
  Json lock = fields.contains("lock") && fields["lock"].is_array() ? fields["lock"] : Json::array();

  std::optional<std::string> refused;
  auto saved = app->cfg.change_if([&](Json& cfg) {
    auto names = _preset_names(cfg);
    if (name != orig && _has_name(names, name)) {
      refused = "name already in use";
      return false;
    }
    if (!cfg.contains("presets") || !cfg["presets"].is_array()) {
      refused = "preset not found";
      return false;
    }
    Json* preset = nullptr;
    for (auto& p : cfg["presets"])
      if (_name_of(p) == orig) {
        preset = &p;
        break;
      }
    if (!preset) {
      refused = "preset not found";
      return false;
    }
    (*preset)["name"] = name;
    (*preset)["gamma"] = gamma;
    (*preset)["brightness"] = brightness;
    (*preset)["contrast"] = contrast;
    (*preset)["warmth"] = warmth;
    (*preset)["dim"] = dim;
    (*preset)["monitor"] = monitor;
    (*preset)["lock"] = lock;
    if (name != orig) {
      for (auto& v : _ab_list(cfg))
        if (v.is_string() && v == orig) v = name;
      for (const char* key : {"auto_apply_preset", "auto_revert_preset", "apply_on_startup"})
        if (cfg.contains(key) && cfg[key].is_string() && cfg[key] == orig) cfg[key] = name;
    }
    return true;
  });
  if (refused) return Json{{"ok", false}, {"error", *refused}};
  if (saved && !*saved) return Json{{"ok", false}, {"error", saved->error()}};
  post_library_refresh(link_, app, true);
  return Json{{"ok", true}};
}

Json OpticsOps::optics_new(RyxHelperApp* app) const {
  std::string name;
  Status saved = app->cfg.change([&](Json& cfg) {
    // Chosen under the same lock as the append, so two quick calls never pick one name.
    auto names = _preset_names(cfg);
    name = "Preset";
    for (int n = 2; _has_name(names, name); ++n) name = "Preset " + std::to_string(n);
    if (!cfg.contains("presets") || !cfg["presets"].is_array()) cfg["presets"] = Json::array();
    cfg["presets"].push_back(config::make_preset({{"name", name},
                                                  {"gamma", 1.0},
                                                  {"brightness", 0.0},
                                                  {"contrast", 1.0},
                                                  {"warmth", 0},
                                                  {"dim", 0},
                                                  {"hotkey", ""}}));
  });
  _throw_if_failed(saved);
  post_library_refresh(link_, app, false);
  return name;
}

void OpticsOps::optics_delete(RyxHelperApp* app, const std::string& name) const {
  Status saved = app->cfg.change([&](Json& cfg) {
    if (cfg.contains("presets") && cfg["presets"].is_array()) {
      Json kept = Json::array();
      for (auto& p : cfg["presets"])
        if (_name_of(p) != name) kept.push_back(std::move(p));
      cfg["presets"] = std::move(kept);
    }
    Json& ab = _ab_list(cfg);
    Json kept = Json::array();
    for (auto& v : ab)
      if (!(v.is_string() && v == name)) kept.push_back(std::move(v));
    ab = std::move(kept);
  });
  _throw_if_failed(saved);
  post_library_refresh(link_, app, true);
}

void OpticsOps::optics_set_cycle(RyxHelperApp* app, const Json& names) const {
  if (!(names.is_array() || names.is_null())) return;
  Status saved = app->cfg.change([&](Json& cfg) {
    auto existing = _preset_names(cfg);
    Json list = Json::array();
    if (names.is_array())
      for (const auto& v : names)
        if (v.is_string() && _has_name(existing, v.get<std::string>())) list.push_back(v);
    cfg["ab_list"] = std::move(list);
  });
  _throw_if_failed(saved);
}

void OpticsOps::optics_toggle_cycle(RyxHelperApp* app, const std::string& name) const {
  Status saved = app->cfg.change([&](Json& cfg) {
    Json& ab = _ab_list(cfg);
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
  Json stored;
  if (key == "fade_enabled" || key == "show_osd" || key == "auto_apply_enabled") {
    stored = _truthy(value);
  } else if (key == "nudge_step") {
    auto n = _number(value);
    if (!n) return;
    stored = *n;
  } else if (key == "auto_apply_preset" || key == "auto_revert_preset") {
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
    std::string exes;
    if (cfg.contains("game_exes") && cfg["game_exes"].is_array())
      for (const auto& v : cfg["game_exes"]) {
        if (!exes.empty()) exes += ", ";
        exes += _entry_text(v);
      }
    auto number = [&](const char* key, double fallback) {
      return cfg.contains(key) && cfg[key].is_number() ? cfg[key] : Json(fallback);
    };
    Json bindings = Json::array();
    for (const auto& p : _presets_of(cfg)) {
      auto name = _name_of(p);
      if (!name) continue;
      bindings.push_back({{"id", PRESET_BINDING_PREFIX + *name},
                          {"label", "Preset: " + *name},
                          {"hotkey", _hotkey_of(p, "hotkey")}});
    }
    for (const auto& b : _BINDING_KEYS)
      bindings.push_back({{"id", b.id}, {"label", b.label}, {"hotkey", _hotkey_of(cfg, b.key)}});
    return Json{{"overlay_enabled", _flag(cfg, "overlay_enabled", true)},
                {"gate", _flag(cfg, "gate_hotkeys_in_game", true)},
                {"game_exes", exes},
                {"palette_opacity", number("palette_opacity", 1.0)},
                {"overlay_opacity", number("overlay_opacity", 0.95)},
                {"bindings", bindings}};
  });
}

void OpticsOps::set_overlay_setting(RyxHelperApp* app, const std::string& key, const Json& value) const {
  Json stored;
  std::string cfg_key = key;
  Palette* window = nullptr;
  if (key == "overlay_enabled") {
    stored = _truthy(value);
  } else if (key == "gate") {
    stored = _truthy(value);
    cfg_key = "gate_hotkeys_in_game";
  } else if (key == "game_exes") {
    auto value_text = _as_text(value);
    if (!value_text) return;
    const std::string& text = *value_text;
    stored = Json::array();
    size_t start = 0;
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      std::string part(trim_ascii(std::string_view(text).substr(start, comma - start)));
      if (!part.empty()) stored.push_back(part);
      start = comma + 1;
    }
  } else if (key == "palette_opacity" || key == "overlay_opacity") {
    auto n = _number(value);
    if (!n) return;
    stored = std::clamp(*n, 0.7, 1.0);
    window = key == "palette_opacity" ? palette_ : overlay_;
  } else {
    return;
  }
  _throw_if_failed(app->cfg.change([&](Json& cfg) { cfg[cfg_key] = stored; }));
  if (window) window->set_opacity(stored.get<double>());
  link_.post([app] { app->register_hotkeys(); });
}

void OpticsOps::set_binding(RyxHelperApp* app, const std::string& which, const Json& hotkey) const {
  // Only a text or null is a binding; anything else must not clear one.
  if (!(hotkey.is_string() || hotkey.is_null())) return;
  std::string stored =
      hotkey.is_string() ? lower_ascii(trim_ascii(hotkey.get_ref<const std::string&>())) : "";
  auto saved = app->cfg.change_if([&](Json& cfg) {
    if (which.starts_with(PRESET_BINDING_PREFIX)) {
      std::string name = which.substr(std::char_traits<char>::length(PRESET_BINDING_PREFIX));
      if (!cfg.contains("presets") || !cfg["presets"].is_array()) return false;
      for (auto& p : cfg["presets"])
        if (_name_of(p) == name) {
          p["hotkey"] = stored;
          return true;
        }
      return false;
    }
    for (const auto& b : _BINDING_KEYS)
      if (which == b.id) {
        cfg[b.key] = stored;
        return true;
      }
    return false;
  });
  if (!saved) return;
  _throw_if_failed(*saved);
  link_.post([app] { app->register_hotkeys(); });
}

// ---- dispatch --------------------------------------------------------------------------------

void OpticsOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  table.add("get_optics", Json(), [this](A app, const Json&) { return get_optics(app); });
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
  table.add("optics_set_behavior", Json(), ready_returns_null([this](A app, const Json& a) {
              if (_has_args(a, 2)) optics_set_behavior(app, _string_arg(a, 0), _arg(a, 1));
            }));
  table.add("get_overlay_keys", Json(), [this](A app, const Json&) { return get_overlay_keys(app); });
  table.add("set_overlay_setting", Json(), ready_returns_null([this](A app, const Json& a) {
              if (_has_args(a, 2)) set_overlay_setting(app, _string_arg(a, 0), _arg(a, 1));
            }));
  table.add("set_binding", Json(), ready_returns_null([this](A app, const Json& a) {
              if (_has_args(a, 2)) set_binding(app, _string_arg(a, 0), _arg(a, 1));
            }));
}

}  // namespace ryx::shell
