// Hotkey texts come from configuration files, backups and pages: display, binding and key-name
// normalisation must answer any text without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hotkeys/hotkey_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ryx::_fmt_hotkey(text);  // run for crashes only
  auto binding = ryx::_bind_form(text);
  // A keypad token binds by scan code alone.
  if (binding.scan_code && !binding.combination.empty()) std::abort();
  (void)ryx::_normalize_key(text);  // run for crashes only
  return 0;
}
