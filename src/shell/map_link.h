#pragma once
// The interactive map page's address for a map's normalised name.
#include <optional>
#include <string>
#include <string_view>

namespace ryx::shell {

// The name with only its letters (of any script), digits and hyphens left.
std::string _map_name_chars(std::string_view name);
// site + "/map/" + the filtered name, percent-encoded; nothing when no character is left.
std::optional<std::string> _map_url(std::string_view site, std::string_view name);

}  // namespace ryx::shell
