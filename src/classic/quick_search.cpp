/*
 * Turns what is typed in the palette into a list, a selected line and a card for that line. Text
 * led by "$" or "#" waits out a pause and then becomes a market search whose records fill
 * market_items_; other text is matched at once against presets and loaded data and fills
 * uni_rows_. Both stay index for index with the lines shown, so moving, picking and accepting look
 * a row up by its list position, and the mode decides which of the two is read. Searches run on a
 * worker and come back through posts_ with a number, which is compared with market_seq_ or
 * card_seq_ before anything is drawn.
 */
#include "classic/quick_search.h"

#include <cmath>
#include <cstdio>

#include "classic/json_fields.h"
#include "classic/reference_cards.h"
#include "core/quietly.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/text.h"
#include "market/favorites.h"
#include "market/market.h"
#include "market/price_format.h"
#include "net/service_urls.h"

namespace ryx::classic {

namespace pf = config::preset_fields;
using market::fmt_k;

namespace {

// Delays counted from the show, not from one another: show_quick asks for the focus at once and
// again after 60, 180 and 350 ms.
constexpr int64_t FOCUS_AGAIN_MS[] = {60, 180, 350};
// The caps apply to each group of the list separately, and headers do not count towards them.
constexpr size_t PRESET_LIMIT = 8;
constexpr size_t ITEM_LIMIT = 10;
constexpr size_t QUEST_LIMIT = 6;
constexpr size_t BOSS_LIMIT = 6;
constexpr size_t MAP_LIMIT = 5;
constexpr size_t MARKET_LIMIT = 30;

// Absent, null and the empty string all count as no value, while 0 and false count as values.
bool has_value(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && !it->is_null() && !(it->is_string() && it->get_ref<const std::string&>().empty());
}

// A number stored as a string is not parsed: it gives the fallback, as a missing key does.
double number_of(const Json& obj, std::string_view key, double fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

// With sign set a positive value keeps its plus, so 0.05 reads "+0.05" and not "0.05".
std::string fixed2(double v, bool sign = false) {
  char buf[64];
  std::snprintf(buf, sizeof buf, sign ? "%+.2f" : "%.2f", v);
  return buf;
}

// Cuts towards zero instead of rounding: 12.9 gives "12". Infinity and NaN are caught first
// because casting them to an integer is undefined.
std::string whole(double v) {
  if (!std::isfinite(v)) return "0";
  return std::to_string(static_cast<long long>(std::trunc(v)));
}

// Only the haystack is lowered here, so the caller must pass a needle that is already lower case.
// An empty needle matches everything.
bool contains_ci(const std::string& haystack, const std::string& lower_needle) {
  return lower_ascii(haystack).find(lower_needle) != std::string::npos;
}

std::string header_line(const std::string& title) { return "— " + title + " —"; }

// An entry without a short name shows its full name on both sides of the dot, which keeps the
// layout of the lines alike.
std::string item_label(const std::string& name, const std::string& short_name) {
  return (short_name.empty() ? name : short_name) + "  ·  " + name;
}

}  // namespace

// The client pointer and the PvE setting are read here, before the task starts, so the worker
// holds its own copies and does not touch app. The guard ties on_done to the caller's PostScope:
// callers capture this in it and rely on that.
void start_market_search(RyxHelperApp& app, const PostScope& posts, std::string key, std::string query,
                         uint64_t seq, std::function<void(uint64_t, Result<Json>)> on_done) {
  net::HttpClient* http = app.http();
  const bool pve = market::market_pve(app.cfg);
  app._bg<Result<Json>>(
      [http, key = std::move(key), query = std::move(query), pve]() -> Result<Json> {
        // Without a client the search ends as an ordinary failure, so on_done still runs and the
        // caller can replace its waiting text.
        if (http == nullptr) return Result<Json>::failure("no connection");
        return market::market_search(*http, key, query, pve);
      },
      posts.guard([seq, on_done = std::move(on_done)](std::optional<Result<Json>> found,
                                                      std::optional<std::string> error) {
        // A task that ended without a result is folded into the same failure type as a failed
        // search, so on_done has a single error path to handle.
        on_done(seq, found ? std::move(*found) : Result<Json>::failure(error.value_or("error")));
      }));
}

// The name falls back from shortName to name to "?", and a missing trader reads "-". The arrow
// follows diff24h: 0 or more gives the up arrow, below 0 the down arrow, and a value that is no
// number gives none.
std::string _market_line(const Json& record) {
  std::string name = text_of(record, "shortName");
  if (name.empty()) name = text_of(record, "name");
  if (name.empty()) name = "?";
  std::string arrow;
  if (const Json* diff = market::record_field(record, "diff24h"); diff != nullptr && diff->is_number())
    arrow = diff->get<double>() >= 0 ? " ▲" : " ▼";
  std::string trader = text_of(record, "traderName");
  if (trader.empty()) trader = "-";
  return name + " - flea " + fmt_k(market::record_field(record, "price")) + "  24h " +
         fmt_k(market::record_field(record, "avg24hPrice")) + arrow + "  " + trader + " " +
         fmt_k(market::record_field(record, "traderPrice"));
}

// Copies the records, so the list can outlive the answer. An answer that is not an array gives an
// empty list, which _market_done reports as no items.
std::vector<Json> first_records(const Json& found, size_t limit) {
  std::vector<Json> out;
  if (!found.is_array()) return out;
  for (const auto& r : found) {
    if (out.size() == limit) break;
    out.push_back(r);
  }
  return out;
}

// view may be null, and each use of it checks for that; app and cards are kept by reference and
// must outlive this object.
QuickSearch::QuickSearch(RyxHelperApp& app, ItemCardView& cards, QuickSearchView* view, OpenUrl open_url)
    : app_(app), cards_(cards), view_(view), open_url_(std::move(open_url)) {}

QuickSearch::~QuickSearch() { posts_.cancel_all(); }

void QuickSearch::toggle_quick() {
  if (open.get())
    hide_quick();
  else
    show_quick();
}

// Each show starts over in universal mode with an empty query, even when the palette is already
// open. List and card are filled before the window is asked to appear, and open must be true
// before _focus_quick, which does nothing while it is false.
void QuickSearch::show_quick() {
  field_text_.clear();
  field.set("");
  mode.set(QUICK_MODE_UNI);
  if (pending_search_) posts_.cancel(*pending_search_);
  pending_search_.reset();
  market_items_.clear();
  clear_card();
  _uni_refresh("");
  // True only on the first show, and not even then if the user dragged the palette before it.
  // Later shows leave the window where it is.
  const bool place_first = !positioned_;
  positioned_ = true;
  if (view_) quietly([&] { view_->show_palette(place_first); });
  open.set(true);
  app_.status_var.set("// quick search");
  // Retries left from an earlier show go first, so that repeated shows do not pile up focus
  // requests.
  for (TimerId id : focus_timers_) posts_.cancel(id);
  focus_timers_.clear();
  _focus_quick();
  for (int64_t ms : FOCUS_AGAIN_MS)
    focus_timers_.push_back(posts_.post_after(ms, [this] { _focus_quick(); }));
}

// The retries are cancelled so that none is left to act on a hidden palette. A market answer that
// is still on its way needs no cancelling: _market_done drops it once open is false.
void QuickSearch::hide_quick() {
  for (TimerId id : focus_timers_) posts_.cancel(id);
  focus_timers_.clear();
  if (view_) quietly([&] { view_->hide_palette(); });
  open.set(false);
}

// Also runs from the retry timers, so it checks again that the palette is open.
void QuickSearch::_focus_quick() {
  if (!open.get() || view_ == nullptr) return;
  quietly([&] { view_->focus_palette(); });
}

// The first character after trimming picks the mode. "  $ bolt " becomes "$ bolt", sets the market
// mode and searches for "bolt"; "#bolt" does the same in the needs mode; "bolt" goes to the
// universal list at once. The untrimmed text is kept for item_index_loaded, which repeats the
// search later.
void QuickSearch::_quick_filter(const std::string& field_text) {
  field_text_ = field_text;
  const std::string text(trim_ascii(field_text));
  if (!text.empty() && (text[0] == '$' || text[0] == '#')) {
    const bool needs = text[0] == '#';
    mode.set(needs ? QUICK_MODE_NEEDS : QUICK_MODE_MARKET);
    // Runs on each key release while "#" leads the text, not just on the switch into the mode.
    if (needs) app_.data._ensure_quest_needs();
    _market_kickoff(std::string(trim_ascii(std::string_view(text).substr(1))));
    return;
  }
  // Set before the list is rebuilt, because is_header recognises headers in universal mode alone.
  // It also makes _market_done drop a fetch that is already running, which cancelling the timer
  // below cannot stop.
  mode.set(QUICK_MODE_UNI);
  // A search scheduled in a market mode would answer into the universal list.
  if (pending_search_) posts_.cancel(*pending_search_);
  pending_search_.reset();
  market_items_.clear();
  _uni_refresh(text);
}

// Builds rows and lines side by side and then swaps them in together. An empty query lists
// favourites and presets; any other query lists matching presets, items, quests, bosses and maps,
// in that order. A group without hits gets no header, so a header is followed by at least one row.
void QuickSearch::_uni_refresh(const std::string& query) {
  const std::string q = lower_ascii(trim_ascii(query));
  std::vector<Row> rows;
  std::vector<std::string> lines;
  // This helper and the next push to both vectors at once. Adding to just one of them would shift
  // the later list positions against their rows, and the wrong entry would be opened.
  auto header = [&](const std::string& title) {
    rows.push_back({"header", Json()});
    lines.push_back(header_line(title));
  };
  auto line = [&](const char* kind, Json data, const std::string& label) {
    rows.push_back({kind, std::move(data)});
    lines.push_back("  " + label);
  };

  if (q.empty()) {
    // Favourites become rows of kind "item" with the "name" and "short" keys that _show_item_card
    // reads, so their prices load as for an indexed item.
    auto favs = market::favorite_entries(app_.cfg);
    if (!favs.empty()) {
      header("★ FAVORITES");
      for (const auto& f : favs)
        line("item", Json{{"id", nullptr}, {"name", f.name}, {"short", f.short_name}, {"wiki", nullptr}},
             item_label(f.name, f.short_name));
    }
  }
  {
    // hits points into this local copy, so it has to live until the rows are made; line() then
    // copies the record into its row.
    const Json presets = config::SettingsView(app_.cfg).presets();
    std::vector<const Json*> hits;
    if (presets.is_array())
      for (const auto& p : presets)
        if (p.is_object() && (q.empty() || contains_ci(text_of(p, pf::NAME), q))) hits.push_back(&p);
    if (!hits.empty()) {
      header("PRESETS");
      for (size_t i = 0; i < hits.size() && i < PRESET_LIMIT; ++i) {
        const Json& p = *hits[i];
        std::string label = text_of(p, pf::NAME);
        // A preset with a hotkey reads like "Night   [F5]"; without one the brackets are left out.
        if (const std::string hk = text_of(p, pf::HOTKEY); !hk.empty()) label += "   [" + hk + "]";
        line("preset", p, label);
      }
    }
  }
  if (!q.empty()) {
    auto items = app_.data._index_search(q, ITEM_LIMIT);
    if (!items.empty()) {
      header("ITEMS");
      for (const auto& e : items) line("item", Json(e), item_label(e.name, e.short_name));
    }
    // Returns pointers into *data, in the order of the data, and stops at the limit. The caller
    // must hold the shared_ptr in a variable while it uses them, which is why quest_data,
    // boss_data and map_data are named. Data that has not loaded is null and gives no hits.
    auto matching = [&](const std::shared_ptr<const Json>& data, size_t limit) {
      std::vector<const Json*> out;
      if (data && data->is_array())
        for (const auto& r : *data) {
          if (out.size() == limit) break;
          if (contains_ci(text_of(r, "name"), q)) out.push_back(&r);
        }
      return out;
    };
    auto quest_data = app_.data.quest_data();
    if (auto quests = matching(quest_data, QUEST_LIMIT); !quests.empty()) {
      header("QUESTS");
      for (const Json* r : quests) {
        std::string trader = text_of(*r, "trader");
        line("quest", *r, text_of(*r, "name") + "  (" + (trader.empty() ? "?" : trader) + ")");
      }
    }
    auto boss_data = app_.data.boss_data();
    if (auto bosses = matching(boss_data, BOSS_LIMIT); !bosses.empty()) {
      header("BOSSES");
      for (const Json* r : bosses) {
        double total = 0;
        if (auto it = r->find("health"); it != r->end() && it->is_object())
          for (const auto& [part, hp] : it->items())
            if (hp.is_number()) total += hp.get<double>();
        // The parts are summed as doubles. A whole sum is stored as an integer because value_text
        // would print the double 1010 as "1010.0" instead of "1010".
        const Json sum = total == std::floor(total) ? Json(static_cast<int64_t>(total)) : Json(total);
        line("boss", *r, text_of(*r, "name") + "   (" + value_text(sum) + " HP)");
      }
    }
    auto map_data = app_.data.maps_data();
    if (auto maps = matching(map_data, MAP_LIMIT); !maps.empty()) {
      header("MAPS");
      for (const Json* r : maps) line("map", *r, text_of(*r, "name"));
    }
  }

  // Replaced before the list is shown, so that whoever reacts to the new lines or selection finds
  // the rows that belong to them.
  uni_rows_ = std::move(rows);
  if (lines.empty()) {
    // With no item index, or an empty one, the list says that indexing is under way instead of
    // claiming no matches. The message has no row behind it, so _uni_accept's range check makes
    // Return do nothing there.
    auto index = app_.data.item_index();
    list.show({(!index || index->empty()) ? "  (indexing items...)" : "  no matches"});
    clear_card();
    return;
  }
  // Position 0 is a header, so this finds 1 whenever there are rows. The search keeps the
  // selection off headers without relying on that.
  std::optional<int> first;
  for (size_t i = 0; i < uni_rows_.size(); ++i)
    if (uni_rows_[i].kind != "header") {
      first = static_cast<int>(i);
      break;
    }
  list.show(std::move(lines), first);
  if (first) _uni_update_detail();
}

// The mode counts here: uni_rows_ keeps its rows while a market mode is on, and without the test a
// market line at the same position would pass for a header.
bool QuickSearch::is_header(int index) const {
  return mode.get() == QUICK_MODE_UNI && index >= 0 && static_cast<size_t>(index) < uni_rows_.size() &&
         uni_rows_[static_cast<size_t>(index)].kind == "header";
}

// Steps over headers in the direction of travel. With headers at 0 and 3, moving +1 from 2 lands
// on 4. Moving -1 from 1 runs off the top, is clamped to header 0 and returns, so the selection
// stays on 1. A step beyond the last line ends on the last line.
void QuickSearch::_quick_move(int delta) {
  const int n = static_cast<int>(list.lines.get().size());
  if (n == 0) return;
  // Without a selection the count starts at -1, so a step of +1 reaches the first line.
  int i = list.selected.get().value_or(-1) + delta;
  while (i >= 0 && i < n && is_header(i)) i += delta;
  i = std::clamp(i, 0, n - 1);
  if (is_header(i)) return;
  list.selected.set(i);
  list.scroll_to.set(i);
  if (mode.get() == QUICK_MODE_UNI)
    _uni_update_detail();
  else
    _market_update_detail();
}

void QuickSearch::_quick_on_select(int index) {
  const int n = static_cast<int>(list.lines.get().size());
  if (index < 0 || index >= n || is_header(index)) {
    // Headers are never selected: the list shows the selection it had.
    list.selected.set(list.selected.get());
    return;
  }
  // The selection is set before the card is drawn because both detail methods read it from the
  // list and take no index.
  list.selected.set(index);
  if (mode.get() == QUICK_MODE_UNI)
    _uni_update_detail();
  else
    _market_update_detail();
}

// With nothing selected the first line stands in. In the market modes the range check makes a
// message line inert, since _market_msg has emptied market_items_; otherwise the record's wiki
// page opens.
void QuickSearch::_quick_accept() {
  std::optional<int> index = list.selected.get();
  if (!index && !list.lines.get().empty()) index = 0;
  if (!index) return;
  if (mode.get() == QUICK_MODE_UNI) {
    _uni_accept(*index);
    return;
  }
  if (static_cast<size_t>(*index) < market_items_.size())
    open_page(app_.cards._item_wiki(market_items_[static_cast<size_t>(*index)]), STATUS_ITEM_WIKI);
}

// A missing, null or empty address is ignored and leaves the status line as it was, so callers can
// pass a record's field unchecked.
void QuickSearch::open_page(const Json& url, const char* status) {
  if (!url.is_string() || url.get_ref<const std::string&>().empty()) return;
  if (open_url_) quietly([&] { open_url_(url.get<std::string>()); });
  app_.status_var.set(status);
}

// Acts by kind; headers and bosses have no branch and do nothing. Only a preset closes the
// palette, while opening a page leaves it up.
void QuickSearch::_uni_accept(int index) {
  if (index < 0 || static_cast<size_t>(index) >= uni_rows_.size()) return;
  const Row& row = uni_rows_[static_cast<size_t>(index)];
  if (row.kind == "preset") {
    // A copy, because row refers into uni_rows_ and the preset is used after hide_quick has
    // notified whoever watches the palette.
    const Json preset = row.data;
    hide_quick();
    app_.optics._apply_preset(preset);
  } else if (row.kind == "quest") {
    // A record without a wiki field passes null, which open_page ignores.
    open_page(row.data.is_object() && row.data.contains("wiki") ? row.data["wiki"] : Json(),
              "// opened quest wiki");
  } else if (row.kind == "map") {
    // The slug "customs" opens the data site's base followed by "/map/customs"; a map without a
    // slug opens nothing.
    if (const std::string slug = text_of(row.data, "normalizedName"); !slug.empty())
      open_page(net::data_site_base() + "/map/" + slug, "// opened interactive map");
  } else if (row.kind == "item") {
    // Only the record of this row's own card: before its price arrived, Return does nothing.
    if (uni_item_ && lower_ascii(text_of(*uni_item_, "name")) == lower_ascii(text_of(row.data, "name")))
      open_page(app_.cards._item_wiki(*uni_item_), STATUS_ITEM_WIKI);
  }
}

void QuickSearch::clear_card() {
  // A price fetch still running for the card that goes must not draw it again.
  ++card_seq_;
  card.set({});
}

// Clears first, so a price fetch for the line just left can no longer draw. uni_item_ is not
// cleared here and may still hold an earlier item, which is why its readers compare names with the
// selected row.
void QuickSearch::_uni_update_detail() {
  clear_card();
  const std::optional<int> sel = list.selected.get();
  if (!sel || static_cast<size_t>(*sel) >= uni_rows_.size()) return;
  const Row& row = uni_rows_[static_cast<size_t>(*sel)];
  if (row.kind == "preset")
    card.set(_render_preset_summary(row.data));
  else if (row.kind == "item")
    _show_item_card(row.data);
  else if (row.kind == "quest")
    card.set(_render_quest_compact(row.data));
  else if (row.kind == "map")
    card.set(_render_map_compact(row.data));
  else if (row.kind == "boss")
    card.set(_render_boss_card(row.data));
}

// Missing or non-numeric fields show defaults. Gamma 1.2, brightness 0.05 and no contrast read
// "Gamma 1.20   Bright +0.05   Contrast 1.00". Warmth and dim are cut to whole numbers, and an
// empty monitor means "All".
Card QuickSearch::_render_preset_summary(const Json& p) const {
  std::string monitor = text_of(p, pf::MONITOR);
  if (monitor.empty()) monitor = "All";
  return {text(text_of(p, pf::NAME), styled(13, Tone::accent)),
          text("Gamma " + fixed2(number_of(p, pf::GAMMA, 1.0)) + "   Bright " +
               fixed2(number_of(p, pf::BRIGHTNESS, 0.0), true) + "   Contrast " +
               fixed2(number_of(p, pf::CONTRAST, 1.0)) + "\nWarmth " + whole(number_of(p, pf::WARMTH, 0)) +
               "   Dim " + whole(number_of(p, pf::DIM, 0)) + "%   ->  " + monitor),
          text("Enter to apply", styled(10, Tone::muted))};
}

// The second line joins what is known: trader "Prapor", map "Customs" and level 5 give "Prapor  ·
// Customs  ·  LL5", and map or level drops out when absent. At most six objectives are listed to
// keep the card compact.
Card QuickSearch::_render_quest_compact(const Json& q) const {
  Card c;
  CardNodes top;
  if (const std::string img = text_of(q, "traderImg"); !img.empty()) top.push_back(image(img, 28, 28));
  top.push_back(text(text_of(q, "name"), styled(12, Tone::accent)));
  c.push_back(row(std::move(top)));
  std::string trader = text_of(q, "trader");
  std::string meta = trader.empty() ? "?" : trader;
  if (has_value(q, "map")) meta += "  ·  " + value_text(q["map"]);
  if (has_value(q, "level")) meta += "  ·  LL" + value_text(q["level"]);
  c.push_back(text(meta));
  if (auto it = q.find("objectives"); it != q.end() && it->is_array())
    for (size_t i = 0; i < it->size() && i < 6; ++i) c.push_back(text("• " + value_text((*it)[i])));
  c.push_back(text("Enter to open wiki", styled(10, Tone::muted)));
  return c;
}

// Shows at most five bosses; missing player count or raid length reads "?".
Card QuickSearch::_render_map_compact(const Json& m) const {
  Card c{text(text_of(m, "name"), styled(13, Tone::accent))};
  const std::string players = has_value(m, "players") ? value_text(m["players"]) : "?";
  const std::string raid = has_value(m, "duration") ? value_text(m["duration"]) : "?";
  c.push_back(text("Players " + players + "   Raid " + raid + " min"));
  if (auto it = m.find("bosses"); it != m.end() && it->is_array())
    for (size_t i = 0; i < it->size() && i < 5; ++i) {
      const Json& b = (*it)[i];
      // The percentage is rounded before whole() cuts it: 0.29 * 100 is slightly under 29 as a
      // double and would otherwise read 28%. A chance that is no number stays "?".
      std::string chance = "?";
      if (auto ch = b.find("chance"); ch != b.end() && ch->is_number())
        chance = whole(round_decimal(ch->get<double>() * 100, 0)) + "%";
      c.push_back(text("• " + text_of(b, "name") + " — " + chance));
    }
  c.push_back(text("Enter to open interactive map", styled(10, Tone::muted)));
  return c;
}

Card QuickSearch::_render_boss_card(const Json& boss) const { return render_boss(boss_from_json(boss)); }

// Draws in two steps: a card with the name and a loading or missing-key note at once, then the
// full card when the market search answers.
void QuickSearch::_show_item_card(const Json& entry) {
  const std::string name = text_of(entry, "name");
  const std::string short_name = text_of(entry, "short");
  TextStyle title = styled(12, Tone::accent, true);
  title.wrap_px = 300;
  Card c{text(name, title)};
  // Asked for before the key check, so it also happens for users without a market key.
  app_.dev_details._fetch_dev(name);
  const std::string key = market::market_key(app_.cfg);
  if (key.empty()) {
    c.push_back(text("(set a Veldran-Market key for prices)", styled(8, Tone::muted)));
    card.set(std::move(c));
    return;
  }
  c.push_back(text("loading prices…", styled(8, Tone::muted)));
  card.set(std::move(c));
  // Takes a fresh number for this fetch. Selecting another line or clearing the card moves
  // card_seq_ on, and the answer is then dropped at the top of the callback.
  const uint64_t seq = ++card_seq_;
  start_market_search(
      app_, posts_, key, name, seq, [this, name, short_name](uint64_t done_seq, Result<Json> found) {
        if (done_seq != card_seq_) return;
        // A failed search becomes an empty array, so an error and an empty answer both end in "no
        // market data".
        const Json records = found ? found.value() : Json::array();
        const Json* match = nullptr;
        if (records.is_array()) {
          // Takes the first record whose full or short name equals the entry's, ignoring case.
          // Each test is skipped when the entry's own name is empty, since an empty name would
          // equal that of a record without one.
          for (const auto& r : records)
            if ((!name.empty() && lower_ascii(text_of(r, "name")) == lower_ascii(name)) ||
                (!short_name.empty() && lower_ascii(text_of(r, "shortName")) == lower_ascii(short_name))) {
              match = &r;
              break;
            }
          // With no equal name the first record of the answer is used.
          if (match == nullptr && !records.empty()) match = &records[0];
        }
        if (match != nullptr) {
          // Copied, because match points into records, which ends with this callback, while
          // redraws and Return need the record later.
          uni_item_ = *match;
          card.set(cards_._render_item_detail(*match));
        } else {
          uni_item_.reset();
          card.set({text(name, styled(10, Tone::accent)), text("no market data", styled(10, Tone::muted))});
        }
      });
}

// Redraws from the stored record without a new search.
void QuickSearch::_uni_rerender_item() {
  const std::optional<int> sel = list.selected.get();
  if (!sel || static_cast<size_t>(*sel) >= uni_rows_.size() || !uni_item_) return;
  const Row& row = uni_rows_[static_cast<size_t>(*sel)];
  if (row.kind != "item") return;
  // uni_item_ may belong to a line selected earlier; without this comparison its card would
  // replace the one of the current line.
  if (lower_ascii(text_of(*uni_item_, "name")) != lower_ascii(text_of(row.data, "name"))) return;
  card.set(cards_._render_item_detail(*uni_item_));
}

void QuickSearch::refresh_details() {
  if (!open.get()) return;
  if (mode.get() == QUICK_MODE_UNI)
    _uni_rerender_item();
  else
    _market_update_detail();
}

// Repeats the search with the stored text, which replaces the indexing message and moves the
// selection back to the first entry.
void QuickSearch::item_index_loaded() {
  if (open.get() && mode.get() == QUICK_MODE_UNI) _uni_refresh(field_text_);
}

// Each call restarts the pause, so typing quickly sends one search, for the last text, once 350 ms
// pass without a key release.
void QuickSearch::_market_kickoff(const std::string& query) {
  if (pending_search_) posts_.cancel(*pending_search_);
  pending_search_ = posts_.post_after(MARKET_PAUSE_MS, [this, query] {
    // The timer has fired, so its id is forgotten before the fetch; a later cancel would otherwise
    // be given a spent id.
    pending_search_.reset();
    _market_fetch(query);
  });
}

// The records go before the message is shown, so accepting the message line finds nothing to open.
void QuickSearch::_market_msg(const std::string& text) {
  market_items_.clear();
  list.show({text});
  clear_card();
}

void QuickSearch::_market_fetch(const std::string& query) {
  const std::string key = market::market_key(app_.cfg);
  if (key.empty()) return _market_msg(MSG_NO_KEY);
  // Counts characters, not bytes, so a single accented letter is still too short.
  if (utf8_length(query) < 2) return _market_msg(MSG_TOO_SHORT);
  // Numbers this search; an answer to an earlier one no longer equals market_seq_ and is dropped.
  const uint64_t seq = ++market_seq_;
  _market_msg(MSG_SEARCHING);
  start_market_search(app_, posts_, key, query, seq, [this](uint64_t done_seq, Result<Json> found) {
    _market_done(done_seq, std::move(found));
  });
}

// An answer counts only if it is the newest, the palette is still open and a market mode is on.
// Otherwise it would write market lines over whatever the list shows by then.
void QuickSearch::_market_done(uint64_t seq, Result<Json> found) {
  if (seq != market_seq_ || !open.get() || mode.get() == QUICK_MODE_UNI) return;
  if (!found) return _market_msg("API error: " + market::cut_chars(found.error(), 70));
  // The lines below are built from this capped copy, one for each record, which keeps list
  // positions valid as indexes into it.
  market_items_ = first_records(found.value(), MARKET_LIMIT);
  if (market_items_.empty()) return _market_msg(MSG_NO_ITEMS);
  std::vector<std::string> lines;
  for (const auto& r : market_items_) lines.push_back(_market_line(r));
  list.show(std::move(lines), 0);
  cards_._ensure_traders();
  _market_update_detail();
}

void QuickSearch::_market_update_detail() {
  const std::optional<int> sel = list.selected.get();
  if (!sel || static_cast<size_t>(*sel) >= market_items_.size()) {
    clear_card();
    return;
  }
  const Json& item = market_items_[static_cast<size_t>(*sel)];
  // Raises the number without emptying the card first: a price fetch from the universal list is
  // shut out, and the old card is replaced in one step.
  ++card_seq_;
  card.set(mode.get() == QUICK_MODE_NEEDS ? cards_._render_item_needs(item)
                                          : cards_._render_item_detail(item));
}

}  // namespace ryx::classic
