/*
 * Sums the items needed by the active quests and shapes the sums for two views. Both entry points
 * take the active ids from the status map, turn them into quest names through the records, and
 * match the needs by name in _sums. One then adds item names and icons and returns JSON rows; the
 * other takes names from the item index and returns a struct. Nothing is kept between calls.
 */
#include "quests/shopping_list.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "quests/quest_tracker.h"

namespace ryx {

using nlohmann::ordered_json;

namespace {

std::set<std::string> _active_ids(const ordered_json& status_map) {
  std::set<std::string> out;
  if (!status_map.is_object()) return out;
  for (auto it = status_map.begin(); it != status_map.end(); ++it)
    if (it.value().is_string() && it.value() == QUEST_ACTIVE) out.insert(it.key());
  return out;
}

// The needs carry quest names rather than ids, hence this translation. An active id without a
// record that has a text name adds nothing to the sums.
std::set<std::string> _active_names(const ordered_json& records, const std::set<std::string>& active) {
  std::set<std::string> names;
  if (!records.is_array()) return names;
  for (const auto& q : records) {
    if (!q.is_object() || !q.contains("id") || !q["id"].is_string() || !q.contains("name") ||
        !q["name"].is_string())
      continue;
    if (active.count(q["id"].get<std::string>())) names.insert(q["name"].get<std::string>());
  }
  return names;
}

// Integers are read directly, which avoids a detour through double. Fractions round to the nearest
// whole number, halves away from zero, so 2.5 counts as 3; anything that is not a number counts as
// 0.
long long _count_of(const ordered_json& count) {
  if (count.is_number_integer()) return count.get<long long>();
  if (count.is_number()) return static_cast<long long>(std::llround(count.get<double>()));
  return 0;
}

struct Sum {
  std::string id;
  long long total = 0;
  long long fir_units = 0;
  bool fir = false;
};

// Matches the needs against the active quests' names; items in the order first matched.
std::vector<Sum> _sums(const veldran_data::QuestNeeds& needs, const std::set<std::string>& names) {
  std::vector<Sum> sums;
  std::unordered_map<std::string, size_t> at;
  for (const auto& [item_id, entries] : needs.entries()) {
    for (const auto& e : entries) {
      if (!e.name || !names.count(*e.name)) continue;
      // The map holds positions, not pointers, because push_back may move the sums already stored.
      // A new item gets the current size as its position, just before it is appended there.
      auto [it, fresh] = at.try_emplace(item_id, sums.size());
      if (fresh) sums.push_back({item_id});
      Sum& s = sums[it->second];
      long long n = _count_of(e.count);
      s.total += n;
      // With entries of 3 that have fir set and 2 that do not, total is 5, fir_units is 3 and fir
      // is true: one such entry is enough to flag the item.
      if (e.fir) {
        s.fir = true;
        s.fir_units += n;
      }
    }
  }
  return sums;
}

}  // namespace

ordered_json _shopping_rows(const veldran_data::QuestNeeds& needs, const ordered_json& quest_records,
                            const ordered_json& status_map, const veldran_data::VeldranData* vd) {
  auto active = _active_ids(status_map);
  if (active.empty()) return ordered_json::array();
  auto sums = _sums(needs, _active_names(quest_records, active));
  struct Row {
    Sum sum;
    std::string name;
    ordered_json icon;
  };
  std::vector<Row> rows;
  for (auto& s : sums) {
    // The id serves as the name and the icon is null until the data supplies better; without vd
    // the row stays like this.
    Row r{s, s.id, nullptr};
    if (vd) {
      r.name = vd->item_name(s.id);
      if (const auto* item = vd->items.find(s.id); item && item->IsObject()) {
        auto icon = item->FindMember("iconLink");
        if (icon != item->MemberEnd() && icon->value.IsString())
          r.icon = std::string(icon->value.GetString(), icon->value.GetStringLength());
      }
    }
    rows.push_back(std::move(r));
  }
  // Totals 5 "B", 5 "A" and 9 "C" come out as C, A, B. Rows equal in both total and name stay in
  // the order of the needs.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.sum.total != b.sum.total ? a.sum.total > b.sum.total : a.name < b.name;
  });
  ordered_json out = ordered_json::array();
  for (const auto& r : rows)
    out.push_back(
        {{"id", r.sum.id}, {"name", r.name}, {"count", r.sum.total}, {"fir", r.sum.fir}, {"icon", r.icon}});
  return out;
}

std::string ShoppingSummary::summary_text() const {
  return std::to_string(active_quests) + " active quests  \u00b7  " + std::to_string(lines.size()) + " items";
}

ShoppingSummary _shopping_summary(const veldran_data::QuestNeeds& needs, const ordered_json& quest_records,
                                  const ordered_json& status_map, const ItemIndex& index) {
  ShoppingSummary out;
  auto active = _active_ids(status_map);
  out.active_quests = active.size();
  std::unordered_map<std::string, const std::string*> names;
  // The first index entry for an id supplies the name. Building this map once spares a search
  // through the index for each sum.
  for (const auto& e : index.entries()) names.try_emplace(e.id, &e.name);
  for (auto& s : _sums(needs, _active_names(quest_records, active))) {
    auto it = names.find(s.id);
    out.lines.push_back({s.id, it == names.end() ? s.id : *it->second, s.total, s.fir_units});
  }
  std::stable_sort(out.lines.begin(), out.lines.end(),
                   [](const ShoppingLine& a, const ShoppingLine& b) { return a.total > b.total; });
  return out;
}

}  // namespace ryx
