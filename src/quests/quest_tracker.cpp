/*
 * Keeps quest statuses and stars in the configuration and answers prerequisite questions from an
 * index over the loaded records. The index maps ids to pointers into a JSON array that it co-owns,
 * and the tracker builds a new index when the source hands out another array. Marking a quest done
 * collects its prerequisites through the index, writes them all in one configuration change and
 * then informs the callback and the status line. Setting and clearing statuses must run on the
 * engine thread.
 */
#include "quests/quest_tracker.h"

#include <functional>
#include <stdexcept>

#include "core/engine_thread.h"
#include "core/settings.h"

namespace ryx {

using nlohmann::ordered_json;

namespace {
// An empty string stands for a missing or non-text id; the callers skip such records.
std::string _id_of(const ordered_json& record) {
  if (!record.is_object() || !record.contains("id") || !record["id"].is_string()) return "";
  return record["id"].get<std::string>();
}

// The fallback is static because the result is a reference; callers can loop over it without a
// check.
const ordered_json& _requires_of(const ordered_json& record) {
  static const ordered_json empty = ordered_json::array();
  if (!record.is_object() || !record.contains("requires") || !record["requires"].is_array()) return empty;
  return record["requires"];
}

// A value of another type is replaced by an empty object, because using it with a string key would
// throw.
ordered_json& _object_member(ordered_json& cfg, const char* key) {
  if (!cfg.contains(key) || !cfg[key].is_object()) cfg[key] = ordered_json::object();
  return cfg[key];
}
}  // namespace

QuestIndex::QuestIndex(std::shared_ptr<const Json> records) {
  // Null or non-array input leaves the default empty array in place, so records_ can be
  // dereferenced throughout.
  if (records && records->is_array()) records_ = std::move(records);
  for (const auto& q : *records_) {
    std::string id = _id_of(q);
    // The first record with an id wins. The stored pointers stay good because the array is const
    // and co-owned through records_.
    if (!id.empty() && !by_id_.count(id)) by_id_[id] = &q;
  }
  for (const auto& q : *records_)
    for (const auto& req : _requires_of(q)) {
      std::string rid = _id_of(req);
      if (!rid.empty()) unlocks_[rid].push_back(&q);
    }
}

const ordered_json* QuestIndex::by_id(const std::string& id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::vector<const ordered_json*> QuestIndex::unlocks(const std::string& id) const {
  auto it = unlocks_.find(id);
  return it == unlocks_.end() ? std::vector<const ordered_json*>{} : it->second;
}

// If C requires B and B requires A, the result for C is A and B. The quest itself is in the set
// only when a cycle leads back to it.
std::set<std::string> QuestIndex::_quest_ancestors(const std::string& qid) const {
  std::set<std::string> seen;
  // An explicit stack keeps a very deep chain from exhausting the thread's stack; the order of
  // collection does not matter, only the set.
  std::vector<std::string> todo{qid};
  while (!todo.empty()) {
    std::string current = std::move(todo.back());
    todo.pop_back();
    const ordered_json* quest = by_id(current);
    if (!quest) continue;
    const auto& reqs = _requires_of(*quest);
    for (auto it = reqs.rbegin(); it != reqs.rend(); ++it) {
      std::string rid = _id_of(*it);
      // Recording an id before it is pushed ends the walk on cycles and keeps a prerequisite
      // shared by several quests from being queued again.
      if (rid.empty() || !seen.insert(rid).second) continue;
      todo.push_back(rid);
    }
  }
  return seen;
}

ordered_json QuestIndex::unlocks_for_pages() const {
  ordered_json out = ordered_json::object();
  for (const auto& q : *records_)
    for (const auto& req : _requires_of(q)) {
      std::string rid = _id_of(req);
      if (rid.empty()) continue;
      if (!out.contains(rid)) out[rid] = ordered_json::array();
      // The record is an object here, since others yield no requirements. A missing id or name
      // becomes null, so the entry keeps its shape.
      out[rid].push_back({{"id", q.contains("id") ? q["id"] : ordered_json()},
                          {"name", q.contains("name") ? q["name"] : ordered_json()}});
    }
  return out;
}

QuestTracker::QuestTracker(const EventLoop& loop, config::ConfigStore& cfg, StatusLine status,
                           Dialogs& dialogs, std::function<std::shared_ptr<const Json>()> records)
    : loop_(loop), cfg_(cfg), status_(std::move(status)), dialogs_(dialogs), records_(std::move(records)) {}

std::shared_ptr<const QuestIndex> QuestTracker::index() const {
  // The source is called before the lock is taken, so its code never runs under index_mu_.
  auto records = records_ ? records_() : nullptr;
  std::lock_guard lk(index_mu_);
  // Comparing addresses is enough: the index keeps its own array alive, so a new array cannot have
  // the same address. Callers that still hold the old index can go on using it.
  if (!index_ || &index_->records() != records.get()) {
    if (!records) records = std::make_shared<const Json>(Json::array());
    index_ = std::make_shared<const QuestIndex>(records);
  }
  return index_;
}

void QuestTracker::_set_quest_status(const std::string& qid, const std::optional<std::string>& status) {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  if (qid.empty()) return;
  std::set<std::string> changed{qid};
  if (status == QUEST_DONE) {
    auto ancestors = index()->_quest_ancestors(qid);
    changed.insert(ancestors.begin(), ancestors.end());
  }
  Status saved = cfg_.change([&](Json& cfg) {
    Json& map = _object_member(cfg, config::keys::QUEST_STATUS);
    if (!status) {
      // Clearing, like setting "active", touches only this quest; its prerequisites keep their
      // status.
      map.erase(qid);
    } else if (*status == QUEST_ACTIVE) {
      map[qid] = QUEST_ACTIVE;
    } else {
      // Prerequisites that were "active" are overwritten too. All ids go into one change, so the
      // configuration is saved once for the whole chain.
      for (const auto& id : changed) map[id] = QUEST_DONE;
    }
  });
  (void)saved;  // a failed save keeps the change in memory; the next save writes it
  // The callback runs after the change, so it can read the new status. Its exceptions are dropped
  // so that the status line below is still set.
  if (on_status_changed) {
    try {
      on_status_changed(qid, changed);
    } catch (...) {
    }
  }
  // The quest itself is not counted: three changed ids are reported as 2 prior quests.
  if (status == QUEST_DONE && changed.size() > 1)
    status_.set_now("// marked done + " + std::to_string(changed.size() - 1) + " prior quests");
}

void QuestTracker::_clear_quest_tracking() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  size_t n = cfg_.read([](const Json& cfg) {
    auto it = cfg.find(config::keys::QUEST_STATUS);
    return it != cfg.end() && it->is_object() ? it->size() : 0;
  });
  if (n == 0) {
    status_.set_now("// no quest tracking to clear");
    return;
  }
  // The handler captures this, so the tracker must still exist when the answer arrives. The count
  // in the question is the one taken before asking.
  dialogs_.ask_yes_no(
      "Clear tracking", "Clear active/done status on all " + std::to_string(n) + " tracked quests?",
      [this](bool yes) {
        RYX_ASSERT_ENGINE_THREAD(loop_);
        if (!yes) return;
        // A failed save keeps the cleared map in memory; the next save writes it.
        (void)cfg_.change([](Json& cfg) { cfg[config::keys::QUEST_STATUS] = Json::object(); });
        if (on_cleared) {
          try {
            on_cleared();
          } catch (...) {
          }
        }
        status_.set_now("// quest tracking cleared");
      });
}

bool QuestTracker::toggle_favorite(const std::string& qid) {
  bool starred = false;
  Status saved = cfg_.change([&](Json& cfg) {
    Json list = config::list_of(cfg, config::keys::QUEST_FAVORITES);
    Json kept = Json::array();
    bool found = false;
    // Every copy of the id is dropped, so one call unstars a quest that was listed twice. Other
    // entries, even non-text ones, keep their order.
    for (auto& v : list) {
      if (v.is_string() && v == qid) {
        found = true;
        continue;
      }
      kept.push_back(std::move(v));
    }
    if (!found) kept.push_back(qid);
    starred = !found;
    cfg[config::keys::QUEST_FAVORITES] = std::move(kept);
  });
  // Unlike the status changes above, a failed save is reported to the caller, by an exception
  // instead of the new state.
  if (!saved) throw std::runtime_error(saved.error());
  return starred;
}

}  // namespace ryx
