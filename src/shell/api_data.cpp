// The game-data operations of the pages: the data source, and the reference views the load queue
// delivered (ammunition with its pins, bosses, maps, hideout) with the interactive map link.
#include "core/settings.h"
#include "core/text.h"
#include "net/service_urls.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/map_link.h"

namespace ryx::shell {

namespace {
Json _copy(const std::shared_ptr<const Json>& view) { return view ? *view : Json::array(); }

Json _pins(const Json& cfg) { return config::list_of(cfg, config::keys::AMMO_PINNED_CALS); }
}  // namespace

Json Api::get_data_source() const {
  RyxHelperApp* app = _app();
  if (!app) return Json{{"pve", false}, {"has_key", false}};
  return app->cfg.read([](const Json& cfg) {
    namespace keys = config::keys;
    bool pve = cfg.contains(keys::VELDRAN_PVE) && _truthy(cfg[keys::VELDRAN_PVE]);
    bool has_key = !trim_ascii(config::text_of(cfg, keys::VELDRAN_API_KEY)).empty();
    return Json{{"pve", pve}, {"has_key", has_key}};
  });
}

void Api::set_data_source(const Json& pve, const Json& key) const {
  RyxHelperApp* app = _app();
  if (!app) return;
  std::optional<bool> mode;
  if (!pve.is_null()) mode = _truthy(pve);
  std::string new_key = key.is_string() ? std::string(trim_ascii(key.get_ref<const std::string&>())) : "";
  Status saved = app->cfg.change([&](Json& cfg) {
    if (mode) cfg[config::keys::VELDRAN_PVE] = *mode;
    if (!new_key.empty()) cfg[config::keys::VELDRAN_API_KEY] = new_key;
  });
  if (mode) app->vd->_set_gamemode(*mode);
  _reset_favorite_rows();
  if (!saved) throw std::runtime_error(saved.error());
}

Json Api::get_ammo() const {
  RyxHelperApp* app = _app();
  if (!app) return Json{{"rows", Json::array()}, {"pins", Json::array()}};
  Json pins = app->cfg.read([](const Json& cfg) { return _pins(cfg); });
  return Json{{"rows", _copy(app->data._ammo_data())}, {"pins", pins}};
}

Json Api::ammo_toggle_pin(const std::string& cal) const {
  RyxHelperApp* app = _app();
  if (!app || cal.empty()) return Json::array();
  Json pins;
  Status saved = app->cfg.change([&](Json& cfg) {
    Json list = _pins(cfg);
    bool removed = false;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->is_string() && *it == cal) {
        list.erase(it);
        removed = true;
        break;
      }
    if (!removed) list.push_back(cal);
    cfg[config::keys::AMMO_PINNED_CALS] = list;
    pins = std::move(list);
  });
  if (!saved) throw std::runtime_error(saved.error());
  return pins;
}

Json Api::get_bosses() const {
  RyxHelperApp* app = _app();
  return app ? _copy(app->data._boss_data()) : Json::array();
}

Json Api::get_maps() const {
  RyxHelperApp* app = _app();
  return app ? _copy(app->data._maps_data()) : Json::array();
}

Json Api::get_hideout() const {
  RyxHelperApp* app = _app();
  return app ? _copy(app->data._hide_data()) : Json::array();
}

void Api::open_map(const std::string& normalized_name) const {
  if (!services_.opener) return;
  // The site is ours and the name is reduced to letters, digits and hyphens, so the page cannot
  // steer the browser anywhere else.
  if (auto url = _map_url(net::data_site_base(), normalized_name)) services_.opener->open_url(*url);
}

void Api::_build_data_table() {
  table_["get_data_source"] = [this](const Json&) { return get_data_source(); };
  table_["set_data_source"] =
      _returns_null([this](const Json& a) { set_data_source(_arg(a, 0), _arg(a, 1)); });
  table_["get_ammo"] = [this](const Json&) { return get_ammo(); };
  table_["ammo_toggle_pin"] = [this](const Json& a) { return ammo_toggle_pin(_string_arg(a, 0)); };
  table_["get_bosses"] = [this](const Json&) { return get_bosses(); };
  table_["get_maps"] = [this](const Json&) { return get_maps(); };
  table_["get_hideout"] = [this](const Json&) { return get_hideout(); };
  table_["open_map"] = _returns_null([this](const Json& a) { open_map(_string_arg(a, 0)); });
}

}  // namespace ryx::shell
