#pragma once
// Reading the services' records in the classic views: an absent, null or mistyped member reads as
// nothing, so a record with a field missing still draws.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ryx::classic {

// The member, or null when the record is no object or lacks it.
const nlohmann::ordered_json& member(const nlohmann::ordered_json& o, std::string_view key);
// The member's text; "" when it is not text.
std::string text_of(const nlohmann::ordered_json& o, std::string_view key);

}  // namespace ryx::classic
