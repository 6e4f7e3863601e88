/*
 * Builds the item cards as lists of nodes from an item's JSON, the detail data loaded for it and
 * the quest and hideout needs. The detail card asks for missing data and draws at once with what
 * is there, putting a short loading text in some of the gaps; it depends on being drawn again when
 * the data arrives. needs_of gathers the counts for both cards, so their totals agree. Trader
 * pictures are loaded separately and kept in trader_imgs_, where the detail card looks them up by
 * lower-cased name.
 */
#include "classic/item_card_view.h"

#include <cmath>
#include <cstdio>

#include "classic/json_fields.h"
#include "classic/reference_cards.h"
#include "core/quietly.h"
#include "core/rounding.h"
#include "core/text.h"
#include "market/favorites.h"
#include "market/market.h"
#include "market/price_format.h"

namespace ryx::classic {

using market::fmt_full;

namespace {

// Folds a non-object, a missing key and a JSON null into nullptr, so callers test one thing. The
// pointer leads into obj and is valid as long as obj is alive and unchanged.
const Json* field(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

bool is_num(const Json* v) { return v != nullptr && v->is_number(); }

double num_of(const Json* v, double fallback = 0) { return is_num(v) ? v->get<double>() : fallback; }

// Whole numbers lose their decimal part: 12.0 gives "12", while 12.5 stays "12.5". The finite and
// 1e15 tests come first because converting a double that does not fit long long is undefined.
std::string number_text(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
    return std::to_string(static_cast<long long>(v));
  return Json(v).dump();
}

// A present value that is not empty text (0 stays).
bool present(const Json* v) {
  return v != nullptr && !(v->is_string() && v->get_ref<const std::string&>().empty());
}

// Takes a fraction: -0.04 gives "-4%". The value must be a number, which callers check with is_num
// beforehand.
std::string percent(const Json& v) { return number_text(round_decimal(v.get<double>() * 100, 0)) + "%"; }

// What quests and the hideout still need of one item. A null pointer means no entry was found,
// which may also be because the data is not there yet; the two flags tell these cases apart.
struct Needs {
  const std::vector<veldran_data::QuestNeedTriple>* quest = nullptr;
  const std::vector<HideoutNeedRow>* hideout = nullptr;
  double quest_total = 0, fir_total = 0, hideout_total = 0;
  bool quests_loading = false;
  bool hideout_loaded = false;
  // Keep the published maps alive while the pointers above are read.
  std::shared_ptr<const veldran_data::QuestNeeds> q_hold;
  std::shared_ptr<const std::unordered_map<std::string, std::vector<HideoutNeedRow>>> h_hold;
};

// Asks for the quest needs first, then reads whatever state and map exist at that moment. An item
// without a known id gets no rows from either map. Two quest rows of 3 (FIR) and 2 give
// quest_total 5 and fir_total 3; a count that is not a number adds 0.
Needs needs_of(RyxHelperApp& app, const Json& item) {
  Needs n;
  app.data._ensure_quest_needs();
  const std::string id = app.cards._dev_id_for(item);
  n.quests_loading = app.data.quest_needs_state() == QUEST_NEEDS_LOADING;
  n.q_hold = app.data.quest_needs();
  if (n.q_hold && !id.empty()) n.quest = n.q_hold->find(id);
  n.h_hold = app.data._hideout_need();
  if (n.h_hold && !id.empty()) {
    auto it = n.h_hold->find(id);
    // An empty list is left as null, so a non-null hideout pointer means at least one row.
    if (it != n.h_hold->end() && !it->second.empty()) n.hideout = &it->second;
  }
  auto hide = app.data.hide_data();
  // Lets a card say that nothing is needed only once there is hideout data to base it on.
  n.hideout_loaded = hide && hide->is_array() && !hide->empty();
  if (n.quest)
    for (const auto& t : *n.quest) {
      const double c = num_of(&t.count);
      n.quest_total += c;
      if (t.fir) n.fir_total += c;
    }
  if (n.hideout)
    for (const auto& h : *n.hideout) n.hideout_total += num_of(&h.count);
  return n;
}

CardNode count_cell(const Json& count) {
  // The fixed width keeps the names after the counts aligned from row to row.
  TextStyle s = styled(10, Tone::accent, true);
  s.width_chars = 4;
  return text(value_text(count) + "x", s);
}

// Appends to out and skips penalties that are missing, zero or not numbers. With speedPenalty
// -0.05 and turnPenalty -0.02 the text is "Move -5%  Turn -2%".
void add_penalties(std::string& out, const Json& props) {
  const std::pair<const char*, const char*> parts[] = {
      {"speedPenalty", "Move"}, {"ergoPenalty", "Ergo"}, {"turnPenalty", "Turn"}};
  for (auto [key, label] : parts) {
    const Json* v = field(props, key);
    if (!is_num(v) || v->get<double>() == 0) continue;
    if (!out.empty()) out += "  ";
    out += std::string(label) + " " + percent(*v);
  }
}

}  // namespace

CardNode _sec(std::string title) { return section(std::move(title)); }

// Values that are not numbers are dropped. A line needs two points, so with fewer an empty column
// is returned, and the caller recognises that by the node's kind.
CardNode _sparkline(const Json& values, int w, int h) {
  std::vector<double> nums;
  if (values.is_array())
    for (const auto& v : values)
      if (v.is_number()) nums.push_back(v.get<double>());
  if (nums.size() < 2) return column({});
  CardNode n;
  n.kind = CardNode::Kind::sparkline;
  n.values = std::move(nums);
  n.width = w;
  n.height = h;
  return n;
}

// Chooses heading and rows by the "__typename" of the properties. An unknown type, or a known one
// that yields no rows, returns an empty list, so a heading does not appear alone.
CardNodes _render_stats(const Json& props) {
  if (!props.is_object() || props.empty()) return {};
  const std::string type = text_of(props, "__typename");
  std::string heading;
  std::vector<std::pair<std::string, std::string>> rows;
  // Keeps a zero, because zero durability or ergonomics is a real reading; a missing value or
  // empty text adds no row.
  auto add = [&](const char* label, const Json* v, const std::string& suffix = "") {
    if (present(v)) rows.emplace_back(label, value_text(*v) + suffix);
  };
  // For values where zero means the item has no such property, such as a rig without slots.
  auto add_nonzero = [&](const char* label, const Json* v, const std::string& suffix) {
    if (present(v) && !(v->is_number() && v->get<double>() == 0))
      rows.emplace_back(label, value_text(*v) + suffix);
  };
  if (type == "ItemPropertiesArmor" || type == "ItemPropertiesHelmet" || type == "ItemPropertiesChestRig") {
    const Json* cls = field(props, "class");
    // Class 0 counts as no class: the heading is then plain "ARMOR".
    const bool has_class = present(cls) && !(cls->is_number() && cls->get<double>() == 0);
    heading = has_class ? "ARMOR  ·  CLASS " + value_text(*cls) : "ARMOR";
    if (const Json* m = field(props, "material")) add("Material", field(*m, "name"));
    add("Durability", field(props, "durability"));
    const Json* zones = field(props, "zones");
    // headZones stands in when zones is missing, empty or not a list.
    if (zones == nullptr || !zones->is_array() || zones->empty()) zones = field(props, "headZones");
    if (zones != nullptr && zones->is_array()) {
      std::string joined;
      for (const auto& z : *zones) {
        if (!joined.empty()) joined += ", ";
        joined += value_text(z);
      }
      if (!joined.empty()) rows.emplace_back("Protects", joined);
    }
    if (const Json* b = field(props, "bluntThroughput"); is_num(b)) rows.emplace_back("Blunt", percent(*b));
    std::string pen;
    add_penalties(pen, props);
    if (!pen.empty()) rows.emplace_back("Penalties", pen);
    add_nonzero("Rig slots", field(props, "capacity"), "");
  } else if (type == "ItemPropertiesWeapon") {
    heading = "WEAPON";
    if (const Json* c = field(props, "caliber"); present(c)) {
      std::string cal = value_text(*c);
      // Removes each occurrence, so "Caliber9x19PARA" becomes "9x19PARA". The loop ends because
      // each pass makes the text seven characters shorter.
      for (size_t at; (at = cal.find("Caliber")) != std::string::npos;) cal.erase(at, 7);
      if (!cal.empty()) rows.emplace_back("Caliber", cal);
    }
    add("Ergonomics", field(props, "ergonomics"));
    // The vertical value decides whether the row appears; a missing horizontal one is written as
    // "None".
    if (const Json* v = field(props, "recoilVertical"); present(v)) {
      const Json* hz = field(props, "recoilHorizontal");
      rows.emplace_back("Recoil V/H", value_text(*v) + " / " + (hz ? value_text(*hz) : "None"));
    }
    add_nonzero("Fire rate", field(props, "fireRate"), " rpm");
    if (const Json* a = field(props, "defaultAmmo")) add("Default ammo", field(*a, "name"));
  } else if (type == "ItemPropertiesMedKit") {
    heading = "MEDICAL";
    add_nonzero("Heal pool", field(props, "hitpoints"), " HP");
    add("Max / use", field(props, "maxHealPerUse"));
    add_nonzero("Use time", field(props, "useTime"), "s");
  } else if (type == "ItemPropertiesStim") {
    heading = "STIM";
    add_nonzero("Use time", field(props, "useTime"), "s");
  } else if (type == "ItemPropertiesMagazine") {
    heading = "MAGAZINE";
    add_nonzero("Capacity", field(props, "capacity"), " rounds");
    add("Ergonomics", field(props, "ergonomics"));
  } else if (type == "ItemPropertiesBackpack" || type == "ItemPropertiesContainer") {
    heading = "STORAGE";
    add_nonzero("Capacity", field(props, "capacity"), " slots");
  } else {
    return {};
  }
  if (rows.empty()) return {};
  CardNodes out{_sec(heading)};
  for (auto& [label, value] : rows) {
    TextStyle l = styled(9, Tone::muted);
    l.width_chars = 13;
    TextStyle v = styled(10, Tone::fg, true);
    v.wrap_px = 260;
    out.push_back(row({text(label, l), text(value, v)}));
  }
  return out;
}

ItemCardView::ItemCardView(RyxHelperApp& app) : app_(app) {}

// Draws from top to bottom: head row, 24-hour range, price history, best trader, stats, needs,
// ammunition, quests, barters and crafts, hideout. Parts without data are left out, so the card
// grows as data arrives and is redrawn. Calling it may also start loads, through _ensure_dev_for
// and needs_of.
Card ItemCardView::_render_item_detail(const Json& item, int thumb_size) {
  Card card;
  // A failed load is not started again from here: its end redraws this card, which would load
  // again at once, for as long as the data stays unreachable. The data's own retries take over.
  if (!app_.vd->load_error()) app_.cards._ensure_dev_for(item);
  const Json* price = field(item, "price");
  // A missing or zero slot count becomes 1, which keeps the division defined. A price of 30000
  // over 2 slots shows 15000 per slot.
  double slots = num_of(field(item, "slots"), 1);
  if (slots == 0) slots = 1;
  const double per_slot = num_of(price) / slots;

  // The top row: image, name and prices, the star at the right.
  std::string icon = text_of(item, "icon");
  if (icon.empty()) icon = text_of(item, "img");
  const std::string name = text_of(item, "name");
  TextStyle name_style = styled(15, Tone::text_hi, true);
  name_style.wrap_px = 270;
  CardNodes info{text(name, name_style),
                 row({text(fmt_full(price) + " ₽", styled(15, Tone::accent, true)),
                      text("  flea", styled(10, Tone::muted))}),
                 text("24h " + fmt_full(field(item, "avg24hPrice")) + "    7d " +
                      fmt_full(field(item, "avg7daysPrice")) + "    slot " + fmt_full(per_slot) + " ₽")};
  CardNode info_col = column(std::move(info));
  // Takes the spare width, which pushes the star button to the right edge.
  info_col.expand = true;
  const bool fav = market::_is_fav(app_.cfg, name);
  // The click runs later, when the caller's item may be gone, so the button holds its own copy. It
  // captures the engine object rather than this view.
  Json copy = item;
  RyxHelperApp* app = &app_;
  card.push_back(row({image(icon, thumb_size, thumb_size), std::move(info_col),
                      button(fav ? "★" : "☆", [app, copy] { app->favorites._toggle_fav(copy); })}));

  const std::optional<Json> detail = app_.cards._dev_for(item);
  // Without details d is a JSON null, for which field returns nullptr; the blocks that read d then
  // skip themselves.
  const Json d = detail ? *detail : Json();
  if (present(field(d, "low")) || present(field(d, "high"))) {
    card.push_back(row({text("24h ", styled(10, Tone::muted)),
                        text("▼ " + fmt_full(field(d, "low")), styled(10, Tone::good)),
                        text("   ▲ " + fmt_full(field(d, "high")) + " ₽", styled(10, Tone::bad))}));
  }
  if (const Json* hist = field(d, "history")) {
    CardNode line = _sparkline(*hist, 210, 44);
    // Too few points came back as an empty column, and the "7d" label is then left out with it.
    if (line.kind == CardNode::Kind::sparkline)
      card.push_back(row({text("7d ", styled(10, Tone::muted)), std::move(line)}));
  }
  if (const std::string trader = text_of(item, "traderName"); !trader.empty()) {
    CardNodes r;
    // Until the pictures have loaded, or for a trader without one, the row shows the text alone.
    if (auto it = trader_imgs_.find(lower_ascii(trader)); it != trader_imgs_.end())
      r.push_back(image(it->second, 28, 28));
    std::string cur = text_of(item, "traderPriceCur");
    if (cur.empty()) cur = "₽";
    r.push_back(column({text("BEST SELL", styled(8, Tone::muted)),
                        text(trader + "  " + fmt_full(field(item, "traderPrice")) + " " + cur,
                             styled(12, Tone::good, true))}));
    card.push_back(row(std::move(r)));
  }
  if (const Json* props = field(d, "props"))
    for (auto& n : _render_stats(*props)) card.push_back(std::move(n));

  // What the quests and the hideout still need.
  const Needs needs = needs_of(app_, item);
  const double total = needs.quest_total + needs.hideout_total;
  // While quest needs load the block appears even with a total of 0, so that an unfinished count
  // is not taken for "not needed".
  if (total != 0 || needs.quests_loading) {
    card.push_back(text("NEEDED", styled(8, Tone::muted)));
    // A hideout total that is already known is shown at once instead of the waiting text.
    if (needs.quests_loading && total == 0) {
      card.push_back(text("calculating…", styled(10, Tone::muted)));
    } else {
      std::vector<std::string> parts;
      if (needs.quest_total != 0)
        parts.push_back("Quests " + number_text(needs.quest_total) +
                        (needs.fir_total != 0 ? " (" + number_text(needs.fir_total) + " FIR)" : ""));
      if (needs.hideout_total != 0) parts.push_back("Hideout " + number_text(needs.hideout_total));
      std::string joined;
      // Quests 5 (3 of them FIR) and hideout 4 give "9  total   ·   Quests 5 (3 FIR)   ·   Hideout
      // 4"; a part that is 0 is left out.
      for (const auto& p : parts) joined += "   ·   " + p;
      CardNodes r{text(number_text(total), styled(20, Tone::accent, true)),
                  text("  total", styled(10, Tone::muted))};
      if (!joined.empty()) r.push_back(text(joined));
      card.push_back(row(std::move(r)));
    }
  }

  // Ammunition: its armour penetration.
  if (auto by_key = app_.data._ammo_by_key()) {
    const Json* ammo = nullptr;
    // Tries the id first, then the lower-cased short name, then the lower-cased name; the first
    // hit wins. Empty keys are skipped, since they identify nothing.
    for (const std::string& key : {text_of(item, "bsgId"), lower_ascii(text_of(item, "shortName")),
                                   lower_ascii(text_of(item, "name"))}) {
      if (key.empty()) continue;
      if (auto it = by_key->find(key); it != by_key->end()) {
        ammo = &it->second;
        break;
      }
    }
    // A non-zero result also proves that "pen" exists, which the direct ["pen"] access below
    // relies on.
    if (ammo != nullptr && num_of(field(*ammo, "pen")) != 0) {
      const Json none;
      const Json* dmg = field(*ammo, "damage");
      card.push_back(
          _sec("ARMOR PEN  ·  pen " + value_text((*ammo)["pen"]) + "  dmg " + value_text(dmg ? *dmg : none)));
      CardNode blocks;
      blocks.kind = CardNode::Kind::pen_blocks;
      blocks.pen = pen_blocks(num_of(field(*ammo, "pen")));
      card.push_back(std::move(blocks));
    }
  }

  // No details can mean still loading or nothing to load; dev_pending decides which of the two
  // texts is shown.
  if (!detail) {
    card.push_back(
        text(app_.dev_details.dev_pending() ? "loading quest / barter data…" : "(no quest / barter data)",
             styled(9, Tone::muted)));
  } else {
    if (const Json* tasks = field(d, "quests"); tasks && tasks->is_array() && !tasks->empty()) {
      card.push_back(_sec("USED IN QUESTS"));
      size_t shown = 0;
      for (const auto& task : *tasks) {
        if (shown == 8) break;
        ++shown;
        const std::string task_name = text_of(task, "name");
        // Quest details and quest needs are joined by name, ignoring ASCII case, and the first
        // match counts. A quest without a match is still listed, but without a count or FIR mark.
        const veldran_data::QuestNeedTriple* need = nullptr;
        if (needs.quest)
          for (const auto& t : *needs.quest)
            if (t.name && lower_ascii(*t.name) == lower_ascii(task_name)) {
              need = &t;
              break;
            }
        CardNodes r;
        if (need) r.push_back(count_cell(need->count));
        if (const std::string img = text_of(task, "traderImg"); !img.empty()) r.push_back(image(img, 22, 22));
        r.push_back(text(task_name + (need && need->fir ? "  FIR" : "")));
        r.push_back(text("  " + text_of(task, "trader"), styled(10, Tone::muted)));
        card.push_back(row(std::move(r)));
      }
      // Eleven quests show eight and then "…and 3 more".
      if (tasks->size() > 8)
        card.push_back(text("…and " + std::to_string(tasks->size() - 8) + " more", styled(10, Tone::muted)));
    }
    const Json* barters = field(d, "barters");
    const Json* crafts = field(d, "crafts");
    const bool any_barter = barters && barters->is_array() && !barters->empty();
    const bool any_craft = crafts && crafts->is_array() && !crafts->empty();
    if (any_barter || any_craft) {
      card.push_back(_sec("OBTAIN VIA"));
      TextStyle tag = styled(9, Tone::warn, true);
      tag.width_chars = 7;
      auto or_q = [](const std::string& s) { return s.empty() ? std::string("?") : s; };
      // Stands in for a missing level, because value_text takes a value and not a pointer.
      const Json none;
      // Barters and crafts are each cut off after four, so the section holds eight rows at most.
      if (any_barter)
        for (size_t i = 0; i < barters->size() && i < 4; ++i) {
          const Json& b = (*barters)[i];
          const Json* lvl = field(b, "level");
          const std::string need = text_of(b, "need");
          card.push_back(row(
              {text("Barter", tag), text(or_q(text_of(b, "trader")) + " LL" + value_text(lvl ? *lvl : none) +
                                         (need.empty() ? "" : "  —  " + need))}));
        }
      if (any_craft)
        for (size_t i = 0; i < crafts->size() && i < 4; ++i) {
          const Json& c = (*crafts)[i];
          const Json* lvl = field(c, "level");
          card.push_back(row(
              {text("Craft", tag), text(or_q(text_of(c, "station")) + " LL" + value_text(lvl ? *lvl : none) +
                                        "  (~" + text_of(c, "time") + ")")}));
        }
    }
  }

  if (needs.hideout_loaded && needs.hideout) {
    card.push_back(_sec("NEEDED FOR HIDEOUT"));
    // The list stops at six rows, while the hideout total further up sums all of them.
    for (size_t i = 0; i < needs.hideout->size() && i < 6; ++i) {
      const HideoutNeedRow& h = (*needs.hideout)[i];
      CardNodes r{count_cell(h.count), text(value_text(h.station) + " L" + value_text(h.level))};
      if (h.fir) r.push_back(text("  FIR", styled(9, Tone::warn, true)));
      card.push_back(row(std::move(r)));
    }
  }
  return card;
}

// The short card: needs alone, without prices or details. Unlike the detail card it does not ask
// for the item's details, but needs_of still starts the quest needs if they are wanted.
Card ItemCardView::_render_item_needs(const Json& item) {
  Card card;
  std::string icon = text_of(item, "icon");
  if (icon.empty()) icon = text_of(item, "img");
  TextStyle name_style = styled(12, Tone::accent, true);
  name_style.wrap_px = 240;
  card.push_back(row({image(icon, 48, 48), text(text_of(item, "name"), name_style)}));
  const Needs needs = needs_of(app_, item);
  const TextStyle head = styled(9, Tone::accent, true);
  card.push_back(text("TOTAL NEEDED: " + number_text(needs.quest_total + needs.hideout_total),
                      styled(12, Tone::accent, true)));
  // The total above is drawn in this state too, so until the quest needs are in it may cover the
  // hideout alone.
  if (needs.quests_loading) {
    card.push_back(text("loading quest needs…", styled(10, Tone::muted)));
  } else if (needs.quest && !needs.quest->empty()) {
    card.push_back(text(
        "Quests — " + number_text(needs.quest_total) + " (" + number_text(needs.fir_total) + " FIR):", head));
    // Ten rows at most, though the heading's totals count the whole list.
    for (size_t i = 0; i < needs.quest->size() && i < 10; ++i) {
      const auto& t = (*needs.quest)[i];
      card.push_back(
          text("  " + value_text(t.count) + "x  " + t.name.value_or("None") + (t.fir ? "  (FIR)" : "")));
    }
  } else {
    card.push_back(text("Not needed for quests", styled(10, Tone::muted)));
  }
  if (needs.hideout) {
    card.push_back(text("Hideout — " + number_text(needs.hideout_total) + ":", head));
    for (size_t i = 0; i < needs.hideout->size() && i < 10; ++i) {
      const HideoutNeedRow& h = (*needs.hideout)[i];
      card.push_back(
          text("  " + value_text(h.count) + "x  " + value_text(h.station) + " L" + value_text(h.level)));
    }
  } else if (needs.hideout_loaded) {
    // Reached when hideout data is loaded and has no row for this item. Before it is loaded the
    // card says nothing about the hideout.
    card.push_back(text("Not needed for hideout", styled(10, Tone::muted)));
  }
  return card;
}

// The flag is set before the load starts, so calls made while it runs do not start a second one.
void ItemCardView::_ensure_traders() {
  if (traders_loaded_) return;
  traders_loaded_ = true;
  auto vd = app_.vd;
  // The load captures its own copy of vd and not this; trader_imgs_ is touched only in the
  // completion callback.
  app_._bg<Json>([vd] { return vd->dev_traders(); },
                 posts_.guard([this](std::optional<Json> map, std::optional<std::string>) {
                   // Names are stored exactly as delivered, while the detail card looks them up in
                   // lower case, so a picture is found only under a lower-case name.
                   if (map && map->is_object())
                     for (auto& [name, url] : map->items())
                       if (url.is_string()) trader_imgs_[name] = url.get<std::string>();
                   // Redraws the open details, since cards drawn before this point have no trader
                   // pictures.
                   app_._refresh_details();
                 }));
}

}  // namespace ryx::classic
