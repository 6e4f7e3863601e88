/*
 * Builds the map from item id to short name, from a cache file while that is recent and otherwise
 * from the market service. The worker entry point supplies the current time and hands over to the
 * variant that takes it as an argument. That variant tries the cache first, and only if it yields
 * nothing does it check the key, download the list, write the file and return the names. Nothing
 * here throws a failure at the caller on purpose: each failed step ends in an empty map.
 */
#include "market/short_names.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "core/config.h"
#include "data/item_detail.h"
#include "market/market.h"
#include "net/service_urls.h"
#include "platform/os.h"

namespace ryx::market {

namespace fs = std::filesystem;

namespace {

// Names in the order the service listed them, so the cache file reads like the service's list.
struct OrderedNames {
  std::vector<std::pair<std::string, std::string>> order;
  std::unordered_map<std::string, std::size_t> position;

  void set(const std::string& id, const std::string& name) {
    // try_emplace leaves an existing entry alone, so a repeated id keeps its first place in the
    // order while its name is replaced below.
    auto [it, added] = position.try_emplace(id, order.size());
    if (added) {
      order.emplace_back(id, name);
    } else {
      order[it->second].second = name;
    }
  }
};

const std::string* nonempty_text(const Json& record, std::string_view field) {
  const Json* v = record_field(record, field);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return nullptr;
  return &v->get_ref<const std::string&>();
}

bool is_fresh(const fs::path& path, fs::file_time_type now) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  auto mtime = fs::last_write_time(path, ec);
  if (ec) return false;
  // The comparison is strict: a file 604799 s old is fresh, one exactly 604800 s old is not. A
  // modification time ahead of now gives a negative age and counts as fresh.
  return now - mtime < SHORTNAMES_TTL;
}

ShortNameMap read_cache(const fs::path& path) {
  ShortNameMap names;
  auto text = os::read_file(path);
  if (!text) return names;
  auto parsed = config::parse_json(*text);
  if (!parsed || !parsed->is_object()) return names;
  for (const auto& [id, name] : parsed->items()) {
    // Entries that break the map's rule of no empty id or name are dropped one by one; the rest of
    // the file stays usable.
    if (!id.empty() && name.is_string() && !name.get_ref<const std::string&>().empty())
      names[id] = name.get<std::string>();
  }
  return names;
}

ShortNameMap fetch_and_store(net::HttpClient& http, const fs::path& path, const std::string& key) {
  net::HttpRequest request;
  request.url = net::market_base_url() + "items/all";
  request.headers = {{"x-api-key", key}, {"User-Agent", "RyxHelper"}};
  request.total_timeout = std::chrono::seconds(kItemsAllTimeoutS);
  // The whole item list: a few megabytes, with room to grow.
  request.max_body_bytes = std::size_t{64} << 20;
  auto answer = http.fetch(request);
  if (!answer) return {};
  auto parsed = config::parse_json(answer->body);
  if (!parsed || !parsed->is_array()) return {};

  OrderedNames names;
  for (const Json& record : *parsed) {
    const std::string* id = nonempty_text(record, "bsgId");
    const std::string* name = nonempty_text(record, "shortName");
    if (id && name) names.set(*id, *name);
  }
  if (names.order.empty()) return {};

  Json file = Json::object();
  for (auto& [id, name] : names.order) file[id] = name;
  auto text = config::to_json_text(file);
  if (!text) return {};
  if (!os::replace_file_atomically(path, *text)) return {};
  ShortNameMap map;
  // The strings are moved out only after the file text has been built from them. Ids are unique in
  // the list, so emplace drops none.
  for (auto& [id, name] : names.order) map.emplace(std::move(id), std::move(name));
  return map;
}

}  // namespace

fs::path short_names_path(const fs::path& config_dir) { return config_dir / kShortNamesFile; }

ShortNameMap _shortname_worker_at(fs::file_time_type now, net::HttpClient& http, const fs::path& config_dir,
                                  std::string_view api_key) {
  const fs::path path = short_names_path(config_dir);
  if (is_fresh(path, now)) {
    ShortNameMap cached = read_cache(path);
    // A fresh file that gives no names falls through to the download instead of blocking it until
    // the file expires.
    if (!cached.empty()) return cached;
  }
  std::string key = market_key(api_key);
  if (key.empty() || !key_fits_header(key)) return {};
  return fetch_and_store(http, path, key);
}

ShortNameMap _shortname_worker(net::HttpClient& http, const fs::path& config_dir, std::string_view api_key) {
  return _shortname_worker_at(fs::file_time_type::clock::now(), http, config_dir, api_key);
}
}  // namespace ryx::market
