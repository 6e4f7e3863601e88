#pragma once
// The game-data dump cache: fetches one dump of the dump service and keeps it on disk for a day,
// serving the stored copy while it is fresh and whenever the service cannot be reached.
#include <rapidjson/document.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "data/json_access.h"
#include "net/http_client.h"
#include "platform/result.h"

namespace ryx::veldran_data {

// A cache file younger than this is used without asking the service.
inline constexpr std::chrono::seconds DUMP_TTL{86400};
inline constexpr int kDumpTimeoutS = 60;
// Deepest nesting accepted in a dump or a cache file; deeper text is refused like text that is
// not JSON, so no later recursive walk can exhaust the stack.
inline constexpr int kMaxDumpDepth = 200;
// Largest dump accepted, after content decoding, from the service or from a cache file. The
// largest real dump (items) is about 30 MB; a bigger answer is refused before it is parsed, so
// a runaway or hostile answer cannot take the memory of several copies of it.
inline constexpr std::size_t kMaxDumpBytes = std::size_t{128} << 20;

// <APPDATA>/RyxHelper/vdev (the same per-user base folder as the configuration), created with
// its parents on every call; a failure to create it is ignored.
std::filesystem::path _cache_dir();

// The cache file of one mode and dump: <cache dir>/<gamemode>_<name>.json.
std::filesystem::path _cache_path(std::string_view gamemode, std::string_view name);

// Returns the payload of dump `name` for `gamemode`: the cache file while it is strictly younger
// than DUMP_TTL, else a GET of <base_url>/<gamemode>/<name> (stored on success), else after a
// failed request any readable cache file whatever its age. With no usable copy it fails with the
// request's error. The payload is the model's (see _parse_model_dump); the file keeps the whole
// answer.
Result<DumpPayload> _fetch_dump(net::HttpClient& client, std::string_view base_url, std::string_view gamemode,
                                std::string_view name, int timeout_s = kDumpTimeoutS);

// The same with "now" given, for tests of the freshness boundary.
Result<DumpPayload> _fetch_dump_at(std::filesystem::file_time_type now, net::HttpClient& client,
                                   std::string_view base_url, std::string_view gamemode,
                                   std::string_view name, int timeout_s = kDumpTimeoutS);

// Parses dump JSON text (full-precision numbers, UTF-8 checked, nesting bounded by kMaxDumpDepth).
Result<DumpPayload> _parse_dump_json(std::string_view text);

// The same for the model: the members of dump `name` that it never reads (model_fields) are
// skipped, not built. For readers that show or keep the dump itself, _parse_dump_json.
Result<DumpPayload> _parse_model_dump(std::string_view name, std::string_view text);

}  // namespace ryx::veldran_data
