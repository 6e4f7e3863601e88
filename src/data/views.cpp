/*
 * Turns the tables of a loaded VeldranData into sorted lists of plain records, and those records
 * into JSON whose keys keep the order in which they are written. Each view walks a raw table,
 * resolves ids to display names through the look-up maps, falls back to the id or to null where a
 * name is missing, and sorts stably at the end. Values the pages show as they are pass through as
 * JSON, so their type in the dump survives. The views are const and build their result from
 * scratch, but they read the raw tables by reference and through string views, so the tables must
 * stay unchanged while a view runs.
 */
#include "data/views.h"

#include <algorithm>
#include <unordered_map>

#include "core/text.h"
#include "data/names.h"

namespace ryx::veldran_data {

namespace {

using nlohmann::ordered_json;

// An absent text becomes an explicit null, so the key is still written and the object keeps the
// same shape.
ordered_json _optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Starts from an explicit array so that an empty list is written as [] and not as null. Each
// element is converted by the to_json overload for its type.
template <class T>
ordered_json _array_of(const std::vector<T>& list) {
  auto out = ordered_json::array();
  for (const auto& e : list) out.push_back(e);
  return out;
}

// Points into the JSON document without copying, so the view is good only while that document
// lives. The stored length is used instead of a search for the terminator.
std::string_view _key_view(const JsonValue& name) { return {name.GetString(), name.GetStringLength()}; }

// An id given either as a string or as an object carrying `id`.
std::string_view _id_or_object_id(const JsonValue* v) {
  if (v != nullptr && v->IsObject()) return str_member(v, "id");
  return str(v);
}

// The array member `key` of `obj`, iterated as empty when it is absent or not an array.
const JsonValue& _array_member(const JsonValue* obj, std::string_view key) {
  // Static because a reference to it is returned: a local value would be gone by the time the
  // caller iterates. All callers share it, which works because it is const.
  static const JsonValue empty(rapidjson::kArrayType);
  const JsonValue* a = as_array(member(obj, key));
  return a != nullptr ? *a : empty;
}

// Null and the empty string count as missing; any other JSON value, even a number, counts as
// present. The boss merge uses this to decide whether a portrait still has to be filled in.
bool _has_text(const ordered_json& v) {
  if (v.is_null()) return false;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return true;
}

}  // namespace

std::string caliber_text(std::string_view caliber) {
  // Works in two steps: strip the word "Caliber", then look the rest up in FRIENDLY_CALIBERS.
  // "Caliber556x45NATO" becomes "556x45NATO" and then "5.56x45mm".
  std::string code;
  code.reserve(caliber.size());
  constexpr std::string_view word = "Caliber";
  for (std::size_t i = 0; i < caliber.size();) {
    // The word is removed wherever it occurs, not just at the start. Since i is below the size,
    // substr cannot throw; near the end it returns a shorter piece, which cannot match.
    if (caliber.substr(i, word.size()) == word) {
      i += word.size();
    } else {
      code.push_back(caliber[i++]);
    }
  }
  // The match is exact and case-sensitive. A code that is not in the table is returned stripped
  // but otherwise unchanged.
  for (const auto& [k, v] : FRIENDLY_CALIBERS) {
    if (k == code) return std::string(v);
  }
  return code;
}

// ---- JSON forms ---------------------------------------------------------------------------

void to_json(ordered_json& j, const TaskRequirement& e) { j = ordered_json{{"id", e.id}, {"name", e.name}}; }

// The order of the assignments is the order of the keys in the output.
void to_json(ordered_json& j, const QuestRecord& e) {
  j = ordered_json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["trader"] = _optional_text(e.trader);
  j["traderImg"] = _optional_text(e.trader_img);
  j["map"] = nullptr;
  j["level"] = e.level;
  j["kappa"] = e.kappa;
  j["wiki"] = e.wiki;
  j["objectives"] = e.objectives;
  j["requires"] = _array_of(e.requires_);
}

void to_json(ordered_json& j, const HideoutItem& e) {
  j = ordered_json{{"count", e.count}, {"short", e.short_name}, {"id", e.id}, {"fir", e.fir}};
}

void to_json(ordered_json& j, const HideoutStationRequirement& e) {
  // Written as a pair by position, not as an object: a station "X" at level 2 gives ["X", 2], so
  // the order of the two values matters.
  j = ordered_json::array({e.station, e.level});
}

void to_json(ordered_json& j, const HideoutLevel& e) {
  j = ordered_json::object();
  j["level"] = e.level;
  j["time"] = e.time;
  j["items"] = _array_of(e.items);
  j["stations"] = _array_of(e.stations);
}

void to_json(ordered_json& j, const HideoutStation& e) {
  j = ordered_json::object();
  j["name"] = e.name;
  j["levels"] = _array_of(e.levels);
}

void to_json(ordered_json& j, const AmmoRow& e) {
  j = ordered_json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["full"] = e.name;
  j["icon"] = e.icon;
  j["caliber"] = e.caliber;
  j["damage"] = e.damage;
  j["pen"] = e.pen;
  j["armor"] = e.armor;
  j["frag"] = e.frag;
  j["penChance"] = e.penChance;
  j["projectiles"] = e.projectiles;
  j["speed"] = e.speed;
  j["acc"] = e.acc;
  j["recoil"] = e.recoil;
  j["noFlea"] = e.noFlea;
  j["craft"] = e.craft;
  j["barter"] = e.barter;
  j["trader"] = e.trader;
}

void to_json(ordered_json& j, const MapBoss& e) {
  j = ordered_json::object();
  j["name"] = _optional_text(e.name);
  j["portrait"] = e.portrait;
  j["chance"] = e.chance;
  j["locations"] = e.locations;
}

void to_json(ordered_json& j, const MapView& e) {
  j = ordered_json::object();
  j["name"] = e.name;
  j["normalizedName"] = e.normalizedName;
  j["players"] = e.players;
  j["duration"] = e.duration;
  j["bosses"] = _array_of(e.bosses);
}

void to_json(ordered_json& j, const SpawnLocation& e) {
  j = ordered_json{{"name", e.name}, {"chance", e.chance}};
}

void to_json(ordered_json& j, const Escort& e) {
  j = ordered_json::object();
  j["name"] = _optional_text(e.name);
  j["count"] = e.count;
}

void to_json(ordered_json& j, const BossSpawn& e) {
  j = ordered_json::object();
  j["map"] = e.map;
  j["chance"] = e.chance;
  j["locations"] = _array_of(e.locations);
  j["escorts"] = _array_of(e.escorts);
}

void to_json(ordered_json& j, const BossView& e) {
  j = ordered_json::object();
  j["name"] = _optional_text(e.name);
  j["normalizedName"] = e.normalizedName;
  j["portrait"] = e.portrait;
  j["poster"] = e.poster;
  j["health"] = e.health;
  j["gear"] = e.gear;
  j["spawns"] = _array_of(e.spawns);
}

// A linear search keeps the entries in the order of their first insertion, which a hash map would
// not. It also keeps names unique.
void TraderPortraits::set(std::string name, std::optional<std::string> url) {
  for (auto& e : entries_) {
    if (e.first == name) {
      e.second = std::move(url);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(url));
}

// The match is exact, so a caller looking in the result of traders_img must pass the name in lower
// case. The pointer refers into the vector and may dangle after a later set adds an entry.
const TraderPortraits::Entry* TraderPortraits::find(std::string_view name) const {
  for (const auto& e : entries_) {
    if (e.first == name) return &e;
  }
  return nullptr;
}

void to_json(ordered_json& j, const TraderPortraits& e) {
  j = ordered_json::object();
  for (const auto& [name, url] : e.entries()) j[name] = _optional_text(url);
}

// ---- Views --------------------------------------------------------------------------------

std::vector<QuestRecord> VeldranData::tasks_legacy() const {
  std::vector<QuestRecord> out;
  out.reserve(_tasks_raw.size());
  for (const auto& t : _tasks_raw) {
    const std::string_view id = _key_view(t.name);
    // A repeated id is listed once, with the record that look-ups by id return.
    if (_tasks_raw.find(id) != &t.value) continue;
    const JsonValue& task = t.value;
    QuestRecord r;
    r.id = std::string(id);
    auto name = _task_name.find(id);
    r.name = name != _task_name.end() ? name->second : r.id;
    const std::string trader_id(str_member(&task, "trader"));
    // An unknown trader leaves the optional unset, which the JSON form writes as null. Name and
    // portrait are looked up separately, so one can be present without the other.
    if (auto tr = traders.find(trader_id); tr != traders.end()) r.trader = tr->second;
    if (auto img = trader_img.find(trader_id); img != trader_img.end()) r.trader_img = img->second;
    r.level = to_ordered_json(member(&task, "minPlayerLevel"));
    r.kappa = to_ordered_json(member(&task, "kappaRequired"));
    r.wiki = to_ordered_json(member(&task, "wikiLink"));
    for (const auto& o : _array_member(&task, "objectives").GetArray()) r.objectives.push_back(_obj_text(o));
    for (const auto& req : _array_member(&task, "taskRequirements").GetArray()) {
      const std::string_view req_id = _id_or_object_id(member(&req, "task"));
      // A requirement that names no task is dropped; one that names an unknown task is kept, with
      // its id as the name.
      if (req_id.empty()) continue;
      auto req_name = _task_name.find(req_id);
      r.requires_.push_back(TaskRequirement{
          std::string(req_id), req_name != _task_name.end() ? req_name->second : std::string(req_id)});
    }
    out.push_back(std::move(r));
  }
  // Orders by trader, then by quest name, both compared byte by byte. A quest without a trader
  // compares as an empty string and so comes first: (B, x), (none, z), (A, y) becomes z, y, x.
  // Full ties keep the dump's order.
  std::stable_sort(out.begin(), out.end(), [](const QuestRecord& a, const QuestRecord& b) {
    const std::string_view ta = a.trader ? std::string_view(*a.trader) : std::string_view();
    const std::string_view tb = b.trader ? std::string_view(*b.trader) : std::string_view();
    if (ta != tb) return ta < tb;
    return a.name < b.name;
  });
  return out;
}

std::vector<HideoutStation> VeldranData::hideout_legacy() const {
  std::vector<HideoutStation> out;
  out.reserve(_hideout_raw.size());
  for (const auto& s : _hideout_raw) {
    const std::string_view id = _key_view(s.name);
    // Compares addresses, not contents: only the entry that a look-up by id returns passes, so a
    // repeated station id gives one record.
    if (_hideout_raw.find(id) != &s.value) continue;
    HideoutStation st;
    auto slug = slug_name(str_member(&s.value, "normalizedName"));
    st.name = slug ? std::move(*slug) : std::string(id);
    // The level itself is kept as raw JSON, so a numeric sort key travels beside it until the
    // levels are in order.
    std::vector<std::pair<double, HideoutLevel>> levels;
    for (const auto& lv : _array_member(&s.value, "levels").GetArray()) {
      HideoutLevel level;
      level.level = to_ordered_json(member(&lv, "level"));
      level.time = _duration(member(&lv, "constructionTime"));
      for (const auto& req : _array_member(&lv, "itemRequirements").GetArray()) {
        const std::string_view item = _id_or_object_id(member(&req, "item"));
        if (item.empty()) continue;
        // Only a literal JSON true sets the flag; a missing attribute, a 1 or the string "true"
        // leaves it false.
        const JsonValue* fir = member(member(&req, "attributes"), "foundInRaid");
        level.items.push_back(HideoutItem{to_ordered_json(member(&req, "count")), item_name(item),
                                          std::string(item), fir != nullptr && fir->IsTrue()});
      }
      for (const auto& req : _array_member(&lv, "stationLevelRequirements").GetArray()) {
        // Entries that are not objects are dropped here, but an unknown station is kept under its
        // id.
        if (!req.IsObject()) continue;
        const std::string station_id(_id_or_object_id(member(&req, "station")));
        auto known = stations.find(station_id);
        level.stations.push_back(HideoutStationRequirement{
            known != stations.end() ? known->second : station_id, to_ordered_json(member(&req, "level"))});
      }
      // The key is read from the raw entry, not from the record that is moved in the same call. A
      // level without a number gets 0.
      levels.emplace_back(number_or(member(&lv, "level"), 0.0), std::move(level));
    }
    // Sorted as numbers, so level 10 comes after level 9, as it would not if compared as text.
    std::stable_sort(levels.begin(), levels.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, level] : levels) st.levels.push_back(std::move(level));
    out.push_back(std::move(st));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const HideoutStation& a, const HideoutStation& b) { return a.name < b.name; });
  return out;
}

