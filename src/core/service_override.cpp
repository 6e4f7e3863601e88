/*
 * Chooses a service's base address, a non-empty environment value winning over the built-in one,
 * without any trailing slashes.
 */
#include "core/service_override.h"

#include "platform/os.h"

namespace ryx {

std::string resolve_service_base(const char* env_name, std::string_view build_default) {
  std::string base(build_default);
  if (auto v = os::get_env(env_name); v && !v->empty()) base = *v;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace ryx
