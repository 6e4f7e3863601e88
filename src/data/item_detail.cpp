/*
 * Builds per-item answers from the indexes of a loaded VeldranData and turns them into JSON.
 * item_detail gathers views of the shared lists without copying them; the copying happens in
 * to_json, which must therefore run while the instance lives. quest_needs and item_index return
 * results that own their data and can outlast it.
 */
#include "data/item_detail.h"

namespace ryx::veldran_data {

namespace {

// An id without entries gives an empty span, so callers need no special case. Otherwise the span
// points into the index's own vector and would dangle if that vector were changed.
template <class Entry>
std::span<const Entry> _list_of(const ItemIndexMap<Entry>& index, std::string_view id) {
  auto it = index.find(id);
  if (it == index.end()) return {};
  return {it->second.data(), it->second.size()};
}

template <class Entry>
nlohmann::ordered_json _array_of(std::span<const Entry> list) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& e : list) out.push_back(e);
  return out;
}

nlohmann::ordered_json _optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const TraderSale& e) {
  j = nlohmann::ordered_json{{"name", e.name}, {"price", e.price}};
}

void to_json(nlohmann::ordered_json& j, const ItemDetail& e) {
  j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["wiki"] = e.wiki;
  j["iconLink"] = e.iconLink;
  j["props"] = e.props;
  j["barters"] = _array_of(e.barters);
  j["barters_using"] = _array_of(e.barters_using);
  j["crafts"] = _array_of(e.crafts);
  j["quests"] = _array_of(e.quests);
  j["hideout"] = _array_of(e.hideout);
  j["trader_sell"] = e.trader_sell ? nlohmann::ordered_json(*e.trader_sell) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& j, const QuestNeedTriple& e) {
  j = nlohmann::ordered_json::array({_optional_text(e.name), e.count, e.fir});
}

void QuestNeeds::add(std::string item_id, std::vector<QuestNeedTriple> needs) {
  // The id is copied into the map here, which leaves item_id intact for the move below. The map
  // stores positions, not pointers, because entries_ may reallocate as it grows. Adding a, b, a
  // leaves two entries: a keeps position 0 but takes the later list.
  auto [it, inserted] = by_id_.try_emplace(item_id, entries_.size());
  if (inserted) {
    entries_.emplace_back(std::move(item_id), std::move(needs));
  } else {
    entries_[it->second].second = std::move(needs);
  }
}

// Returns null for an unknown id. The pointer leads into entries_, so a later add may invalidate
// it.
const std::vector<QuestNeedTriple>* QuestNeeds::find(std::string_view item_id) const {
  auto it = by_id_.find(std::string(item_id));
  return it == by_id_.end() ? nullptr : &entries_[it->second].second;
}

void to_json(nlohmann::ordered_json& j, const QuestNeeds& e) {
  j = nlohmann::ordered_json::object();
  for (const auto& [id, needs] : e.entries()) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& n : needs) list.push_back(n);
    j[id] = std::move(list);
  }
}

void to_json(nlohmann::ordered_json& j, const ItemIndexEntry& e) {
  j = nlohmann::ordered_json{{"id", e.id}, {"name", e.name}, {"short", e.short_name}, {"wiki", e.wiki}};
}

// An unknown id does not fail: the result carries the id as given, with empty props and, when no
// index lists it, empty lists.
ItemDetail VeldranData::item_detail(std::string_view item_id) const {
  ItemDetail d;
  d.id = std::string(item_id);
  d.name = item_name(item_id);
  const JsonValue* rec = items.find(item_id);
  d.wiki = to_ordered_json(member(rec, "wikiLink"));
  d.iconLink = to_ordered_json(member(rec, "iconLink"));
  d.props = rec != nullptr ? _props(*rec) : nlohmann::ordered_json::object();
  d.barters = _list_of(_barters_for, item_id);
  d.barters_using = _list_of(_barters_using, item_id);
  d.crafts = _list_of(_crafts_for, item_id);
  d.quests = _list_of(_quests_for, item_id);
  d.hideout = _list_of(_hideout_for, item_id);

  // The best sale: highest priceRUB (missing counts as 0), the first offer on ties.
  const JsonValue* best = nullptr;
  double best_price = 0;
  if (const JsonValue* offers = as_array(member(rec, "sellToTrader"))) {
    for (const auto& o : offers->GetArray()) {
      if (!o.IsObject()) continue;
      const double price = number_or(member(&o, "priceRUB"), 0.0);
      // Offers of 100, 250 and 250 choose the second. The null test lets the first offer win even
      // at price 0, which the comparison alone would refuse.
      if (best == nullptr || price > best_price) {
        best = &o;
        best_price = price;
      }
    }
  }
  // The price is taken from the offer again rather than from best_price, which is a double and
  // holds 0 when the dump gives no price.
  if (best != nullptr) {
    d.trader_sell = TraderSale{_trader_name_or(str_member(best, "trader"), "?"),
                               to_ordered_json(member(best, "priceRUB"))};
  }
  return d;
}

QuestNeeds VeldranData::quest_needs() const {
  QuestNeeds out;
  // Walks the separate order list because the entries must follow the order of first need, and add
  // keeps the order in which it is called.
  for (std::string_view id : _quests_for_order) {
    auto it = _quests_for.find(id);
    if (it == _quests_for.end()) continue;
    std::vector<QuestNeedTriple> needs;
    needs.reserve(it->second.size());
    for (const auto& e : it->second) needs.push_back(QuestNeedTriple{e.name, e.count, e.fir});
    out.add(std::string(id), std::move(needs));
  }
  return out;
}

std::vector<ItemIndexEntry> VeldranData::item_index() const {
  std::vector<ItemIndexEntry> out;
  out.reserve(items.size());
  for (const auto& m : items) {
    // The view takes the length from the parser, so the id is neither copied nor cut at an
    // embedded NUL character.
    const std::string_view id(m.name.GetString(), m.name.GetStringLength());
    // A repeated id is listed once, with the record that look-ups by id return.
    if (items.find(id) != &m.value) continue;
    std::string name = item_name(id);
    out.push_back(ItemIndexEntry{std::string(id), name, name, to_ordered_json(member(&m.value, "wikiLink"))});
  }
  return out;
}

}  // namespace ryx::veldran_data
