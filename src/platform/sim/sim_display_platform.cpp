/*
 * Simulates displays, the foreground program, the process list and the keyboard hook in memory.
 * Setters script the state, the platform calls answer from it and record what was asked, and
 * further getters read the record back. Each object guards its state with its own non-recursive
 * mutex, so a method that holds it must not call another one that locks.
 */
#include "platform/sim/sim_display_platform.h"

#include <algorithm>
#include <climits>

namespace ryx::platform::sim {

// Replaces the outputs only: held ramps, the call log and the band stay, so a device that keeps
// its name still reports its earlier ramp.
void SimDisplays::set_outputs(std::vector<Output> outputs) {
  std::lock_guard lk(mu_);
  outputs_ = std::move(outputs);
}

// Takes no lock itself, because set_outputs does. With count 2 the second output is DISPLAY2 at x
// = 1920; a count of zero or less leaves no outputs.
void SimDisplays::set_simple(int count) {
  std::vector<Output> outs;
  for (int i = 0; i < count; ++i) {
    Output o;
    o.device = {"\\\\.\\DISPLAY" + std::to_string(i + 1), "Sim Graphics Adapter", true};
    o.rect = DisplayRect{1920 * i, 0, 1920, 1080};
    outs.push_back(o);
  }
  set_outputs(std::move(outs));
}

GammaRamp identity_ramp() {
  GammaRamp r;
  // 257 spreads 0..255 over the whole 16-bit range: 255 * 257 = 65535, so the cast loses nothing.
  for (size_t i = 0; i < 256; ++i) r.red[i] = r.green[i] = r.blue[i] = static_cast<uint16_t>(257 * i);
  return r;
}

// The caller must hold mu_. The pointer leads into outputs_ and dies when set_outputs replaces the
// vector. Null means an unknown name, which the setters ignore.
SimDisplays::Output* SimDisplays::find_(const std::string& device_name) {
  for (auto& o : outputs_) {
    if (o.device.device_name == device_name) return &o;
  }
  return nullptr;
}

void SimDisplays::set_refuse_gamma(const std::string& device_name, bool refuse) {
  std::lock_guard lk(mu_);
  if (Output* o = find_(device_name)) o->refuse_gamma = refuse;
}

void SimDisplays::set_refuse_out_of_band(const std::string& device_name, bool refuse) {
  std::lock_guard lk(mu_);
  if (Output* o = find_(device_name)) o->refuse_out_of_band = refuse;
}

void SimDisplays::set_advanced_color(const std::string& device_name, bool on) {
  std::lock_guard lk(mu_);
  if (Output* o = find_(device_name)) o->advanced_color = on;
}

void SimDisplays::set_resets_after_apply(const std::string& device_name, int count) {
  std::lock_guard lk(mu_);
  if (Output* o = find_(device_name)) o->resets_after_apply = count;
}

void SimDisplays::overwrite_ramp(const std::string& device_name, const GammaRamp& ramp) {
  std::lock_guard lk(mu_);
  // Goes past the call log and the refusal checks, so ramp_calls() does not show this change.
  held_[device_name] = ramp;
}

void SimDisplays::set_gamma_band(std::optional<int> half_width) {
  std::lock_guard lk(mu_);
  band_ = half_width;
}

std::optional<int> SimDisplays::gamma_band() {
  std::lock_guard lk(mu_);
  if (band_) return band_;
  for (const auto& o : outputs_) {
    // Must match the fallback in set_gamma_ramp, or the reported band would differ from the
    // enforced one.
    if (o.refuse_out_of_band) return 128;
  }
  return std::nullopt;
}

bool SimDisplays::advanced_color(const std::string& device_name) {
  std::lock_guard lk(mu_);
  const Output* o = find_(device_name);
  return o != nullptr && o->advanced_color;
}

// No answer for an unknown or detached output, or one that has no ramp stored yet; false means
// that it holds a different ramp.
std::optional<bool> SimDisplays::holds_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) {
  std::lock_guard lk(mu_);
  const Output* o = find_(device_name);
  if (o == nullptr || !o->device.attached) return std::nullopt;
  auto it = held_.find(device_name);
  if (it == held_.end()) return std::nullopt;
  return ramps_match(it->second, ramp, 0);
}

std::vector<DisplayDevice> SimDisplays::enumerate() {
  std::lock_guard lk(mu_);
  std::vector<DisplayDevice> out;
  for (const auto& o : outputs_) out.push_back(o.device);
  return out;
}

std::optional<DisplayRect> SimDisplays::current_settings(const std::string& device_name) {
  std::lock_guard lk(mu_);
  for (const auto& o : outputs_) {
    if (o.device.device_name == device_name) return o.rect;
  }
  return std::nullopt;
}

