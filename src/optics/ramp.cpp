/*
 * Turns four picture values into a gamma ramp and loads it into the chosen displays. The target is
 * first expanded into device names, then each display gets its own write, with an optional
 * read-back and a second try with a fitted ramp. The per-display outcomes are finally reduced to
 * one yes or no. No state is kept between calls.
 */
#include "optics/ramp.h"

#include <algorithm>
#include <cmath>

namespace ryx {

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\DISPLAY";

// Half to even on the double's exact value, independent of the FPU's rounding mode. Input is
// already within [0, 65535].
uint16_t round_half_even(double v) {
  // Only an exact half looks at parity: 2.5 stays at 2, 3.5 goes to 4. The upper limit 65535 has
  // no fraction, so the result still fits 16 bits.
  double r = std::floor(v);
  double frac = v - r;  // exact below 2^52
  if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return static_cast<uint16_t>(r);
}

// NaN counts as the lower bound, so a bad value can never reach the integer conversion.
double clamp_nan_low(double v, double lo, double hi) {
  // Written as a negated comparison because every comparison with NaN is false; v < lo would let
  // NaN through.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

}  // namespace

platform::GammaRamp _build_ramp(double gamma, double brightness, double contrast, double warmth) {
  // The floor prevents division by zero or a negative exponent. NaN fails the comparison and also
  // becomes 0.01.
  const double inv = 1.0 / (gamma > 0.01 ? gamma : 0.01);
  const double w = clamp_nan_low(warmth, 0.0, 100.0) / 100.0;
  // At warmth 100 green keeps 0.82 and blue 0.45 of its level, so full white becomes 65535, 53739,
  // 29491.
  const double green_scale = 1.0 - 0.18 * w;
  const double blue_scale = 1.0 - 0.55 * w;
  platform::GammaRamp ramp;
  for (int i = 0; i < 256; ++i) {
    double x = i / 255.0;
    x = std::pow(x, inv);
    x = (x - 0.5) * contrast + 0.5;
    x = x + brightness;
    // Clamped only after both steps, so brightness can bring back what contrast pushed past full
    // scale: level 1.0 with contrast 1.2 gives 1.1, and brightness -0.2 then gives 0.9. Clamping
    // in between would give 0.8.
    x = clamp_nan_low(x, 0.0, 1.0);
    const double base = x * 65535.0;
    const auto idx = static_cast<size_t>(i);
    // With gamma 1, contrast 1, brightness 0 and no warmth, entry i comes out as i * 257.
    ramp.red[idx] = round_half_even(base);
    ramp.green[idx] = round_half_even(base * green_scale);
    ramp.blue[idx] = round_half_even(base * blue_scale);
  }
  return ramp;
}

std::vector<std::pair<std::string, std::string>> list_monitors(platform::Displays& displays) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& d : displays.enumerate()) {
    if (!d.attached) continue;
    out.emplace_back(d.device_name, _display_name(d.device_name) + " - " + d.adapter_string);
  }
  return out;
}

std::vector<std::pair<std::string, platform::DisplayRect>> monitor_rects(platform::Displays& displays) {
  std::vector<std::pair<std::string, platform::DisplayRect>> out;
  for (const auto& d : displays.enumerate()) {
    if (!d.attached) continue;
    // A display with unreadable settings is left out here but stays in list_monitors, so it can
    // receive a ramp without appearing among the rectangles.
    if (auto rect = displays.current_settings(d.device_name)) out.emplace_back(d.device_name, *rect);
  }
  return out;
}

bool _apply_ramp_to(platform::Displays& displays, const std::string& device,
                    const platform::GammaRamp& ramp) {
  return displays.set_gamma_ramp(device, ramp);
}

std::string _display_name(const std::string& device) {
  const std::string prefix = kDevicePrefix;
  std::string number = device;
  // A name without the prefix is kept whole, so "HDMI-1" becomes "Display HDMI-1".
  if (number.compare(0, prefix.size(), prefix) == 0) number.erase(0, prefix.size());
  return "Display " + number;
}

platform::GammaRamp _fit_ramp_to_band(const platform::GammaRamp& ramp, int half_width) {
  // One step inside the band's edge: a system that counts the edge as outside still accepts it.
  const int reach = std::max(half_width - 1, 0);
  platform::GammaRamp out = ramp;
  for (auto* channel : {&out.red, &out.green, &out.blue}) {
    for (size_t i = 0; i < channel->size(); ++i) {
      const int idx = static_cast<int>(i);
      // The limits are high-byte steps, with the low byte free. For entry 10 and half_width 5,
      // reach is 4, so values are held to 1536..3839, high bytes 6 to 14. Cutting the index at 0
      // and 255 keeps both limits within 16 bits.
      const int lo = std::max(idx - reach, 0) * 256;
      const int hi = std::min(idx + reach, 255) * 256 + 255;
      (*channel)[i] = static_cast<uint16_t>(std::clamp(static_cast<int>((*channel)[i]), lo, hi));
    }
  }
  return out;
}

