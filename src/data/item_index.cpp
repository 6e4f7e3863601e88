#include "data/item_index.h"

#include <algorithm>
#include <memory>

#include "core/config.h"
#include "core/text.h"

namespace ryx {

using nlohmann::ordered_json;
using veldran_data::ItemIndexEntry;

ItemIndex::ItemIndex(std::vector<ItemIndexEntry> entries) : entries_(std::move(entries)) {
  // Texts first, in entry order: reading the entries in rank order would miss the cache on
  // every one of them.
  std::vector<Slot> by_entry(entries_.size());
  std::vector<uint32_t> name_chars(entries_.size());
  size_t text_size = 0;
  for (const auto& e : entries_) text_size += e.name.size() + e.short_name.size();
  text_.reserve(text_size);
  auto append_lowered = [&](std::string_view text) {
    const size_t at = text_.size();
    text_.resize(at + text.size());
    std::transform(text.begin(), text.end(), text_.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char c) { return lower_ascii(c); });
    return static_cast<uint32_t>(at);
  };
  for (size_t i = 0; i < entries_.size(); ++i) {
    const ItemIndexEntry& e = entries_[i];
    Slot& s = by_entry[i];
    s.entry = static_cast<uint32_t>(i);
    s.name_at = append_lowered(e.name);
    s.name_size = static_cast<uint32_t>(e.name.size());
    s.short_at = append_lowered(e.short_name);
    s.short_size = static_cast<uint32_t>(e.short_name.size());
    // A short name that is the name (as the searches compare them) is kept once.
    const std::string_view all(text_);
    if (all.substr(s.short_at) == all.substr(s.name_at, s.name_size)) {
      text_.resize(s.short_at);
      s.short_at = s.name_at;
    }
    // Names rank by their length in characters: an accented name must not sort behind a longer
    // plain one. (Lower-casing ASCII keeps every length.)
    name_chars[i] = static_cast<uint32_t>(utf8_length(e.name));
  }

  // Rank order by counting: stable, so equal lengths keep index order.
  const uint32_t longest = name_chars.empty() ? 0 : *std::max_element(name_chars.begin(), name_chars.end());
  std::vector<uint32_t> next_of_length(size_t{longest} + 2, 0);
  for (uint32_t chars : name_chars) ++next_of_length[chars + 1];
  for (size_t c = 1; c < next_of_length.size(); ++c) next_of_length[c] += next_of_length[c - 1];
  slots_.resize(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) slots_[next_of_length[name_chars[i]]++] = by_entry[i];
  for (uint32_t slot = 0; slot < slots_.size(); ++slot)
    if (slots_[slot].name_size == 0 || slots_[slot].short_size == 0) empty_key_slots_.push_back(slot);

  // Grams are numbered over the bytes the texts use (a few dozen), which keeps the tables small.
  byte_class_.fill(kNoClass);
  for (char c : text_) byte_class_[static_cast<unsigned char>(c)] = 0;
  for (auto& cls : byte_class_)
    if (cls != kNoClass) cls = classes_++;
  grams_ = size_t{classes_} + size_t{classes_} * classes_;

  // Each slot's distinct grams in one pass, then laid out gram by gram: one run of one array each.
  struct Tally {
    uint32_t stamp = 0;  // the last slot that met the gram, plus one
    uint32_t count = 0;
  };
  std::vector<Tally> tally(grams_ * 2);
  // Every slot's grams in turn (code_ends[slot] is where its run ends). Written whatever the stamp
  // says and kept only when new: a branch on it would be mispredicted about every other time.
  const auto codes = std::make_unique_for_overwrite<uint32_t[]>(text_.size() * 2 + slots_.size() * 4 + 1);
  const auto code_ends = std::make_unique_for_overwrite<uint32_t[]>(slots_.size());
  size_t kept = 0;
  for (uint32_t slot = 0; slot < slots_.size(); ++slot) {
    const uint32_t stamp = slot + 1;
    auto visit = [&](size_t g) {
      Tally& t = tally[g];
      const bool fresh = t.stamp != stamp;
      t.stamp = stamp;
      t.count += fresh ? 1 : 0;
      codes[kept] = static_cast<uint32_t>(g);
      kept += fresh ? 1 : 0;
    };
    const Slot& s = slots_[slot];
    for (std::string_view text : {name_of(slot), short_of(slot)}) {
      if (text.empty()) continue;
      // A query of one byte looks up the first byte, a longer one the first two.
      size_t previous = byte_gram(text[0]);
      visit(grams_ + previous);
      visit(previous);
      if (text.size() > 1) visit(grams_ + pair_gram(text[0], text[1]));
      for (size_t i = 1; i < text.size(); ++i) {
        const size_t cls = byte_gram(text[i]);
        visit(cls);
        visit(classes_ + previous * classes_ + cls);
        previous = cls;
      }
      if (s.short_at == s.name_at) break;
    }
    code_ends[slot] = static_cast<uint32_t>(kept);
  }
  gram_starts_.assign(tally.size() + 1, 0);
  for (size_t g = 0; g < tally.size(); ++g) {
    gram_starts_[g + 1] = gram_starts_[g] + tally[g].count;
    tally[g].count = gram_starts_[g];  // now where the next one goes
  }
  gram_slots_.resize(gram_starts_.back());
  size_t at = 0;
  for (uint32_t slot = 0; slot < slots_.size(); ++slot)
    for (; at < code_ends[slot]; ++at) gram_slots_[tally[codes[at]].count++] = slot;
}

