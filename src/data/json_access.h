#pragma once
// Read-only access to dump values. The dumps come from an outside service, so every member is
// type-checked before use: RapidJSON asserts (or reads garbage) when a getter meets the wrong type
// or operator[] meets a missing member.
#include <rapidjson/document.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ryx::veldran_data {

using JsonValue = rapidjson::Value;
// A parsed dump payload (the document's root is the payload), shared read-only.
using DumpPayload = std::shared_ptr<const rapidjson::Document>;

// Deepest nesting copied out of a dump into an answer; deeper parts become null so that writing
// the answer (a recursive walk) cannot exhaust the stack.
inline constexpr int kMaxCopyDepth = 64;

// The member `key` of `obj`, or null when `obj` is not an object or has no such member.
const JsonValue* member(const JsonValue* obj, std::string_view key);
inline const JsonValue* member(const JsonValue& obj, std::string_view key) { return member(&obj, key); }

// The text of a string value; empty for anything else.
std::string_view str(const JsonValue* v);
inline std::string_view str_member(const JsonValue* obj, std::string_view key) {
  return str(member(obj, key));
}

// v itself when it is an array / an object, else null.
const JsonValue* as_array(const JsonValue* v);
const JsonValue* as_object(const JsonValue* v);

// The dumps' loose notion of "set": null, false, 0, "" and empty containers are not.
bool truthy(const JsonValue* v);

// The number, or `fallback` when v is not a number.
double number_or(const JsonValue* v, double fallback);

// A copy of v for an answer (null for a missing value), nesting bounded by kMaxCopyDepth.
nlohmann::ordered_json to_ordered_json(const JsonValue* v, int depth_limit = kMaxCopyDepth);

// A number as the dump gives it: whole numbers without a decimal point, others in their shortest
// round-trip form.
std::string format_number(double value);
std::string format_number(const JsonValue& number);

}  // namespace ryx::veldran_data