std::vector<std::string> _target_devices(platform::Displays& displays, const std::string& target) {
  std::vector<std::string> devices;
  if (!target.empty() && target != config::ALL_MONITORS) {
    // A named device is not checked against the attached ones; whether it takes a ramp shows only
    // when it is written.
    devices.push_back(target);
  } else {
    for (auto& [device, label] : list_monitors(displays)) devices.push_back(std::move(device));
  }
  return devices;
}

namespace {

enum class Written { kRefused, kHeld, kNotHeld };

DisplayOutcome load_one(platform::Displays& displays, const std::string& device,
                        const platform::GammaRamp& ramp, RampLoad how) {
  // Starts out as refused with the original ramp; the paths below change only what they have
  // established.
  DisplayOutcome out{device, RampOutcome::kRefused, ramp};
  if (how.verify && displays.advanced_color(device)) {
    out.outcome = RampOutcome::kBypassed;
    return out;
  }
  // Windows may take an out-of-band ramp and show nothing, and drivers may change a ramp they
  // took: only the read-back tells. A display that cannot be read counts as holding it.
  auto write = [&](const platform::GammaRamp& r) {
    if (!_apply_ramp_to(displays, device, r)) return Written::kRefused;
    // Without verify, acceptance alone counts as holding the ramp, so kNotHeld cannot occur.
    if (!how.verify) return Written::kHeld;
    return displays.holds_gamma_ramp(device, r).value_or(true) ? Written::kHeld : Written::kNotHeld;
  };
  const Written first = write(ramp);
  if (first == Written::kHeld) {
    out.outcome = RampOutcome::kAccepted;
    return out;
  }
  const auto band = how.fit_band ? displays.gamma_band() : std::nullopt;
  // Fitting follows a refusal as well as a failed read-back, but only for a ramp that leaves the
  // band; for one already inside, the band cannot be the cause.
  if (band && !platform::ramp_in_band(ramp, *band)) {
    const platform::GammaRamp fitted = _fit_ramp_to_band(ramp, *band);
    const Written second = write(fitted);
    // If the fitted ramp is refused too, loaded keeps the original and the first write decides the
    // outcome below.
    if (second != Written::kRefused) out.loaded = fitted;
    if (second == Written::kHeld) {
      out.outcome = RampOutcome::kLimited;
      return out;
    }
    if (second == Written::kNotHeld) {
      out.outcome = RampOutcome::kChanged;
      return out;
    }
  }
  // Reached when no fitted ramp was taken: a first write that was accepted but not held reports
  // kChanged, a refused one stays kRefused.
  if (first == Written::kNotHeld) out.outcome = RampOutcome::kChanged;
  return out;
}

}  // namespace

std::vector<DisplayOutcome> _load_ramp(platform::Displays& displays, const platform::GammaRamp& ramp,
                                       const std::string& target, RampLoad how) {
  std::vector<DisplayOutcome> out;
  for (const auto& device : _target_devices(displays, target))
    out.push_back(load_one(displays, device, ramp, how));
  return out;
}

bool _any_shown(const std::vector<DisplayOutcome>& outcomes) {
  // Changed and bypassed displays do not count as showing the ramp, and an empty list gives false.
  return std::any_of(outcomes.begin(), outcomes.end(), [](const DisplayOutcome& o) {
    return o.outcome == RampOutcome::kAccepted || o.outcome == RampOutcome::kLimited;
  });
}

bool apply_gamma(platform::Displays& displays, double gamma, double brightness, double contrast,
                 double warmth, const std::string& target, RampLoad how) {
  return _any_shown(_load_ramp(displays, _build_ramp(gamma, brightness, contrast, warmth), target, how));
}

bool reset_gamma(platform::Displays& displays, const std::string& target) {
  // Uses the default load options: no fitting and no read-back, so true means only that a display
  // accepted the write.
  return apply_gamma(displays, config::GAMMA_DEF, config::BRIGHT_DEF, config::CONTRAST_DEF,
                     config::WARMTH_DEF, target);
}

}  // namespace ryx