size_t ItemIndex::byte_gram(char c) const { return byte_class_[static_cast<unsigned char>(c)]; }

size_t ItemIndex::pair_gram(char a, char b) const {
  return classes_ + byte_gram(a) * classes_ + byte_gram(b);
}

size_t ItemIndex::head_gram(std::string_view text) const {
  return text.size() == 1 ? byte_gram(text[0]) : pair_gram(text[0], text[1]);
}

std::span<const uint32_t> ItemIndex::slots_with(size_t gram) const {
  return std::span<const uint32_t>(gram_slots_)
      .subspan(gram_starts_[gram], gram_starts_[gram + 1] - gram_starts_[gram]);
}

std::string_view ItemIndex::name_of(uint32_t slot) const {
  const Slot& s = slots_[slot];
  return std::string_view(text_).substr(s.name_at, s.name_size);
}

std::string_view ItemIndex::short_of(uint32_t slot) const {
  const Slot& s = slots_[slot];
  return std::string_view(text_).substr(s.short_at, s.short_size);
}

std::vector<ItemIndexEntry> ItemIndex::search(std::string_view q, size_t limit) const {
  limit = std::min(limit, slots_.size());
  std::vector<uint32_t> hits;
  // A query with a NUL finds nothing, as it always has (the texts were once NUL-separated), and
  // neither does one with a byte that no text holds.
  const bool findable = std::all_of(q.begin(), q.end(), [&](char c) {
    return c != '\0' && byte_class_[static_cast<unsigned char>(c)] != kNoClass;
  });
  if (limit > 0 && findable) {
    hits.reserve(limit);
    if (q.empty()) {
      collect_for_empty(limit, hits);
    } else {
      collect_starting(q, limit, hits);
      if (hits.size() < limit) collect_contained(q, limit, hits);
    }
  }
  std::vector<ItemIndexEntry> out;
  out.reserve(hits.size());
  for (uint32_t slot : hits) out.push_back(entries_[slots_[slot].entry]);
  return out;
}

// Every entry contains the empty text: those with an empty name or short name match it exactly,
// all others as a prefix.
void ItemIndex::collect_for_empty(size_t limit, std::vector<uint32_t>& out) const {
  for (uint32_t slot : empty_key_slots_) {
    if (out.size() == limit) return;
    out.push_back(slot);
  }
  for (uint32_t slot = 0; slot < slots_.size() && out.size() < limit; ++slot) {
    if (slots_[slot].name_size != 0 && slots_[slot].short_size != 0) out.push_back(slot);
  }
}

// Exact matches, then prefixes: both among the slots whose name or short name begins as q does.
void ItemIndex::collect_starting(std::string_view q, size_t limit, std::vector<uint32_t>& out) const {
  std::vector<uint32_t> prefixed;
  for (uint32_t slot : slots_with(grams_ + head_gram(q))) {
    const std::string_view name = name_of(slot);
    const std::string_view short_name = short_of(slot);
    if (name == q || short_name == q) {
      out.push_back(slot);
      if (out.size() == limit) return;  // nothing later can come before these
    } else if (prefixed.size() < limit && (name.starts_with(q) || short_name.starts_with(q))) {
      prefixed.push_back(slot);
    }
  }
  for (size_t i = 0; i < prefixed.size() && out.size() < limit; ++i) out.push_back(prefixed[i]);
}

void ItemIndex::collect_contained(std::string_view q, size_t limit, std::vector<uint32_t>& out) const {
  size_t gram = byte_gram(q[0]);
  for (size_t i = 0; i + 1 < q.size(); ++i) {
    const size_t g = pair_gram(q[i], q[i + 1]);
    if (slots_with(g).size() < slots_with(gram).size()) gram = g;
  }
  for (uint32_t slot : slots_with(gram)) {
    const std::string_view name = name_of(slot);
    const std::string_view short_name = short_of(slot);
    if (name.starts_with(q) || short_name.starts_with(q)) continue;  // ranked higher, listed already
    if (name.find(q) != std::string_view::npos || short_name.find(q) != std::string_view::npos) {
      out.push_back(slot);
      if (out.size() == limit) return;
    }
  }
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
