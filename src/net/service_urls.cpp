#include "net/service_urls.h"

#include "platform/os.h"
#include "ryx/build_config.h"

namespace ryx::net {

std::string resolve_service_base(const char* env_name, std::string_view build_default) {
  std::string base(build_default);
  if (auto v = os::get_env(env_name); v && !v->empty()) base = *v;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string dump_base_url() { return resolve_service_base("RYX_DUMP_BASE", build::kDumpBase); }

}  // namespace ryx::net
