// A dump as the service (or a damaged cache file) may deliver it. The first byte picks which of the
// seven dumps the rest of the input stands for; the other six come from a small valid data set, so
// the joins meet the fuzzed shapes. Parsing, the load and every view must never crash.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "data/dump_cache.h"
#include "data/item_detail.h"
#include "data/veldran_data.h"
#include "data/views.h"
#include "platform/os.h"

namespace vd = ryx::veldran_data;

namespace {

std::string fixture(std::string_view name) {
  auto text = ryx::os::read_file(std::string(RYX_FUZZ_FIXTURES) + "/" + std::string(name) + ".json");
  return text ? text.value() : std::string("{}");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view target = vd::kDumpNames[data[0] % 7];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto whole = vd::_parse_dump_json(text);
  // The model's parse only skips what the whole one reads, so it accepts at least as much.
  auto fuzzed = vd::_parse_model_dump(target, text);
  if (whole && !fuzzed) __builtin_trap();
  if (!fuzzed) return 0;
  // The dump cache's rule for what it may store, over the same shapes the load meets.
  if (whole) (void)vd::dump_shape_error(target, **whole);
  (void)vd::dump_shape_error(target, **fuzzed);
  vd::VeldranData model("regular");
  auto status = model.load([&](std::string_view, std::string_view name) -> ryx::Result<vd::DumpPayload> {
    if (name == target) return fuzzed.value();
    return vd::_parse_model_dump(name, fixture(name));
  });
  if (!status) return 0;
  nlohmann::ordered_json out;
  out["index"] = model.item_index();
  out["needs"] = model.quest_needs();
  out["tasks"] = model.tasks_legacy();
  out["hideout"] = model.hideout_legacy();
  out["ammo"] = model.ammo_legacy();
  out["maps"] = model.maps_legacy();
  out["bosses"] = model.bosses_legacy();
  for (auto it = model.items.begin(); it != model.items.end(); ++it) {
    out["detail"] = model.item_detail(it->name.GetString());
    break;
  }
  // Only that the whole model serializes without a crash; the text itself is not checked.
  (void)out.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
