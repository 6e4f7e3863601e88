#pragma once
// The type-ahead item index: read from disk at start, replaced whole when a new one arrives, and
// searched from bridge threads. A published index never changes; patches make a new one.
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/item_detail.h"

namespace ryx {

inline constexpr const char* ITEM_INDEX_FILE = "items_cache.json";  // ITEM_INDEX_PATH
inline constexpr std::chrono::seconds ITEM_INDEX_MAX_AGE{259200};   // 3 days
inline constexpr size_t INDEX_SEARCH_LIMIT = 10;

// An index with each entry's name and short name lower-cased once, for the searches.
class ItemIndex {
 public:
  ItemIndex() = default;
  explicit ItemIndex(std::vector<veldran_data::ItemIndexEntry> entries);

  const std::vector<veldran_data::ItemIndexEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // Entries whose lower-cased name or short name contains the query (taken as given: callers pass
  // it trimmed and lower-cased): exact matches first, then prefixes, then the rest, each by name
  // length, ties in index order. At most limit.
  std::vector<veldran_data::ItemIndexEntry> search(std::string_view query, size_t limit) const;

  // A copy with these short names (item id -> short) laid over the entries.
  ItemIndex with_short_names(const std::unordered_map<std::string, std::string>& shorts) const;

  // The index as its cache file holds it: [{id, name, short, wiki}, ...].
  std::string to_file_text() const;
  // An index from its JSON form (cache file, loader result); nothing when it is not a list.
  // Entries without an id or a name are skipped: nothing could find or show them.
  static std::optional<ItemIndex> from_json(const nlohmann::ordered_json& list);
  static std::optional<ItemIndex> from_file_text(const std::string& text);
  nlohmann::ordered_json to_json() const;

 private:
  std::vector<veldran_data::ItemIndexEntry> entries_;
  // What the search compares, per entry, made once.
  struct Key {
    std::string name;        // lower-cased
    std::string short_name;  // lower-cased
    size_t name_chars = 0;   // the name's length in characters
    bool short_is_name = false;
  };
  std::vector<Key> keys_;
  // Every key's name and (when different) short name, each followed by a NUL, so one scan of
  // one buffer finds the candidates; segment_starts_[k] is where segment k begins and
  // segment_entry_[k] the entry it belongs to.
  std::string haystack_;
  std::vector<size_t> segment_starts_;
  std::vector<size_t> segment_entry_;
  // How often each byte occurs in the haystack: the scan looks for the query's rarest byte.
  std::array<size_t, 256> byte_counts_{};
};

using ItemIndexPtr = std::shared_ptr<const ItemIndex>;

}  // namespace ryx
