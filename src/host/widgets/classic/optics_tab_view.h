#pragma once
// The Optics tab's editor rows: their limits and how each shows its value.
#include <string>

#include "classic/overlay.h"

namespace ryx::host {

inline constexpr const char* OPTICS_TREE_NAME = "optics_presets";

using classic::SliderFormat;

struct SliderRow {
  const char* label;
  const char* name;  // the slider's object name
  double min, max;
  SliderFormat format;
};

inline constexpr SliderRow OPTICS_SLIDERS[] = {
    {"Gamma", "optics_gamma", 0.4, 2.8, SliderFormat::two_decimals},
    {"Brightness", "optics_brightness", -0.5, 0.5, SliderFormat::signed_two_decimals},
    {"Contrast", "optics_contrast", 0.1, 2.0, SliderFormat::two_decimals},
    {"Warmth", "optics_warmth", 0.0, 100.0, SliderFormat::whole},
    {"Dim (opacity)", "optics_dim", 0.0, 80.0, SliderFormat::percent},
};

}  // namespace ryx::host
