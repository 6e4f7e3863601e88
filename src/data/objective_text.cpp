// Objective texts of the quest view, and the map, target and mob labels they are built from.
#include <algorithm>
#include <string>
#include <vector>

#include "data/names.h"
#include "data/views.h"

namespace ryx::veldran_data {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr std::string_view kEmDash = "\xE2\x80\x94";    // U+2014

// Linear scan in which the first matching key wins. The result is a view of the table's text, so
// callers copy it into a string.
template <std::size_t N>
std::optional<std::string_view> _lookup(const std::pair<std::string_view, std::string_view> (&table)[N],
                                        std::string_view key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return std::nullopt;
}

bool _lower_az(char c) { return c >= 'a' && c <= 'z'; }
bool _upper_az(char c) { return c >= 'A' && c <= 'Z'; }

// "followerTwinBlade" -> "Follower Twin Blade"
std::string _split_camel(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only the copy in `c` is raised. The boundary test below reads the original `text[i - 1]`, so
    // a one-letter first word still splits: "aBc" becomes "A Bc".
    if (i == 0 && _lower_az(c)) c = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && _lower_az(text[i - 1]) && _upper_az(c)) out.push_back(' ');
    out.push_back(c);
  }
  return out;
}

// A type the table lacks is shown as one word, first letter raised and the others lowered:
// "useItem" would read "Useitem".
std::string _verb(std::string_view type) {
  if (type.empty()) return "Objective";
  if (auto v = _lookup(OBJ_VERBS, type)) return std::string(*v);
  std::string out(type);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (i == 0 && _lower_az(c)) out[i] = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && _upper_az(c)) out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Treats a value of another kind as absent, so callers can use `GetDouble` after a null check
// alone.
const JsonValue* _number(const JsonValue* v) { return v != nullptr && v->IsNumber() ? v : nullptr; }

}  // namespace

// Tries the wiki title, then the slug, then the record's own name. That last one may be an empty
// string, so a caller has to check for emptiness as well as for no value.
std::optional<std::string> VeldranData::_mob_name(const JsonValue* mob) const {
  if (mob == nullptr) return std::nullopt;
  if (auto w = wiki_name(str_member(mob, "wikiLink"))) return w;
  if (auto s = slug_name(str_member(mob, "normalizedName"))) return s;
  const JsonValue* name = member(mob, "name");
  if (name != nullptr && name->IsString()) return std::string(str(name));
  return std::nullopt;
}

std::optional<std::string> VeldranData::_map_label(std::string_view map_id) const {
  return slug_name(str_member(_maps_raw.find(map_id), "normalizedName"));
}

std::string VeldranData::_target_label(std::string_view code) const {
  // The fixed labels take precedence over a mob record with the same code.
  if (auto fixed = _lookup(TARGET_LABELS, code)) return std::string(*fixed);
  if (const JsonValue* mob = _mobs.find(code)) {
    // A mob record without any name still gets the label its code spells.
    if (auto name = _mob_name(mob); name && !name->empty()) return *name;
  }
  // Handled before the prefix is cut, which would leave this code with an empty label. A longer
  // code loses the prefix: "bossKnight" gives "Knight" when neither the table nor a mob record
  // names it.
  if (code == "boss") return std::string(code);
  if (code.starts_with("boss")) code.remove_prefix(4);
  return _split_camel(code);
}

std::string VeldranData::_obj_maps_suffix(const JsonValue& objective) const {
  std::vector<std::string_view> ids;
  // Zones are consulted only when `maps` is missing, empty or not an array; the two lists are not
  // merged.
  if (const JsonValue* maps = as_array(member(&objective, "maps")); maps != nullptr && !maps->Empty()) {
    for (const auto& m : maps->GetArray()) ids.push_back(str(&m));
  } else if (const JsonValue* zones = as_array(member(&objective, "zones"))) {
    for (const auto& z : zones->GetArray()) ids.push_back(str_member(&z, "map"));
  }
  std::vector<std::string> names;
  for (std::string_view id : ids) {
    if (id.empty()) continue;
    if (auto label = _map_label(id)) names.push_back(std::move(*label));
  }
  // Byte order of UTF-8 is code point order.
  std::sort(names.begin(), names.end());
  // `unique` removes only neighbouring duplicates, so it depends on the sort above. Different ids
  // can share a label, and dropping repeats here makes the limit of three count distinct names.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) return {};
  // The leading space lets callers append the suffix directly, and with no names the result is
  // empty. Four names A to D give " (A, B, C, …)".
  std::string out = " (";
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  if (names.size() > 3) {
    out += ", ";
    out += kEllipsis;
  }
  out += ")";
  return out;
}

