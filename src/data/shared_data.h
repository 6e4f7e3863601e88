#pragma once
// The one shared game-data instance for the current game mode, loaded on demand on a worker, and
// the data functions the engine's jobs run over it.
//
// Loads are serialised by their own lock, held for the whole load, so concurrent users wait for
// one load instead of starting their own. The mode and the published instance sit behind a second,
// short lock: a mode switch (engine or bridge thread) never waits for a load in progress, and an
// instance loaded for a mode that is no longer current is never handed out as ready.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/clock.h"
#include "data/item_detail.h"
#include "data/veldran_data.h"

namespace ryx {

inline constexpr const char* MODE_REGULAR = "regular";
inline constexpr const char* MODE_PVE = "pve";
// After a failed load the next one waits this long, doubling after each further failure up to
// the maximum: a broken service is not asked for every dump on every call that wants the data.
inline constexpr int64_t DATA_RETRY_FIRST_MS = 30'000;
inline constexpr int64_t DATA_RETRY_MAX_MS = 15 * 60'000;

class SharedVeldranData;

// _load_vd_bg on a detached thread that holds the shared instance (so it may outlive its starter);
// nothing when a load runs already or no thread can be had.
void start_background_load(const std::shared_ptr<SharedVeldranData>& vd);

class SharedVeldranData {
 public:
  using Instance = std::shared_ptr<const veldran_data::VeldranData>;

  using Outcome = std::function<void(const std::optional<std::string>& error)>;

  // source: where the dumps come from; empty: every load fails. clock: when given, a load that
  // failed is not tried again before its back-off has passed, and the calls in between fail at
  // once with its error; without one every call tries again.
  explicit SharedVeldranData(veldran_data::DumpSource source, const Clock* clock = nullptr);
  SharedVeldranData(const SharedVeldranData&) = delete;
  SharedVeldranData& operator=(const SharedVeldranData&) = delete;

  // The instance loaded for the current mode, loading it first when needed. Blocking: workers
  // only. Throws std::runtime_error with the load's error; the next call tries again.
  Instance _get_vd();
  // The instance when it is loaded for the current mode, else null. Never loads, never blocks on a
  // load.
  Instance _vd_ready() const;
  // "pve" when pve, else "regular"; a change drops the instance (nothing is loaded here).
  void _set_gamemode(bool pve);
  std::string mode() const;

  // Why the last load for the current mode failed, while none has succeeded since; else nothing.
  std::optional<std::string> load_error() const;
  // A load runs now (for whichever caller), or a retry asked for one that has not ended yet.
  bool load_running() const {
    return load_running_.load(std::memory_order_acquire) || retry_pending_.load(std::memory_order_acquire);
  }
  // The next call loads at once, whatever the back-off says.
  void retry_now();
  // Called on the loading thread after each load that ran, with its error or nothing. Clearing
  // it waits for a call in progress, so an owner that clears it may go away afterwards.
  void set_on_load_outcome(Outcome on_outcome);

  // The views, each computed over _get_vd() (so blocking, and failing as it fails).
  nlohmann::ordered_json dev_traders();
  nlohmann::ordered_json dev_maps();
  veldran_data::QuestNeeds dev_quest_needs();
  nlohmann::ordered_json dev_bosses();
  nlohmann::ordered_json dev_ammo();
  nlohmann::ordered_json dev_tasks();
  nlohmann::ordered_json dev_hideout();
  std::vector<veldran_data::ItemIndexEntry> dev_item_index();

  // The bridge's background load: one at a time, failures ignored.
  void _load_vd_bg();
  bool vd_loading() const { return vd_loading_.load(std::memory_order_acquire); }

 private:
  veldran_data::DumpSource source_;
  const Clock* clock_;
  std::mutex load_mu_;  // _VD_LOCK's load half: held across a whole load
  mutable std::mutex state_mu_;
  std::string mode_ = MODE_REGULAR;            // VDEV_MODE
  Instance vd_;                                // _VD
  std::optional<std::string> vd_mode_loaded_;  // _VD_MODE_LOADED
  std::atomic<bool> vd_loading_{false};
  std::atomic<bool> load_running_{false};
  std::atomic<bool> retry_pending_{false};
  // Under state_mu_: the current mode's last failure and when the next load may run.
  std::optional<std::string> load_error_;
  int64_t backoff_ms_ = 0;
  int64_t retry_at_ms_ = 0;
  std::mutex outcome_mu_;
  Outcome on_outcome_;
};

}  // namespace ryx