std::vector<AmmoRow> VeldranData::ammo_legacy() const {
  // The first value is the numeric penetration used for sorting, because the record holds it as
  // raw JSON.
  std::vector<std::pair<double, AmmoRow>> rows;
  for (const auto& m : items) {
    const std::string_view id = _key_view(m.name);
    if (items.find(id) != &m.value) continue;
    const JsonValue* props = as_object(member(&m.value, "properties"));
    // The properties type alone decides what counts as ammunition. The test comes first so that no
    // names are resolved for other items.
    if (str_member(props, "propertiesType") != "ItemPropertiesAmmo") continue;
    AmmoRow r;
    r.id = std::string(id);
    r.name = item_name(id);
    r.icon = to_ordered_json(member(&m.value, "iconLink"));
    r.caliber = caliber_text(str_member(props, "caliber"));
    r.damage = to_ordered_json(member(props, "damage"));
    r.pen = to_ordered_json(member(props, "penetrationPower"));
    r.armor = to_ordered_json(member(props, "armorDamage"));
    r.frag = to_ordered_json(member(props, "fragmentationChance"));
    r.penChance = to_ordered_json(member(props, "penetrationChance"));
    r.projectiles = to_ordered_json(member(props, "projectileCount"));
    r.speed = to_ordered_json(member(props, "initialSpeed"));
    r.acc = to_ordered_json(member(props, "accuracyModifier"));
    r.recoil = to_ordered_json(member(props, "recoilModifier"));
    for (const auto& t : _array_member(&m.value, "types").GetArray()) {
      if (str(&t) == "noFlea") r.noFlea = true;
    }
    // An entry with an empty list counts the same as no entry; the same holds for barters below.
    auto crafts = _crafts_for.find(id);
    r.craft = crafts != _crafts_for.end() && !crafts->second.empty();
    auto barters = _barters_for.find(id);
    r.barter = barters != _barters_for.end() && !barters->second.empty();
    r.trader = truthy(member(&m.value, "buyFromTrader"));
    rows.emplace_back(number_or(member(props, "penetrationPower"), 0.0), std::move(r));
  }
  // Groups by the display text of the calibre, not by its code, so ".300 BLK" comes before "12
  // Gauge". Within a calibre the highest penetration comes first: 20, 53, 37 becomes 53, 37, 20. A
  // row without a numeric penetration sorts as 0.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.second.caliber != b.second.caliber) return a.second.caliber < b.second.caliber;
    return a.first > b.first;
  });
  std::vector<AmmoRow> out;
  out.reserve(rows.size());
  for (auto& [pen, row] : rows) out.push_back(std::move(row));
  return out;
}

