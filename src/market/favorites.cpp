/*
 * Keeps the pinned items in the configuration and looks up their prices. A toggle rewrites the
 * list in one store change, sets the status, then notifies the view. A price fetch reads key, mode
 * and entries up front, hands copies to a detached worker, and lets a repeating timer on the loop
 * collect the labels. The key test also keeps its blocking search off the engine thread, through
 * _bg.
 */
#include "market/favorites.h"

#include <atomic>

#include "core/background.h"
#include "core/engine_thread.h"
#include "core/settings.h"
#include "core/text.h"
#include "market/market.h"
#include "market/price_format.h"
#include "platform/os.h"

namespace ryx::market {

using nlohmann::ordered_json;

namespace {
std::string _text(const ordered_json& obj, const char* key) { return config::text_of(obj, key); }

bool _same_name(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }
}  // namespace

std::vector<FavoriteEntry> favorite_entries(const config::ConfigStore& cfg) {
  std::vector<FavoriteEntry> out;
  for (const auto& e : config::SettingsView(cfg).favorites())
    out.push_back({_text(e, "name"), _text(e, "short")});
  return out;
}

bool _is_fav(const config::ConfigStore& cfg, std::string_view name) {
  for (const auto& e : favorite_entries(cfg))
    if (_same_name(e.name, name)) return true;
  return false;
}

inline constexpr int64_t FAV_PRICE_POLL_MS = 200;

// The map has no lock: the worker alone writes labels before it sets done, and the loop reads them
// only after seeing done.
struct Favorites::PriceSlot {
  std::atomic<bool> done{false};
  std::unordered_map<std::string, std::string> labels;
};

Favorites::Favorites(config::ConfigStore& cfg, StatusLine status, EventLoop& loop)
    : cfg_(cfg), status_(std::move(status)), loop_(loop) {}

Favorites::~Favorites() = default;

void Favorites::_fetch_fav_prices(net::HttpClient* http) {
  std::string key = market_key(cfg_);
  auto entries = favorite_entries(cfg_);
  if (key.empty() || entries.empty() || !http) return;
  bool pve = market_pve(cfg_);
  auto slot = std::make_shared<PriceSlot>();
  // The lambda holds the slot and copies instead of this, so the worker may outlive the object.
  // http is a bare pointer and must stay valid until the last search ends.
  os::start_detached_thread([slot, http, key, pve, entries] {
    for (const auto& e : entries) {
      // Starts as the dash, so a failed or throwing search costs only this item's label and the
      // loop goes on.
      std::string label = "\u2014";
      try {
        auto found = market_search(*http, key, e.name, pve);
        if (found) {
          const Json* match = best_match(*found, e.name);
          const Json* price = match ? record_field(*match, "price") : nullptr;
          if (price && price->is_number() && price->get<double>() != 0) label = fmt_full(*price) + " \u20bd";
        }
      } catch (...) {
      }
      slot->labels[lower_ascii(e.name)] = label;
    }
    // Release pairs with the acquire load in _poll_prices(): whoever reads true also sees the
    // finished map.
    slot->done.store(true, std::memory_order_release);
  });
  _poll_prices(slot);
}

void Favorites::_poll_prices(std::shared_ptr<PriceSlot> slot) {
  // Each unfinished poll posts the next one, and the lambda keeps the slot alive between them. If
  // the searches take 500 ms, the labels arrive on the third poll, after about 600 ms.
  posts_.post_after(FAV_PRICE_POLL_MS, [this, slot] {
    if (!slot->done.load(std::memory_order_acquire)) {
      _poll_prices(slot);
      return;
    }
    if (on_price_labels) {
      try {
        on_price_labels(slot->labels);
      } catch (...) {
      }
    }
  });
}

void Favorites::_toggle_fav(const ordered_json& item) {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  std::string name = _text(item, "name");
  if (name.empty()) return;
  std::string short_name = _text(item, "shortName");
  // Market records carry shortName, while the rows built by item_row() carry short.
  if (short_name.empty()) short_name = _text(item, "short");
  bool removed = false;
  Status saved = cfg_.change([&](ordered_json& c) {
    ordered_json list = config::list_of(c, config::keys::FAVORITES);
    // Rebuilding drops every entry of that name, duplicates included, and appends only when none
    // was dropped. From [Bolts, Tape], toggling "bolts" leaves [Tape]; toggling again gives [Tape,
    // bolts].
    ordered_json kept = ordered_json::array();
    for (auto& e : list) {
      if (_same_name(_text(e, "name"), name)) {
        removed = true;
        continue;
      }
      kept.push_back(std::move(e));
    }
    if (!removed) kept.push_back({{"name", name}, {"short", short_name}});
    c[config::keys::FAVORITES] = std::move(kept);
  });
  (void)saved;  // a failed save keeps the change in memory; the next save writes it
  status_.set_now((removed ? "// unpinned " : "// pinned ") + name);
  if (on_changed) {
    try {
      on_changed();
    } catch (...) {
    }
  }
}

void test_market_key(EventLoop& loop, const config::ConfigStore& cfg, net::HttpClient* http,
                     StatusLine status) {
  std::string key = market_key(cfg);
  if (key.empty()) {
    status.set_now(kKeyTestNoKey);
    return;
  }
  status.set_now(kKeyTestRunning);
  if (!http) {
    status.set_now(key_test_status(Result<Json>::failure("no HTTP client")));
    return;
  }
  bool pve = market_pve(cfg);
  // Copied because the status parameter is gone by the time the worker's result arrives.
  auto set_now = status.set_now;
  ryx::_bg<std::string>(
      loop, [http, key, pve] { return run_key_test(*http, key, pve); },
      [set_now](std::optional<std::string> text, std::optional<std::string> error) {
        if (set_now) set_now(text ? *text : key_test_status(Result<Json>::failure(error.value_or("error"))));
      });
}

}  // namespace ryx::market