bool SimDisplays::set_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) {
  std::lock_guard lk(mu_);
  // Logged before any check, so that refused loads show up too.
  calls_.emplace_back(device_name, ramp);
  Output* o = find_(device_name);
  if (o == nullptr || !o->device.attached || o->refuse_gamma) return false;
  // A band from set_gamma_band refuses nothing by itself; the output must also have
  // refuse_out_of_band set.
  if (o->refuse_out_of_band && !ramp_in_band(ramp, band_.value_or(128))) return false;
  // Only accepted loads use up the count. With 2, the next two loads return true but leave
  // identity behind, and the third one sticks.
  if (o->resets_after_apply > 0) {
    --o->resets_after_apply;
    held_[device_name] = identity_ramp();
  } else {
    held_[device_name] = ramp;
  }
  return true;
}

DisplayRect SimDisplays::virtual_screen() {
  std::lock_guard lk(mu_);
  // Starts inside out so that the first usable output sets all four edges. Two outputs from
  // set_simple give x 0 to 3840 and y 0 to 1080.
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  for (const auto& o : outputs_) {
    if (!o.device.attached || !o.rect) continue;
    x0 = std::min(x0, o.rect->x);
    y0 = std::min(y0, o.rect->y);
    x1 = std::max(x1, o.rect->x + o.rect->width);
    y1 = std::max(y1, o.rect->y + o.rect->height);
  }
  // No usable output was found; subtracting the starting values would overflow.
  if (x0 > x1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<std::pair<std::string, GammaRamp>> SimDisplays::ramp_calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

std::optional<GammaRamp> SimDisplays::current_ramp(const std::string& device_name) const {
  std::lock_guard lk(mu_);
  auto it = held_.find(device_name);
  if (it == held_.end()) return std::nullopt;
  return it->second;
}

// Clears the log only; the outputs keep their ramps.
void SimDisplays::clear_calls() {
  std::lock_guard lk(mu_);
  calls_.clear();
}

void SimForeground::set_executable(std::string full_path) {
  std::lock_guard lk(mu_);
  path_ = std::move(full_path);
}

std::string SimForeground::foreground_executable() {
  std::lock_guard lk(mu_);
  ++reads_;
  return path_;
}

int SimForeground::reads() const {
  std::lock_guard lk(mu_);
  return reads_;
}

void SimProcessList::set_text(std::string text) {
  std::lock_guard lk(mu_);
  text_ = std::move(text);
}

void SimProcessList::set_fail(bool fail) {
  std::lock_guard lk(mu_);
  fail_ = fail;
}

Result<std::string> SimProcessList::snapshot(int timeout_ms) {
  std::lock_guard lk(mu_);
  // Counted before the failure check, so failed snapshots count as well. The time-out is recorded
  // but never waited for.
  ++snapshots_;
  last_timeout_ms_ = timeout_ms;
  if (fail_) return Result<std::string>::failure("process list timed out");
  return text_;
}

int SimProcessList::snapshots() const {
  std::lock_guard lk(mu_);
  return snapshots_;
}

int SimProcessList::last_timeout_ms() const {
  std::lock_guard lk(mu_);
  return last_timeout_ms_;
}

Status SimKeyboardHook::add_hotkey(const std::string& combination, Callback callback) {
  std::lock_guard lk(mu_);
  // Looked up before the empty check, so a refusal scripted for the empty string gives its own
  // text.
  if (auto it = refusals_.find(combination); it != refusals_.end()) return Status::failure(it->second);
  if (combination.empty()) return Status::failure("empty hotkey");
  bindings_.emplace_back(combination, std::move(callback));
  return Status::success();
}

Status SimKeyboardHook::add_scan_code(int scan_code, Callback callback) {
  std::lock_guard lk(mu_);
  // Scan codes share one list with hotkeys: 78 is stored, refused and fired as "scan:78".
  std::string key = "scan:" + std::to_string(scan_code);
  if (auto it = refusals_.find(key); it != refusals_.end()) return Status::failure(it->second);
  bindings_.emplace_back(std::move(key), std::move(callback));
  return Status::success();
}

void SimKeyboardHook::remove_all() {
  std::lock_guard lk(mu_);
  // Refusals stay in force, and the removal is counted even when nothing was bound.
  bindings_.clear();
  ++removals_;
}

void SimKeyboardHook::refuse(const std::string& combination, const std::string& error) {
  std::lock_guard lk(mu_);
  refusals_[combination] = error;
}

std::vector<std::string> SimKeyboardHook::registered() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& b : bindings_) out.push_back(b.first);
  return out;
}

// Copies the matching callbacks under the lock and runs them after releasing it, so a callback may
// add or remove bindings without a deadlock. One that an earlier callback removes still runs in
// this round. Duplicate registrations each run and count.
int SimKeyboardHook::fire(const std::string& combination_or_scan) {
  std::vector<Callback> matching;
  {
    std::lock_guard lk(mu_);
    for (const auto& b : bindings_) {
      if (b.first == combination_or_scan) matching.push_back(b.second);
    }
  }
  for (auto& cb : matching) cb();
  return static_cast<int>(matching.size());
}

int SimKeyboardHook::removals() const {
  std::lock_guard lk(mu_);
  return removals_;
}

}  // namespace ryx::platform::sim