namespace {

// The map's name on the pages: its slug, else its `id` member, else its key in the table.
std::string _map_display_name(const JsonValue& map, std::string_view key) {
  if (auto slug = slug_name(str_member(&map, "normalizedName"))) return std::move(*slug);
  const std::string_view id = str_member(&map, "id");
  return std::string(id.empty() ? key : id);
}

}  // namespace

std::vector<MapView> VeldranData::maps_legacy() const {
  std::vector<MapView> out;
  out.reserve(_maps_raw.size());
  for (const auto& m : _maps_raw) {
    const std::string_view key = _key_view(m.name);
    if (_maps_raw.find(key) != &m.value) continue;
    const JsonValue& map = m.value;
    MapView v;
    v.name = _map_display_name(map, key);
    v.normalizedName = to_ordered_json(member(&map, "normalizedName"));
    v.players = to_ordered_json(member(&map, "players"));
    v.duration = to_ordered_json(member(&map, "raidDuration"));
    for (const auto& b : _array_member(&map, "bosses").GetArray()) {
      // The mob may be unknown. The boss is still listed then, with its own chance and locations
      // but a null name.
      const JsonValue* mob = _mobs.find(str_member(&b, "mob"));
      MapBoss boss;
      boss.name = _mob_name(mob);
      boss.portrait = to_ordered_json(member(mob, "imagePortraitLink"));
      boss.chance = to_ordered_json(member(&b, "spawnChance"));
      for (const auto& loc : _array_member(&b, "spawnLocations").GetArray()) {
        const std::string_view name = str_member(&loc, "name");
        if (!name.empty()) boss.locations.emplace_back(name);
      }
      v.bosses.push_back(std::move(boss));
    }
    out.push_back(std::move(v));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const MapView& a, const MapView& b) { return a.name < b.name; });
  return out;
}

