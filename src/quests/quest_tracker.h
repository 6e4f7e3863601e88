#pragma once
// The quest tracker's rules over the loaded quest records: statuses (marking a quest done marks
// everything that leads to it), the prerequisite walk, clearing all tracking, and the stars.
// The status map (`quest_status`) and the stars (`quest_favorites`) live in the configuration.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/status_line.h"
#include "core/views.h"

namespace ryx {

inline constexpr const char* QUEST_ACTIVE = "active";
inline constexpr const char* QUEST_DONE = "done";

// The quest records with their lookups: id -> record, and id -> the records that require it.
class QuestIndex {
 public:
  using Json = nlohmann::ordered_json;
  QuestIndex() = default;
  explicit QuestIndex(std::shared_ptr<const Json> records);

  const Json& records() const { return *records_; }
  const Json* by_id(const std::string& id) const;
  // The records that list id among their `requires`, in record order.
  std::vector<const Json*> unlocks(const std::string& id) const;
  // Every prerequisite of qid, direct and indirect (unknown ids collected but not walked).
  std::set<std::string> _quest_ancestors(const std::string& qid) const;
  // For the pages: id -> [{id, name}] of the quests that require it.
  Json unlocks_for_pages() const;

 private:
  std::shared_ptr<const Json> records_ = std::make_shared<const Json>(Json::array());
  std::unordered_map<std::string, const Json*> by_id_;
  std::unordered_map<std::string, std::vector<const Json*>> unlocks_;
};

class QuestTracker {
 public:
  using Json = nlohmann::ordered_json;
  // records: the engine's current quest records (read each time, replaced whole by the load).
  QuestTracker(const EventLoop& loop, config::ConfigStore& cfg, StatusLine status, Dialogs& dialogs,
               std::function<std::shared_ptr<const Json>()> records);

  // Engine thread. status: "active", "done", or nothing to clear.
  void _set_quest_status(const std::string& qid, const std::optional<std::string>& status);
  // Asks first; clears once the answer is posted back.
  void _clear_quest_tracking();
  // The lookups for the records now loaded (rebuilt when the records were replaced).
  std::shared_ptr<const QuestIndex> index() const;

  // Stars or unstars; the new state. Any thread (the configuration store serialises it).
  bool toggle_favorite(const std::string& qid);

  // Called with the quest whose status was set and every id that changed with it (classic tree
  // labels, detail pane).
  std::function<void(const std::string& qid, const std::set<std::string>& changed)> on_status_changed;
  // Called after all tracking was cleared.
  std::function<void()> on_cleared;

 private:
  const EventLoop& loop_;
  config::ConfigStore& cfg_;
  StatusLine status_;
  Dialogs& dialogs_;
  std::function<std::shared_ptr<const Json>()> records_;
  mutable std::mutex index_mu_;
  mutable std::shared_ptr<const QuestIndex> index_;
};

}  // namespace ryx
