#pragma once
// Per-item answers over a loaded VeldranData: the item detail record, the quest needs and the
// item index. Computed on every call; nothing is cached here.
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/veldran_data.h"

namespace ryx::veldran_data {

struct TraderSale {
  std::string name;              // trader display name, "?" for an unknown trader
  nlohmann::ordered_json price;  // priceRUB of the offer, as the dump gives it
};

// Everything the game data says about one item. The lists view the instance's shared indexes:
// valid while the instance lives, and never to be changed.
struct ItemDetail {
  std::string id;
  std::string name;
  nlohmann::ordered_json wiki;      // wikiLink or null
  nlohmann::ordered_json iconLink;  // iconLink or null
  nlohmann::ordered_json props;     // always an object
  std::span<const BarterFor> barters;
  std::span<const BarterUse> barters_using;
  std::span<const CraftEntry> crafts;
  std::span<const QuestNeed> quests;
  std::span<const HideoutNeed> hideout;
  std::optional<TraderSale> trader_sell;
};

void to_json(nlohmann::ordered_json& j, const TraderSale& e);
void to_json(nlohmann::ordered_json& j, const ItemDetail& e);

// One need of one item: (task display name, count, found in raid).
struct QuestNeedTriple {
  std::optional<std::string> name;
  nlohmann::ordered_json count;
  bool fir = false;
};
void to_json(nlohmann::ordered_json& j, const QuestNeedTriple& e);  // [name, count, fir]

// Item id -> the tasks that need it, in the order the tasks first needed the items. Items no task
// needs are absent.
class QuestNeeds {
 public:
  using Entry = std::pair<std::string, std::vector<QuestNeedTriple>>;
  void add(std::string item_id, std::vector<QuestNeedTriple> needs);
  const std::vector<QuestNeedTriple>* find(std::string_view item_id) const;
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> by_id_;
};
void to_json(nlohmann::ordered_json& j, const QuestNeeds& e);  // {id: [[name, count, fir], ...]}

// One entry of the type-ahead item index.
struct ItemIndexEntry {
  std::string id;
  std::string name;
  std::string short_name;       // "short"; the display name until a real short name is known
  nlohmann::ordered_json wiki;  // wikiLink or null
};
void to_json(nlohmann::ordered_json& j, const ItemIndexEntry& e);  // {id, name, short, wiki}

}  // namespace ryx::veldran_data
