#pragma once
// The widget feed's answer shapes: the envelope every data route answers, and the normalisers that
// turn a bridge method's result into it. Pure functions of JSON; a normaliser throws only for a
// result it cannot read at all.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ryx::icue_bridge {

using Json = nlohmann::ordered_json;

inline constexpr std::array<const char*, 20> KEEP = {"id",
                                                     "name",
                                                     "icon",
                                                     "wiki",
                                                     "price",
                                                     "noFlea",
                                                     "count",
                                                     "fir",
                                                     "questCount",
                                                     "questNames",
                                                     "questTraders",
                                                     "barterCount",
                                                     "barterUsingCount",
                                                     "craftCount",
                                                     "hideoutCount",
                                                     "hideoutText",
                                                     "traderName",
                                                     "traderPrice",
                                                     "ammoPen",
                                                     "ammoDmg"};

inline constexpr std::array<const char*, 11> QUEST_KEEP = {
    "id",    "name",       "trader",         "traderImg", "map", "level",
    "kappa", "objectives", "objectiveCount", "status",    "wiki"};

// {"state": ..., "items": [...]} without `ts`.
Json _envelope(std::string_view state, Json items = Json::array());
// {"state": "error", "items": [], "error": text}
Json _error_envelope(std::string_view text);

Json _normalize_shopping(const Json& data);
Json _normalize_favorites(const Json& data);
Json _normalize_rows(const Json& data);
Json _normalize_quests(const Json& data);

}  // namespace ryx::icue_bridge
