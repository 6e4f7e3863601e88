/*
 * Queries the market service and turns its answers into records, rows and status texts.
 * market_search() does the network work: it checks the key, fetches, and accepts a body only after
 * the UTF-8 and JSON checks, passing failures back as short texts. The record accessors then read
 * the answer without assuming that a field exists or has the right type. run_key_test() chains the
 * search with key_test_status(), so success and failure both end as one status line. No function
 * keeps state between calls.
 */
#include "market/market.h"

#include <chrono>

#include "core/config.h"
#include "core/config_store.h"
#include "core/settings.h"
#include "core/text.h"
#include "data/item_detail.h"
#include "data/names.h"
#include "market/price_format.h"
#include "net/service_urls.h"
#include "net/url.h"

namespace ryx::market {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  // Unsigned bytes matter: where char is signed, a byte from 0x80 up would be negative and pass
  // the ASCII test below.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    // These bounds apply to the second byte only, and four lead bytes narrow them. E0 80 80 is
    // overlong and fails because E0 needs at least A0; ED stops at 9F, just before the surrogates;
    // F0 needs at least 90; F4 stops at 8F, which ends at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence takes extra + 1 bytes. For a body ending in E2 82, two bytes are left and extra
    // is 2, so it is refused before p[2] would be read past the end.
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += extra + 1;
  }
  return true;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

bool key_fits_header(std::string_view key) {
  // As signed char, the bytes of non-ASCII text would be negative and be refused as control
  // characters.
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string percent_encode(std::string_view text) { return net::percent_encode(text, "_.-~/"); }

std::string search_url(std::string_view query, bool pve) {
  // The base must end in a slash, since none is added: "a b" in pve mode appends
  // "pve/item?q=a%20b".
  return net::market_base_url() + (pve ? "pve/item" : "item") + "?q=" + percent_encode(query);
}

Result<Json> market_search(net::HttpClient& http, std::string_view api_key, std::string_view query, bool pve,
                           int timeout_s) {
  using R = Result<Json>;
  if (!key_fits_header(api_key)) return R::failure("API key contains control characters");
  net::HttpRequest request;
  request.url = search_url(query, pve);
  request.headers = {{"x-api-key", std::string(api_key)}, {"User-Agent", kSearchUserAgent}};
  request.total_timeout = std::chrono::seconds(timeout_s);
  // A search answers a handful of records; anything near this is not an answer.
  request.max_body_bytes = std::size_t{16} << 20;
  auto answer = http.fetch(request);
  if (!answer) return R::failure(answer.error());
  if (!is_valid_utf8(answer->body)) return R::failure("answer is not UTF-8");
  auto parsed = config::parse_json(answer->body);
  if (!parsed) return R::failure("answer is not JSON");
  // Another JSON value counts as a search without hits, not as a failure, so the key test then
  // reports a working key with no results.
  if (!parsed->is_array()) return Json::array();
  return std::move(parsed).value();
}

const Json* record_field(const Json& record, std::string_view field) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(field);
  if (it == record.end() || it->is_null()) return nullptr;
  // Points into record, as best_match() points into its records: the pointer is good only while
  // that JSON lives unchanged.
  return &*it;
}

std::optional<std::string> record_text(const Json& record, std::string_view field) {
  const Json* v = record_field(record, field);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

const Json* best_match(const Json& records, std::string_view name) {
  if (!records.is_array() || records.empty()) return nullptr;
  for (const Json& r : records) {
    const Json* n = record_field(r, "name");
    if (n && n->is_string() && iequals_ascii(n->get_ref<const std::string&>(), name)) return &r;
  }
  // The fallback can be a different item. For "Bolts", [Pack of bolts, BOLTS] gives the second
  // record, but [Pack of bolts] alone gives that one.
  return &records.front();
}

std::optional<std::string> item_icon_url(std::string_view id) {
  if (id.empty()) return std::nullopt;
  return net::icon_origin().base() + "/" + std::string(id) + "-icon.webp";
}

Json item_row(const veldran_data::ItemIndexEntry& entry) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // members. Json() writes null and keeps the member present.
  Json row = Json::object();
  row["id"] = entry.id.empty() ? Json() : Json(entry.id);
  row["name"] = entry.name;
  bool no_short = entry.short_name.empty() || entry.short_name == entry.name;
  row["short"] = no_short ? Json() : Json(entry.short_name);
  auto icon = item_icon_url(entry.id);
  row["icon"] = icon ? Json(*icon) : Json();
  return row;
}

Json item_rows(std::span<const veldran_data::ItemIndexEntry> hits) {
  Json rows = Json::array();
  for (const auto& e : hits) rows.push_back(item_row(e));
  return rows;
}

std::optional<std::string> market_query_text(std::string_view q) {
  // Since the length is taken before trimming, "a" gives nothing but "a " gives "a", and two
  // spaces give an empty text rather than nothing.
  if (utf8_length(q) < 2) return std::nullopt;
  return lower_ascii(veldran_data::trim_text(q));
}

std::string market_key(std::string_view stored) { return std::string(veldran_data::trim_text(stored)); }

std::string market_key(const config::ConfigStore& cfg) {
  return market_key(config::SettingsView(cfg).veldran_api_key());
}

bool market_pve(const config::ConfigStore& cfg) { return config::SettingsView(cfg).veldran_pve(); }

std::string cut_chars(std::string_view text, std::size_t max_chars) { return utf8_prefix(text, max_chars); }

std::string key_test_status(const Result<Json>& searched) {
  if (!searched) return "// key test failed: " + cut_chars(searched.error(), 60);
  const Json& records = *searched;
  if (!records.is_array() || records.empty()) return "// key works but no results";
  const Json& first = records.front();
  // A missing shortName leaves a gap in the text, and a missing price reaches fmt_k() as a null
  // pointer.
  return "// key OK - sample: " + record_text(first, "shortName").value_or("") + " flea " +
         fmt_k(record_field(first, "price"));
}

std::string run_key_test(net::HttpClient& http, std::string_view api_key, bool pve) {
  return key_test_status(market_search(http, api_key, kKeyTestQuery, pve));
}

}  // namespace ryx::market
