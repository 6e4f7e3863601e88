#pragma once
// The engine's side of the game data: the load queue that computes the reference views on
// workers and keeps each on disk for a day, the item index and its search, the one-time load of
// the quest needs, and the views the load handlers store. The queue, the handlers and every
// replacement run on the engine thread; bridge threads read the published values directly.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/post_scope.h"
#include "core/published.h"
#include "data/item_index.h"
#include "data/shared_data.h"

namespace ryx {

inline constexpr int64_t LOAD_QUEUE_FIRST_RUN_MS = 600;
inline constexpr int64_t LOAD_QUEUE_NEXT_RUN_MS = 50;
inline constexpr int LOAD_QUEUE_MAX_ACTIVE = 2;
inline constexpr int64_t SECONDS_PER_DAY = 86400;

inline constexpr const char* QUEST_NEEDS_IDLE = "idle";
inline constexpr const char* QUEST_NEEDS_LOADING = "loading";
inline constexpr const char* QUEST_NEEDS_DONE = "done";

// One hideout need of an item: (station name, level, count, found in raid).
struct HideoutNeedRow {
  nlohmann::ordered_json station;
  nlohmann::ordered_json level;
  nlohmann::ordered_json count;
  bool fir = false;
};

class EngineData {
 public:
  using Json = nlohmann::ordered_json;
  using Loader = std::function<Json()>;
  using Callback = std::function<void(std::optional<Json> data, std::optional<std::string> error)>;
  // The file clock's now, for cache ages (tests move it).
  using FileNow = std::function<std::filesystem::file_time_type()>;

  struct Job {
    Loader loader;
    Callback callback;
    std::optional<std::string> cache;  // file name in the configuration folder
    double max_age_days = 1;
  };

  // vd is shared with the loaders, which may outlive this object on their workers.
  EngineData(EventLoop& loop, const config::ConfigStore& cfg, std::shared_ptr<SharedVeldranData> vd,
             FileNow now = {});
  ~EngineData();
  EngineData(const EngineData&) = delete;
  EngineData& operator=(const EngineData&) = delete;

  // Start-up: reads the item index from disk, queues the five views and (when stale) the index,
  // and arms the first queue run.
  void start(int64_t first_run_ms = LOAD_QUEUE_FIRST_RUN_MS);

  // ---- load queue (engine thread) ----
  void _queue_load(Loader loader, Callback callback, std::optional<std::string> cache = std::nullopt,
                   double max_age_days = 1);
  void _run_load_queue();
  int _load_active() const { return load_active_; }
  size_t _queued() const { return queue_.size(); }
  // Queues again every job whose loader failed, and lets failed quest needs load again: the game
  // data has become loadable (engine thread).
  void retry_failed();

  // ---- item index ----
  ItemIndexPtr _load_item_index_disk();
  bool _item_index_stale() const;
  void _item_index_loaded(std::optional<Json> data, std::optional<std::string> error);
  // Any thread.
  ItemIndexPtr item_index() const { return item_index_.get(); }
  std::vector<veldran_data::ItemIndexEntry> _index_search(std::string_view query,
                                                          size_t limit = INDEX_SEARCH_LIMIT) const;
  // Engine thread: short names laid over the index in memory (not written back).
  void apply_short_names(const std::unordered_map<std::string, std::string>& shorts);

  // ---- quest needs ----
  void _ensure_quest_needs();
  std::string quest_needs_state() const { return quest_needs_state_; }
  std::shared_ptr<const veldran_data::QuestNeeds> quest_needs() const { return quest_needs_.get(); }
  bool quest_needs_done() const { return quest_needs_done_.load(std::memory_order_acquire); }

  // ---- views: load handlers (engine thread) and readers (any thread) ----
  void _maps_loaded(std::optional<Json> data, std::optional<std::string> error);
  void _boss_loaded(std::optional<Json> data, std::optional<std::string> error);
  void _ammo_loaded(std::optional<Json> data, std::optional<std::string> error);
  void _quest_loaded(std::optional<Json> data, std::optional<std::string> error);
  void _hide_loaded(std::optional<Json> data, std::optional<std::string> error);
  std::shared_ptr<const Json> maps_data() const { return maps_.get(); }
  std::shared_ptr<const Json> boss_data() const { return bosses_.get(); }
  std::shared_ptr<const Json> ammo_data() const { return ammo_.get(); }
  std::shared_ptr<const Json> quest_data() const { return quests_.get(); }
  std::shared_ptr<const Json> hide_data() const { return hideout_.get(); }
  std::shared_ptr<const std::unordered_map<std::string, Json>> _ammo_by_key() const {
    return ammo_by_key_.get();
  }
  std::shared_ptr<const std::unordered_map<std::string, std::vector<HideoutNeedRow>>> _hideout_need() const {
    return hideout_need_.get();
  }

  // View notifications (engine thread): open item cards redraw; a new index reruns the classic
  // quick search; quest data arrived (the tracker re-derives its lists).
  std::function<void()> on_refresh_details;
  std::function<void()> on_item_index_loaded;
  std::function<void()> on_quests_loaded;
  // A maps, bosses, ammunition or hideout delivery was handled, with data or without (the
  // classic tabs list the view again, or show that it failed).
  std::function<void()> on_maps_loaded;
  std::function<void()> on_bosses_loaded;
  std::function<void()> on_ammo_loaded;
  std::function<void()> on_hideout_loaded;

  std::filesystem::path _cache_path(const std::string& file) const;

 private:
  // A cached view fresh enough to serve: parsed content, else nothing.
  std::optional<Json> _fresh_cache(const std::string& file, double max_age_days) const;
  void _start_job(Job job);
  using Handler = void (EngineData::*)(std::optional<Json>, std::optional<std::string>);
  void _queue_start_job(Loader loader, Handler handler, std::optional<std::string> cache);
  static bool _non_empty(const std::optional<Json>& data);

  EventLoop& loop_;
  const config::ConfigStore& cfg_;
  std::shared_ptr<SharedVeldranData> vd_;
  FileNow now_;

  std::deque<Job> queue_;
  int load_active_ = 0;
  std::vector<std::function<void()>> failed_;  // queue again the start-up jobs whose loader failed
  bool quest_needs_failed_ = false;

  Published<ItemIndex> item_index_;
  Published<veldran_data::QuestNeeds> quest_needs_;
  std::string quest_needs_state_ = QUEST_NEEDS_IDLE;
  std::atomic<bool> quest_needs_done_{false};

  Published<Json> maps_{Json::array()};
  Published<Json> bosses_{Json::array()};
  Published<Json> ammo_{Json::array()};
  Published<Json> quests_{Json::array()};
  Published<Json> hideout_{Json::array()};
  Published<std::unordered_map<std::string, Json>> ammo_by_key_;
  Published<std::unordered_map<std::string, std::vector<HideoutNeedRow>>> hideout_need_;

  // Posted work checks it and does nothing once this object is gone.
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{loop_};
};

}  // namespace ryx
