#pragma once
// The game's static data for one game mode: the seven dumps, held read-only as parsed documents,
// and the reverse indexes by item id built from them once at load.
#include <rapidjson/document.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/json_access.h"
#include "platform/result.h"

namespace ryx::veldran_data {

// Fetches one dump of one game mode (the program passes the dump cache's fetch).
using DumpSource = std::function<Result<DumpPayload>(std::string_view gamemode, std::string_view name)>;

inline constexpr const char* kDumpNames[] = {"items",  "traders", "hideout", "barters",
                                             "crafts", "tasks",   "maps"};

// Why `payload` does not have the shape of dump `name`, or nothing when it has (or the name is
// not one of the seven). Stricter than the load, which reads an optional dump of the wrong shape
// as empty: the dump cache asks it before it stores or serves a copy, so an answer of the wrong
// shape never stands in for a good older copy.
std::optional<std::string> dump_shape_error(std::string_view name, const JsonValue& payload);

// An object of a dump (id -> record), iterated in the dump's order and looked up by id. Views and
// pointers refer into the document, which the owning VeldranData keeps alive.
class JsonTable {
 public:
  void assign(const JsonValue* object);
  const JsonValue* find(std::string_view id) const;
  bool contains(std::string_view id) const { return find(id) != nullptr; }
  std::size_t size() const { return by_id_.size(); }
  bool empty() const { return by_id_.empty(); }
  // The object itself (an empty object when none was assigned), for iteration in order.
  const JsonValue& object() const;
  auto begin() const { return object().MemberBegin(); }
  auto end() const { return object().MemberEnd(); }

 private:
  const JsonValue* object_ = nullptr;
  std::unordered_map<std::string_view, const JsonValue*> by_id_;
};

struct BarterFor {
  std::string trader;            // display name, "?" for an unknown trader
  nlohmann::ordered_json level;  // number or null, as the dump gives it
  std::string need;              // "2x Bolts, 1x Screw nut"
};

struct BarterUse {
  std::string trader;
  nlohmann::ordered_json level;
  nlohmann::ordered_json count;  // the required count; 1 when absent or 0
  std::string gives;             // display name of the offered item
};

struct CraftEntry {
  std::string station;  // display name, "?" for an unknown station
  nlohmann::ordered_json level;
  std::string time;  // _duration of the craft
};

struct QuestNeed {
  std::optional<std::string> name;  // task display name (wiki link, else slug)
  std::string trader;               // "" for an unknown trader
  std::optional<std::string> trader_img;
  nlohmann::ordered_json count;  // positive number
  bool fir = false;
};

struct HideoutNeed {
  std::string station;  // "?" when the station has no slug
  nlohmann::ordered_json level;
  nlohmann::ordered_json count;  // 1 when absent or 0
  bool fir = false;
};

void to_json(nlohmann::ordered_json& j, const BarterFor& e);
void to_json(nlohmann::ordered_json& j, const BarterUse& e);
void to_json(nlohmann::ordered_json& j, const CraftEntry& e);
void to_json(nlohmann::ordered_json& j, const QuestNeed& e);
void to_json(nlohmann::ordered_json& j, const HideoutNeed& e);  // [station, level, count, fir]

// Item id -> list, keys viewing into the documents.
template <class Entry>
using ItemIndexMap = std::unordered_map<std::string_view, std::vector<Entry>>;

struct ItemDetail;
class QuestNeeds;
struct ItemIndexEntry;
struct QuestRecord;
struct HideoutStation;
struct AmmoRow;
struct MapView;
struct BossView;
class TraderPortraits;

class VeldranData {
 public:
  explicit VeldranData(std::string_view mode = "regular");
  VeldranData(const VeldranData&) = delete;
  VeldranData& operator=(const VeldranData&) = delete;

  // Fetches the seven dumps in order and builds the indexes. Runs once per instance: concurrent
  // and later calls wait for the first and return its outcome, since a second pass would
  // duplicate every index entry. Fails with the first fetch error or missing required member.
  Status load(const DumpSource& fetch);
  bool is_loaded() const { return loaded.load(std::memory_order_acquire); }

  // Display name of an item, never empty (the id at worst).
  std::string item_name(std::string_view item_id) const;
  // The item's `properties` as the item card reads them (`__typename`, `material` as {name}).
  nlohmann::ordered_json _props(const JsonValue& item) const;

  // Item queries (their result types: data/item_detail.h).
  ItemDetail item_detail(std::string_view item_id) const;
  QuestNeeds quest_needs() const;
  std::vector<ItemIndexEntry> item_index() const;

  // Page views (their record types: data/views.h), sorted, computed afresh on every call.
  std::vector<QuestRecord> tasks_legacy() const;
  std::vector<HideoutStation> hideout_legacy() const;
  std::vector<AmmoRow> ammo_legacy() const;
  std::vector<MapView> maps_legacy() const;
  std::vector<BossView> bosses_legacy() const;
  TraderPortraits traders_img() const;

  // Texts behind the views (data/objective_text.cpp).
  std::string _obj_text(const JsonValue& objective) const;
  std::string _obj_maps_suffix(const JsonValue& objective) const;
  std::string _target_label(std::string_view code) const;
  std::optional<std::string> _map_label(std::string_view map_id) const;
  std::optional<std::string> _mob_name(const JsonValue* mob) const;

  std::string gamemode;
  JsonTable items;
  std::unordered_map<std::string, std::string> armor_materials;
  std::unordered_map<std::string, std::string> traders;
  std::unordered_map<std::string, std::optional<std::string>> trader_img;
  std::unordered_map<std::string, std::string> stations;
  ItemIndexMap<BarterFor> _barters_for;
  ItemIndexMap<BarterUse> _barters_using;
  ItemIndexMap<CraftEntry> _crafts_for;
  ItemIndexMap<QuestNeed> _quests_for;
  std::vector<std::string_view> _quests_for_order;  // item ids in the order tasks first needed them
  ItemIndexMap<HideoutNeed> _hideout_for;
  std::unordered_map<std::string_view, std::string> _task_name;
  JsonTable _traders_raw;  // the traders payload, for views that keep the dump's order
  JsonTable _tasks_raw;
  JsonTable _hideout_raw;
  JsonTable _maps_raw;
  JsonTable _mobs;
  std::atomic<bool> loaded{false};

 private:
  Status _load(const DumpSource& fetch);
  void _index_barters(const JsonValue& list);
  void _index_crafts(const JsonValue& list);
  void _index_tasks();
  void _index_hideout();
  std::string _trader_name_or(std::string_view trader_id, std::string_view fallback) const;

  std::vector<DumpPayload> docs_;  // keeps every view above valid
  std::mutex load_mutex_;
  bool load_done_ = false;
  Status load_status_;
};

}  // namespace ryx::veldran_data
