#pragma once
// The attached outputs and their gamma ramps.
#include <array>
#include <cstdint>
#include <optional>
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
};

}  // namespace ryx::platform
