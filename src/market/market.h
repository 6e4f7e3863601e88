#pragma once
// The market-price service client: the one blocking search, the record accessors and best match,
// the typeahead's item rows, the key and mode as the configuration holds them, and the key test's
// status texts. Nothing here touches the engine; prices are formatted by price_format.h.
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platform/result.h"

namespace ryx::config {
class ConfigStore;
}
namespace ryx::veldran_data {
struct ItemIndexEntry;
}

namespace ryx::market {

using Json = nlohmann::ordered_json;

// Every caller uses this time-out; the search blocks that long at most.
inline constexpr int kMarketTimeoutS = 8;
// The search request's User-Agent: the service registered the key under the former product name.
inline constexpr const char* kSearchUserAgent = "ShadeFlip";

// False for a key with control characters: sent as a header value it would add lines to the
// request's header. Such a key is never sent.
bool key_fits_header(std::string_view key);

// Percent-encodes UTF-8 text byte by byte; ASCII letters, digits and "_.-~/" stay as they are,
// every other byte becomes %XX (upper-case hex), so a space is %20.
std::string percent_encode(std::string_view text);

// MARKET_BASE + ("pve/item" or "item") + "?q=" + the encoded query.
std::string search_url(std::string_view query, bool pve);

// One search: GET of search_url() with exactly the headers "x-api-key" (the key as given; callers
// trim it) and "User-Agent" kSearchUserAgent, redirects followed, bounded by `timeout_s`.
// Returns the answer's JSON array whole (its elements are market item records), or an empty array
// for any other JSON value. Fails with a short text on no connection, the time-out, a status
// outside 200-299 ("HTTP 403 Forbidden"), a body that is not UTF-8 or not JSON, and on a key with
// control characters (it would add lines to the request's header). Blocking: never call it on the
// engine thread. No state, no cache.
Result<Json> market_search(net::HttpClient& http, std::string_view api_key, std::string_view query,
                           bool pve = false, int timeout_s = kMarketTimeoutS);

// A field of a market item record; null when the record is not an object or the field is missing
// or JSON null (both read as absent).
const Json* record_field(const Json& record, std::string_view field);
// The field's text when it is a string, else nothing.
std::optional<std::string> record_text(const Json& record, std::string_view field);

// The record a search for an item's full name stands for: the first whose `name` equals `name`
// ignoring ASCII case, else the first record; null for an empty (or non-array) result.
const Json* best_match(const Json& records, std::string_view name);

// "https://" + ICON_HOST + "/" + id + "-icon.webp"; nothing for an empty id.
std::optional<std::string> item_icon_url(std::string_view id);

// The typeahead's row for one item-index hit, members in this order: `id` (null when empty),
// `name`, `short` (null when empty or equal to `name`), `icon` (item_icon_url or null).
Json item_row(const veldran_data::ItemIndexEntry& entry);
// The rows of the hits, in their order.
Json item_rows(std::span<const veldran_data::ItemIndexEntry> hits);

// The text the typeahead searches the item index with: `q` trimmed and lower-cased, or nothing when
// `q` has fewer than 2 characters (code points, counted before trimming). Limit of that search:
inline constexpr int kQueryLimit = 14;
std::optional<std::string> market_query_text(std::string_view q);

// The key requests are made with: `veldran_api_key` trimmed; empty means no key, and callers then
// skip the search. The built-in default key is not chosen here: the configuration's repair puts it
// in place of an empty or missing key at load, so a key the user clears during a run stays "no key"
// until the next start.
std::string market_key(std::string_view stored);
std::string market_key(const config::ConfigStore& cfg);
// `veldran_pve` as a boolean (false when missing or not a boolean).
bool market_pve(const config::ConfigStore& cfg);

// The classic key test. The engine stores the Settings fields, then shows kKeyTestNoKey when
// market_key() is empty, else kKeyTestRunning, runs run_key_test() on a worker and posts its text
// to the status line.
inline constexpr const char* kKeyTestNoKey = "// enter an API key first";
inline constexpr const char* kKeyTestRunning = "// testing API key...";
inline constexpr const char* kKeyTestQuery = "bitcoin";
// "// key OK - sample: {shortName} flea {fmt_k(price)}" for a non-empty result, "// key works but
// no results" for an empty one, "// key test failed: " + the first 60 characters of the failure.
std::string key_test_status(const Result<Json>& searched);
// Searches kKeyTestQuery with the key and mode and returns the status. Blocks.
std::string run_key_test(net::HttpClient& http, std::string_view api_key, bool pve);

// The first `max_chars` code points of UTF-8 text (the cut of failure texts in status lines).
std::string cut_chars(std::string_view text, std::size_t max_chars);

}  // namespace ryx::market
