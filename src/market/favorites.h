#pragma once
// The favourite items: a list of {name, short} in the configuration, names unique ignoring case.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/post_scope.h"
#include "core/status_line.h"
#include "net/http_client.h"

namespace ryx::market {

struct FavoriteEntry {
  std::string name;
  std::string short_name;
};

// The stored entries in order (entries that are not objects read as empty names).
std::vector<FavoriteEntry> favorite_entries(const config::ConfigStore& cfg);
// True when an entry's name equals name ignoring case. Any thread.
bool _is_fav(const config::ConfigStore& cfg, std::string_view name);

class Favorites {
 public:
  Favorites(config::ConfigStore& cfg, StatusLine status, EventLoop& loop);
  ~Favorites();
  Favorites(const Favorites&) = delete;
  Favorites& operator=(const Favorites&) = delete;

  // Engine thread. item: {name, shortName or short}. Pins or unpins and saves; then the view
  // notifications run (the classic box and the open item cards redraw).
  void _toggle_fav(const nlohmann::ordered_json& item);

  std::function<void()> on_changed;

  // Engine thread: the classic box's prices. Without a key or favourites nothing; else a worker
  // searches the market for every favourite and, polled every 200 ms, the labels' texts arrive
  // (lower-cased name -> fmt_full(price) + " ₽", or "—" for no price or 0).
  void _fetch_fav_prices(net::HttpClient* http);
  std::function<void(const std::unordered_map<std::string, std::string>& labels)> on_price_labels;

 private:
  struct PriceSlot;
  void _poll_prices(std::shared_ptr<PriceSlot> slot);

  config::ConfigStore& cfg_;
  StatusLine status_;
  EventLoop& loop_;
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{loop_};
};

// The classic key test over the stored key and mode: "// enter an API key first" without a key;
// else "// testing API key..." at once, a search on a worker, and its status text once it ends.
// Engine thread.
void test_market_key(EventLoop& loop, const config::ConfigStore& cfg, net::HttpClient* http,
                     StatusLine status);

}  // namespace ryx::market
