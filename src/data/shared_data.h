#pragma once
// The one shared game-data instance for the current game mode, loaded on demand on a worker, and
// the data functions the engine's jobs run over it.
//
// Loads are serialised by their own lock, held for the whole load, so concurrent users wait for
// one load instead of starting their own. The mode and the published instance sit behind a second,
// short lock: a mode switch (engine or bridge thread) never waits for a load in progress, and an
// instance loaded for a mode that is no longer current is never handed out as ready.
#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "data/item_detail.h"
#include "data/veldran_data.h"

namespace ryx {

inline constexpr const char* MODE_REGULAR = "regular";
inline constexpr const char* MODE_PVE = "pve";

class SharedVeldranData;

// _load_vd_bg on a detached thread that holds the shared instance (so it may outlive its starter);
// nothing when a load runs already or no thread can be had.
void start_background_load(const std::shared_ptr<SharedVeldranData>& vd);

class SharedVeldranData {
 public:
  using Instance = std::shared_ptr<const veldran_data::VeldranData>;

  // source: where the dumps come from; empty: every load fails.
  explicit SharedVeldranData(veldran_data::DumpSource source);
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
  std::mutex load_mu_;  // _VD_LOCK's load half: held across a whole load
  mutable std::mutex state_mu_;
  std::string mode_ = MODE_REGULAR;            // VDEV_MODE
  Instance vd_;                                // _VD
  std::optional<std::string> vd_mode_loaded_;  // _VD_MODE_LOADED
  std::atomic<bool> vd_loading_{false};
};

}  // namespace ryx
