// The quest operations of the pages: the quest list with statuses, stars and unlocks, tracking,
// and the shopping list.
#include "quests/quest_guide.h"
#include "quests/shopping_list.h"
#include "shell/api.h"
#include "shell/api_args.h"

namespace ryx::shell {

namespace {
Json _loading() { return Json{{"loading", true}}; }

std::vector<std::string> _favorites(RyxHelperApp& app) {
  return config::SettingsView(app.cfg).quest_favorites();
}
}  // namespace

Json Api::get_quests() const {
  RyxHelperApp* app = _app();
  if (!app) return Json{{"quests", Json::array()}, {"unlocks", Json::object()}};
  auto records = app->data._quest_data();
  QuestIndex index(records);
  Json unlocks = index.unlocks_for_pages();
  Json status = _quest_status_map(*app);
  auto favs = _favorites(*app);
  Json quests = Json::array();
  for (const auto& q : *records) {
    Json copy = q;
    Json id = q.is_object() && q.contains("id") ? q["id"] : Json();
    if (!copy.is_object()) continue;
    copy["status"] = _status_of(status, id);
    copy["fav"] = id.is_string() && std::find(favs.begin(), favs.end(), id.get<std::string>()) != favs.end();
    copy["unlocks"] = id.is_string() && unlocks.contains(id.get<std::string>())
                          ? unlocks[id.get<std::string>()]
                          : Json::array();
    quests.push_back(std::move(copy));
  }
  return Json{{"quests", quests}};
}

bool Api::quest_fav_toggle(const std::string& qid) const {
  RyxHelperApp* app = _app();
  if (!app || qid.empty()) return false;
  return app->quests.toggle_favorite(qid);
}

void Api::quest_set_status(const std::string& qid, const Json& status) const {
  RyxHelperApp* app = _app();
  if (!app || qid.empty()) return;
  std::optional<std::string> value;
  if (status.is_string() && (status == QUEST_ACTIVE || status == QUEST_DONE))
    value = status.get<std::string>();
  _post([app, qid, value] { app->quests._set_quest_status(qid, value); });
}

Json Api::get_shopping_list() const {
  RyxHelperApp* app = _app();
  if (!app) return _loading();
  _post([app] { app->data._ensure_quest_needs(); });
  // The flag is set after the needs are in place, so a reader that sees it sees them.
  if (!app->data._quest_needs_done()) return _loading();
  Json status = _quest_status_map(*app);
  auto needs = app->data._quest_needs();
  auto records = app->data._quest_data();
  auto vd = app->vd->_vd_ready();
  return _shopping_rows(*needs, *records, status, vd.get());
}

Json Api::get_quest_guide(const Json& wiki) const {
  RyxHelperApp* app = _app();
  std::string link = wiki.is_string() ? wiki.get<std::string>() : std::string();
  if (!app || !app->http()) return Json{{"text", nullptr}, {"url", wiki}, {"error", true}};
  quests::QuestGuide* guide;
  {
    std::lock_guard lk(guide_mu_);
    if (!guide_) guide_ = std::make_unique<quests::QuestGuide>(*app->http(), app->cfg.paths().config_dir);
    guide = guide_.get();
  }
  return guide->get_quest_guide(link);
}

void Api::_build_quests_table() {
  table_["get_quests"] = [this](const Json&) { return get_quests(); };
  table_["quest_fav_toggle"] = [this](const Json& a) { return Json(quest_fav_toggle(_string_arg(a, 0))); };
  table_["quest_set_status"] =
      _returns_null([this](const Json& a) { quest_set_status(_string_arg(a, 0), _arg(a, 1)); });
  table_["get_shopping_list"] = [this](const Json&) { return get_shopping_list(); };
  table_["get_quest_guide"] = [this](const Json& a) { return get_quest_guide(_arg(a, 0)); };
}

}  // namespace ryx::shell
