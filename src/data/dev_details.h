#pragma once
// Per-item details from the game-data service's GraphQL endpoint: the query, the transport with
// its retries, the records built from the answer, and the engine-side store that fetches them on
// a worker, hands them over on the engine loop and keeps them in a debounced disk cache.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_loop.h"
#include "core/post_scope.h"
#include "core/published.h"
#include "net/http_client.h"
#include "platform/result.h"

namespace ryx::veldran_data {

inline constexpr const char* DEV_DETAIL_FILE = "dev_detail_cache.json";
inline constexpr int kDevTimeoutS = 10;
inline constexpr int kDevRetries = 2;
// The pause after failed attempt n (1-based) is n times this.
inline constexpr std::chrono::milliseconds kDevRetryPauseStep{1500};
inline constexpr int64_t kDevSaveDelayMs = 3000;
inline constexpr int64_t kDevPollMs = 90;
inline constexpr std::size_t kDevMinQueryChars = 2;
inline constexpr const char* kDevUserAgent = "RyxHelper";

// One GraphQL item detail record: a JSON object with id, name, iconLink, low, high, history,
// quests, barters, crafts and props. Records are shared read-only once built.
using DevRecord = nlohmann::ordered_json;
using DevRecordPtr = std::shared_ptr<const DevRecord>;
// Key -> record: item ids from a query; item ids and "name:<lower-case name>" in the store.
using DevDetailMap = std::map<std::string, DevRecordPtr, std::less<>>;

using DevSleeper = std::function<void(std::chrono::milliseconds)>;

// Where and how the transport reaches the endpoint. The client is shared so that a worker still
// running at shutdown keeps it alive.
struct DevEndpoint {
  std::shared_ptr<net::HttpClient> client;
  std::string url;   // DEV_URL; net::dev_url() in the program
  DevSleeper sleep;  // the pause between attempts; empty: a real sleep
};

// The items query for one name; the name goes in as a JSON string literal.
std::string dev_item_query(std::string_view name);

// POSTs {"query": query} and returns the answer's `data` member, or an empty object when it is
// missing, empty or not an object (`errors` is not looked at). Up to retries + 1 attempts, each
// bounded by timeout_s; a failed connection, a time-out, a status outside 200-299 and a body that
// is not a JSON object all fail an attempt. Fails with the last attempt's error. Blocks.
Result<nlohmann::ordered_json> _dev_post(const DevEndpoint& endpoint, std::string_view query,
                                         int timeout_s = kDevTimeoutS, int retries = kDevRetries);

// Item id -> record for every item of the answer to dev_item_query(name); an answer without items
// gives an empty map. Blocks; call on a worker.
Result<DevDetailMap> dev_item_details(const DevEndpoint& endpoint, std::string_view name,
                                      int timeout_s = kDevTimeoutS);

// The record of one entry of the answer's `items` list.
DevRecord _dev_record(const nlohmann::ordered_json& item);
// Item id -> record for `data` (the `data` member of an answer). Entries without a text id are
// skipped.
DevDetailMap _dev_records(const nlohmann::ordered_json& data);

// "10m", "3h 0m", "3d 11h": whole seconds (fractions cut, nothing counts as 0), no part dropped.
std::string _fmt_duration(std::optional<double> seconds);
// The same for a JSON value: anything but a number counts as 0.
std::string _fmt_duration(const nlohmann::ordered_json& seconds);

// The cache file in `folder`, read whole: key -> record. A missing, unreadable or corrupt file, or
// a root that is not an object, gives an empty map; members that are not objects are skipped.
DevDetailMap _read_dev_cache(const std::filesystem::path& file);
// Writes the whole map as one JSON object, atomically; the folder is created when needed.
Status _write_dev_cache(const std::filesystem::path& file, const DevDetailMap& details);

// Runs a job on a worker thread. The default starts a detached thread that counts as a
// background job of the loop (EventLoop::bg_jobs_running) until the job returns.
using DevWorkerSpawn = std::function<void(std::function<void()>)>;
// Fetches the details of one name on a worker; a failure gives no result.
using DevFetcher = std::function<Result<DevDetailMap>(const std::string& name)>;

// A fetcher over dev_item_details; it holds the endpoint (and so the client) by value.
DevFetcher make_dev_fetcher(DevEndpoint endpoint);

// The engine's GraphQL detail cache. Every method runs on the engine thread (the loop's thread),
// except details(), find() and dev_pending(), which any thread may call. Destroy it on the engine
// thread or after its loop has stopped running.
class DevDetails {
 public:
  // Reads `folder`/dev_detail_cache.json (the configuration folder) at once.
  DevDetails(EventLoop& loop, std::filesystem::path folder, DevFetcher fetcher, DevWorkerSpawn spawn = {});
  ~DevDetails();
  DevDetails(const DevDetails&) = delete;
  DevDetails& operator=(const DevDetails&) = delete;

  // Called on the engine thread after every completed fetch that was not overtaken, with or
  // without new records: the engine's _refresh_details.
  void set_on_results(std::function<void()> on_results);

  // Starts a fetch for `query` (ignored below kDevMinQueryChars characters). A newer fetch makes
  // every older one drop its result.
  void _fetch_dev(std::string_view query);

  // Replaces the records with the cache file's (called by the constructor).
  void _load_dev_cache();
  // Schedules a write of the whole cache kDevSaveDelayMs from now, unless one is scheduled.
  void _save_dev_cache();

  // The current records, published whole: a snapshot never changes. Any thread.
  std::shared_ptr<const DevDetailMap> details() const { return details_.get(); }
  // The record under `key` (an item id or "name:" + lower-case name), or null. Any thread.
  DevRecordPtr find(std::string_view key) const;
  // The record for an item id, else for the name (lower-cased here), else null. Any thread.
  DevRecordPtr find_item(std::string_view id, std::string_view name) const;

  // _dev_pending: a detail load is running. The card's own game-data load sets and clears it
  // too. Read from any thread.
  bool dev_pending() const { return pending_.load(std::memory_order_acquire); }
  void set_dev_pending(bool on) { pending_.store(on, std::memory_order_release); }
  // _dev_seq: the number of the latest fetch.
  uint64_t dev_seq() const { return seq_; }
  // _dev_save_pending: a save is scheduled.
  bool dev_save_pending() const { return save_pending_; }
  std::filesystem::path cache_file() const { return file_; }

 private:
  struct Slot;
  void _poll(uint64_t seq, std::shared_ptr<Slot> slot);
  void _take_results(const DevDetailMap& found);
  void _write_now();

  EventLoop& loop_;
  std::filesystem::path file_;
  DevFetcher fetcher_;
  DevWorkerSpawn spawn_;
  std::function<void()> on_results_;
  Published<DevDetailMap> details_;
  std::atomic<bool> pending_{false};
  uint64_t seq_ = 0;
  bool save_pending_ = false;
  // Timers hold a weak reference, so that none touches the object once it is gone.
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{loop_};
};

}  // namespace ryx::veldran_data
