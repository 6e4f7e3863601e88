#pragma once
// The page views over a loaded VeldranData: quests, hideout stations, ammunition, maps, bosses
// and trader portraits, as plain records with display names resolved. Each call builds a new list.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/veldran_data.h"

namespace ryx::veldran_data {

// Verbs of the generic objective texts; other types use the type, capitalised.
inline constexpr std::pair<std::string_view, std::string_view> OBJ_VERBS[] = {
    {"giveItem", "Hand over"},         {"findItem", "Find"},     {"sellItem", "Sell"},
    {"buildWeapon", "Build a weapon"}, {"skill", "Level skill"}, {"traderLevel", "Reach trader level"},
    {"experience", "Gain experience"}, {"useItem", "Use item"},  {"taskStatus", "Complete task"},
};

// Fixed labels of shoot-target codes.
inline constexpr std::pair<std::string_view, std::string_view> TARGET_LABELS[] = {
    {"Savage", "Drifters"},
    {"AnyPmc", "PMCs"},
    {"Any", "anyone"},
    {"Varn", "VARN PMCs"},
    {"Kesh", "KESH PMCs"},
    {"ExVarn", "Rogues"},
    {"pmcBot", "Raiders"},
    {"Marksman", "snipers"},
    {"followerIronJaw", "Iron Jaw"},
    {"followerLongsight", "Longsight"},
};

// Calibre codes (the dump's calibre without "Caliber") and their display texts.
inline constexpr std::pair<std::string_view, std::string_view> FRIENDLY_CALIBERS[] = {
    {"1143x23ACP", ".45 ACP"},  {"127x55", "12.7x55mm"},      {"127x108", "12.7x108mm"},
    {"20g", "20 Gauge"},        {"12g", "12 Gauge"},          {"23x75", "23x75mm"},
    {"26x75", "26x75mm Flare"}, {"30x29", "30x29mm"},         {"366TKM", ".366 TKM"},
    {"40mmRU", "40mm (VOG)"},   {"40x46", "40x46mm"},         {"46x30", "4.6x30mm"},
    {"545x39", "5.45x39mm"},    {"556x45NATO", "5.56x45mm"},  {"57x28", "5.7x28mm"},
    {"68x51", "6.8x51mm"},      {"762x25TT", "7.62x25mm TT"}, {"762x35", ".300 BLK"},
    {"762x39", "7.62x39mm"},    {"762x51", "7.62x51mm"},      {"762x54R", "7.62x54R"},
    {"86x70", ".338 Lapua"},    {"9x18PM", "9x18mm"},         {"9x19PARA", "9x19mm"},
    {"9x21", "9x21mm"},         {"9x33R", ".357 Magnum"},     {"9x39", "9x39mm"},
};

// The display text of a dump calibre such as "Caliber556x45NATO".
std::string caliber_text(std::string_view caliber);

struct TaskRequirement {
  std::string id;
  std::string name;  // the task's display name, or the id when the task is not in the dump
};

struct QuestRecord {
  std::string id;
  std::string name;
  std::optional<std::string> trader;  // null for a trader id that is not among the traders
  std::optional<std::string> trader_img;
  nlohmann::ordered_json level;  // minPlayerLevel, unchanged
  nlohmann::ordered_json kappa;  // kappaRequired, unchanged
  nlohmann::ordered_json wiki;   // wikiLink or null
  std::vector<std::string> objectives;
  std::vector<TaskRequirement> requires_;
};
void to_json(nlohmann::ordered_json& j, const TaskRequirement& e);
// {id, name, trader, traderImg, map (always null), level, kappa, wiki, objectives, requires}
void to_json(nlohmann::ordered_json& j, const QuestRecord& e);

struct HideoutItem {
  nlohmann::ordered_json count;  // unchanged
  std::string short_name;        // "short": the item's display name
  std::string id;
  bool fir = false;
};

struct HideoutStationRequirement {
  std::string station;  // display name, or the id when the station is unknown
  nlohmann::ordered_json level;
};

struct HideoutLevel {
  nlohmann::ordered_json level;
  std::string time;
  std::vector<HideoutItem> items;
  std::vector<HideoutStationRequirement> stations;
};

struct HideoutStation {
  std::string name;
  std::vector<HideoutLevel> levels;
};
void to_json(nlohmann::ordered_json& j, const HideoutItem& e);                // {count, short, id, fir}
void to_json(nlohmann::ordered_json& j, const HideoutStationRequirement& e);  // [station, level]
void to_json(nlohmann::ordered_json& j, const HideoutLevel& e);
void to_json(nlohmann::ordered_json& j, const HideoutStation& e);

// One ammunition row; the numbers are the dump's properties unchanged (null when absent).
struct AmmoRow {
  std::string id;
  std::string name;  // also "full"
  nlohmann::ordered_json icon;
  std::string caliber;
  nlohmann::ordered_json damage, pen, armor, frag, penChance, projectiles, speed, acc, recoil;
  bool noFlea = false;
  bool craft = false;
  bool barter = false;
  bool trader = false;
};
void to_json(nlohmann::ordered_json& j, const AmmoRow& e);

struct MapBoss {
  std::optional<std::string> name;  // null when the mob is unknown
  nlohmann::ordered_json portrait;
  nlohmann::ordered_json chance;
  std::vector<std::string> locations;
};

struct MapView {
  std::string name;
  nlohmann::ordered_json normalizedName;
  nlohmann::ordered_json players;
  nlohmann::ordered_json duration;
  std::vector<MapBoss> bosses;
};
void to_json(nlohmann::ordered_json& j, const MapBoss& e);
void to_json(nlohmann::ordered_json& j, const MapView& e);

struct SpawnLocation {
  std::string name;
  nlohmann::ordered_json chance;
};

struct Escort {
  std::optional<std::string> name;
  nlohmann::ordered_json count;  // the largest non-zero amount, or null
};

struct BossSpawn {
  std::string map;
  nlohmann::ordered_json chance;
  std::vector<SpawnLocation> locations;
  std::vector<Escort> escorts;
};

struct BossView {
  std::optional<std::string> name;
  std::string normalizedName;
  nlohmann::ordered_json portrait;
  nlohmann::ordered_json poster;
  nlohmann::ordered_json health;  // object: body-part code -> max
  std::vector<std::string> gear;
  std::vector<BossSpawn> spawns;
};
void to_json(nlohmann::ordered_json& j, const SpawnLocation& e);
void to_json(nlohmann::ordered_json& j, const Escort& e);
void to_json(nlohmann::ordered_json& j, const BossSpawn& e);
void to_json(nlohmann::ordered_json& j, const BossView& e);

// Lower-cased trader display name -> portrait URL (null when none). A repeated name keeps its first
// position and takes the later trader's portrait.
class TraderPortraits {
 public:
  using Entry = std::pair<std::string, std::optional<std::string>>;
  void set(std::string name, std::optional<std::string> url);
  const Entry* find(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};
void to_json(nlohmann::ordered_json& j, const TraderPortraits& e);

}  // namespace ryx::veldran_data
