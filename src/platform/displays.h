#pragma once
// The attached outputs and their gamma ramps.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ryx::platform {

// Three channels of 256 entries each, red, green, blue: entry i is the output level for input i.
struct GammaRamp {
  std::array<uint16_t, 256> red{};
  std::array<uint16_t, 256> green{};
  std::array<uint16_t, 256> blue{};
  bool operator==(const GammaRamp&) const = default;
};

// How far a read-back entry may stray from what was loaded: drivers that keep 8 bits per entry
// round each one by up to a step of 257 either way.
inline constexpr int kRampReadTolerance = 514;

// Every entry of one channel within the tolerance of the other's (both of x's size).
inline bool channel_matches(std::span<const uint16_t> x, const uint16_t* y,
                            int tolerance = kRampReadTolerance) {
  for (size_t i = 0; i < x.size(); ++i) {
    const int d = static_cast<int>(x[i]) - static_cast<int>(y[i]);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Every entry of both ramps within the tolerance.
inline bool ramps_match(const GammaRamp& a, const GammaRamp& b, int tolerance = kRampReadTolerance) {
  return channel_matches(a.red, b.red.data(), tolerance) &&
         channel_matches(a.green, b.green.data(), tolerance) &&
         channel_matches(a.blue, b.blue.data(), tolerance);
}

// Whether every entry's high byte lies within half_width of its index.
inline bool ramp_in_band(const GammaRamp& ramp, int half_width) {
  for (const auto* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
    for (size_t i = 0; i < channel->size(); ++i) {
      const int d = ((*channel)[i] >> 8) - static_cast<int>(i);
      if (d > half_width || d < -half_width) return false;
    }
  }
  return true;
}

struct DisplayDevice {
  std::string device_name;     // "\\.\DISPLAY1" on Windows; the output's name elsewhere
  std::string adapter_string;  // the adapter's description
  bool attached = false;       // part of the desktop
};

struct DisplayRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const DisplayRect&) const = default;
};

class Displays {
 public:
  virtual ~Displays() = default;
  // Every output in enumeration order, attached or not. Enumerated afresh on each call.
  virtual std::vector<DisplayDevice> enumerate() = 0;
  // The output's position on the virtual desktop and its current resolution; nothing when the
  // current settings cannot be read.
  virtual std::optional<DisplayRect> current_settings(const std::string& device_name) = 0;
  // Loads the ramp into that output only (its own device context on Windows, its CRTCs on X11).
  // True when the output accepted it.
  virtual bool set_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) = 0;
  // The bounding rectangle of all outputs.
  virtual DisplayRect virtual_screen() = 0;

  // Whether the output holds what loading this ramp wrote, compared at the output's own ramp size
  // within the quantisation of its read-back; nothing when the ramp cannot be read.
  virtual std::optional<bool> holds_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) {
    (void)device_name;
    (void)ramp;
    return std::nullopt;
  }
  // The half-width, in steps of an entry's high byte, of the band around identity that the system
  // holds every ramp entry to; nothing when no such band applies.
  virtual std::optional<int> gamma_band() { return std::nullopt; }
  // Advanced colour (HDR) is on for the output: the system bypasses its gamma ramp.
  virtual bool advanced_color(const std::string& device_name) {
    (void)device_name;
    return false;
  }
};

}  // namespace ryx::platform