std::vector<BossView> VeldranData::bosses_legacy() const {
  // Spawns per mob id, mob ids in the order first met.
  std::vector<std::string_view> mob_order;
  // The keys are views into the raw maps, so no id is copied. The hash map has no useful order,
  // which is why mob_order records the ids separately.
  std::unordered_map<std::string_view, std::vector<BossSpawn>> spawns;
  for (const auto& m : _maps_raw) {
    const std::string_view key = _key_view(m.name);
    if (_maps_raw.find(key) != &m.value) continue;
    const std::string map_name = _map_display_name(m.value, key);
    for (const auto& b : _array_member(&m.value, "bosses").GetArray()) {
      const std::string_view mob_id = str_member(&b, "mob");
      // Spawns are grouped by mob id, so an entry without one has nowhere to go. maps_legacy still
      // lists such an entry.
      if (mob_id.empty()) continue;
      BossSpawn spawn;
      spawn.map = map_name;
      spawn.chance = to_ordered_json(member(&b, "spawnChance"));
      for (const auto& loc : _array_member(&b, "spawnLocations").GetArray()) {
        const std::string_view name = str_member(&loc, "name");
        if (!name.empty())
          spawn.locations.push_back(
              SpawnLocation{std::string(name), to_ordered_json(member(&loc, "chance"))});
      }
      for (const auto& esc : _array_member(&b, "escorts").GetArray()) {
        Escort e;
        e.name = _mob_name(_mobs.find(str_member(&esc, "mob")));
        // Picks the largest count among the amounts, ignoring zeros and values that are not
        // numbers. For 0, 2, 3, 1 the zero is skipped, 2 is taken, 3 replaces it and 1 does not,
        // giving 3. If nothing qualifies, the pointer stays null and so does the count.
        const JsonValue* best = nullptr;
        for (const auto& a : _array_member(&esc, "amount").GetArray()) {
          const JsonValue* c = member(&a, "count");
          if (c == nullptr || !c->IsNumber() || c->GetDouble() == 0.0) continue;
          if (best == nullptr || c->GetDouble() > best->GetDouble()) best = c;
        }
        e.count = to_ordered_json(best);
        spawn.escorts.push_back(std::move(e));
      }
      // Only the first spawn of a mob inserts the key, so each id enters mob_order exactly once.
      // The move out of spawns further down relies on this.
      auto [it, inserted] = spawns.try_emplace(mob_id);
      if (inserted) mob_order.push_back(mob_id);
      it->second.push_back(std::move(spawn));
    }
  }

  // Then one object per mob, merged by normalised name; the first one met keeps its identity.
  std::vector<BossView> kept;
  // Holds positions in kept rather than pointers, because adding to kept may move its elements.
  std::unordered_map<std::string, std::size_t> by_slug;
  for (std::string_view mob_id : mob_order) {
    const JsonValue* mob = _mobs.find(mob_id);
    // A mob that spawns somewhere but has no record of its own is left out. In turn, a mob with a
    // record but no spawn is never reached, since the loop runs over mob_order.
    if (mob == nullptr) continue;
    const std::string slug(str_member(mob, "normalizedName"));
    // The normalised name is the key for merging, so a mob without one gets no view; neither does
    // the one named exactly "af".
    if (slug.empty() || slug == "af") continue;
    BossView boss;
    boss.name = _mob_name(mob);
    boss.normalizedName = slug;
    boss.portrait = to_ordered_json(member(mob, "imagePortraitLink"));
    boss.poster = to_ordered_json(member(mob, "imagePosterLink"));
    boss.health = ordered_json::object();
    // Starts from an empty object, so a mob without health data gives {} and not null. If a part
    // id repeats, the later value wins.
    for (const auto& h : _array_member(mob, "health").GetArray()) {
      const std::string_view part = str_member(&h, "id");
      if (!part.empty()) boss.health[std::string(part)] = to_ordered_json(member(&h, "max"));
    }
    for (const auto& e : _array_member(mob, "equipment").GetArray()) {
      const std::string_view item = str_member(&e, "item");
      if (item.empty()) continue;
      std::string name = item_name(item);
      // Compared by display name, so two different items that share a name appear once, at the
      // place of the first.
      if (std::find(boss.gear.begin(), boss.gear.end(), name) == boss.gear.end())
        boss.gear.push_back(std::move(name));
    }
    boss.spawns = std::move(spawns[mob_id]);

    // The size is taken before the push, so it is the index the new boss will get: with two bosses
    // kept, a new name maps to 2. For a known name nothing is inserted and the existing index
    // comes back.
    auto [it, inserted] = by_slug.try_emplace(slug, kept.size());
    if (inserted) {
      kept.push_back(std::move(boss));
      continue;
    }
    // This reference stays valid because nothing is added to kept during the merge.
    BossView& into = kept[it->second];
    for (auto& s : boss.spawns) into.spawns.push_back(std::move(s));
    // The portrait and health only fill gaps. Health is taken whole and only if the first mob had
    // none, so parts from two mobs are never mixed.
    if (!_has_text(into.portrait)) into.portrait = std::move(boss.portrait);
    if (into.health.empty()) into.health = std::move(boss.health);
    for (auto& g : boss.gear) {
      if (std::find(into.gear.begin(), into.gear.end(), g) == into.gear.end())
        into.gear.push_back(std::move(g));
    }
  }

  // 4.
  std::stable_sort(kept.begin(), kept.end(), [](const BossView& a, const BossView& b) {
    // A boss without a name compares as an empty string and comes first. The sort must follow the
    // merge, because by_slug refers to positions in kept that sorting changes.
    const std::string_view na = a.name ? std::string_view(*a.name) : std::string_view();
    const std::string_view nb = b.name ? std::string_view(*b.name) : std::string_view();
    return na < nb;
  });
  return kept;
}

TraderPortraits VeldranData::traders_img() const {
  TraderPortraits out;
  // No check for repeated ids is needed here: a repeat resolves to the same name and portrait, and
  // set overwrites the entry with equal values.
  for (const auto& t : _traders_raw) {
    const std::string id(_key_view(t.name));
    auto name = traders.find(id);
    // Falls back to the id for an unknown trader, and the id is lower-cased too, so the keys all
    // follow one rule.
    std::string lower = lower_ascii(name != traders.end() ? name->second : id);
    auto img = trader_img.find(id);
    out.set(std::move(lower), img != trader_img.end() ? img->second : std::nullopt);
  }
  return out;
}

}  // namespace ryx::veldran_data
