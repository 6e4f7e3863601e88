/*
 * Computes the reference views of the game data on workers and publishes them for readers on other
 * threads. A job from start() is answered by _run_load_queue from a fresh cache file, or goes to
 * _start_job, whose completion writes the cache, calls the handler and arms the next run. The view
 * handlers replace whole published values first and notify afterwards, so a listener finds the new
 * value in place. The item index keeps its own file and staleness rule, and the quest needs bypass
 * the queue with a small state machine that retry_failed can reset.
 */
#include "data/engine_data.h"

#include "core/background.h"
#include "core/config.h"
#include "core/engine_thread.h"
#include "core/text.h"
#include "platform/os.h"

namespace ryx {

using nlohmann::ordered_json;

namespace {
// Ages are taken against last_write_time, so "now" has to come from the same file clock; the
// system clock may count from another epoch.
std::filesystem::file_time_type _file_clock_now() { return std::filesystem::file_time_type::clock::now(); }

// An unset listener is skipped, because calling an empty std::function throws. Exceptions end
// here, so a failing listener cannot keep the next notification of the same handler from going
// out.
void _call(const std::function<void()>& fn) {
  if (!fn) return;
  try {
    fn();
  } catch (...) {
  }
}

std::string _lower_text(const ordered_json& row, const char* key) {
  if (!row.contains(key) || !row[key].is_string()) return "";
  return lower_ascii(row[key].get_ref<const std::string&>());
}
}  // namespace

EngineData::EngineData(EventLoop& loop, const config::ConfigStore& cfg, std::shared_ptr<SharedVeldranData> vd,
                       FileNow now)
    : loop_(loop), cfg_(cfg), vd_(std::move(vd)), now_(now ? std::move(now) : FileNow(_file_clock_now)) {}

EngineData::~EngineData() = default;

std::filesystem::path EngineData::_cache_path(const std::string& file) const {
  return cfg_.paths().config_dir / file;
}

void EngineData::start(int64_t first_run_ms) {
  // Must come before _item_index_stale below, which judges the published index: without this read
  // it would still be empty and the index would be computed at every start.
  _load_item_index_disk();
  auto vd = vd_;
  _queue_start_job([vd] { return vd->dev_maps(); }, &EngineData::_maps_loaded, "maps_cache.json");
  _queue_start_job([vd] { return vd->dev_bosses(); }, &EngineData::_boss_loaded, "boss_cache.json");
  _queue_start_job([vd] { return vd->dev_ammo(); }, &EngineData::_ammo_loaded, "ammo_cache.json");
  _queue_start_job([vd] { return vd->dev_tasks(); }, &EngineData::_quest_loaded, "quests_cache.json");
  _queue_start_job([vd] { return vd->dev_hideout(); }, &EngineData::_hide_loaded, "hideout_cache.json");
  // The index is queued without a cache name because _item_index_loaded writes its file itself, in
  // the index's own text form and only after the data has proved to be a non-empty index.
  if (_item_index_stale()) {
    _queue_start_job([vd] { return ordered_json(vd->dev_item_index()); }, &EngineData::_item_index_loaded,
                     std::nullopt);
  }
  posts_.post_after(first_run_ms, [this] { _run_load_queue(); });
}

// Wraps the handler so that a failure leaves a closure in failed_ that builds the same job anew.
// The handler runs after a failure too, and decides itself what missing data does to its view.
void EngineData::_queue_start_job(Loader loader, Handler handler, std::optional<std::string> cache) {
  _queue_load(
      loader,
      [this, loader, handler, cache](std::optional<Json> data, std::optional<std::string> error) {
        // A failed loader is kept to be queued again once the game data can be loaded.
        if (error)
          failed_.push_back([this, loader, handler, cache] { _queue_start_job(loader, handler, cache); });
        (this->*handler)(std::move(data), std::move(error));
      },
      cache, 1);
}

// ---- load queue ------------------------------------------------------------------------------

void EngineData::_queue_load(Loader loader, Callback callback, std::optional<std::string> cache,
                             double max_age_days) {
  queue_.push_back({std::move(loader), std::move(callback), std::move(cache), max_age_days});
}

// Decides whether a result is worth a cache file: null, [], {} and "" are not, while 0 and false
// are. If [] were stored, the view would stay empty until the file aged out.
bool EngineData::_non_empty(const std::optional<Json>& data) {
  if (!data || data->is_null()) return false;
  if ((data->is_array() || data->is_object()) && data->empty()) return false;
  if (data->is_string() && data->get_ref<const std::string&>().empty()) return false;
  return true;
}

std::optional<ordered_json> EngineData::_fresh_cache(const std::string& file, double max_age_days) const {
  std::error_code ec;
  auto path = _cache_path(file);
  auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  auto age = std::chrono::duration<double>(now_() - written).count();
  // The limit itself is already too old: with one day, a file aged 86399 s is served and one aged
  // 86400 s is not. A file time ahead of the clock gives a negative age and counts as fresh.
  if (!(age < max_age_days * SECONDS_PER_DAY)) return std::nullopt;
  auto text = os::read_file(path);
  if (!text) return std::nullopt;
  // Text that does not parse is a cache miss like a missing file, so the loader runs and a usable
  // result replaces the file.
  auto parsed = config::parse_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

void EngineData::_run_load_queue() {
  while (!queue_.empty() && load_active_ < LOAD_QUEUE_MAX_ACTIVE) {
    // The job leaves the queue before its callback runs, so a callback that queues more work, or
    // runs the queue, does not meet the same job again.
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (job.cache) {
      if (auto cached = _fresh_cache(*job.cache, job.max_age_days)) {
        try {
          job.callback(std::move(cached), std::nullopt);
        } catch (...) {
        }
        // A cached answer takes no worker slot, so one run can serve all five views from disk.
        // Without caches, two loaders start and the other jobs wait for a completion to run the
        // queue again.
        continue;
      }
    }
    _start_job(std::move(job));
  }
}

void EngineData::retry_failed() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  // The list is emptied before anything is queued; clear() makes sure of it, as a moved-from
  // vector need not be empty. Jobs that fail once more then gather for the next retry.
  auto failed = std::move(failed_);
  failed_.clear();
  for (auto& queue_again : failed) queue_again();
  if (quest_needs_failed_) {
    quest_needs_failed_ = false;
    // _ensure_quest_needs acts only in the idle state, so the state goes back first. The done flag
    // drops as well, and the empty needs of the failed load stay published until the new ones
    // arrive.
    quest_needs_state_ = QUEST_NEEDS_IDLE;
    quest_needs_done_.store(false, std::memory_order_release);
    _ensure_quest_needs();
  }
  _run_load_queue();
}

void EngineData::_start_job(Job job) {
  // Counted before the worker starts and released first thing in the completion, so the loop in
  // _run_load_queue sees the slot as taken at once.
  ++load_active_;
  auto cache = job.cache;
  auto callback = std::move(job.callback);
  ryx::_bg<Json>(
      loop_, std::move(job.loader),
      posts_.guard([this, cache, callback](std::optional<Json> data, std::optional<std::string> error) {
        --load_active_;
        // A failed or empty result leaves the previous file alone instead of overwriting it.
        if (cache && _non_empty(data)) {
          std::error_code ec;
          std::filesystem::create_directories(cfg_.paths().config_dir, ec);
          auto text = config::to_json_text(*data);
          // A cache that cannot be written only costs a download next time.
          if (text) (void)os::replace_file_atomically(_cache_path(*cache), *text);
        }
        // A throwing callback must not skip the post below, or jobs still waiting could be left
        // with nothing to run them.
        try {
          callback(std::move(data), std::move(error));
        } catch (...) {
        }
        posts_.post_after(LOAD_QUEUE_NEXT_RUN_MS, [this] { _run_load_queue(); });
      }));
}

// ---- item index ------------------------------------------------------------------------------

ItemIndexPtr EngineData::_load_item_index_disk() {
  ItemIndex index;
  if (auto text = os::read_file(_cache_path(ITEM_INDEX_FILE))) {
    if (auto read = ItemIndex::from_file_text(*text)) index = std::move(*read);
  }
  // A missing or unreadable file publishes an empty index, which _item_index_stale reports as
  // stale whatever the file's age.
  item_index_.set(std::move(index));
  return item_index_.get();
}

bool EngineData::_item_index_stale() const {
  if (item_index_.get()->empty()) return true;
  std::error_code ec;
  auto written = std::filesystem::last_write_time(_cache_path(ITEM_INDEX_FILE), ec);
  if (ec) return true;
  return now_() - written > ITEM_INDEX_MAX_AGE;
}

// Unusable or empty data returns early, so the index read from disk stays in service and its file
// is kept.
void EngineData::_item_index_loaded(std::optional<Json> data, std::optional<std::string>) {
  if (!_non_empty(data)) return;
  auto index = ItemIndex::from_json(*data);
  if (!index || index->empty()) return;
  // The text has to be made before the index is moved into the published value.
  std::string text = index->to_file_text();
  item_index_.set(std::move(*index));
  std::error_code ec;
  std::filesystem::create_directories(cfg_.paths().config_dir, ec);
  (void)os::replace_file_atomically(_cache_path(ITEM_INDEX_FILE),
                                    text);  // the index is rebuilt if it is not kept
  _call(on_item_index_loaded);
}

std::vector<veldran_data::ItemIndexEntry> EngineData::_index_search(std::string_view query,
                                                                    size_t limit) const {
  return item_index_.get()->search(query, limit);
}

void EngineData::apply_short_names(const std::unordered_map<std::string, std::string>& shorts) {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  if (shorts.empty()) return;
  // Readers may hold the current index, so the names go into a new one that replaces it. A later
  // _item_index_loaded replaces that index as a whole, names included.
  item_index_.set(item_index_.get()->with_short_names(shorts));
}

// ---- quest needs -----------------------------------------------------------------------------

void EngineData::_ensure_quest_needs() {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  if (quest_needs_state_ != QUEST_NEEDS_IDLE) return;
  quest_needs_state_ = QUEST_NEEDS_LOADING;
  auto vd = vd_;
  ryx::_bg<veldran_data::QuestNeeds>(
      loop_, [vd] { return vd->dev_quest_needs(); },
      posts_.guard([this](std::optional<veldran_data::QuestNeeds> needs, std::optional<std::string>) {
        // A failure also ends in the done state, with empty needs, so later calls do not start the
        // load again; this flag lets retry_failed do so.
        quest_needs_failed_ = !needs;
        quest_needs_.set(needs ? std::move(*needs) : veldran_data::QuestNeeds());
        quest_needs_state_ = QUEST_NEEDS_DONE;
        // Stored after the needs are published: the release pairs with the acquire in
        // quest_needs_done(), so a thread that reads true also finds these needs.
        quest_needs_done_.store(true, std::memory_order_release);
        _call(on_refresh_details);
      }));
}

// ---- view handlers ---------------------------------------------------------------------------

void EngineData::_maps_loaded(std::optional<Json> data, std::optional<std::string>) {
  // Unlike the other views, maps keep their former list when the load fails or brings nothing.
  if (_non_empty(data) && data->is_array()) maps_.set(std::move(*data));
  _call(on_maps_loaded);
}

void EngineData::_boss_loaded(std::optional<Json> data, std::optional<std::string>) {
  // Anything but an array becomes [], so readers can iterate without checking the type.
  bosses_.set(data && data->is_array() ? std::move(*data) : Json::array());
  _call(on_bosses_loaded);
}

void EngineData::_ammo_loaded(std::optional<Json> data, std::optional<std::string>) {
  Json rows = data && data->is_array() ? std::move(*data) : Json::array();
  // Files a copy of each row under its id as written and under its name and full name in lower
  // case, so a look-up by name must lower-case its text first. When rows share a key, the last one
  // wins.
  std::unordered_map<std::string, Json> by_key;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    if (row.contains("id") && row["id"].is_string() && !row["id"].get_ref<const std::string&>().empty())
      by_key[row["id"].get<std::string>()] = row;
    for (const char* key : {"name", "full"}) {
      std::string k = _lower_text(row, key);
      if (!k.empty()) by_key[k] = row;
    }
  }
  ammo_.set(std::move(rows));
  ammo_by_key_.set(std::move(by_key));
  _call(on_ammo_loaded);
  _call(on_refresh_details);
}

