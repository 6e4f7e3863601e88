/*
 * Reads the list of games from the configuration as lower-case names ready to compare; a missing
 * or unusable value gives an empty list.
 */
#include "core/game_names.h"

#include "core/text.h"

namespace ryx {

using config::Json;

std::vector<std::string> _game_names(const Json& game_exes) {
  std::vector<std::string> names;
  if (!game_exes.is_array()) return names;
  for (const Json& entry : game_exes) {
    if (!entry.is_string()) continue;
    std::string_view name = trim_ascii(entry.get_ref<const std::string&>());
    // Duplicates and the list's order are kept; ' Game.EXE ' gives 'game.exe'.
    if (!name.empty()) names.push_back(lower_ascii(name));
  }
  return names;
}

std::vector<std::string> configured_game_names(const config::ConfigStore& store) {
  return store.read([](const Json& cfg) {
    auto it = cfg.find("game_exes");
    return it == cfg.end() ? std::vector<std::string>{} : _game_names(*it);
  });
}

}  // namespace ryx
