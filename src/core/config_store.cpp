/*
 * Guards the live map, the key protector and the load notice with one mutex, which the public
 * methods here take for their whole body. That mutex is not recursive, so code already holding it
 * saves through _save_locked instead of save.
 */
#include "core/config_store.h"

#include <cmath>

namespace ryx::config {

ConfigStore::ConfigStore(ConfigPaths paths, platform::SecretBox& box)
    : paths_(std::move(paths)), keys_(box) {}

ConfigSource ConfigStore::load() {
  std::lock_guard lk(mu_);
  LoadResult r = load_config(paths_, keys_);
  // Raised before the map is replaced: revision() takes no lock, so a reader that still gets the
  // old number knows the replacement has not begun.
  revision_.fetch_add(1, std::memory_order_release);
  cfg_ = std::move(r.cfg);
  if (r.rejected) {
    load_notice_ = LoadNotice{rejected_notice(*r.rejected, r.source), rejected_status(*r.rejected, r.source)};
  }
  return r.source;
}

void ConfigStore::reset(Json cfg) {
  std::lock_guard lk(mu_);
  revision_.fetch_add(1, std::memory_order_release);
  cfg_ = std::move(cfg);
}

Status ConfigStore::save() {
  std::lock_guard lk(mu_);
  return _save_locked();
}

std::optional<ConfigStore::LoadNotice> ConfigStore::load_notice() const {
  std::lock_guard lk(mu_);
  return load_notice_;
}

void ConfigStore::clear_load_notice() {
  std::lock_guard lk(mu_);
  load_notice_.reset();
}

// The caller must hold mu_, since both the map and the protector's remembered pair are used here.
Status ConfigStore::_save_locked() { return save_config_to(paths_.config_path, cfg_, keys_); }

Json ConfigStore::snapshot() const {
  std::lock_guard lk(mu_);
  return cfg_;
}

std::optional<Json> ConfigStore::get(const std::string& key) const {
  std::lock_guard lk(mu_);
  auto it = cfg_.find(key);
  // Only a missing key gives nothing; a key stored as null returns a JSON null.
  if (it == cfg_.end()) return std::nullopt;
  return *it;
}

bool ConfigStore::get_bool(const std::string& key, bool fallback) const {
  std::lock_guard lk(mu_);
  auto it = cfg_.find(key);
  return it != cfg_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int64_t ConfigStore::get_int(const std::string& key, int64_t fallback) const {
  std::lock_guard lk(mu_);
  auto it = cfg_.find(key);
  if (it == cfg_.end()) return fallback;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    // The bound keeps the cast within int64_t, and the cast drops any fraction: 1300.7 gives 1300,
    // while 1e16 gives the fallback.
    if (std::isfinite(d) && std::abs(d) < 9.0e15) return static_cast<int64_t>(d);
  }
  return fallback;
}

double ConfigStore::get_number(const std::string& key, double fallback) const {
  std::lock_guard lk(mu_);
  auto it = cfg_.find(key);
  // Integers count as numbers too, so a stored 1 reads as 1.0.
  return it != cfg_.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string ConfigStore::get_string(const std::string& key, const std::string& fallback) const {
  std::lock_guard lk(mu_);
  auto it = cfg_.find(key);
  return it != cfg_.end() && it->is_string() ? it->get<std::string>() : fallback;
}

Result<std::string> ConfigStore::to_text() const {
  std::lock_guard lk(mu_);
  // Even this const call can change what the protector remembers, which is why keys_ is mutable
  // and the lock is needed.
  return config_to_text(cfg_, keys_);
}

}  // namespace ryx::config
