#pragma once
// Cards of the reference data that more than one window draws: the boss card (the bosses tab and
// the quick search) with its body outline, and the value texts the reference tabs share.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "classic/card.h"
#include "data/views.h"

namespace ryx::classic {

// A theme's colour of a role as "#rrggbb"; the drawn outline needs concrete colours.
using ToneColours = std::function<std::string(Tone)>;

// A dump value as the tabs print it: text unchanged, whole numbers without a fraction, other
// numbers in their shortest form with at least one decimal; "" for null.
std::string value_text(const nlohmann::ordered_json& value);

// A fraction as a whole percentage (x 100, halves to even) + "%", or `otherwise` when the value is
// not a number.
std::string percent_text(const nlohmann::ordered_json& value, const std::string& otherwise);

// The seven parts of the body outline coloured by their share of the largest part's HP.
std::vector<BodyPart> boss_body_parts(const nlohmann::ordered_json& health, const ToneColours& colours = {});

// A record of the bosses view as the engine keeps it (JSON) back as a view; missing members stay
// empty.
veldran_data::BossView boss_from_json(const nlohmann::ordered_json& boss);

// Portrait, name, total HP, body outline beside the spawns, typical gear.
Card render_boss(const veldran_data::BossView& boss, const ToneColours& colours = {});

}  // namespace ryx::classic
