#include "data/item_index.h"

#include <algorithm>

#include "core/config.h"
#include "core/text.h"

namespace ryx {

using nlohmann::ordered_json;
using veldran_data::ItemIndexEntry;

ItemIndex::ItemIndex(std::vector<ItemIndexEntry> entries) : entries_(std::move(entries)) {
  names_lower_.reserve(entries_.size());
  shorts_lower_.reserve(entries_.size());
  for (const auto& e : entries_) {
    names_lower_.push_back(lower_ascii(e.name));
    shorts_lower_.push_back(lower_ascii(e.short_name));
  }
}

namespace {
// Names are ranked by their length in characters, not bytes: an accented name must not sort
// behind a longer plain one.
size_t _code_points(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
}  // namespace

std::vector<ItemIndexEntry> ItemIndex::search(std::string_view q, size_t limit) const {
  struct Hit {
    int rank;
    size_t name_len;
    size_t index;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& n = names_lower_[i];
    const std::string& s = shorts_lower_[i];
    if (n.find(q) == std::string::npos && s.find(q) == std::string::npos) continue;
    int rank = (q == s || q == n) ? 0 : (s.starts_with(q) || n.starts_with(q)) ? 1 : 2;
    hits.push_back({rank, _code_points(n), i});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name_len < b.name_len;
  });
  std::vector<ItemIndexEntry> out;
  for (size_t i = 0; i < hits.size() && out.size() < limit; ++i) out.push_back(entries_[hits[i].index]);
  return out;
}

ItemIndex ItemIndex::with_short_names(const std::unordered_map<std::string, std::string>& shorts) const {
  std::vector<ItemIndexEntry> patched = entries_;
  for (auto& e : patched)
    if (auto it = shorts.find(e.id); it != shorts.end()) e.short_name = it->second;
  return ItemIndex(std::move(patched));
}

ordered_json ItemIndex::to_json() const {
  ordered_json list = ordered_json::array();
  for (const auto& e : entries_) list.push_back(e);
  return list;
}

std::string ItemIndex::to_file_text() const {
  return to_json().dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<ItemIndex> ItemIndex::from_file_text(const std::string& text) {
  auto parsed = config::parse_json(text);
  if (!parsed) return std::nullopt;
  return from_json(*parsed);
}

std::optional<ItemIndex> ItemIndex::from_json(const ordered_json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<ItemIndexEntry> entries;
  auto text_of = [](const ordered_json& e, const char* key) {
    return e.contains(key) && e[key].is_string() ? e[key].get<std::string>() : std::string();
  };
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    ItemIndexEntry entry;
    entry.id = text_of(e, "id");
    entry.name = text_of(e, "name");
    if (entry.id.empty() || entry.name.empty()) continue;
    entry.short_name = text_of(e, "short");
    entry.wiki = e.contains("wiki") ? e["wiki"] : ordered_json();
    entries.push_back(std::move(entry));
  }
  return ItemIndex(std::move(entries));
}

}  // namespace ryx
