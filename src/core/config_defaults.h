#pragma once
// The configuration's constants: value ranges, preset defaults, the map preset pack and the
// default configuration. Persisted names and values here must not change: stored files use them.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace ryx::config {

using Json = nlohmann::ordered_json;

inline constexpr const char* APP_ID = "RyxHelper";
inline constexpr const char* ALL_MONITORS = "All monitors";
inline constexpr const char* OVERLAY_DEFAULT_HOTKEY = "f8";

inline constexpr double GAMMA_MIN = 0.4, GAMMA_MAX = 2.8, GAMMA_DEF = 1.0;
inline constexpr double BRIGHT_MIN = -0.5, BRIGHT_MAX = 0.5, BRIGHT_DEF = 0.0;
inline constexpr double CONTRAST_MIN = 0.1, CONTRAST_MAX = 2.0, CONTRAST_DEF = 1.0;
inline constexpr double WARMTH_MIN = 0.0, WARMTH_MAX = 100.0, WARMTH_DEF = 0.0;
inline constexpr double DIM_MIN = 0.0, DIM_MAX = 80.0, DIM_DEF = 0.0;

struct Range {
  double min;
  double max;
};
// Only the three parameters that can be linked have entries (keys "gamma", "brightness",
// "contrast"); anything else yields nothing.
const Range* range_of(const std::string& key);

// The built-in market key and release manifest come from the build's settings.
const std::string& default_market_key();
std::string default_manifest_url();

struct MapPackRow {
  std::string name;
  double gamma;
  double brightness;
  double contrast;
  int warmth;
};
// The 19 map presets, computed once from the table of maps.
const std::vector<MapPackRow>& veldran_map_pack();

// {gamma, brightness, contrast, warmth, dim, hotkey, monitor, lock} in that order.
const Json& preset_defaults();

// A new preset: a copy of the defaults (its own lock list) with the given members laid over it.
Json make_preset(const Json& fields);

// The default configuration before sanitizing: the key table from "theme" to "presets", with the
// six default presets.
const Json& default_config();

}  // namespace ryx::config
