#pragma once
// Base URLs of the outside services: a build-time default that an environment variable of the
// same name replaces at run time (tests, demos, self-hosting).
#include <string>
#include <string_view>

namespace ryx::net {

// The variable's value when it is set and not empty, else `build_default`; trailing slashes are
// removed so callers can append "/path".
std::string resolve_service_base(const char* env_name, std::string_view build_default);

// RYX_DUMP_BASE: the game-data dump service.
std::string dump_base_url();

}  // namespace ryx::net