void EngineData::_quest_loaded(std::optional<Json> data, std::optional<std::string>) {
  quests_.set(data && data->is_array() ? std::move(*data) : Json::array());
  _call(on_quests_loaded);
}

void EngineData::_hide_loaded(std::optional<Json> data, std::optional<std::string>) {
  Json stations = data && data->is_array() ? std::move(*data) : Json::array();
  // Turns stations, levels and items round into item id to needs. An item wanted at levels 1 and 3
  // of one station gets two rows, in the order of the data. A missing name, level or count is kept
  // as null, and only a boolean true sets fir.
  std::unordered_map<std::string, std::vector<HideoutNeedRow>> need;
  for (const auto& station : stations) {
    if (!station.is_object() || !station.contains("levels") || !station["levels"].is_array()) continue;
    Json name = station.contains("name") ? station["name"] : Json();
    for (const auto& level : station["levels"]) {
      if (!level.is_object() || !level.contains("items") || !level["items"].is_array()) continue;
      for (const auto& item : level["items"]) {
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) continue;
        bool fir = item.contains("fir") && item["fir"].is_boolean() && item["fir"].get<bool>();
        need[item["id"].get<std::string>()].push_back({name,
                                                       level.contains("level") ? level["level"] : Json(),
                                                       item.contains("count") ? item["count"] : Json(), fir});
      }
    }
  }
  hideout_.set(std::move(stations));
  hideout_need_.set(std::move(need));
  _call(on_hideout_loaded);
  _call(on_refresh_details);
}

}  // namespace ryx
