#pragma once
// The classic window's reference tabs (maps, bosses, ammunition, hideout): the list each shows,
// its filter, and the card of the picked row. They present the views the engine's load queue
// delivers (EngineData) and never load or parse anything themselves. Engine thread.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "classic/card.h"
#include "classic/list_model.h"
#include "core/observable.h"

namespace ryx {
class RyxHelperApp;
}

namespace ryx::classic {

inline constexpr const char* MAPS_LOADING = "loading maps...";
inline constexpr const char* MAPS_FAILED = "failed to load maps";
inline constexpr const char* BOSSES_LOADING = "loading bosses...";
inline constexpr const char* AMMO_LOADING = "loading ammo...";
inline constexpr const char* HIDEOUT_LOADING = "loading...";

// One tab: its list box and the card beside it.
struct ReferenceTab {
  ListModel list;
  Observable<Card> card;
  std::string footnote;
};

// The ammunition list's monospaced line: calibre (13), name (14), " P" pen (2), " D" damage (3).
std::string ammo_line(const nlohmann::ordered_json& row);
// Cards of one view record.
Card render_map(const nlohmann::ordered_json& map, const std::function<void(const std::string&)>& open_url);
Card render_ammo(const nlohmann::ordered_json& row);
Card render_station(const nlohmann::ordered_json& station);

class ReferenceTabs {
 public:
  using Json = nlohmann::ordered_json;
  // open_url opens a link in the user's browser (the interactive map).
  ReferenceTabs(RyxHelperApp& app, std::function<void(const std::string&)> open_url);
  ~ReferenceTabs();
  ReferenceTabs(const ReferenceTabs&) = delete;
  ReferenceTabs& operator=(const ReferenceTabs&) = delete;

  ReferenceTab maps, bosses, ammo, hideout;

  // The user's picks and filter texts (posted by the widgets).
  void maps_select(int index);
  void boss_filter(std::string_view text);
  void boss_select(int index);
  void ammo_filter(std::string_view text);
  void ammo_select(int index);
  void hide_select(int index);

  // The views arrived (or failed): fill the lists again.
  void _maps_loaded();
  void _boss_loaded();
  void _ammo_loaded();
  void _hide_loaded();

  // The rows the bosses and ammunition lists show now, in list order.
  const std::vector<Json>& boss_view() const { return boss_view_; }
  const std::vector<Json>& ammo_view() const { return ammo_view_; }

 private:
  RyxHelperApp& app_;
  std::function<void(const std::string&)> open_url_;
  std::string boss_query_, ammo_query_;
  std::vector<Json> boss_view_, ammo_view_;
};

}  // namespace ryx::classic
