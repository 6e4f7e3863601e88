#pragma once
// Real short names for the item index. The game-data dumps carry only placeholder short names (the
// display name), so the market service's full item list is fetched once and kept for a week in
// "vm_shortnames.json" in the configuration folder (id -> short name, one JSON object, written
// whole).
//
// Engine wiring, once per run on a thread of its own:
//   1. wait up to 60 s for the engine to become ready; give up otherwise;
//   2. auto names = market::_shortname_worker(http, CONFIG_DIR, market::market_key(cfg));
//   3. if names is empty, end;
//   4. up to 60 times, 2 s apart, until the published item index is non-empty: post onto the engine
//      thread EngineData::apply_short_names, which lays the names over a copy and publishes it
//      whole (readers never see a half-patched index); if it stays empty, end.
// The index file on disk keeps the placeholders; a later rebuilt index does too until the next run.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/http_client.h"

namespace ryx::veldran_data {
struct ItemIndexEntry;
}

namespace ryx::market {

// Item id -> real short name; never holds an empty id or name.
using ShortNameMap = std::unordered_map<std::string, std::string>;

inline constexpr const char* kShortNamesFile = "vm_shortnames.json";
// The cache file is used while its modification time is less than this in the past.
inline constexpr std::chrono::seconds SHORTNAMES_TTL{604800};
inline constexpr int kItemsAllTimeoutS = 60;

std::filesystem::path short_names_path(const std::filesystem::path& config_dir);

// The short-name map: the cache file when it is fresh and holds a non-empty object (an unreadable
// or unparsable file counts as none); else, with a key (trimmed, not empty), a GET of
// MARKET_BASE + "items/all" (headers "x-api-key" and "User-Agent" "RyxHelper", 60 s), mapping each
// record's `bsgId` to its `shortName` (records missing either are skipped; a repeated id keeps the
// later record), and a non-empty map is written to the cache file atomically. Every failure, the
// write included, yields an empty map, and nothing is written then. Blocks up to the time-out.
ShortNameMap _shortname_worker(net::HttpClient& http, const std::filesystem::path& config_dir,
                               std::string_view api_key);
// The same with "now" given, for tests of the freshness boundary.
ShortNameMap _shortname_worker_at(std::filesystem::file_time_type now, net::HttpClient& http,
                                  const std::filesystem::path& config_dir, std::string_view api_key);

}  // namespace ryx::market
