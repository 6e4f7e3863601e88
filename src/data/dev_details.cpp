/*
 * Turns one item name into stored detail records. A fetch runs on a worker: the query is posted,
 * retried when an attempt fails, and the answer reshaped into flat JSON records. The worker
 * touches only a shared slot, which a repeating timer on the engine loop polls; the loop then
 * merges the records into a fresh copy of the map, publishes it and schedules the disk write. A
 * sequence number, raised by each accepted fetch, makes the timer of an older one give up. Readers
 * on other threads work on published snapshots, so they need no lock here.
 */
#include "data/dev_details.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include "core/background.h"
#include "core/text.h"
#include "data/dump_cache.h"
#include "data/json_access.h"
#include "platform/os.h"

namespace ryx::veldran_data {

namespace {

using ojson = nlohmann::ordered_json;

// The answer's strings were checked as UTF-8 on the way in; a query typed by the user may not be,
// and a dump must not throw for it.
std::string dump_text(const ojson& value) {
  // Compact output; bytes that are not valid UTF-8 come out as the replacement character instead
  // of raising an exception.
  return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// Accepts null and non-objects, so lookups can be chained: with no "trader" member,
// field(field(&b, "trader"), "name") is simply null. The result points into obj and is valid only
// as long as obj is alive and unchanged.
const ojson* field(const ojson* obj, std::string_view key) {
  if (obj == nullptr || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

// Copies the value. An absent member becomes JSON null, so a record has the same keys whatever the
// answer left out.
ojson value_or_null(const ojson* v) { return v != nullptr ? *v : ojson(nullptr); }

std::string text_of(const ojson* v) {
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// Each element of an array member that is an object; anything else yields nothing.
template <class Fn>
void each_object(const ojson* obj, std::string_view key, Fn&& fn) {
  const ojson* list = field(obj, key);
  if (list == nullptr || !list->is_array()) return;
  for (const auto& e : *list) {
    if (e.is_object()) fn(e);
  }
}

// Joins the required items into one line. A count of 2 with short name "Bolts", followed by an
// entry with neither count nor name, gives "2x Bolts, 1x ?".
std::string barter_need(const ojson& barter) {
  std::string need;
  each_object(&barter, "requiredItems", [&](const ojson& req) {
    if (!need.empty()) need += ", ";
    const ojson* count = field(&req, "count");
    // As in the dump-based barters: a missing count reads as one.
    need += count != nullptr && count->is_number() ? format_number(count->get<double>()) : std::string("1");
    need += "x ";
    std::string short_name = text_of(field(field(&req, "item"), "shortName"));
    need += short_name.empty() ? std::string("?") : short_name;
  });
  return need;
}

// The prefix keeps name keys apart from the item ids that share the map. Storing and looking up
// both go through here, so the two sides fold case alike; only ASCII letters are folded.
std::string name_key(std::string_view name) { return "name:" + lower_ascii(name); }

DevWorkerSpawn spawn_detached(EventLoop& loop) {
  return [count = loop.bg_job_count()](std::function<void()> job) {
    // Counted like the engine's other background jobs, so that idle checks wait for it.
    auto live = std::make_shared<ryx::detail::BgLive>(count);
    // The thread's closure owns the counter object, so the job stays counted after this call has
    // returned.
    os::start_detached_thread([job = std::move(job), live] { job(); });
  };
}

constexpr const char* kItemQueryHead = "{ items(name: ";
constexpr const char* kItemQueryTail =
    ") { id name iconLink low24hPrice high24hPrice "
    "historicalPrices { price } "
    "usedInTasks { name trader { name imageLink } } "
    "bartersFor { level trader { name } requiredItems { count item { shortName } } } "
    "craftsFor { level duration station { name } } "
    "properties { __typename "
    "... on ItemPropertiesArmor { class durability material { name } zones speedPenalty turnPenalty "
    "ergoPenalty bluntThroughput } "
    "... on ItemPropertiesHelmet { class durability material { name } headZones speedPenalty turnPenalty "
    "ergoPenalty blindnessProtection } "
    "... on ItemPropertiesChestRig { class durability material { name } zones capacity speedPenalty "
    "ergoPenalty } "
    "... on ItemPropertiesWeapon { caliber ergonomics recoilVertical recoilHorizontal fireRate "
    "effectiveDistance defaultAmmo { name } } "
    "... on ItemPropertiesMedKit { hitpoints useTime maxHealPerUse hpCostLightBleeding hpCostHeavyBleeding } "
    "... on ItemPropertiesStim { useTime cures } "
    "... on ItemPropertiesMagazine { capacity ergonomics } "
    "... on ItemPropertiesBackpack { capacity } "
    "... on ItemPropertiesContainer { capacity } "
    "} } }";

}  // namespace

std::string dev_item_query(std::string_view name) {
  // Dumping the name as a JSON string adds the quotes and escapes those inside it: a"b becomes
  // "a\"b", so the text cannot end the literal early and change the query.
  return kItemQueryHead + dump_text(ojson(std::string(name))) + kItemQueryTail;
}

Result<ojson> _dev_post(const DevEndpoint& endpoint, std::string_view query, int timeout_s, int retries) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = endpoint.url;
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", kDevUserAgent}};
  request.body = dump_text(ojson{{"query", std::string(query)}});
  request.total_timeout = std::chrono::seconds(std::max(timeout_s, 0));
  // Caps the answer at 16 MiB.
  request.max_body_bytes = std::size_t{16} << 20;

  if (endpoint.client == nullptr) return Result<ojson>::failure("no HTTP client");
  // The default of 2 retries makes 3 attempts; a negative count still makes one.
  const int attempts = std::max(retries, 0) + 1;
  std::string error;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    Result<net::HttpResponse> response = endpoint.client->fetch(request);
    if (!response.ok()) {
      error = response.error();
    } else {
      Result<DumpPayload> doc = _parse_dump_json(response->body);
      if (!doc.ok()) {
        error = doc.error();
      } else if (!(*doc)->IsObject()) {
        error = "answer is not a JSON object";
      } else {
        const JsonValue* data = as_object(member(**doc, "data"));
        // A missing or empty `data` ends the loop as a success: the service did answer, so no
        // retry is spent on it.
        if (data == nullptr || data->ObjectEmpty()) return ojson::object();
        return to_ordered_json(data);
      }
    }
    // No pause after the last attempt. With the defaults the pauses are 1.5 s and 3 s, so three
    // attempts of up to 10 s each can hold the worker for about 34.5 s.
    if (attempt < attempts) {
      const auto pause = kDevRetryPauseStep * attempt;
      if (endpoint.sleep) {
        endpoint.sleep(pause);
      } else {
        std::this_thread::sleep_for(pause);
      }
    }
  }
  return Result<ojson>::failure(error);
}

Result<DevDetailMap> dev_item_details(const DevEndpoint& endpoint, std::string_view name, int timeout_s) {
  Result<ojson> data = _dev_post(endpoint, dev_item_query(name), timeout_s);
  if (!data.ok()) return Result<DevDetailMap>::failure(data.error());
  return _dev_records(*data);
}

DevRecord _dev_record(const ojson& item) {
  DevRecord r = ojson::object();
  r["id"] = value_or_null(field(&item, "id"));
  r["name"] = value_or_null(field(&item, "name"));
  r["iconLink"] = value_or_null(field(&item, "iconLink"));
  r["low"] = value_or_null(field(&item, "low24hPrice"));
  r["high"] = value_or_null(field(&item, "high24hPrice"));

  ojson history = ojson::array();
  each_object(&item, "historicalPrices", [&](const ojson& h) {
    const ojson* price = field(&h, "price");
    // Zero prices and non-numbers are left out, so the history holds only usable points and can be
    // shorter than the service's list.
    if (price != nullptr && price->is_number() && price->get<double>() != 0) history.push_back(*price);
  });
  r["history"] = std::move(history);

  ojson quests = ojson::array();
  each_object(&item, "usedInTasks", [&](const ojson& t) {
    // May be null when the task has no trader; the two lookups below then give JSON null.
    const ojson* trader = field(&t, "trader");
    quests.push_back(ojson{{"name", value_or_null(field(&t, "name"))},
                           {"trader", value_or_null(field(trader, "name"))},
                           {"traderImg", value_or_null(field(trader, "imageLink"))}});
  });
  r["quests"] = std::move(quests);

  ojson barters = ojson::array();
  each_object(&item, "bartersFor", [&](const ojson& b) {
    barters.push_back(ojson{{"trader", value_or_null(field(field(&b, "trader"), "name"))},
                            {"level", value_or_null(field(&b, "level"))},
                            {"need", barter_need(b)}});
  });
  r["barters"] = std::move(barters);

  ojson crafts = ojson::array();
  each_object(&item, "craftsFor", [&](const ojson& c) {
    const ojson* duration = field(&c, "duration");
    crafts.push_back(ojson{{"station", value_or_null(field(field(&c, "station"), "name"))},
                           {"level", value_or_null(field(&c, "level"))},
                           {"time", _fmt_duration(duration != nullptr ? *duration : ojson(nullptr))}});
  });
  r["crafts"] = std::move(crafts);

  const ojson* props = field(&item, "properties");
  // Anything but an object becomes an empty object, so readers can look up members without
  // checking the type first.
  r["props"] = props != nullptr && props->is_object() ? *props : ojson::object();
  return r;
}

DevDetailMap _dev_records(const ojson& data) {
  DevDetailMap out;
  each_object(&data, "items", [&](const ojson& item) {
    std::string id = text_of(field(&item, "id"));
    if (id.empty()) return;
    // When an id occurs twice in the list, the later entry replaces the earlier one.
    out[std::move(id)] = std::make_shared<const DevRecord>(_dev_record(item));
  });
  return out;
}

// Shows the two largest units and cuts the rest: 600 gives "10m", 5400 gives "1h 30m", and 300000
// gives "3d 11h" (3 days leave 40800 s, which is 11 full hours). Below one minute the result is
// "0m".
std::string _fmt_duration(std::optional<double> seconds) {
  double s = seconds.value_or(0.0);
  // Must come before the clamp, which hands a NaN back unchanged; converting that to an integer is
  // undefined.
  if (!std::isfinite(s)) s = 0;
  // Bounded so the conversion to an integer is defined for any number the answer holds.
  const auto total = static_cast<int64_t>(std::clamp(s, -1e15, 1e15));
  if (total < 3600) return std::to_string(total / 60) + "m";
  if (total < 86400) return std::to_string(total / 3600) + "h " + std::to_string(total % 3600 / 60) + "m";
  return std::to_string(total / 86400) + "d " + std::to_string(total % 86400 / 3600) + "h";
}

std::string _fmt_duration(const ojson& seconds) {
  return _fmt_duration(seconds.is_number() ? std::optional<double>(seconds.get<double>()) : std::nullopt);
}

DevDetailMap _read_dev_cache(const std::filesystem::path& file) {
  DevDetailMap out;
  Result<std::string> text = os::read_file(file);
  if (!text.ok()) return out;
  Result<DumpPayload> doc = _parse_dump_json(*text);
  if (!doc.ok() || !(*doc)->IsObject()) return out;
  for (const auto& m : (*doc)->GetObject()) {
    if (!m.value.IsObject()) continue;
    // Built with the explicit length, so a key containing a NUL character is not cut short.
    out[std::string(m.name.GetString(), m.name.GetStringLength())] =
        std::make_shared<const DevRecord>(to_ordered_json(&m.value));
  }
  return out;
}

Status _write_dev_cache(const std::filesystem::path& file, const DevDetailMap& details) {
  // Written member by member: the map is already unique and sorted, and an ordered object would
  // search its members on every insertion.
  std::string text = "{";
  bool first = true;
  for (const auto& [key, record] : details) {
    if (record == nullptr) continue;
    if (!first) text += ',';
    // Cleared only once a record is really written, so skipped null records leave no stray comma.
    first = false;
    text += dump_text(ojson(key));
    text += ':';
    text += dump_text(*record);
  }
  text += '}';
  return os::replace_file_atomically(file, text);
}

DevFetcher make_dev_fetcher(DevEndpoint endpoint) {
  return
      [endpoint = std::move(endpoint)](const std::string& name) { return dev_item_details(endpoint, name); };
}

// The hand-over slot: the worker fills `result` and then sets `done`; the engine reads `result`
// only after it has seen `done`.
struct DevDetails::Slot {
  std::atomic<bool> done{false};
  std::optional<DevDetailMap> result;
};

DevDetails::DevDetails(EventLoop& loop, std::filesystem::path folder, DevFetcher fetcher,
                       DevWorkerSpawn spawn)
    : loop_(loop),
      file_(std::move(folder) / DEV_DETAIL_FILE),
      fetcher_(std::move(fetcher)),
      spawn_(spawn ? std::move(spawn) : spawn_detached(loop)) {
  _load_dev_cache();
}

DevDetails::~DevDetails() = default;

void DevDetails::set_on_results(std::function<void()> on_results) { on_results_ = std::move(on_results); }

// The local snapshot keeps the map alive while the iterator is in use, even if the engine
// publishes a new one meanwhile. The returned pointer shares ownership of the record and outlives
// both.
DevRecordPtr DevDetails::find(std::string_view key) const {
  auto snapshot = details();
  auto it = snapshot->find(key);
  return it == snapshot->end() ? nullptr : it->second;
}

DevRecordPtr DevDetails::find_item(std::string_view id, std::string_view name) const {
  auto snapshot = details();
  if (!id.empty()) {
    if (auto it = snapshot->find(id); it != snapshot->end()) return it->second;
  }
  if (!name.empty()) {
    if (auto it = snapshot->find(name_key(name)); it != snapshot->end()) return it->second;
  }
  return nullptr;
}

void DevDetails::_fetch_dev(std::string_view query) {
  // Checked before the sequence number moves, so a query that is too short leaves a running fetch
  // and its pending mark alone.
  if (utf8_length(query) < kDevMinQueryChars) return;
  const uint64_t seq = ++seq_;
  set_dev_pending(true);
  // Owned by both the job and the poll timer, so a worker that outlasts this object still writes
  // to live memory.
  auto slot = std::make_shared<Slot>();
  // Captures copies and not `this`, because the worker may still be running when the store is
  // destroyed.
  auto job = [slot, fetcher = fetcher_, name = std::string(query)] {
    try {
      if (fetcher) {
        Result<DevDetailMap> found = fetcher(name);
        if (found.ok()) slot->result = std::move(found).value();
      }
    } catch (...) {
      // Drops any partial result. `done` is still set below; without it the timer would poll
      // forever and the pending mark would stay on.
      slot->result.reset();
    }
    slot->done.store(true, std::memory_order_release);  // published last
  };
  try {
    spawn_(job);
  } catch (...) {
    // No worker could be started: the fetch ends like a failed one.
    slot->done.store(true, std::memory_order_release);
  }
  _poll(seq, std::move(slot));
}

// Looks at the slot after kDevPollMs and re-arms itself until the worker is done, so the engine
// thread never blocks on a fetch.
void DevDetails::_poll(uint64_t seq, std::shared_ptr<Slot> slot) {
  posts_.post_after(kDevPollMs, [this, seq, slot = std::move(slot)]() mutable {
    // A newer fetch owns the pending mark and the refresh; this one's answer is stale.
    if (seq != seq_) return;
    if (!slot->done.load(std::memory_order_acquire)) {
      _poll(seq, std::move(slot));
      return;
    }
    // Cleared before the callback, which therefore sees the load as finished and may start a new
    // fetch without having its pending mark wiped.
    set_dev_pending(false);
    // A failed or empty fetch keeps the records already held and schedules no save.
    if (slot->result && !slot->result->empty()) _take_results(*slot->result);
    if (on_results_) on_results_();
  });
}

void DevDetails::_take_results(const DevDetailMap& found) {
  // Published maps are not modified, so the merge works on a copy. Only the pointers are copied;
  // the records themselves are shared.
  auto next = std::make_shared<DevDetailMap>(*details());
  for (const auto& [key, record] : found) {
    if (record == nullptr) continue;
    (*next)[key] = record;
    const ojson* name = field(record.get(), "name");
    // Files the same record under its name too: id "abc" named "Salewa" is found as "abc" and as
    // "name:salewa". If two items share a name, the last one in key order takes the name key.
    if (name != nullptr && name->is_string() && !name->get_ref<const std::string&>().empty()) {
      (*next)[name_key(name->get_ref<const std::string&>())] = record;
    }
  }
  details_.set(std::move(next));
  _save_dev_cache();
}

void DevDetails::_load_dev_cache() { details_.set(_read_dev_cache(file_)); }

void DevDetails::_save_dev_cache() {
  // Further results within the delay share the write already scheduled. It reads the map when it
  // fires, so it includes them.
  if (save_pending_) return;
  save_pending_ = true;
  const TimerId id = posts_.post_after(kDevSaveDelayMs, [this] {
    // Reset before writing, so that a later result can schedule the next save.
    save_pending_ = false;
    _write_now();
  });
  if (id == kNoTimer) save_pending_ = false;  // the loop has ended; nothing will run
}

void DevDetails::_write_now() {
  // A failed write leaves the records in memory; the next result tries again.
  (void)_write_dev_cache(file_, *details());
}

}  // namespace ryx::veldran_data
