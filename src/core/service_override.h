#pragma once
// Build-time service addresses with their run-time overrides (tests, demos, self-hosting).
#include <string>
#include <string_view>

namespace ryx {

// The environment variable's value when it is set and not empty, else `build_default`; trailing
// slashes are removed so callers can append "/path".
std::string resolve_service_base(const char* env_name, std::string_view build_default);

}  // namespace ryx
