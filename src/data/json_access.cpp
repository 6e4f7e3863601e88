/*
 * Reads parsed RapidJSON values without trusting their type: a null pointer or a value of the
 * wrong kind yields null, an empty text or the caller's fallback. Because lookups both accept and
 * return pointers, they can be chained and checked once at the end. Values leave as borrowed
 * views, as nlohmann copies cut off at a depth limit, or as number text.
 */
#include "data/json_access.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace ryx::veldran_data {

const JsonValue* member(const JsonValue* obj, std::string_view key) {
  if (obj == nullptr || !obj->IsObject()) return nullptr;
  // The temporary name borrows the key's bytes, so the lookup needs no allocator and the key need
  // not end in a NUL.
  JsonValue name(rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size())));
  auto it = obj->FindMember(name);
  return it == obj->MemberEnd() ? nullptr : &it->value;
}

std::string_view str(const JsonValue* v) {
  if (v == nullptr || !v->IsString()) return {};
  // The view points into the value's own storage and must not outlive it; passing the length keeps
  // any NUL inside the text.
  return {v->GetString(), v->GetStringLength()};
}

const JsonValue* as_array(const JsonValue* v) { return v != nullptr && v->IsArray() ? v : nullptr; }
const JsonValue* as_object(const JsonValue* v) { return v != nullptr && v->IsObject() ? v : nullptr; }

bool truthy(const JsonValue* v) {
  if (v == nullptr) return false;
  switch (v->GetType()) {
    case rapidjson::kNullType:
    case rapidjson::kFalseType:
      return false;
    case rapidjson::kTrueType:
      return true;
    case rapidjson::kStringType:
      return v->GetStringLength() > 0;
    case rapidjson::kArrayType:
      return !v->Empty();
    case rapidjson::kObjectType:
      return v->MemberCount() > 0;
    case rapidjson::kNumberType:
      return v->GetDouble() != 0.0;
  }
  return false;
}

double number_or(const JsonValue* v, double fallback) {
  return v != nullptr && v->IsNumber() ? v->GetDouble() : fallback;
}

namespace {

// Only containers use up depth: with 1 left, [1,[2]] becomes [1,null], since the inner array
// arrives with 0 while the plain 1 is still copied.
nlohmann::ordered_json _copy(const JsonValue& v, int depth_left) {
  switch (v.GetType()) {
    case rapidjson::kNullType:
      return nullptr;
    case rapidjson::kFalseType:
      return false;
    case rapidjson::kTrueType:
      return true;
    case rapidjson::kStringType:
      return std::string(v.GetString(), v.GetStringLength());
    case rapidjson::kNumberType:
      // Integers are tried before double, which would round those beyond 2^53.
      if (v.IsInt64()) return v.GetInt64();
      if (v.IsUint64()) return v.GetUint64();
      return v.GetDouble();
    case rapidjson::kArrayType: {
      auto out = nlohmann::ordered_json::array();
      if (depth_left <= 0) return nullptr;
      for (const auto& e : v.GetArray()) out.push_back(_copy(e, depth_left - 1));
      return out;
    }
    case rapidjson::kObjectType: {
      auto out = nlohmann::ordered_json::object();
      if (depth_left <= 0) return nullptr;
      for (const auto& m : v.GetObject()) {
        // operator[] keeps the first position of a repeated key and the last value, as the
        // service's own readers do.
        out[std::string(m.name.GetString(), m.name.GetStringLength())] = _copy(m.value, depth_left - 1);
      }
      return out;
    }
  }
  return nullptr;
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const JsonValue* v, int depth_limit) {
  if (v == nullptr) return nullptr;
  return _copy(*v, depth_limit);
}

std::string format_number(double value) {
  // The bound keeps the cast within int64 range: 3.0 gives "3", while 1e16 goes on to to_chars and
  // gives "1e+16".
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

std::string format_number(const JsonValue& number) {
  // Integers skip the double overload to keep every digit; a value that is no number gives an
  // empty string.
  if (number.IsInt64()) return std::to_string(number.GetInt64());
  if (number.IsUint64()) return std::to_string(number.GetUint64());
  if (number.IsNumber()) return format_number(number.GetDouble());
  return {};
}

}  // namespace ryx::veldran_data
