// The game-data operations of the pages: the data source, and the reference views the load queue
// delivered (ammunition with its pins, bosses, maps, hideout) with the interactive map link.
#include "core/config_defaults.h"
#include "core/settings.h"
#include "core/text.h"
#include "net/service_urls.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"
#include "shell/map_link.h"

namespace ryx::shell {

namespace {
// A view not yet delivered reads as an empty array, so pages can loop over it at any time.
// Otherwise the page gets its own copy and the shared view stays untouched.
Json _copy(const std::shared_ptr<const Json>& view) { return view ? *view : Json::array(); }

Json _pins(const Json& cfg) { return config::list_of(cfg, config::keys::AMMO_PINNED_CALS); }
}  // namespace

// Tells the page whether a key exists, never the key itself.
Json DataOps::get_data_source(RyxHelperApp* app) const {
  return app->cfg.read([](const Json& cfg) {
    namespace keys = config::keys;
    // The contains test must come first, because operator[] on a const Json requires the member to
    // exist.
    bool pve = cfg.contains(keys::VELDRAN_PVE) && _truthy(cfg[keys::VELDRAN_PVE]);
    // Trimmed, so a key made of blanks counts as no key.
    const std::string key(trim_ascii(config::text_of(cfg, keys::VELDRAN_API_KEY)));
    // own_key: the user's key rather than the built-in one that every profile starts with.
    return Json{{"pve", pve},
                {"has_key", !key.empty()},
                {"own_key", !key.empty() && key != config::default_market_key()}};
  });
}

// Each argument is optional: a null pve keeps the mode, and a key that is blank or not text keeps
// the stored one. So null with " abc " changes only the key, to "abc", and a key cannot be cleared
// through this call.
void DataOps::set_data_source(RyxHelperApp* app, const Json& pve, const Json& key) const {
  std::optional<bool> mode;
  if (!pve.is_null()) mode = _truthy(pve);
  std::string new_key = key.is_string() ? std::string(trim_ascii(key.get_ref<const std::string&>())) : "";
  Status saved = app->cfg.change([&](Json& cfg) {
    if (mode) cfg[config::keys::VELDRAN_PVE] = *mode;
    if (!new_key.empty()) cfg[config::keys::VELDRAN_API_KEY] = new_key;
  });
  // The switch and the reset of the favourite rows come before the save result is looked at, so
  // they happen even when this call ends by throwing.
  if (mode) app->vd->_set_gamemode(*mode);
  market_.reset_favorite_rows();
  if (!saved) throw std::runtime_error(saved.error());
}

Json DataOps::get_ammo(RyxHelperApp* app) const {
  Json pins = app->cfg.read([](const Json& cfg) { return _pins(cfg); });
  return Json{{"rows", _copy(app->data.ammo_data())}, {"pins", pins}};
}

Json DataOps::ammo_toggle_pin(RyxHelperApp* app, const std::string& cal) const {
  // A missing or mistyped argument arrives as "", which must not be pinned.
  if (cal.empty()) return Json::array();
  Json pins;
  // Search and update share one change callback, so the list tested is the list written. From A,
  // B, toggling A gives B, and toggling it again gives B, A, as a new pin goes to the end.
  Status saved = app->cfg.change([&](Json& cfg) {
    Json list = _pins(cfg);
    bool removed = false;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->is_string() && *it == cal) {
        list.erase(it);
        removed = true;
        // Erasing invalidates the iterator, so the loop has to end here.
        break;
      }
    if (!removed) list.push_back(cal);
    // The configuration takes a copy first, because the next line moves the list out as the
    // answer.
    cfg[config::keys::AMMO_PINNED_CALS] = list;
    pins = std::move(list);
  });
  if (!saved) throw std::runtime_error(saved.error());
  return pins;
}

Json DataOps::get_bosses(RyxHelperApp* app) const { return _copy(app->data.boss_data()); }

Json DataOps::get_maps(RyxHelperApp* app) const { return _copy(app->data.maps_data()); }

Json DataOps::get_hideout(RyxHelperApp* app) const { return _copy(app->data.hide_data()); }

void DataOps::open_map(const std::string& normalized_name) const {
  if (!opener_) return;
  // The site is ours and the name is reduced to letters, digits and hyphens, so the page cannot
  // steer the browser anywhere else.
  if (auto url = _map_url(net::data_site_base(), normalized_name)) opener_->open_url(*url);
}

// False means the data is already there and nothing was started. True means only that a load was
// requested; if it fails, the reason appears as data_error in get_state.
bool DataOps::data_retry(RyxHelperApp* app) const {
  if (app->vd->_vd_ready()) return false;
  app->vd->retry_now();
  start_background_load(app->vd);
  return true;
}

void DataOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  // The answers given before the engine is ready have the same shape as the real ones, so pages
  // need no special case. open_map has none because it works without the engine.
  table.add("get_data_source", Json{{"pve", false}, {"has_key", false}, {"own_key", false}},
            [this](A app, const Json&) { return get_data_source(app); });
  table.add("set_data_source", Json(), ready_returns_null([this](A app, const Json& a) {
              set_data_source(app, _arg(a, 0), _arg(a, 1));
            }));
  table.add("get_ammo", Json{{"rows", Json::array()}, {"pins", Json::array()}},
            [this](A app, const Json&) { return get_ammo(app); });
  table.add("ammo_toggle_pin", Json::array(),
            [this](A app, const Json& a) { return ammo_toggle_pin(app, _string_arg(a, 0)); });
  table.add("get_bosses", Json::array(), [this](A app, const Json&) { return get_bosses(app); });
  table.add("get_maps", Json::array(), [this](A app, const Json&) { return get_maps(app); });
  table.add("get_hideout", Json::array(), [this](A app, const Json&) { return get_hideout(app); });
  table.add("data_retry", Json(false), [this](A app, const Json&) { return Json(data_retry(app)); });
  table.add("open_map", returns_null([this](const Json& a) { open_map(_string_arg(a, 0)); }));
}

}  // namespace ryx::shell
