#pragma once
// The games the user named: the optics' focus test and auto-apply, and the hotkeys' game gate,
// read the same list.
#include <string>
#include <vector>

#include "core/config_store.h"

namespace ryx {

// The names of a `game_exes` value: text entries trimmed and lower-cased, empty ones dropped. A
// value that is not a list, and entries that are not texts, name no game.
std::vector<std::string> _game_names(const config::Json& game_exes);
std::vector<std::string> configured_game_names(const config::ConfigStore& store);

}  // namespace ryx
