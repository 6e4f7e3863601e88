/*
 * Loads the game data for the current mode, shares the result as a read-only instance and spaces
 * out attempts after failures. The dev_ functions and _load_vd_bg go through _get_vd, which takes
 * load_mu_ first and state_mu_ inside it for short stretches; taking them in the opposite order
 * elsewhere could deadlock. An instance counts as current only while vd_mode_loaded_ equals mode_,
 * so _set_gamemode can switch in the middle of a load.
 */
#include "data/shared_data.h"

#include <algorithm>
#include <stdexcept>

#include "data/views.h"
#include "platform/os.h"

namespace ryx {

using nlohmann::ordered_json;

SharedVeldranData::SharedVeldranData(veldran_data::DumpSource source, const Clock* clock)
    : source_(std::move(source)), clock_(clock) {}

SharedVeldranData::Instance SharedVeldranData::_get_vd() {
  {
    std::lock_guard lk(state_mu_);
    if (vd_ && vd_mode_loaded_ == mode_) return vd_;
  }
  std::lock_guard load(load_mu_);
  std::string mode;
  {
    std::lock_guard lk(state_mu_);
    // Threads that queued on load_mu_ find here what the previous holder published and return it
    // without a second load.
    if (vd_ && vd_mode_loaded_ == mode_) return vd_;
    mode = mode_;
    // Callers that waited for a load that just failed get its error too, instead of a second run.
    if (load_error_ && clock_ && clock_->now_ms() < retry_at_ms_) throw std::runtime_error(*load_error_);
  }
  if (!source_) throw std::runtime_error("no game-data source");
  auto fresh = std::make_shared<veldran_data::VeldranData>(mode);
  load_running_.store(true, std::memory_order_release);
  Status loaded = Status::failure("game-data load failed");
  try {
    loaded = fresh->load(source_);
  } catch (const std::exception& e) {
    loaded = Status::failure(e.what());
  }
  load_running_.store(false, std::memory_order_release);
  retry_pending_.store(false, std::memory_order_release);
  {
    std::lock_guard lk(state_mu_);
    // The outcome for a mode that has been left must not touch the new mode's error and back-off.
    if (mode == mode_) {
      if (loaded) {
        load_error_.reset();
        backoff_ms_ = 0;
      } else {
        load_error_ = loaded.error();
        // Repeated failures wait 30, 60, 120, 240 and 480 seconds, then 900, since 960 exceeds the
        // maximum.
        backoff_ms_ = backoff_ms_ == 0 ? DATA_RETRY_FIRST_MS : std::min(backoff_ms_ * 2, DATA_RETRY_MAX_MS);
        retry_at_ms_ = (clock_ ? clock_->now_ms() : 0) + backoff_ms_;
      }
    }
    // Stored even when the mode changed meanwhile: _vd_ready refuses it and the next call reloads.
    if (loaded) {
      vd_ = fresh;
      vd_mode_loaded_ = mode;
    }
  }
  {
    // state_mu_ is free here, so the callback may call load_error(); calling set_on_load_outcome
    // from it would lock outcome_mu_ twice on one thread.
    std::lock_guard lk(outcome_mu_);
    if (on_outcome_) {
      try {
        on_outcome_(loaded ? std::nullopt : std::optional<std::string>(loaded.error()));
      } catch (...) {
      }
    }
  }
  if (!loaded) throw std::runtime_error(loaded.error());
  return fresh;
}

SharedVeldranData::Instance SharedVeldranData::_vd_ready() const {
  std::lock_guard lk(state_mu_);
  if (vd_ && vd_->is_loaded() && vd_mode_loaded_ == mode_) return vd_;
  return nullptr;
}

void SharedVeldranData::_set_gamemode(bool pve) {
  std::string mode = pve ? MODE_PVE : MODE_REGULAR;
  std::lock_guard lk(state_mu_);
  if (mode == mode_) return;
  mode_ = mode;
  // Drops this reference only: callers still holding an Instance keep it alive.
  vd_.reset();
  // The other mode's dumps are other files and answers: its failure says nothing about these.
  load_error_.reset();
  backoff_ms_ = 0;
  retry_at_ms_ = 0;
  retry_pending_.store(false, std::memory_order_release);
}

std::optional<std::string> SharedVeldranData::load_error() const {
  std::lock_guard lk(state_mu_);
  return load_error_;
}

void SharedVeldranData::retry_now() {
  std::lock_guard lk(state_mu_);
  // The error and backoff_ms_ stay, so load_error() still reports and another failure doubles the
  // wait further.
  retry_at_ms_ = 0;
  // Makes load_running() true before a worker has started the load; _get_vd clears the flag when a
  // load ends.
  if (load_error_) retry_pending_.store(true, std::memory_order_release);
}

void SharedVeldranData::set_on_load_outcome(Outcome on_outcome) {
  std::lock_guard lk(outcome_mu_);
  on_outcome_ = std::move(on_outcome);
}

std::string SharedVeldranData::mode() const {
  std::lock_guard lk(state_mu_);
  return mode_;
}

// The temporary shared_ptr lives until the result is built, so a mode switch cannot free the
// instance under a view.
ordered_json SharedVeldranData::dev_traders() { return _get_vd()->traders_img(); }
ordered_json SharedVeldranData::dev_maps() { return _get_vd()->maps_legacy(); }
veldran_data::QuestNeeds SharedVeldranData::dev_quest_needs() { return _get_vd()->quest_needs(); }
ordered_json SharedVeldranData::dev_bosses() { return _get_vd()->bosses_legacy(); }
ordered_json SharedVeldranData::dev_ammo() { return _get_vd()->ammo_legacy(); }
ordered_json SharedVeldranData::dev_tasks() { return _get_vd()->tasks_legacy(); }
ordered_json SharedVeldranData::dev_hideout() { return _get_vd()->hideout_legacy(); }
std::vector<veldran_data::ItemIndexEntry> SharedVeldranData::dev_item_index() {
  return _get_vd()->item_index();
}

void start_background_load(const std::shared_ptr<SharedVeldranData>& vd) {
  if (vd->vd_loading()) return;
  try {
    os::start_detached_thread([vd] { vd->_load_vd_bg(); });
  } catch (...) {
  }
}

void SharedVeldranData::_load_vd_bg() {
  bool expected = false;
  // This exchange admits one thread; the check in start_background_load merely saves creating a
  // thread that would return here.
  if (!vd_loading_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
  try {
    (void)_get_vd();  // only loads: callers read the data through the views
  } catch (...) {
  }
  vd_loading_.store(false, std::memory_order_release);
}

}  // namespace ryx
