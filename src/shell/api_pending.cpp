#include "shell/api.h"
#include "shell/api_args.h"

namespace ryx::shell {

// Until their subsystems land, these operations give the answers they give while the engine
// starts, so a page can call every operation from the first day.
void Api::_build_pending_table() {
  auto constant = [this](const char* name, Json value) {
    table_[name] = [value](const Json&) { return value; };
  };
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
