#include "optics/ramp.h"

#include <algorithm>
#include <cmath>

namespace ryx {

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\DISPLAY";

// Half to even on the double's exact value, independent of the FPU's rounding mode. Input is
// already within [0, 65535].
uint16_t round_half_even(double v) {
  double r = std::floor(v);
  double frac = v - r;  // exact below 2^52
  if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return static_cast<uint16_t>(r);
}

// NaN counts as the lower bound, so a bad value can never reach the integer conversion.
double clamp_nan_low(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

}  // namespace

platform::GammaRamp _build_ramp(double gamma, double brightness, double contrast, double warmth) {
  const double inv = 1.0 / (gamma > 0.01 ? gamma : 0.01);
  const double w = clamp_nan_low(warmth, 0.0, 100.0) / 100.0;
  const double green_scale = 1.0 - 0.18 * w;
  const double blue_scale = 1.0 - 0.55 * w;
  platform::GammaRamp ramp;
  for (int i = 0; i < 256; ++i) {
    double x = i / 255.0;
    x = std::pow(x, inv);
    x = (x - 0.5) * contrast + 0.5;
    x = x + brightness;
    x = clamp_nan_low(x, 0.0, 1.0);
    const double base = x * 65535.0;
    const auto idx = static_cast<size_t>(i);
    ramp.red[idx] = round_half_even(base);
    ramp.green[idx] = round_half_even(base * green_scale);
    ramp.blue[idx] = round_half_even(base * blue_scale);
  }
  return ramp;
}

std::vector<std::pair<std::string, std::string>> list_monitors(platform::Displays& displays) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string prefix = kDevicePrefix;
  for (const auto& d : displays.enumerate()) {
    if (!d.attached) continue;
    std::string number = d.device_name;
    if (number.compare(0, prefix.size(), prefix) == 0) number.erase(0, prefix.size());
    out.emplace_back(d.device_name, "Display " + number + " - " + d.adapter_string);
  }
  return out;
}

std::vector<std::pair<std::string, platform::DisplayRect>> monitor_rects(platform::Displays& displays) {
  std::vector<std::pair<std::string, platform::DisplayRect>> out;
  for (const auto& d : displays.enumerate()) {
    if (!d.attached) continue;
    if (auto rect = displays.current_settings(d.device_name)) out.emplace_back(d.device_name, *rect);
  }
  return out;
}

bool _apply_ramp_to(platform::Displays& displays, const std::string& device,
                    const platform::GammaRamp& ramp) {
  return displays.set_gamma_ramp(device, ramp);
}

bool apply_gamma(platform::Displays& displays, double gamma, double brightness, double contrast,
                 double warmth, const std::string& target) {
  const platform::GammaRamp ramp = _build_ramp(gamma, brightness, contrast, warmth);
  std::vector<std::string> devices;
  if (!target.empty() && target != config::ALL_MONITORS) {
    devices.push_back(target);
  } else {
    for (auto& [device, label] : list_monitors(displays)) devices.push_back(std::move(device));
  }
  bool any = false;
  for (const auto& device : devices) any = _apply_ramp_to(displays, device, ramp) || any;
  return any;
}

bool reset_gamma(platform::Displays& displays, const std::string& target) {
  return apply_gamma(displays, config::GAMMA_DEF, config::BRIGHT_DEF, config::CONTRAST_DEF,
                     config::WARMTH_DEF, target);
}

}  // namespace ryx
