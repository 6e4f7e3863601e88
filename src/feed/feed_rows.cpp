/*
 * Turns a bridge result into the envelope the widgets read. Each normaliser passes a row function
 * to _rows, which chooses the state, skips entries that are not objects and drops those whose row
 * function throws, so one unreadable row does not cost the others. Shopping and favourites rows
 * have a fixed set of members filled with defaults; the other two copy listed members and leave
 * out empty ones, apart from the name of an item row.
 */
#include "feed/feed_rows.h"

#include <cmath>
#include <stdexcept>

#include "core/text.h"

namespace ryx::icue_bridge {

namespace {

// Only an object whose "loading" is the boolean true counts; a 1 or a "true" text does not.
bool _is_loading(const Json& data) {
  if (!data.is_object()) return false;
  auto it = data.find("loading");
  return it != data.end() && it->is_boolean() && it->get<bool>();
}

// The pointer leads into the row itself, so it is valid only while the row lives unchanged.
const Json* _member(const Json& row, const char* key) {
  auto it = row.find(key);
  return it == row.end() ? nullptr : &*it;
}

// A value's truth as the widget reads it: not null, false, zero, or an empty text or list.
bool _truthy(const Json* v) {
  if (!v || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number_integer() || v->is_number_unsigned()) return v->get<int64_t>() != 0;
  if (v->is_number_float()) return v->get<double>() != 0.0;
  if (v->is_string() || v->is_array() || v->is_object()) return !v->empty();
  return true;
}

// Text members: missing, null or empty give ""; numbers and flags their JSON text.
std::string _text(const Json* v) {
  if (!_truthy(v)) return "";
  if (v->is_string()) return v->get<std::string>();
  return v->dump();
}

// Rounds toward zero, so 12.9 gives 12 and -12.9 gives -12. The bound lies just under the int64_t
// maximum of about 9.22e18, since casting a double outside the range is undefined.
int64_t _whole(double d) {
  if (!std::isfinite(d) || std::fabs(d) > 9.0e18) throw std::invalid_argument("not a whole number");
  return static_cast<int64_t>(std::trunc(d));
}

// A count: missing or empty reads as 0; a number is truncated, a numeric text read; anything else
// makes the row unreadable.
int64_t _count(const Json* v) {
  if (!_truthy(v)) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number()) return _whole(v->get<double>());
  if (v->is_string()) {
    std::string_view t = trim_ascii(v->get_ref<const std::string&>());
    size_t used = 0;
    const std::string s(t);
    int64_t n = std::stoll(s, &used, 10);
    // stoll stops at the first character it cannot use: "12x" uses 2 of 3 characters and is
    // refused, while " 12 " was trimmed first and gives 12.
    if (used != s.size()) throw std::invalid_argument("not a whole number");
    return n;
  }
  throw std::invalid_argument("not a whole number");
}

// Unlike a count, a missing or non-numeric price becomes null, which keeps it apart from a real
// price of 0.
Json _price(const Json* v) {
  if (!v || !v->is_number()) return nullptr;
  if (v->is_number_integer()) return v->get<int64_t>();
  return _whole(v->get<double>());
}

// Narrower than !_truthy: false and 0 are values here and stay in the row. An empty list counts as
// empty only when `arrays` is set.
bool _empty(const Json& v, bool arrays) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         (arrays && v.is_array() && v.empty());
}

template <class Row>
Json _rows(const Json& data, Row row) {
  if (_is_loading(data)) return _envelope("loading");
  Json items = Json::array();
  if (data.is_array()) {
    for (const auto& r : data) {
      if (!r.is_object()) continue;
      try {
        items.push_back(row(r));
      } catch (...) {
      }
    }
  }
  // Also reached when data is not a list, or when every row was dropped.
  if (items.empty()) return _envelope("empty");
  return _envelope("ok", std::move(items));
}

}  // namespace

Json _envelope(std::string_view state, Json items) {
  return Json{{"state", state}, {"items", std::move(items)}};
}

Json _error_envelope(std::string_view text) {
  return Json{{"state", "error"}, {"items", Json::array()}, {"error", text}};
}

Json _normalize_shopping(const Json& data) {
  return _rows(data, [](const Json& r) {
    return Json{{"name", _text(_member(r, "name"))},
                {"count", _count(_member(r, "count"))},
                {"fir", _truthy(_member(r, "fir"))},
                {"icon", _text(_member(r, "icon"))}};
  });
}

Json _normalize_favorites(const Json& data) {
  return _rows(data, [](const Json& r) {
    return Json{{"name", _text(_member(r, "name"))},
                {"price", _price(_member(r, "price"))},
                {"noFlea", _truthy(_member(r, "noFlea"))},
                {"icon", _text(_member(r, "icon"))}};
  });
}

Json _normalize_rows(const Json& data) {
  return _rows(data, [](const Json& r) {
    Json out = Json::object();
    for (const char* key : KEEP) {
      const Json* v = _member(r, key);
      if (std::string_view(key) == "name") {
        // The name is present in every row, as "" when it has no value; other members are simply
        // left out.
        out["name"] = v && !_empty(*v, false) ? *v : Json("");
      } else if (v && !_empty(*v, false)) {
        out[key] = *v;
      }
    }
    return out;
  });
}

Json _normalize_quests(const Json& data) {
  return _rows(data, [](const Json& r) {
    Json out = Json::object();
    // Empty lists are dropped here, whereas _normalize_rows keeps them.
    for (const char* key : QUEST_KEEP)
      if (const Json* v = _member(r, key); v && !_empty(*v, true)) out[key] = *v;
    return out;
  });
}

}  // namespace ryx::icue_bridge
