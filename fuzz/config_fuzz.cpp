// A configuration file or preset backup as it may arrive from disk: parsing, repair and writing
// must never crash, and whatever loads must write back and load again to the same map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "platform/sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = ryx::config::parse_json(text);
  if (!parsed || !parsed->is_object()) return 0;
  ryx::config::Json cfg = *parsed;
  ryx::config::_sanitize(cfg);
  ryx::platform::sim::SimSecretBox box;
  ryx::config::KeyProtector keys(box);
  auto written = ryx::config::config_to_text(cfg, keys);
  if (!written) return 0;
  auto again = ryx::config::parse_json(*written);
  if (!again) std::abort();
  ryx::config::reveal_api_key(again.value(), keys);
  if (again.value() != cfg) std::abort();
  return 0;
}
