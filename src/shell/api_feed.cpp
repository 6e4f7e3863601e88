// The widget feed's operations: favourites or the shopping list with facts from the loaded game
// data, the starred quests, and the feed's address for the main window.
#include <algorithm>
#include <cmath>

#include "data/item_detail.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"

namespace ryx::shell {

namespace {

// Answers the feed's three operations and reports marks of the sources they read. Item rows start
// from the shopping list or the favourites and gain extra members from the loaded item details;
// quest rows come from joining the starred ids with the quest records. Neither path waits for a
// load: while data is absent, the rows are plain or left out. add_rows binds the operations to the
// dispatch table, and feed_inputs collects revisions and data handles from the same sources, so a
// change in one shows up as a changed mark.
constexpr size_t FEED_QUEST_NAMES_MAX = 3;
constexpr size_t FEED_QUEST_TRADERS_MAX = 3;
constexpr size_t FEED_HIDEOUT_TEXT_MAX = 2;
constexpr size_t FEED_OBJECTIVES_MAX = 10;

// A value in a sentence, as the widget has always shown it: null as "None", texts bare.
std::string _source_of(const Json& args) {
  // A source that is not a text counts as "favorites". A text passes unchecked, but icue_items
  // treats everything except "shopping" as favourites.
  const Json& s = _arg(args, 0);
  return s.is_string() ? s.get<std::string>() : std::string("favorites");
}

// Other values appear in their JSON form, so the number 2 gives "2" and a flag gives "true".
std::string _shown(const Json& v) {
  if (v.is_null()) return "None";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// A missing member, a null and an empty text all become null, so a row has one form for "nothing".
// Other values keep their type.
Json _text_or_null(const Json* v) {
  if (!v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty())) return nullptr;
  return *v;
}

// The pointer looks into the record and holds only while the record stays unchanged. icue_items
// therefore copies the id out before _enrich adds members to the same row.
const Json* _get(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// The counts cover the whole lists while the texts are cut short: five quests give questCount 5
// but three questNames.
void _enrich(Json& row, const veldran_data::ItemDetail& d) {
  row["wiki"] = d.wiki;
  row["questCount"] = d.quests.size();
  Json names = Json::array();
  // A quest without a name still takes its place in the list, as null.
  for (size_t i = 0; i < d.quests.size() && i < FEED_QUEST_NAMES_MAX; ++i)
    names.push_back(d.quests[i].name ? Json(*d.quests[i].name) : Json());
  row["questNames"] = names;
  std::vector<std::string> traders;
  for (const auto& q : d.quests)
    if (!q.trader.empty() && std::find(traders.begin(), traders.end(), q.trader) == traders.end())
      traders.push_back(q.trader);
  // The traders of all quests are collected, not just those of the named ones. Sorting before the
  // cut makes the result independent of quest order: D, B, A, C becomes A, B, C.
  std::sort(traders.begin(), traders.end());
  if (traders.size() > FEED_QUEST_TRADERS_MAX) traders.resize(FEED_QUEST_TRADERS_MAX);
  row["questTraders"] = traders;
  row["barterCount"] = d.barters.size();
  row["barterUsingCount"] = d.barters_using.size();
  row["craftCount"] = d.crafts.size();
  row["hideoutCount"] = d.hideout.size();
  std::string hideout;
  // Station A at level 2 with count 5 and station B with no level and count 1 give "A 2 x5; B None
  // x1". A third entry shows only in hideoutCount.
  for (size_t i = 0; i < d.hideout.size() && i < FEED_HIDEOUT_TEXT_MAX; ++i) {
    const auto& h = d.hideout[i];
    if (i) hideout += "; ";
    hideout += h.station + " " + _shown(h.level) + " x" + _shown(h.count);
  }
  row["hideoutText"] = hideout;
  if (d.trader_sell) {
    row["traderName"] = d.trader_sell->name;
    row["traderPrice"] = d.trader_sell->price;
  }
  // value() throws on anything but an object, hence the test before it. Ammunition without one of
  // the two figures gets null for it.
  if (d.props.is_object() && d.props.value("propertiesType", Json()) == "ItemPropertiesAmmo") {
    row["ammoPen"] = d.props.value("penetrationPower", Json());
    row["ammoDmg"] = d.props.value("damage", Json());
  }
}

}  // namespace

Json FeedOps::icue_items(RyxHelperApp* app, const std::string& source) const {
  Json base = source == "shopping" ? quests_.get_shopping_list(app) : market_.get_favorites(app);
  // An object stands for a state instead of rows, like the {"loading": true} in add_rows, and goes
  // out unchanged.
  if (base.is_object()) return base;
  if (!base.is_array()) return Json::array();
  // Only what is loaded already: the feed never starts a load.
  auto vd = app->vd->_vd_ready();
  Json rows = Json::array();
  for (const auto& r : base) {
    Json row = r;
    if (!row.is_object() || !vd) {
      rows.push_back(std::move(row));
      continue;
    }
    // A failure while looking up or enriching costs only this row its extra facts; the row itself
    // is still added below.
    try {
      std::string id;
      // The row's own id wins. A favourites row has a null id when the index had no hit as the row
      // was made, so its name is looked up again here and the first hit is taken.
      if (const Json* v = _get(row, "id"); v && v->is_string() && !v->get_ref<const std::string&>().empty()) {
        id = v->get<std::string>();
      } else if (const Json* name = _get(row, "name"); name && name->is_string()) {
        auto hits = app->data._index_search(lower_ascii(name->get<std::string>()), 1);
        if (!hits.empty()) id = hits[0].id;
      }
      if (!id.empty() && vd->items.find(id)) _enrich(row, vd->item_detail(id));
    } catch (...) {
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Json FeedOps::icue_quests(RyxHelperApp* app) const {
  auto favs = config::SettingsView(app->cfg).quest_favorites();
  if (favs.empty()) return Json::array();
  Json status = _quest_status_map(*app);
  auto records = app->data.quest_data();
  // The map points into the records, so `records` must stay alive until the loop below is done. If
  // an id occurs twice, emplace keeps the first record.
  std::map<std::string, const Json*> by_id;
  if (records && records->is_array())
    for (const auto& q : *records)
      if (q.is_object() && q.contains("id") && q["id"].is_string())
        by_id.emplace(q["id"].get<std::string>(), &q);
  Json out = Json::array();
  for (const auto& qid : favs) {
    // Rows follow the order of the starred list; a starred id without a record is left out.
    auto it = by_id.find(qid);
    if (it == by_id.end()) continue;
    const Json& q = *it->second;
    Json row = Json::object();
    row["id"] = qid;
    const Json* name = _get(q, "name");
    row["name"] = name && name->is_string() ? *name : Json("");
    row["trader"] = _text_or_null(_get(q, "trader"));
    row["traderImg"] = _text_or_null(_get(q, "traderImg"));
    Json map = _text_or_null(_get(q, "map"));
    row["map"] = map == "None" ? Json() : map;
    Json level;
    // The level is cut toward zero and zero counts as no level: 15.9 gives 15, 0.4 gives null.
    if (const Json* lv = _get(q, "level"); lv && !lv->is_boolean())
      if (auto n = _number(*lv); n && std::trunc(*n) != 0) level = static_cast<int64_t>(std::trunc(*n));
    row["level"] = level;
    // Both the flag true and a text such as "True" count; the number 1 does not.
    const Json* kappa = _get(q, "kappa");
    row["kappa"] =
        kappa && lower_ascii(kappa->is_string() ? kappa->get<std::string>() : kappa->dump()) == "true";
    Json objectives = Json::array();
    size_t objective_count = 0;
    // Twelve objectives give ten entries but an objectiveCount of 12. An entry that is not a text
    // is shown as its JSON form.
    if (const Json* list = _get(q, "objectives"); list && list->is_array()) {
      objective_count = list->size();
      for (size_t i = 0; i < list->size() && i < FEED_OBJECTIVES_MAX; ++i)
        objectives.push_back((*list)[i].is_string() ? (*list)[i] : Json((*list)[i].dump()));
    }
    row["objectives"] = objectives;
    row["objectiveCount"] = objective_count;
    Json st = _status_of(status, qid);
    row["status"] = st.is_null() ? Json("") : st;
    row["wiki"] = _text_or_null(_get(q, "wiki"));
    out.push_back(std::move(row));
  }
  return out;
}

icue_bridge::FeedInputs FeedOps::feed_inputs(RyxHelperApp* app) const {
  icue_bridge::FeedInputs in;
  // Before the engine is ready the operations give their not-ready answers.
  in.revisions.push_back(app ? 1 : 0);
  if (!app) return in;
  const auto [rows_gen, rows_at] = market_.favorite_rows_mark(app);
  // A rows_at of -1 becomes the largest unsigned value, distinct from 0 and from a real time. The
  // marks thus change when the price rows merely grow too old.
  in.revisions.insert(in.revisions.end(), {app->cfg.revision(), rows_gen, static_cast<uint64_t>(rows_at),
                                           app->data.quest_needs_done() ? 1u : 0u});
  in.values = {app->vd->_vd_ready(), app->data.item_index(), app->data.quest_data(), app->data.quest_needs()};
  return in;
}

Json FeedOps::icue_info() const {
  // Calling an empty std::function would throw, so a missing function and a function without a
  // port both end in the disabled answer.
  std::optional<int> port = feed_port_ ? feed_port_() : std::nullopt;
  if (!port) return Json{{"port", nullptr}, {"url", nullptr}, {"enabled", false}};
  return Json{{"port", *port}, {"url", "http://127.0.0.1:" + std::to_string(*port)}, {"enabled", true}};
}

void FeedOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  // Before the engine is ready the shopping list is still loading and there are no favourites.
  table.add(
      "icue_items",
      [](const Json& a) {
        return _source_of(a) == "shopping" ? Json{{"loading", true}} : Json::array();
      },
      [this](A app, const Json& a) { return icue_items(app, _source_of(a)); });
  table.add("icue_quests", Json::array(), [this](A app, const Json&) { return icue_quests(app); });
  // This row needs no engine, so it has no separate not-ready answer.
  table.add("icue_info", [this](const Json&) { return icue_info(); });
}

}  // namespace ryx::shell
