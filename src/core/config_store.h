#pragma once
// The one owner of the live configuration map. Every read and change goes through it; a change and
// the save that follows it are one step under one lock, so no reader sees half a change and two
// saves never overlap. Callbacks passed in must not call back into the store or wait on another
// thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/config.h"

namespace ryx::config {

class ConfigStore {
 public:
  ConfigStore(ConfigPaths paths, platform::SecretBox& box);

  // Loads the configuration (once, at engine start) and returns where it came from.
  ConfigSource load();

  // What the user is told when the file on disk could not be used: the dashboard's sentence and
  // the status line's short form. Nothing when the load found no fault.
  struct LoadNotice {
    std::string text;
    std::string status;
  };
  std::optional<LoadNotice> load_notice() const;
  // The notice no longer holds once the user's own configuration is back (an imported backup).
  void clear_load_notice();
  // Installs a map directly (tests and the harness); nothing is saved.
  void reset(Json cfg);

  const ConfigPaths& paths() const { return paths_; }

  // Runs f(const Json&) under the lock and returns its result.
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lk(mu_);
    return f(std::as_const(cfg_));
  }

  // Runs f(Json&) under the lock, then saves the whole map in the same step. The change stays in
  // memory when the save fails; the failure is returned.
  template <class F>
  Status change(F&& f) {
    std::lock_guard lk(mu_);
    revision_.fetch_add(1, std::memory_order_release);
    f(cfg_);
    return _save_locked();
  }

  // Runs f(Json&) -> bool under the lock and saves in the same step when it reports a change;
  // nothing (and no save) when it reports none. f must leave the map untouched when it reports
  // none or throws.
  template <class F>
  std::optional<Status> change_if(F&& f) {
    std::lock_guard lk(mu_);
    if (!f(cfg_)) return std::nullopt;
    revision_.fetch_add(1, std::memory_order_release);
    return _save_locked();
  }

  // Changes the map without saving (a caller that saves later in the same operation).
  template <class F>
  void change_unsaved(F&& f) {
    std::lock_guard lk(mu_);
    revision_.fetch_add(1, std::memory_order_release);
    f(cfg_);
  }

  // Moves on every change of the map (a load, a reset, any change call but a change_if that
  // reported none): a reader that saw the same revision twice saw the same map. Any thread.
  std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

  Status save();
  Json snapshot() const;

  // A copy of the key's value, or nothing when it is missing.
  std::optional<Json> get(const std::string& key) const;
  // Typed reads: the key's value when it has the expected type, else the fallback. Stored values of
  // a wrong type stay in the file; their readers simply see the default.
  bool get_bool(const std::string& key, bool fallback) const;
  int64_t get_int(const std::string& key, int64_t fallback) const;  // also accepts whole floats
  double get_number(const std::string& key, double fallback) const;
  std::string get_string(const std::string& key, const std::string& fallback) const;

  // The file text of the current map (the backup format), with the market key protected.
  Result<std::string> to_text() const;

 private:
  Status _save_locked();

  ConfigPaths paths_;
  mutable std::mutex mu_;
  mutable KeyProtector keys_;
  Json cfg_ = Json::object();
  std::atomic<std::uint64_t> revision_{0};
  std::optional<LoadNotice> load_notice_;
};

}  // namespace ryx::config