// Prepares the shared pieces first (count, raid mark, map suffix, item), then picks a sentence by
// type. Types with wording of their own return early; the others get a verb followed by a single
// item, a summary of accepted items, or just the count.
std::string VeldranData::_obj_text(const JsonValue& objective) const {
  const std::string_view type = str_member(&objective, "type");
  const JsonValue* count = _number(member(&objective, "count"));
  // An absent count becomes 0, which the branches below treat as no count to show.
  const double c = count != nullptr ? count->GetDouble() : 0.0;
  const std::string count_text = count != nullptr ? format_number(*count) : std::string();
  const JsonValue* found_in_raid = member(&objective, "foundInRaid");
  const std::string fir = found_in_raid != nullptr && found_in_raid->IsTrue() ? " (FIR)" : "";
  const std::string where = _obj_maps_suffix(objective);
  const auto [ids, length] = _obj_item_ids(objective);
  // An item is named only when exactly one is accepted. Marker ids are in `ids` but not in
  // `length`, so an objective with just a marker gets no item here.
  const std::optional<std::string> item =
      !ids.empty() && length == 1 ? std::optional<std::string>(item_name(ids.front())) : std::nullopt;
  // Used by the shoot and plant sentences, where a count of 1 is left out: 5 gives "5x ", 1 gives
  // nothing.
  const std::string n = c > 1 ? count_text + "x " : std::string();

  if (type == "shoot") {
    std::vector<std::string_view> codes;
    // A non-empty `targetNames` replaces `target` rather than adding to it.
    const JsonValue* names = as_array(member(&objective, "targetNames"));
    if (names != nullptr && !names->Empty()) {
      for (const auto& t : names->GetArray()) codes.push_back(str(&t));
    } else {
      codes.push_back(str_member(&objective, "target"));
    }
    std::vector<std::string> labels;
    for (std::string_view code : codes) {
      if (code.empty()) continue;
      std::string label = _target_label(code);
      // Compares labels, not codes, because several codes can lead to the same label. The search
      // keeps the order of first appearance, which a sort would lose.
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
    }
    std::string targets;
    for (const auto& l : labels) {
      if (!targets.empty()) targets += " or ";
      targets += l;
    }
    if (targets.empty()) targets = "targets";
    const JsonValue* distance = _number(member(member(&objective, "distance"), "value"));
    // A distance of zero is dropped like a missing one; 50 adds " from 50m+".
    const std::string range = distance != nullptr && distance->GetDouble() != 0.0
                                  ? " from " + format_number(*distance) + "m+"
                                  : std::string();
    return "Eliminate " + n + targets + range + where;
  }
  if (type == "mark") {
    const std::string_view marker = str_member(&objective, "markerItem");
    return "Place " + (marker.empty() ? std::string("a marker") : item_name(marker)) + where;
  }
  if (type == "plantItem" || type == "plantQuestItem") {
    return "Place " + n + (item ? *item : std::string("the quest item")) + where;
  }
  if (type == "findQuestItem") return "Find the quest item" + where;
  if (type == "giveQuestItem") return "Hand over the quest item" + where;
  if (type == "visit") return "Reach the objective spot" + where;
  if (type == "extract") return "Extract" + where;

  const std::string verb = _verb(type);
  if (item) {
    // Unlike `n`, this shows a count of 1 too, as "1x".
    if (c != 0.0) return verb + " " + count_text + "x " + *item + fir + where;
    return verb + " " + *item + fir + where;
  }
  // Reached when several items are accepted. The total comes from `length`, while the examples are
  // the first one or two collected ids, so a count of 3 with 5 accepted items reads "3x — any of 5
  // accepted items (e.g. …)" after the verb.
  if (!ids.empty() && length > 1) {
    // Deliberately without the map suffix.
    const std::string any =
        std::string(" ") + std::string(kEmDash) + " any of " + std::to_string(length) + " accepted items";
    if (c != 0.0) {
      std::string examples = item_name(ids[0]);
      if (ids.size() > 1) examples += ", " + item_name(ids[1]);
      return verb + " " + count_text + "x" + fir + any + " (e.g. " + examples + ")";
    }
    return verb + fir + any;
  }
  // With no item to name, the count follows the verb: "x3" instead of "3x".
  if (c != 0.0) return verb + " x" + count_text + where;
  return verb + where;
}

}  // namespace ryx::veldran_data
