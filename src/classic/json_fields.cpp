/*
 * Lookups that never fail on a record: `text_of` goes through `member`, whose misses all return
 * one shared static null, so the reference stays valid.
 */
#include "classic/json_fields.h"

namespace ryx::classic {

const nlohmann::ordered_json& member(const nlohmann::ordered_json& o, std::string_view key) {
  static const nlohmann::ordered_json null_value;
  if (!o.is_object()) return null_value;
  auto it = o.find(key);
  return it == o.end() ? null_value : *it;
}

std::string text_of(const nlohmann::ordered_json& o, std::string_view key) {
  const auto& v = member(o, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace ryx::classic
