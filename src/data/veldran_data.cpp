/*
 * Turns the seven dumps of one game mode into lookup tables by item id: which barters and crafts
 * yield an item, and which barters, tasks and hideout levels need it. load runs _load once under a
 * lock; _load fetches the dumps in a fixed order, fills the name tables and then calls the _index_
 * methods, which read those names. Most keys and the JsonTable pointers refer into the parsed
 * documents, so docs_ has to hold these for as long as the tables are used. After a successful
 * load, item_name and _props only read.
 */
#include "data/veldran_data.h"

#include <array>
#include <utility>

#include "data/names.h"

namespace ryx::veldran_data {

namespace {

// Lets an unassigned JsonTable be iterated without a null check; being static, the object outlives
// any iterator taken from it.
const JsonValue& _empty_object() {
  static const JsonValue empty(rapidjson::kObjectType);
  return empty;
}

// Objective types whose items a task consumes.
constexpr std::array<std::string_view, 4> NEED_OBJ_TYPES = {"giveItem", "findItem", "sellItem", "plantItem"};

bool _is_need_type(std::string_view type) {
  for (auto t : NEED_OBJ_TYPES) {
    if (t == type) return true;
  }
  return false;
}

// _key copies the id, for maps that own their keys; _key_view points into the document, for maps
// keyed by string_view, and is valid only while docs_ holds that document.
std::string _key(const JsonValue& name) { return {name.GetString(), name.GetStringLength()}; }
std::string_view _key_view(const JsonValue& name) { return {name.GetString(), name.GetStringLength()}; }

// A list dump: the payload itself, or its `data` member.
const JsonValue* _list_payload(const JsonValue& payload) {
  // Null when the payload has neither form: dump_shape_error reports that as an error, while _load
  // leaves the index empty.
  if (payload.IsArray()) return &payload;
  return as_array(member(&payload, "data"));
}

// A count that means "one" when it is absent or zero.
nlohmann::ordered_json _count_or_one(const JsonValue* count) {
  // A count of 3 stays 3 in the dump's own number type; null, a string or 0 gives 1.
  if (count != nullptr && count->IsNumber() && count->GetDouble() != 0.0) return to_ordered_json(count);
  return 1;
}

}  // namespace

std::optional<std::string> dump_shape_error(std::string_view name, const JsonValue& payload) {
  const std::string dump(name);
  if (name == "items" && as_object(member(&payload, "items")) == nullptr)
    return dump + " dump has no items table";
  if (name == "tasks" && as_object(member(&payload, "tasks")) == nullptr)
    return dump + " dump has no tasks table";
  // Only the outer type is checked for these three, so a maps dump without its `maps` member
  // passes.
  if ((name == "traders" || name == "hideout" || name == "maps") && !payload.IsObject())
    return dump + " dump is not an object";
  if ((name == "barters" || name == "crafts") && _list_payload(payload) == nullptr)
    return dump + " dump is not a list";
  return std::nullopt;
}

// Passing null empties the table. The lookup keys are views into the object's own names, so the
// document must outlive the table or be replaced through another assign. With a repeated id the
// two ways of reading differ: for {"a":1,"a":2} iteration yields both members, while size() is 1
// and find("a") gives 2.
void JsonTable::assign(const JsonValue* object) {
  object_ = as_object(object);
  by_id_.clear();
  if (object_ == nullptr) return;
  by_id_.reserve(object_->MemberCount());
  // A repeated id resolves to its last record, as the service's own readers see it.
  for (const auto& m : object_->GetObject()) by_id_.insert_or_assign(_key_view(m.name), &m.value);
}

const JsonValue* JsonTable::find(std::string_view id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

const JsonValue& JsonTable::object() const { return object_ != nullptr ? *object_ : _empty_object(); }

void to_json(nlohmann::ordered_json& j, const BarterFor& e) {
  j = nlohmann::ordered_json{{"trader", e.trader}, {"level", e.level}, {"need", e.need}};
}

void to_json(nlohmann::ordered_json& j, const BarterUse& e) {
  j = nlohmann::ordered_json{
      {"trader", e.trader}, {"level", e.level}, {"count", e.count}, {"gives", e.gives}};
}

void to_json(nlohmann::ordered_json& j, const CraftEntry& e) {
  j = nlohmann::ordered_json{{"station", e.station}, {"level", e.level}, {"time", e.time}};
}

// An unset name or portrait is written as null, so readers find the same five keys in every
// record.
void to_json(nlohmann::ordered_json& j, const QuestNeed& e) {
  j = nlohmann::ordered_json::object();
  j["name"] = e.name ? nlohmann::ordered_json(*e.name) : nlohmann::ordered_json(nullptr);
  j["trader"] = e.trader;
  j["traderImg"] = e.trader_img ? nlohmann::ordered_json(*e.trader_img) : nlohmann::ordered_json(nullptr);
  j["count"] = e.count;
  j["fir"] = e.fir;
}

void to_json(nlohmann::ordered_json& j, const HideoutNeed& e) {
  // Readers depend on the position of these values, so a new field can only go at the end.
  j = nlohmann::ordered_json::array({e.station, e.level, e.count, e.fir});
}

// Anything other than "pve" selects the regular mode, so gamemode holds one of two values.
VeldranData::VeldranData(std::string_view mode) : gamemode(mode == "pve" ? "pve" : "regular") {}

Status VeldranData::load(const DumpSource& fetch) {
  std::lock_guard<std::mutex> lock(load_mutex_);
  // A failure is kept as well: trying again takes a new instance, which is what
  // SharedVeldranData::_get_vd creates for each load.
  if (load_done_) return load_status_;
  load_done_ = true;
  load_status_ = _load(fetch);
  if (load_status_.ok()) {
    // Pairs with the acquire in is_loaded(): a thread that reads true there also sees the finished
    // indexes.
    loaded.store(true, std::memory_order_release);
  } else {
    // A failed instance is discarded by its owner; drop what was built so none of it is used.
    items.assign(nullptr);
    armor_materials.clear();
    traders.clear();
    trader_img.clear();
    stations.clear();
    _barters_for.clear();
    _barters_using.clear();
    _crafts_for.clear();
    _quests_for.clear();
    _quests_for_order.clear();
    _hideout_for.clear();
    _task_name.clear();
    _traders_raw.assign(nullptr);
    _tasks_raw.assign(nullptr);
    _hideout_raw.assign(nullptr);
    _maps_raw.assign(nullptr);
    _mobs.assign(nullptr);
    // Goes last, so that no table entry or string_view key above outlives the document it points
    // into.
    docs_.clear();
  }
  return load_status_;
}

Status VeldranData::_load(const DumpSource& fetch) {
  if (!fetch) return Status::failure("no dump source");
  auto get = [&](std::string_view name) -> Result<DumpPayload> {
    auto r = fetch(gamemode, name);
    if (!r) return r;
    if (r.value() == nullptr) return Result<DumpPayload>::failure(std::string(name) + " dump is empty");
    // Kept before any caller takes views into it; without this the document could be freed when
    // _load returns.
    docs_.push_back(r.value());
    return r;
  };

  // Items first: every index entry carries item display names.
  auto items_doc = get("items");
  if (!items_doc) return Status::failure(items_doc.error());
  const JsonValue* items_obj = as_object(member(items_doc.value().get(), "items"));
  if (items_obj == nullptr) return Status::failure("items dump has no items table");
  items.assign(items_obj);
  if (const JsonValue* mats = as_object(member(items_doc.value().get(), "armorMaterials"))) {
    for (const auto& m : mats->GetObject()) {
      armor_materials.insert_or_assign(_key(m.name), _armor_material_name(_key_view(m.name), &m.value));
    }
  }

  // Traders and stations before the barter and craft indexes, which carry their names.
  auto traders_doc = get("traders");
  if (!traders_doc) return Status::failure(traders_doc.error());
  if (!traders_doc.value()->IsObject()) return Status::failure("traders dump is not an object");
  _traders_raw.assign(traders_doc.value().get());
  for (const auto& m : traders_doc.value()->GetObject()) {
    const auto slug = slug_name(str_member(&m.value, "normalizedName"));
    // A trader without a usable slug goes by its id, so the fallback of _trader_name_or applies
    // only to ids that the dump does not list.
    traders.insert_or_assign(_key(m.name), slug ? *slug : _key(m.name));
    const JsonValue* img = member(&m.value, "imageLink");
    trader_img.insert_or_assign(_key(m.name), img != nullptr && img->IsString()
                                                  ? std::optional<std::string>(std::string(str(img)))
                                                  : std::nullopt);
  }

  auto hideout_doc = get("hideout");
  if (!hideout_doc) return Status::failure(hideout_doc.error());
  if (!hideout_doc.value()->IsObject()) return Status::failure("hideout dump is not an object");
  for (const auto& m : hideout_doc.value()->GetObject()) {
    const auto slug = slug_name(str_member(&m.value, "normalizedName"));
    stations.insert_or_assign(_key(m.name), slug ? *slug : _key(m.name));
  }

  // 4.
  auto barters_doc = get("barters");
  if (!barters_doc) return Status::failure(barters_doc.error());
  auto crafts_doc = get("crafts");
  if (!crafts_doc) return Status::failure(crafts_doc.error());
  auto tasks_doc = get("tasks");
  if (!tasks_doc) return Status::failure(tasks_doc.error());
  const JsonValue* tasks_obj = as_object(member(tasks_doc.value().get(), "tasks"));
  if (tasks_obj == nullptr) return Status::failure("tasks dump has no tasks table");
  // _index_tasks and _index_hideout walk these two tables, so both must be assigned before the
  // calls below.
  _tasks_raw.assign(tasks_obj);
  _hideout_raw.assign(hideout_doc.value().get());
  for (const auto& m : tasks_obj->GetObject()) {
    // The name is the wiki title, else the slug, else the id, so a task listed here has an entry
    // even without either. _index_tasks stops at the slug and leaves the name unset instead.
    auto name = wiki_name(str_member(&m.value, "wikiLink"));
    if (!name) name = slug_name(str_member(&m.value, "normalizedName"));
    _task_name.insert_or_assign(_key_view(m.name), name ? std::move(*name) : _key(m.name));
  }

  // 5.
  if (const JsonValue* list = _list_payload(*barters_doc.value())) _index_barters(*list);
  if (const JsonValue* list = _list_payload(*crafts_doc.value())) _index_crafts(*list);
  _index_tasks();
  _index_hideout();

  // 6.
  auto maps_doc = get("maps");
  if (!maps_doc) return Status::failure(maps_doc.error());
  // A missing `maps` or `mobs` member leaves its table empty and the load still succeeds.
  _maps_raw.assign(member(maps_doc.value().get(), "maps"));
  _mobs.assign(member(maps_doc.value().get(), "mobs"));
  return Status::success();
}

std::string VeldranData::_trader_name_or(std::string_view trader_id, std::string_view fallback) const {
  auto it = traders.find(std::string(trader_id));
  return it != traders.end() ? it->second : std::string(fallback);
}

// Files each barter from both sides. One that offers A for two B and one C adds a "2x B, 1x C"
// entry under A in _barters_for, and in _barters_using an entry with count 2 under B and one with
// count 1 under C, both naming A as what it gives.
void VeldranData::_index_barters(const JsonValue& list) {
  for (const auto& b : list.GetArray()) {
    const std::string_view offered = str_member(member(&b, "offeredItem"), "item");
    if (offered.empty()) continue;
    const std::string trader = _trader_name_or(str_member(&b, "trader"), "?");
    const JsonValue* min_level = member(&b, "minTraderLevel");
    // `level` is the fallback for a dump record whose minTraderLevel is absent or falsy.
    const nlohmann::ordered_json level = to_ordered_json(truthy(min_level) ? min_level : member(&b, "level"));
    const std::string gives = item_name(offered);
    const JsonValue* required = as_array(member(&b, "requiredItems"));

    std::string need;
    if (required != nullptr) {
      for (const auto& r : required->GetArray()) {
        const std::string_view id = str_member(&r, "item");
        if (id.empty()) continue;
        const JsonValue* count = member(&r, "count");
        if (!need.empty()) need += ", ";
        // A requirement without a count means one, as in the barter-use entries.
        need += count != nullptr && count->IsNumber() ? format_number(*count) : std::string("1");
        need += "x ";
        need += item_name(id);
      }
    }
    // Added even when the requirements are missing; need is then an empty string.
    _barters_for[offered].push_back(BarterFor{trader, level, std::move(need)});

    if (required == nullptr) continue;
    for (const auto& r : required->GetArray()) {
      const std::string_view id = str_member(&r, "item");
      if (id.empty()) continue;
      _barters_using[id].push_back(BarterUse{trader, level, _count_or_one(member(&r, "count")), gives});
    }
  }
}

// Files each craft under a single product id, whichever form the dump uses for it: a plain id, an
// object with `item`, or a list of either. Of a list only the first element counts, so rewardItems
// [{"item":"a"},{"item":"b"}] is found under "a" and not under "b".
void VeldranData::_index_crafts(const JsonValue& list) {
  for (const auto& c : list.GetArray()) {
    const JsonValue* product = member(&c, "productItem");
    if (!truthy(product)) product = member(&c, "rewardItems");
    std::string_view id;
    if (product != nullptr) {
      if (product->IsString()) {
        id = str(product);
      } else if (product->IsObject()) {
        id = str_member(product, "item");
      } else if (product->IsArray() && !product->Empty()) {
        const JsonValue& first = (*product)[0];
        id = first.IsString() ? str(&first) : str_member(&first, "item");
      }
    }
    // Without a product id there is no key to file the craft under.
    if (id.empty()) continue;
    auto station = stations.find(std::string(str_member(&c, "station")));
    _crafts_for[id].push_back(CraftEntry{station != stations.end() ? station->second : std::string("?"),
                                         to_ordered_json(member(&c, "level")),
                                         _duration(member(&c, "duration"))});
  }
}

// Collects what tasks need, with one entry per item and task name, however many objectives ask for
// that item. It reads traders and trader_img, so it has to run after the traders dump has been
// processed.
void VeldranData::_index_tasks() {
  for (const auto& t : _tasks_raw) {
    const JsonValue& task = t.value;
    const JsonValue* objectives = as_array(member(&task, "objectives"));
    if (objectives == nullptr) continue;
    auto name = wiki_name(str_member(&task, "wikiLink"));
    if (!name) name = slug_name(str_member(&task, "normalizedName"));
    const std::string trader_id(str_member(&task, "trader"));
    const std::string trader = _trader_name_or(trader_id, "");
    auto img_it = trader_img.find(trader_id);
    const std::optional<std::string> img = img_it != trader_img.end() ? img_it->second : std::nullopt;

    for (const auto& o : objectives->GetArray()) {
      if (!_is_need_type(str_member(&o, "type"))) continue;
      if (truthy(member(&o, "optional"))) continue;
      auto [ids, length] = _obj_item_ids(o);
      // Where several items would do, none of them is needed for certain, so such an objective
      // adds nothing.
      if (length != 1) continue;
      const JsonValue* count = member(&o, "count");
      const double n = number_or(count, 0.0);
      // A missing count reads as 0 and is skipped. Written as a negation so that NaN is rejected
      // too; the stored counts are therefore positive, as the comparison with an existing entry
      // expects.
      if (!(n > 0)) continue;
      const bool fir = truthy(member(&o, "foundInRaid"));

      for (std::string_view id : ids) {
        auto [it, inserted] = _quests_for.try_emplace(id);
        // The map has no order of its own; this list remembers when an id first appeared and,
        // thanks to the inserted check, holds it once.
        if (inserted) _quests_for_order.push_back(id);
        auto& list = it->second;
        QuestNeed* existing = nullptr;
        for (auto& e : list) {
          if (e.name == name) {
            existing = &e;
            break;
          }
        }
        // Counts are not added up. Objectives for 2 with the flag and then 5 without it give one
        // entry with count 5 and the flag set.
        if (existing == nullptr) {
          list.push_back(QuestNeed{name, trader, img, to_ordered_json(count), fir});
        } else if (n > existing->count.get<double>()) {
          // The largest single objective counts; the flag sticks once any objective set it.
          *existing = QuestNeed{name, trader, img, to_ordered_json(count), fir || existing->fir};
        } else if (fir) {
          // The reverse order, 5 without the flag and then 2 with it, ends here: the count stays 5
          // and the flag is set.
          existing->fir = true;
        }
      }
    }
  }
}

// Adds one entry per requirement and merges nothing: an item needed at levels 1 and 2 of a station
// gets two entries, in the order of the dump.
void VeldranData::_index_hideout() {
  for (const auto& s : _hideout_raw) {
    const auto slug = slug_name(str_member(&s.value, "normalizedName"));
    // Differs from the stations table, which falls back to the id for a station without a slug.
    const std::string station = slug ? *slug : std::string("?");
    const JsonValue* levels = as_array(member(&s.value, "levels"));
    if (levels == nullptr) continue;
    for (const auto& lv : levels->GetArray()) {
      const JsonValue* reqs = as_array(member(&lv, "itemRequirements"));
      if (reqs == nullptr) continue;
      const nlohmann::ordered_json level = to_ordered_json(member(&lv, "level"));
      for (const auto& r : reqs->GetArray()) {
        const JsonValue* item = member(&r, "item");
        // The requirement names its item either as an object with an `id` or as the plain id.
        const std::string_view id = item != nullptr && item->IsObject() ? str_member(item, "id") : str(item);
        if (id.empty()) continue;
        _hideout_for[id].push_back(HideoutNeed{station, level, _count_or_one(member(&r, "count")),
                                               truthy(member(member(&r, "attributes"), "foundInRaid"))});
      }
    }
  }
}

std::string VeldranData::item_name(std::string_view item_id) const {
  const JsonValue* rec = items.find(item_id);
  const auto w = wiki_name(str_member(rec, "wikiLink"));
  auto s = slug_name(str_member(rec, "normalizedName"));
  // The wiki title keeps its capitals, but some titles drop a variant suffix that only the slug
  // carries ("Gas mask" vs gas-mask-gp5): then the longer slug is the better name.
  if (w && s && starts_with_ascii_nocase(*s, *w) && utf8_length(*s) > utf8_length(*w) + 2)
    return std::move(*s);
  // With a title of 8 characters the slug wins from 11 characters on, provided it starts with the
  // title; otherwise the title is returned here.
  if (w) return *w;
  if (s) return std::move(*s);
  // Reached for an id that has neither name, so callers can put the result straight into a text.
  return std::string(item_id);
}

// Works on a copy, because the dump documents are shared and read-only; an item without properties
// gives an empty object.
nlohmann::ordered_json VeldranData::_props(const JsonValue& item) const {
  const JsonValue* props = as_object(member(&item, "properties"));
  nlohmann::ordered_json out = props != nullptr ? to_ordered_json(props) : nlohmann::ordered_json::object();
  if (!out.is_object()) return nlohmann::ordered_json::object();
  // The item card dispatches on `__typename`; the dump names the same tag `propertiesType`.
  if (!out.empty() && !out.contains("__typename"))
    out["__typename"] = to_ordered_json(member(props, "propertiesType"));
  auto mat = out.find("material");
  if (mat != out.end() && mat->is_string()) {
    // Copied out first, since the assignment below replaces the string with an object. An id
    // missing from armor_materials becomes its own name: "x" turns into {"name":"x"}.
    const std::string id = mat->get<std::string>();
    auto it = armor_materials.find(id);
    *mat = nlohmann::ordered_json{{"name", it != armor_materials.end() ? it->second : id}};
  }
  return out;
}

}  // namespace ryx::veldran_data
