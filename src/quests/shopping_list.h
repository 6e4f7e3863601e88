#pragma once
// The shopping list: the item needs of every active quest, summed. Pure functions over the quest
// needs, the quest records and the status map, for the bridge's rows and the classic view's sums.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/item_detail.h"
#include "data/item_index.h"
#include "data/veldran_data.h"

namespace ryx {

// The bridge's rows: {id, name, count, fir, icon} by count descending, then name. vd may be null
// (ids stand in for names, icons are null).
nlohmann::ordered_json _shopping_rows(const veldran_data::QuestNeeds& needs,
                                      const nlohmann::ordered_json& quest_records,
                                      const nlohmann::ordered_json& status_map,
                                      const veldran_data::VeldranData* vd);

struct ShoppingLine {
  std::string id;
  std::string name;  // from the item index; the id when the index does not know it
  long long total = 0;
  long long fir_units = 0;  // the counts of the matched entries that must be found in raid
};

struct ShoppingSummary {
  size_t active_quests = 0;         // active ids, known to the data or not
  std::vector<ShoppingLine> lines;  // by total descending; equal totals in needs order
  // "3 active quests  ·  5 items"
  std::string summary_text() const;
};

// The classic view's sums.
ShoppingSummary _shopping_summary(const veldran_data::QuestNeeds& needs,
                                  const nlohmann::ordered_json& quest_records,
                                  const nlohmann::ordered_json& status_map, const ItemIndex& index);

}  // namespace ryx
