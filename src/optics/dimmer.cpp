/*
 * Darkens the desktop with one window over the virtual screen, its opacity taken from a
 * percentage. set_dim creates the window when first needed and shows it only after click-through
 * is confirmed; values up to 0.5 hide it. hide() keeps the window for reuse, while destroy() gives
 * it up and a later set_dim makes a new one.
 */
#include "optics/dimmer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "core/quietly.h"

namespace ryx {

// Takes a JSON number or a string such as " +40 "; text left over, as in "40%", gives nothing.
std::optional<double> _to_number(const config::Json& value) {
  double out = 0.0;
  if (value.is_number()) {
    out = value.get<double>();
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    auto space = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (first < last && space(*first)) ++first;
    while (last > first && space(last[-1])) --last;
    if (first < last && *first == '+') {
      ++first;
      // from_chars accepts no "+", so it is skipped by hand; without this test "+-5" would then
      // pass as -5.
      if (first < last && *first == '-') return std::nullopt;
    }
    // from_chars is locale-independent: the host's toolkit may switch the C locale.
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (std::isnan(out)) return std::nullopt;
  return out;
}

Dimmer::Dimmer(platform::Displays& displays, DimmerWindow& window, StatusLine status)
    : displays_(displays), window_(window), status_(std::move(status)) {}

void Dimmer::set_dim(const config::Json& percent) { set_dim(_to_number(percent).value_or(0.0)); }

void Dimmer::set_dim(double percent) {
  // NaN would pass through both clamp and the comparison below, as its comparisons are false.
  if (std::isnan(percent)) percent = 0.0;
  percent = std::clamp(percent, 0.0, kDimAcceptMax);
  if (percent <= 0.5) {
    hide();
    return;
  }
  if (!_ensure_dim_win()) {
    if (status_.post) status_.post(kDimmerSkipped);
    return;
  }
  quietly([&] { window_.set_opacity(percent / 100.0); });
  bool held = false;
  try {
    // An exception counts as a refusal, and the window is hidden so that it cannot swallow clicks.
    held = window_.apply_click_through();
  } catch (...) {
  }
  if (!held) {
    hide();
    if (status_.post) status_.post(kDimmerDisabled);
    return;
  }
  // Comes before showing, so a new window does not appear with the wrong capture setting.
  _sync_capture();
  quietly([&] { window_.show_on_top(); });
}

bool Dimmer::capture_exclusion_available() const {
  try {
    return window_.capture_exclusion_available();
  } catch (...) {
    return false;
  }
}

void Dimmer::_sync_capture() {
  bool want = false;
  try {
    want = exclude_capture && exclude_capture();
  } catch (...) {
  }
  // Asked only on a change: the dimmer is shown on every fade frame.
  if (want == excluded_) return;
  excluded_ = want;
  quietly([&] { window_.set_capture_excluded(want); });
}

bool Dimmer::_ensure_dim_win() {
  if (dim_win_) return true;
  bool created = false;
  try {
    created = window_.create(displays_.virtual_screen());
    if (!created) return false;
    // A top-most window over the whole desktop that took input would trap the mouse over every
    // program: without confirmed click-through it is destroyed before it is ever shown.
    if (!window_.apply_click_through()) {
      window_.destroy();
      return false;
    }
  } catch (...) {
    // Only a throw after a successful create leaves a window to remove.
    if (created) {
      quietly([&] { window_.destroy(); });
    }
    return false;
  }
  dim_win_ = true;
  // Reset for the new window; a true left from an earlier one would make _sync_capture see no
  // change and skip it.
  excluded_ = false;
  return true;
}

void Dimmer::hide() {
  if (!dim_win_) return;
  quietly([&] { window_.hide(); });
}

void Dimmer::destroy() {
  if (!dim_win_) return;
  dim_win_ = false;
  quietly([&] { window_.destroy(); });
}

}  // namespace ryx
