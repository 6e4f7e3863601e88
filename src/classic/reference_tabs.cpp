/*
 * Turns the delivered JSON views of maps, bosses, ammunition and hideout stations into list rows
 * and cards. The constructor puts up placeholder rows and hooks one callback per view; each
 * callback refills its list and selects row 0, which renders the first card. Bosses and ammunition
 * pass through a text filter that keeps its own copy of the matching records, so their row numbers
 * count within that copy. Maps and hideout rows index the delivered view directly, so their lists
 * must keep one row per record.
 */
#include "classic/reference_tabs.h"

#include "classic/json_fields.h"
#include "classic/reference_cards.h"
#include "core/quietly.h"
#include "core/text.h"
#include "engine/ryx_helper_app.h"
#include "net/service_urls.h"

namespace ryx::classic {

using nlohmann::ordered_json;

namespace {

// The value's text, or `otherwise` when it is absent (null or empty text).
std::string shown_or(const ordered_json& v, const std::string& otherwise) {
  std::string s = value_text(v);
  return s.empty() ? otherwise : s;
}

// Cuts or pads to width characters, counted by the UTF-8 helpers rather than in bytes, so a
// multi-byte letter does not shift the columns after it. "ABC" at width 5 gets two blanks
// appended.
std::string fit(std::string_view s, size_t width) {
  std::string out = utf8_prefix(s, width);
  const size_t n = utf8_length(out);
  if (n < width) out.append(width - n, ' ');
  return out;
}

// Pads on the left but does not cut: "7" at width 2 becomes " 7", while "120" at width 2 stays
// whole and pushes the rest of the line along.
std::string right(const std::string& s, size_t width) {
  const size_t n = utf8_length(s);
  return n >= width ? s : std::string(width - n, ' ') + s;
}

// The data site's host, named as the reference data's source.
std::string source_note() {
  std::string site = net::data_site_base();
  // Skips the three characters of "://" so that only what follows the scheme remains; a base
  // without a scheme is used as it stands.
  if (auto at = site.find("://"); at != std::string::npos) site = site.substr(at + 3);
  while (!site.empty() && site.back() == '/') site.pop_back();
  return "Source: " + site + ".";
}

TextStyle muted(int size = 9) { return styled(size, Tone::muted); }

// The record at index of a delivered view, or nothing.
const ordered_json* record_at(const std::shared_ptr<const ordered_json>& view, int index) {
  // The null and type checks come before size(), and the negative check before the cast, since -1
  // as size_t would be a huge number.
  if (!view || !view->is_array() || index < 0 || static_cast<size_t>(index) >= view->size()) return nullptr;
  // The pointer leads into the view's own storage, so the caller has to hold the shared_ptr for as
  // long as it uses the record.
  return &(*view)[static_cast<size_t>(index)];
}

// Copies the records so callers may move them on. A null view and one that is not an array both
// give an empty vector, which the callers treat like a view with no records.
std::vector<ordered_json> records_of(const std::shared_ptr<const ordered_json>& view) {
  std::vector<ordered_json> out;
  if (view && view->is_array())
    for (const auto& r : *view) out.push_back(r);
  return out;
}

std::string name_or_unknown(const ordered_json& record) {
  std::string n = text_of(record, "name");
  return n.empty() ? "?" : n;
}

// Compares bytes exactly; the filters lower both sides before calling.
bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

// Pen 37 and damage 42 end the line as " P37 D 42". The list gets this as plain text, so the
// columns line up only through the padding.
std::string ammo_line(const ordered_json& row) {
  auto num = [&](const char* key) { return shown_or(member(row, key), "0"); };
  return fit(text_of(row, "caliber"), 13) + " " + fit(text_of(row, "name"), 14) + " P" +
         right(num("pen"), 2) + " D" + right(num("damage"), 3);
}

// Builds the card from top to bottom: name, players and raid length, one row per boss, then the
// button for the interactive map.
Card render_map(const ordered_json& map, const std::function<void(const std::string&)>& open_url) {
  Card card;
  card.push_back(text(text_of(map, "name"), styled(16, Tone::accent, true)));
  card.push_back(text("Players " + shown_or(member(map, "players"), "?") + "    Raid " +
                          shown_or(member(map, "duration"), "?") + " min",
                      styled(10, Tone::fg)));
  const auto& bosses = member(map, "bosses");
  // A missing list, a value of another type and an empty array all end in the "No boss" text.
  if (bosses.is_array() && !bosses.empty()) {
    card.push_back(section("Bosses:"));
    for (const auto& boss : bosses) {
      CardNodes line;
      const std::string portrait = text_of(boss, "portrait");
      if (!portrait.empty()) line.push_back(image(portrait, 30, 30));
      std::vector<std::string> places;
      // Looping over a null JSON value runs zero times, so a boss without places reaches the
      // "various" text below.
      for (const auto& l : member(boss, "locations"))
        if (l.is_string()) places.push_back(l.get<std::string>());
      std::string where;
      for (const auto& p : places) where += (where.empty() ? "" : ", ") + p;
      // A chance of 0.35 reads "35% spawn"; one that is not a number reads "? spawn".
      line.push_back(column({
          text(name_or_unknown(boss) + " — " + percent_text(member(boss, "chance"), "?") + " spawn",
               styled(10, Tone::fg, true)),
          text(where.empty() ? "various" : where, muted()),
      }));
      card.push_back(row(std::move(line)));
    }
  } else {
    card.push_back(text("No boss on this map", muted(10)));
  }
  const std::string normalized = text_of(map, "normalizedName");
  // The button needs both a name for the path and a callback, as calling an empty std::function
  // throws.
  if (!normalized.empty() && open_url) {
    const std::string url = net::data_site_base() + "/map/" + normalized;
    card.push_back(spacer(0, 8));
    // The lambda holds copies of the callback and the link because the card outlives this call and
    // its reference parameters.
    card.push_back(row({button("Open interactive map", [open_url, url] { open_url(url); })}));
  }
  return card;
}

Card render_ammo(const ordered_json& r) {
  Card card;
  const std::string icon = text_of(r, "icon");
  if (!icon.empty()) card.push_back(image(icon, 64, 64));
  std::string full = text_of(r, "full");
  card.push_back(text(full.empty() ? text_of(r, "name") : full, styled(13, Tone::text_hi, true)));
  card.push_back(text(text_of(r, "caliber"), muted(10)));

  const auto& pen_v = member(r, "pen");
  // A pen value that is not a number counts as 0 for the colour and the blocks; the figure shown
  // is still taken from the raw value.
  const double pen = pen_v.is_number() ? pen_v.get<double>() : 0;
  // From 40 up is good, from 25 to below 40 warn, the rest bad: 37 gives warn.
  const Tone pen_tone = pen >= 40 ? Tone::good : pen >= 25 ? Tone::warn : Tone::bad;
  card.push_back(row({
      column({text(shown_or(pen_v, "0"), styled(22, pen_tone, true)), text("PEN", muted())}),
      spacer(24, 0),
      column(
          {text(shown_or(member(r, "damage"), "0"), styled(22, Tone::text_hi, true)), text("DMG", muted())}),
  }));

  card.push_back(section("ARMOR PIERCED (CLASS)"));
  CardNode blocks;
  blocks.kind = CardNode::Kind::pen_blocks;
  blocks.pen = pen_blocks(pen);
  // Read before the node is moved into the card, since blocks must not be used after that.
  const int best = blocks.pen.best;
  card.push_back(std::move(blocks));
  card.push_back(
      text((best > 0 ? "Reliably pierces up to class " + std::to_string(best) : "Unarmored / class 1 only") +
               "    ·  green reliable · amber chance",
           muted()));

  card.push_back(section("BALLISTICS"));
  const auto& armor = member(r, "armor");
  const auto& speed = member(r, "speed");
  // A speed of 0 is treated like a missing one and shown as "-" instead of "0 m/s".
  const bool no_speed = speed.is_null() || (speed.is_number() && speed.get<double>() == 0);
  // Armor damage is already a percentage, so 38 becomes "38%", while fragmentation and pen chance
  // are fractions, so 0.4 becomes "40%". Armor is tested for null first because value_text gives
  // "" there and a lone "%" would remain.
  const std::pair<const char*, std::string> rows[] = {
      {"Armor damage", armor.is_null() ? "-" : value_text(armor) + "%"},
      {"Fragmentation", percent_text(member(r, "frag"), "-")},
      {"Pen chance", percent_text(member(r, "penChance"), "-")},
      {"Projectiles", shown_or(member(r, "projectiles"), "-")},
      {"Muzzle vel.", no_speed ? "-" : value_text(speed) + " m/s"},
      {"Accuracy mod", shown_or(member(r, "acc"), "-")},
      {"Recoil mod", shown_or(member(r, "recoil"), "-")},
  };
  for (const auto& [label, value] : rows) {
    TextStyle l = muted();
    // The same width for each label makes the values start in one column.
    l.width_chars = 13;
    card.push_back(row({text(label, l), text(value, styled(10, Tone::fg, true))}));
  }
  return card;
}

Card render_station(const ordered_json& station) {
  Card card;
  card.push_back(text(text_of(station, "name"), styled(16, Tone::accent, true)));
  // Each level gives a heading and one line of requirements, items first and then stations.
  for (const auto& level : member(station, "levels")) {
    card.push_back(
        text("Level " + value_text(member(level, "level")) + "  (" + value_text(member(level, "time")) + ")",
             styled(11, Tone::accent_hi, true)));
    std::string reqs;
    // Puts the comma before an entry only when something already precedes it, so the line has no
    // stray separator at either end.
    auto add = [&reqs](const std::string& s) { reqs += (reqs.empty() ? "" : ", ") + s; };
    for (const auto& item : member(level, "items"))
      add(value_text(member(item, "count")) + "x " + text_of(item, "short"));
    // A pair such as ["Generator", 2] becomes "Generator L2"; entries that are not arrays of at
    // least two elements are skipped.
    for (const auto& st : member(level, "stations")) {
      // [station, level]
      if (st.is_array() && st.size() >= 2) add(value_text(st[0]) + " L" + value_text(st[1]));
    }
    TextStyle s = styled(10);
    s.wrap_px = 520;
    card.push_back(text(reqs.empty() ? "  -" : "  " + reqs, s));
  }
  return card;
}

ReferenceTabs::ReferenceTabs(RyxHelperApp& app, std::function<void(const std::string&)> open_url)
    : app_(app), open_url_(std::move(open_url)) {
  maps.footnote = "Boss spawn chances and locations from the game-data service. " + source_note();
  bosses.footnote = "HP per body part, escort, and typical gear. " + source_note();
  ammo.footnote = "Sorted by caliber then penetration. Filter by name or caliber. " + source_note();
  hideout.footnote = "Per-level item + station requirements. " + source_note();
  // Placeholders go in without a row number, whereas filled lists pass 0 along with their rows.
  maps.list.show({MAPS_LOADING});
  bosses.list.show({BOSSES_LOADING});
  ammo.list.show({AMMO_LOADING});
  hideout.list.show({HIDEOUT_LOADING});
  app_.data.on_maps_loaded = [this] { _maps_loaded(); };
  app_.data.on_bosses_loaded = [this] { _boss_loaded(); };
  app_.data.on_ammo_loaded = [this] { _ammo_loaded(); };
  app_.data.on_hideout_loaded = [this] { _hide_loaded(); };
}

// The callbacks hold a raw this, so a load that finishes after destruction would otherwise call
// into a dead object. The app is held by reference and has to outlive the tabs.
ReferenceTabs::~ReferenceTabs() {
  quietly([&] {
    app_.data.on_maps_loaded = {};
    app_.data.on_bosses_loaded = {};
    app_.data.on_ammo_loaded = {};
    app_.data.on_hideout_loaded = {};
  });
}

void ReferenceTabs::_maps_loaded() {
  const auto view = records_of(app_.data.maps_data());
  // No records is the only sign of failure here, so a failed load and an empty view show the same
  // text.
  if (view.empty()) {
    maps.list.show({MAPS_FAILED});
    maps.card.set({});
    return;
  }
  std::vector<std::string> names;
  // Adds a row even for an empty name; skipping one would shift the later rows against the view
  // that maps_select indexes.
  for (const auto& m : view) names.push_back(text_of(m, "name"));
  maps.list.show(std::move(names), 0);
  maps_select(0);
}

// Fetches the view again and holds it in a local, which keeps the record alive while the card is
// rendered. An index outside the view, such as a click on the loading row before data arrives,
// changes nothing.
void ReferenceTabs::maps_select(int index) {
  const auto view = app_.data.maps_data();
  const ordered_json* map = record_at(view, index);
  if (!map) return;
  maps.list.selected.set(index);
  maps.card.set(render_map(*map, open_url_));
}

// Runs the stored query again, so a reload keeps the filter the user typed.
void ReferenceTabs::_boss_loaded() { boss_filter(boss_query_); }

void ReferenceTabs::boss_filter(std::string_view text) {
  // The lowered copy is finished before the assignment, which matters because _boss_loaded passes
  // a view of boss_query_ itself.
  boss_query_ = lower_ascii(trim_ascii(text));
  boss_view_.clear();
  std::vector<std::string> names;
  for (auto& b : records_of(app_.data.boss_data())) {
    if (!boss_query_.empty() && !contains(lower_ascii(text_of(b, "name")), boss_query_)) continue;
    // Names and records grow together, so list row i is boss_view_[i]. The name is read before the
    // record is moved away.
    names.push_back(name_or_unknown(b));
    boss_view_.push_back(std::move(b));
  }
  // No match and no data look alike here: a list without rows and a blank card.
  if (boss_view_.empty()) {
    bosses.list.show(std::move(names));
    bosses.card.set({});
    return;
  }
  bosses.list.show(std::move(names), 0);
  boss_select(0);
}

// The index counts within the filtered rows: if the filter leaves 2 of 8 bosses, only 0 and 1 are
// accepted.
void ReferenceTabs::boss_select(int index) {
  if (index < 0 || static_cast<size_t>(index) >= boss_view_.size()) return;
  bosses.list.selected.set(index);
  bosses.card.set(render_boss(boss_from_json(boss_view_[static_cast<size_t>(index)])));
}

void ReferenceTabs::_ammo_loaded() { ammo_filter(ammo_query_); }

void ReferenceTabs::ammo_filter(std::string_view text) {
  ammo_query_ = lower_ascii(trim_ascii(text));
  ammo_view_.clear();
  std::vector<std::string> lines;
  // Rows keep the order of the delivered view; nothing is sorted here.
  for (auto& r : records_of(app_.data.ammo_data())) {
    // A record stays when the query occurs in its name or its caliber. The longer "full" name that
    // the card shows is not searched.
    if (!ammo_query_.empty() && !contains(lower_ascii(text_of(r, "name")), ammo_query_) &&
        !contains(lower_ascii(text_of(r, "caliber")), ammo_query_))
      continue;
    // The line has to be built before the record is moved into ammo_view_.
    lines.push_back(ammo_line(r));
    ammo_view_.push_back(std::move(r));
  }
  if (ammo_view_.empty()) {
    ammo.list.show(std::move(lines));
    ammo.card.set({});
    return;
  }
  ammo.list.show(std::move(lines), 0);
  ammo_select(0);
}

void ReferenceTabs::ammo_select(int index) {
  if (index < 0 || static_cast<size_t>(index) >= ammo_view_.size()) return;
  ammo.list.selected.set(index);
  ammo.card.set(render_ammo(ammo_view_[static_cast<size_t>(index)]));
}

void ReferenceTabs::_hide_loaded() {
  const auto view = records_of(app_.data.hide_data());
  std::vector<std::string> names;
  for (const auto& s : view) names.push_back(text_of(s, "name"));
  // With no records the placeholder row gives way to an empty list and the card is cleared.
  if (view.empty()) {
    hideout.list.show({});
    hideout.card.set({});
    return;
  }
  hideout.list.show(std::move(names), 0);
  hide_select(0);
}

// Indexes the delivered view as maps_select does, relying on _hide_loaded adding one row per
// station.
void ReferenceTabs::hide_select(int index) {
  const auto view = app_.data.hide_data();
  const ordered_json* station = record_at(view, index);
  if (!station) return;
  hideout.list.selected.set(index);
  hideout.card.set(render_station(*station));
}

}  // namespace ryx::classic
