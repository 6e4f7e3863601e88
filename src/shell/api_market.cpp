// The item operations of the pages: the typeahead, the item card with its live price, and the
// favourites with prices.
#include <condition_variable>
#include <thread>

#include "data/item_detail.h"
#include "data/json_access.h"
#include "market/favorites.h"
#include "market/market.h"
#include "market/short_names.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"

namespace ryx::shell {

namespace {

// Joins item facts held in memory with prices fetched from the market. market_query uses the
// search index alone; market_item builds the whole card first and fills in prices last, so a
// failed search still leaves a usable card. get_favorites keeps its rows under fav_mu_, and a
// generation number bumped by each reset stops a computation that began earlier from storing its
// result. Separately, a worker thread waits for the engine and then the index, and posts the short
// names to the engine thread.
constexpr size_t CARD_BARTERS_MAX = 4;
constexpr size_t CARD_BARTERS_USING_MAX = 6;
constexpr size_t CARD_CRAFTS_MAX = 4;
constexpr size_t CARD_HIDEOUT_MAX = 6;
constexpr size_t FAVORITE_ROWS_MAX = 8;
constexpr int64_t FAVORITE_ROWS_TTL_MS = 60'000;

// False also covers an empty id and an item without a list of types, so it means "not known to be
// barred". market_item additionally asks the market's own entry.
bool _no_flea(const veldran_data::VeldranData& vd, const std::string& id) {
  if (id.empty()) return false;
  const auto* types = veldran_data::as_array(veldran_data::member(vd.items.find(id), "types"));
  if (!types) return false;
  for (const auto& t : types->GetArray())
    if (veldran_data::str(&t) == "noFlea") return true;
  return false;
}

// Works on anything with size() and indexing whose elements convert to Json. Passing the list's
// own size, as the card does for quests, converts all of it.
template <class Span>
Json _first(const Span& list, size_t n) {
  Json out = Json::array();
  for (size_t i = 0; i < list.size() && i < n; ++i) out.push_back(list[i]);
  return out;
}

const Json* _field(const Json& record, const char* key) { return market::record_field(record, key); }
Json _value(const Json& record, const char* key) {
  const Json* v = _field(record, key);
  return v ? *v : Json();
}

}  // namespace

Json MarketOps::market_query(RyxHelperApp* app, const Json& q) const {
  if (!q.is_string()) return Json::array();
  auto text = market::market_query_text(q.get_ref<const std::string&>());
  if (!text) return Json::array();
  auto hits = app->data._index_search(*text, market::kQueryLimit);
  return market::item_rows(hits);
}

Json MarketOps::market_item(RyxHelperApp* app, const std::string& iid, const std::string& name) const {
  auto vd = app->vd->_vd_ready();
  if (!vd) {
    // The load is requested before the error is read, and an error counts only while no load is
    // running; a retry under way therefore shows as loading. The call does not wait, so the page
    // has to ask again.
    start_background_load(app->vd);
    // A failed load is reported instead of "loading" forever; the load itself is retried as its
    // back-off allows.
    if (auto error = app->vd->load_error(); error && !app->vd->load_running())
      return Json{{"loading", false}, {"error", *error}};
    return Json{{"loading", true}};
  }
  // Without an id the detail stays empty and the card rests on the given name. The name chosen
  // here also drives the favourite test and the market search.
  veldran_data::ItemDetail detail = iid.empty() ? veldran_data::ItemDetail{} : vd->item_detail(iid);
  std::string shown = !detail.name.empty() ? detail.name : name;
  Json props = detail.props.is_object() ? detail.props : Json::object();
  Json ammo;
  if (props.contains("propertiesType") && props["propertiesType"] == "ItemPropertiesAmmo")
    ammo = {{"pen", props.contains("penetrationPower") ? props["penetrationPower"] : Json()},
            {"damage", props.contains("damage") ? props["damage"] : Json()}};
  Json icon = detail.iconLink.is_string() ? detail.iconLink : Json();
  if (icon.is_null()) {
    if (auto url = market::item_icon_url(iid)) icon = *url;
  }
  Json hideout = Json::array();
  for (size_t i = 0; i < detail.hideout.size() && i < CARD_HIDEOUT_MAX; ++i) {
    const auto& h = detail.hideout[i];
    hideout.push_back({{"station", h.station}, {"level", h.level}, {"count", h.count}, {"fir", h.fir}});
  }
  bool no_flea = _no_flea(*vd, iid);
  // The price members start as null because each early return below hands out this card as it is.
  // diff24h and diff7d are added only once a usable match is found.
  Json card = {{"id", iid},
               {"name", shown},
               {"ammo", ammo},
               {"icon", icon},
               {"wiki", detail.wiki},
               {"quests", _first(detail.quests, detail.quests.size())},
               {"barters", _first(detail.barters, CARD_BARTERS_MAX)},
               {"barters_using", _first(detail.barters_using, CARD_BARTERS_USING_MAX)},
               {"crafts", _first(detail.crafts, CARD_CRAFTS_MAX)},
               {"hideout", hideout},
               {"trader_sell", detail.trader_sell ? Json(*detail.trader_sell) : Json()},
               {"fav", market::_is_fav(app->cfg, shown)},
               {"noFlea", no_flea},
               {"price", nullptr},
               {"avg24h", nullptr},
               {"avg7d", nullptr}};

  std::string key = market::market_key(app->cfg);
  if (key.empty() || !app->http()) return card;
  auto found = market::market_search(*app->http(), key, shown, market::market_pve(app->cfg));
  if (!found) return card;
  const Json* match = market::best_match(*found, shown);
  if (!match) return card;
  // The market can bar an item that the game data allows, but it cannot lift a bar.
  if (const Json* banned = _field(*match, "bannedOnFlea"); banned && _truthy(*banned)) card["noFlea"] = true;
  if (card["noFlea"] == true) return card;
  card["price"] = _value(*match, "price");
  card["avg24h"] = _value(*match, "avg24hPrice");
  card["avg7d"] = _value(*match, "avg7daysPrice");
  card["diff24h"] = _value(*match, "diff24h");
  card["diff7d"] = _value(*match, "diff7days");
  // The trader from the market fills in only when the game data named none.
  if (card["trader_sell"].is_null() && _field(*match, "traderName"))
    card["trader_sell"] = {{"name", _value(*match, "traderName")},
                           {"price", _value(*match, "traderPriceRub")}};
  return card;
}

Json MarketOps::get_favorites(RyxHelperApp* app) const {
  uint64_t gen = 0;
  {
    std::lock_guard lk(fav_mu_);
    // The lock covers only this check and the copy, not the searches below. Rows 59,999 ms old are
    // served, at 60,000 ms they are made anew; an empty list is never served from here.
    if (fav_rows_ && !fav_rows_->empty() &&
        app->loop.clock().now_ms() - fav_rows_at_ms_ < FAVORITE_ROWS_TTL_MS)
      return *fav_rows_;
    // Noted before the configuration is read, so that a reset from here on is noticed at the end.
    gen = fav_rows_gen_;
  }
  auto entries = market::favorite_entries(app->cfg);
  Json rows = Json::array();
  std::string key = market::market_key(app->cfg);
  bool pve = market::market_pve(app->cfg);
  auto vd = app->vd->_vd_ready();
  for (size_t i = 0; i < entries.size() && i < FAVORITE_ROWS_MAX; ++i) {
    const auto& entry = entries[i];
    Json id, icon;
    auto hits = app->data._index_search(lower_ascii(entry.name), 1);
    if (!hits.empty() && !hits[0].id.empty()) {
      id = hits[0].id;
      if (auto url = market::item_icon_url(hits[0].id)) icon = *url;
    }
    // Without loaded game data nothing is known to be barred and the price is searched for. A
    // known bar saves the search and leaves the price null.
    bool no_flea = vd && id.is_string() && _no_flea(*vd, id.get<std::string>());
    Json price;
    if (!key.empty() && !no_flea && app->http()) {
      auto found = market::market_search(*app->http(), key, entry.name, pve);
      if (found) {
        if (const Json* match = market::best_match(*found, entry.name)) price = _value(*match, "price");
      }
    }
    rows.push_back({{"name", entry.name}, {"price", price}, {"icon", icon}, {"id", id}, {"noFlea", no_flea}});
  }
  std::lock_guard lk(fav_mu_);
  // If the number was 4 at the start and a toggle made it 5 during the searches, the caller still
  // gets these rows but they are not kept. The age counts from the end of the searches.
  if (gen == fav_rows_gen_) {
    fav_rows_ = rows;
    fav_rows_at_ms_ = app->loop.clock().now_ms();
  }
  return rows;
}

// The number goes up even when nothing is cached, because a computation may be under way in
// another thread.
void MarketOps::reset_favorite_rows() const {
  std::lock_guard lk(fav_mu_);
  fav_rows_.reset();
  ++fav_rows_gen_;
}

std::pair<uint64_t, int64_t> MarketOps::favorite_rows_mark(RyxHelperApp* app) const {
  std::lock_guard lk(fav_mu_);
  if (!fav_rows_ || fav_rows_->empty()) return {fav_rows_gen_, 0};
  // Uses the same limit as get_favorites, so a mark of -1 means that the next call there computes
  // new rows.
  const bool fresh = app->loop.clock().now_ms() - fav_rows_at_ms_ < FAVORITE_ROWS_TTL_MS;
  return {fav_rows_gen_, fresh ? fav_rows_at_ms_ : -1};
}

bool MarketOps::toggle_favorite(RyxHelperApp* app, const std::string& name,
                                const std::string& short_name) const {
  Json item = {{"name", name}, {"short", short_name.empty() ? name : short_name}};
  // Answered from the configuration below, whether or not the toggle finished in time.
  (void)link_.call_on_tk<bool>([app, item] {
    app->favorites._toggle_fav(item);
    return true;
  });
  reset_favorite_rows();
  return market::_is_fav(app->cfg, name);
}

// The worker uses this object, so it must end first. A stop request wakes it from _pause, but the
// name fetch does not receive the token and is waited out.
MarketOps::~MarketOps() {
  if (shortnames_.joinable()) {
    shortnames_.request_stop();
    shortnames_.join();
  }
}

void MarketOps::start_short_names() {
  // If the thread cannot start, only the short names are missing; nothing else depends on it.
  try {
    shortnames_ = std::jthread([this](std::stop_token stop) { _shortname_worker(stop); });
  } catch (...) {
  }
}

bool MarketOps::_pause(std::chrono::milliseconds period, std::stop_token stop) const {
  if (stop.stop_requested()) return false;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lk(mu);
  // The predicate is constantly false, so a spurious wake-up does not end the wait; only the
  // period or a stop does.
  cv.wait_for(lk, stop, period, [] { return false; });
  return !stop.stop_requested();
}

void MarketOps::_shortname_worker(std::stop_token stop) {
  constexpr auto kReadyWait = std::chrono::seconds(60);
  constexpr auto kReadyStep = std::chrono::milliseconds(250);
  constexpr int kIndexAttempts = 60;
  constexpr auto kIndexStep = std::chrono::seconds(2);
  RyxHelperApp* app = nullptr;
  // Checks for the engine every 250 ms, at most 240 pauses or 60 s, then gives up for this run.
  for (auto waited = std::chrono::milliseconds(0); !(app = link_.app()); waited += kReadyStep)
    if (waited >= kReadyWait || !_pause(kReadyStep, stop)) return;
  if (!app->http()) return;
  market::ShortNameMap names;
  try {
    names =
        market::_shortname_worker(*app->http(), app->cfg.paths().config_dir, market::market_key(app->cfg));
  } catch (...) {
    return;
  }
  if (names.empty()) return;
  // Shared ownership keeps the names alive for the posted task, which may run after this worker
  // has returned.
  auto shared = std::make_shared<const std::unordered_map<std::string, std::string>>(std::move(names));
  // Sixty checks with 2 s between them give the index just under two minutes to fill; names
  // applied to an empty index would reach no item.
  for (int attempt = 0; attempt < kIndexAttempts; ++attempt) {
    if (attempt > 0 && !_pause(kIndexStep, stop)) return;
    if (stop.stop_requested()) return;
    if (app->data.item_index()->empty()) continue;
    // The index is replaced whole on the engine thread, so readers never see half a patch.
    link_.post([app, shared] { app->data.apply_short_names(*shared); });
    return;
  }
}

void MarketOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  table.add("market_query", Json::array(),
            [this](A app, const Json& a) { return market_query(app, _arg(a, 0)); });
  table.add("market_item", Json(),
            [this](A app, const Json& a) { return market_item(app, _string_arg(a, 0), _string_arg(a, 1)); });
  table.add("get_favorites", Json::array(), [this](A app, const Json&) { return get_favorites(app); });
  table.add("toggle_favorite", Json(false), [this](A app, const Json& a) {
    return Json(toggle_favorite(app, _string_arg(a, 0), _string_arg(a, 1)));
  });
}

}  // namespace ryx::shell
