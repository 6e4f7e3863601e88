// The quest operations of the pages: the quest list with statuses, stars and unlocks, tracking,
// and the shopping list.
#include "quests/quest_guide.h"
#include "quests/shopping_list.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"

namespace ryx::shell {

namespace {
// Serves both as the table's fixed answer for the shopping list and as the reply while the needs
// are still being worked out.
Json _loading() { return Json{{"loading", true}}; }

// Hands the page's link back unchanged, whatever its type, beside the error flag.
Json _guide_unavailable(const Json& wiki) { return Json{{"text", nullptr}, {"url", wiki}, {"error", true}}; }

std::vector<std::string> _favorites(RyxHelperApp& app) {
  return config::SettingsView(app.cfg).quest_favorites();
}
}  // namespace

QuestOps::QuestOps(const EngineLink& link) : link_(link) {}
QuestOps::~QuestOps() = default;

// Copies each quest record and adds status, favorite flag and unlocks, keeping the order of the
// records. Entries that are not objects are left out.
Json QuestOps::get_quests(RyxHelperApp* app) const {
  auto records = app->data.quest_data();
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
    // Favorites are strings, so only a string id can match; a quest with a null or numeric id is
    // never a favorite.
    copy["fav"] = id.is_string() && std::find(favs.begin(), favs.end(), id.get<std::string>()) != favs.end();
    // A quest that unlocks nothing gets an empty array, so the page can loop over the field
    // without a test.
    copy["unlocks"] = id.is_string() && unlocks.contains(id.get<std::string>())
                          ? unlocks[id.get<std::string>()]
                          : Json::array();
    quests.push_back(std::move(copy));
  }
  return Json{{"quests", quests}};
}

bool QuestOps::quest_fav_toggle(RyxHelperApp* app, const std::string& qid) const {
  if (qid.empty()) return false;
  return app->quests.toggle_favorite(qid);
}

// Only posts the change and returns before it is made. A status other than the two known ones is
// passed on as no value.
void QuestOps::quest_set_status(RyxHelperApp* app, const std::string& qid, const Json& status) const {
  if (qid.empty()) return;
  std::optional<std::string> value;
  if (status.is_string() && (status == QUEST_ACTIVE || status == QUEST_DONE))
    value = status.get<std::string>();
  // Captured by value, because the lambda can run after this call has returned and its arguments
  // are gone.
  link_.post([app, qid, value] { app->quests._set_quest_status(qid, value); });
}

Json QuestOps::get_shopping_list(RyxHelperApp* app) const {
  // Posting does not wait for the work, so a first call may well answer "loading"; the page gets
  // its rows by asking again.
  link_.post([app] { app->data._ensure_quest_needs(); });
  // The flag is set after the needs are in place, so a reader that sees it sees them.
  if (!app->data.quest_needs_done()) return _loading();
  Json status = _quest_status_map(*app);
  auto needs = app->data.quest_needs();
  auto records = app->data.quest_data();
  auto vd = app->vd->_vd_ready();
  return _shopping_rows(*needs, *records, status, vd.get());
}

Json QuestOps::get_quest_guide(RyxHelperApp* app, const Json& wiki) const {
  std::string link = wiki.is_string() ? wiki.get<std::string>() : std::string();
  // Must come before the guide is built, since its constructor dereferences this pointer.
  if (!app->http()) return _guide_unavailable(wiki);
  quests::QuestGuide* guide;
  {
    // The lock covers only the first construction and the pointer read. The guide call itself runs
    // outside it, so one slow request does not hold up others at this lock. The guide is then kept
    // and reused.
    std::lock_guard lk(guide_mu_);
    if (!guide_) guide_ = std::make_unique<quests::QuestGuide>(*app->http(), app->cfg.paths().config_dir);
    guide = guide_.get();
  }
  return guide->get_quest_guide(link);
}

void QuestOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  table.add("get_quests", Json{{"quests", Json::array()}, {"unlocks", Json::object()}},
            [this](A app, const Json&) { return get_quests(app); });
  table.add("quest_fav_toggle", Json(false),
            [this](A app, const Json& a) { return Json(quest_fav_toggle(app, _string_arg(a, 0))); });
  table.add("quest_set_status", Json(), ready_returns_null([this](A app, const Json& a) {
              quest_set_status(app, _string_arg(a, 0), _arg(a, 1));
            }));
  table.add("get_shopping_list", _loading(), [this](A app, const Json&) { return get_shopping_list(app); });
  // The fallback is a function here because it has to echo the link from the call's own arguments.
  table.add(
      "get_quest_guide", [](const Json& a) { return _guide_unavailable(_arg(a, 0)); },
      [this](A app, const Json& a) { return get_quest_guide(app, _arg(a, 0)); });
}

}  // namespace ryx::shell
