#pragma once
// The type-ahead item index: read from disk at start, replaced whole when a new one arrives, and
// searched from bridge threads. A published index never changes; patches make a new one.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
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
  // One entry as the searches see it: where its lower-cased name and short name lie in text_.
  struct Slot {
    uint32_t entry = 0;  // into entries_
    uint32_t name_at = 0;
    uint32_t name_size = 0;
    uint32_t short_at = 0;  // name_at when the short name is the name
    uint32_t short_size = 0;
  };

  std::string_view name_of(uint32_t slot) const;
  std::string_view short_of(uint32_t slot) const;
  size_t byte_gram(char c) const;
  size_t pair_gram(char a, char b) const;
  // The gram of a query's first byte, or of its first two when it has two.
  size_t head_gram(std::string_view text) const;
  std::span<const uint32_t> slots_with(size_t gram) const;
  // Each appends slots in result order until `out` holds `limit`.
  void collect_for_empty(size_t limit, std::vector<uint32_t>& out) const;
  void collect_starting(std::string_view q, size_t limit, std::vector<uint32_t>& out) const;
  void collect_contained(std::string_view q, size_t limit, std::vector<uint32_t>& out) const;

  std::vector<veldran_data::ItemIndexEntry> entries_;
  // Every entry's lower-cased name and short name (offsets, not views: copies stay valid).
  std::string text_;
  // The entries in the order hits of one rank are listed: by name length in characters, ties in
  // index order. Every list below holds slots in this order, so a walk of one meets each rank's
  // hits already sorted and stops as soon as it has enough: the work per search is bounded by
  // the limit and by the entries that share the query's rarest pair of bytes, never by the size
  // of the index or the number of hits.
  std::vector<Slot> slots_;
  // Bytes the texts hold, numbered 0..classes_-1 (kNoClass for the others). A gram is one byte
  // (its number) or two adjacent bytes (classes_ + first * classes_ + second): grams_ in all.
  static constexpr uint16_t kNoClass = 0xFFFF;
  std::array<uint16_t, 256> byte_class_{};
  uint16_t classes_ = 0;
  size_t grams_ = 0;
  // For gram g, the slots whose name or short name holds it; for grams_ + g, those whose name or
  // short name begins with it. Ascending: gram_slots_[gram_starts_[g] ..
  // gram_starts_[g + 1]].
  std::vector<uint32_t> gram_starts_;
  std::vector<uint32_t> gram_slots_;
  // Slots with an empty name or short name: what the empty query matches exactly.
  std::vector<uint32_t> empty_key_slots_;
};

using ItemIndexPtr = std::shared_ptr<const ItemIndex>;

}  // namespace ryx
