#include "shell/api.h"
#include "shell/api_args.h"

namespace ryx::shell {

// Until their subsystems land, these operations give the answers they give while the engine
// starts, so a page can call every operation from the first day.
void Api::_build_pending_table() {
  auto constant = [this](const char* name, Json value) {
    table_[name] = [value](const Json&) { return value; };
  };
  constant("get_data_source", {{"pve", false}, {"has_key", false}});
  constant("set_data_source", nullptr);
  constant("get_ammo", {{"rows", Json::array()}, {"pins", Json::array()}});
  constant("ammo_toggle_pin", Json::array());
  constant("get_bosses", Json::array());
  constant("get_maps", Json::array());
  constant("get_hideout", Json::array());
  constant("open_map", nullptr);
  constant("market_item", nullptr);
  constant("get_quests", {{"quests", Json::array()}, {"unlocks", Json::object()}});
  constant("quest_fav_toggle", false);
  constant("quest_set_status", nullptr);
  constant("get_shopping_list", {{"loading", true}});
  table_["get_quest_guide"] = [](const Json& a) {
    return Json{{"text", nullptr}, {"url", _arg(a, 0)}, {"error", true}};
  };
  constant("market_query", Json::array());
  constant("get_favorites", Json::array());
  constant("toggle_favorite", false);
  constant("icue_items", Json::array());
  constant("icue_quests", Json::array());
  constant("icue_info", {{"port", nullptr}, {"url", nullptr}, {"enabled", false}});
  table_["check_update"] = [this](const Json&) {
    RyxHelperApp* app = _app();
    return Json{{"update", nullptr}, {"version", app ? app->APP_VERSION : std::string(V2_VERSION)}};
  };
  constant("install_update", nullptr);
  constant("feedback_list", {{"items", Json::array()}});
  constant("feedback_create", {{"ok", false}, {"error", "bad request"}});
  constant("feedback_vote", {{"ok", false}});
}

}  // namespace ryx::shell
