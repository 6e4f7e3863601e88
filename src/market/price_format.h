#pragma once
// The two price texts shown wherever prices are printed. A price is a JSON value as a market record
// carries it: a number, or a string holding one; anything else (absent, null, other text, objects,
// booleans, infinities) prints "-". No currency sign: callers append " ₽" where they want one.
#include <nlohmann/json.hpp>
#include <string>

namespace ryx::market {

// Compact: |n| >= 1000000 -> n/1000000 with 2 decimals + "M"; |n| >= 1000 -> n/1000 with 1 decimal
// + "k"; else n truncated toward zero. Decimals are correctly rounded, exact ties to even
// (1250 -> "1.2k"), and 999999 stays below the M threshold ("1000.0k").
std::string fmt_k(const nlohmann::ordered_json& n);
std::string fmt_k(const nlohmann::ordered_json* n);  // null: absent
std::string fmt_k(double n);

// Full: n truncated toward zero, digits grouped by "," in threes (38888 -> "38,888").
std::string fmt_full(const nlohmann::ordered_json& n);
std::string fmt_full(const nlohmann::ordered_json* n);  // null: absent
std::string fmt_full(double n);

}  // namespace ryx::market
