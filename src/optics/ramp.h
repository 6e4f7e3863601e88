#pragma once
// Gamma ramps and the attached displays. Stateless: every call enumerates the outputs afresh, so a
// display plugged in or out is picked up by the next apply. Ramps are never restored by the
// program itself; the last one loaded outlives it.
#include <string>
#include <utility>
#include <vector>

#include "core/config_defaults.h"
#include "platform/displays.h"

namespace ryx {

// The ramp for the four values: each level raised to 1/gamma, then contrast around mid-grey, then
// the brightness offset, clamped to full scale; green and blue scaled down by warmth (percent).
// Entries are rounded half to even. Gamma at or below 0.01 counts as 0.01; warmth is clamped to
// 0..100; nothing else is limited here.
platform::GammaRamp _build_ramp(double gamma, double brightness, double contrast, double warmth = 0.0);

// (device name, label) of the attached displays in enumeration order. The label is "Display ",
// the device name without its leading "\\.\DISPLAY", " - " and the adapter's description.
std::vector<std::pair<std::string, std::string>> list_monitors(platform::Displays& displays);

// Device name and rectangle of the attached displays whose current settings could be read, in
// enumeration order.
std::vector<std::pair<std::string, platform::DisplayRect>> monitor_rects(platform::Displays& displays);

// True when the display accepted the ramp.
bool _apply_ramp_to(platform::Displays& displays, const std::string& device, const platform::GammaRamp& ramp);

// What became of a ramp on one display.
enum class RampOutcome {
  kAccepted,  // loaded (and, when verified, read back as loaded)
  kLimited,   // refused as it was, loaded once fitted into the system's band
  kRefused,   // refused, fitted or not
  kChanged,   // accepted, but the display holds something else right after
  kBypassed,  // advanced colour (HDR) is on: the display shows no ramp; nothing was loaded
};

struct DisplayOutcome {
  std::string device;
  RampOutcome outcome = RampOutcome::kRefused;
  platform::GammaRamp loaded;  // what was written: the ramp, or its fitted form when limited
};

struct RampLoad {
  bool fit_band = false;  // fit a refused ramp into the system's band and try once more
  bool verify = false;    // read back after loading, and skip displays whose ramp HDR bypasses
};

// Loads the ramp into the target: one device name, or every attached display for ALL_MONITORS or
// an empty target. Every display is tried whatever the earlier ones answered; true when at least
// one shows it (as it is, or fitted when `how` allows). No display at all gives false.
bool apply_gamma(platform::Displays& displays, double gamma, double brightness, double contrast,
                 double warmth = 0.0, const std::string& target = config::ALL_MONITORS, RampLoad how = {});

// The ramp with every entry moved just inside the band of half_width high-byte steps around
// identity; entries already inside stay as they are.
platform::GammaRamp _fit_ramp_to_band(const platform::GammaRamp& ramp, int half_width);

// The device names a target stands for: that one name, or every attached display for
// ALL_MONITORS or an empty target.
std::vector<std::string> _target_devices(platform::Displays& displays, const std::string& target);

// Loads the ramp into every display of the target, whatever the earlier ones answered.
std::vector<DisplayOutcome> _load_ramp(platform::Displays& displays, const platform::GammaRamp& ramp,
                                       const std::string& target, RampLoad how);

// Whether any display shows the ramp (as it is or limited).
bool _any_shown(const std::vector<DisplayOutcome>& outcomes);

// "Display " and the device name without its leading "\\.\DISPLAY": how status texts name a display.
std::string _display_name(const std::string& device);

// The neutral ramp on the target.
bool reset_gamma(platform::Displays& displays, const std::string& target = config::ALL_MONITORS);

}  // namespace ryx
