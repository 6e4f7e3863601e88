#pragma once
// Display names and small texts derived from the dumps. The dumps' own `name` members are not
// shown: names come from wiki page links and normalised-name slugs.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "data/json_access.h"

namespace ryx::veldran_data {

// The wiki page title of a link: text after the last slash (trailing slashes ignored),
// percent-decoded as UTF-8, underscores as spaces, trimmed. No name for an empty result.
std::optional<std::string> wiki_name(std::string_view link);

// m4a1-carbine -> "M4a1 Carbine": each hyphen-separated piece capitalised, joined by spaces.
// No name for an empty slug. Case mapping covers ASCII letters only.
std::optional<std::string> slug_name(std::string_view slug);

// "3d 11h", "3h 20m", "5m" for a number of seconds (absent, zero or negative: "0m").
std::string _duration(const JsonValue* seconds);
std::string _duration(double seconds);

// The item ids an objective names (`item`, `items`, `markerItem`, in that order; empty ones
// dropped, duplicates kept) and the length of the list it accepts from (`markerItem` never counts).
// The views point into the objective's document.
std::pair<std::vector<std::string_view>, std::size_t> _obj_item_ids(const JsonValue& objective);

// "MatUHMWPE" -> "UHMWPE", "MatTitanAlloy" -> "Titan Alloy"; `entry` is the dump's value for the id.
std::string _armor_material_name(std::string_view material_id, const JsonValue* entry);

// Helpers shared with the views (utf8_length is core/text.h's).
std::string_view trim_text(std::string_view text);  // ASCII and Unicode white space
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);

}  // namespace ryx::veldran_data
