#include "data/item_index.h"

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/text.h"

namespace ryx {

using nlohmann::ordered_json;
using veldran_data::ItemIndexEntry;

ItemIndex::ItemIndex(std::vector<ItemIndexEntry> entries) : entries_(std::move(entries)) {
  keys_.reserve(entries_.size());
  for (const auto& e : entries_) {
    Key k{lower_ascii(e.name), lower_ascii(e.short_name)};
    // Names rank by their length in characters: an accented name must not sort behind a longer
    // plain one.
    k.name_chars = utf8_length(k.name);
    k.short_is_name = k.short_name == k.name;
    auto add_segment = [&](const std::string& text) {
      segment_starts_.push_back(haystack_.size());
      segment_entry_.push_back(keys_.size());
      haystack_ += text;
      haystack_ += '\0';
    };
    add_segment(k.name);
    if (!k.short_is_name) add_segment(k.short_name);
    keys_.push_back(std::move(k));
  }
  for (char c : haystack_) ++byte_counts_[static_cast<unsigned char>(c)];
}

std::vector<ItemIndexEntry> ItemIndex::search(std::string_view q, size_t limit) const {
  struct Hit {
    int rank;
    size_t name_chars;
    size_t index;
    bool operator<(const Hit& o) const {
      if (rank != o.rank) return rank < o.rank;
      if (name_chars != o.name_chars) return name_chars < o.name_chars;
      return index < o.index;  // ties keep index order
    }
  };
  std::vector<Hit> hits;
  auto add_hit = [&](size_t i) {
    const Key& k = keys_[i];
    int rank = (q == k.short_name || q == k.name)                       ? 0
               : (k.short_name.starts_with(q) || k.name.starts_with(q)) ? 1
                                                                        : 2;
    hits.push_back({rank, k.name_chars, i});
  };
  if (q.empty() || q.find('\0') != std::string_view::npos) {
    // Every entry contains the empty text; no key contains a NUL.
    if (q.empty())
      for (size_t i = 0; i < keys_.size(); ++i) add_hit(i);
  } else {
    // Candidates are found by the query's rarest byte with memchr, then compared whole: far fewer
    // stops than scanning for its first byte.
    size_t pivot = 0;
    for (size_t j = 1; j < q.size(); ++j)
      if (byte_counts_[static_cast<unsigned char>(q[j])] < byte_counts_[static_cast<unsigned char>(q[pivot])])
        pivot = j;
    const char* base = haystack_.data();
    const size_t size = haystack_.size();
    size_t pos = 0;
    size_t last_entry = static_cast<size_t>(-1);
    while (pos + q.size() <= size) {
      const void* p = std::memchr(base + pos + pivot, q[pivot], size - q.size() + 1 - pos);
      if (!p) break;
      size_t at = static_cast<size_t>(static_cast<const char*>(p) - base) - pivot;
      if (std::memcmp(base + at, q.data(), q.size()) != 0) {
        pos = at + 1;
        continue;
      }
      size_t segment =
          static_cast<size_t>(std::upper_bound(segment_starts_.begin(), segment_starts_.end(), at) -
                              segment_starts_.begin()) -
          1;
      size_t entry = segment_entry_[segment];
      // An entry's name and short name are adjacent segments: count it once.
      if (entry != last_entry) add_hit(entry);
      last_entry = entry;
      size_t next = segment + 1 < segment_starts_.size() ? segment_starts_[segment + 1] : haystack_.size();
      pos = next;
    }
  }
  size_t n = std::min(limit, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n), hits.end());
  std::vector<ItemIndexEntry> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(entries_[hits[i].index]);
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
