#pragma once
// The Home tab's favourites box: one row per pinned item (its button opens the item, its label shows
// the price once the market answered), rebuilt on every pin or unpin and first shortly after the
// tab is built. Engine thread; the host mirrors `rows_var`.
#include <functional>
#include <string>
#include <vector>

#include "core/observable.h"
#include "core/post_scope.h"
#include "engine/ryx_helper_app.h"

namespace ryx::classic {

inline constexpr int FAV_BOX_FIRST_FILL_MS = 1200;
inline constexpr const char* FAV_BOX_EMPTY =
    "Pin items with the \u2605 in search to watch their prices here.";
inline constexpr const char* FAV_PRICE_PENDING = "\u2026";

struct FavoriteRow {
  std::string button;  // the short name, else the name
  std::string name;    // what opening the row looks up
  std::string price;   // "…" until the price arrives
  bool operator==(const FavoriteRow&) const = default;
};

class FavoritesBox {
 public:
  explicit FavoritesBox(RyxHelperApp& app);
  FavoritesBox(const FavoritesBox&) = delete;
  FavoritesBox& operator=(const FavoritesBox&) = delete;

  // Empty until the first fill; then the rows (none: the host shows FAV_BOX_EMPTY).
  Observable<std::vector<FavoriteRow>> rows_var;
  Observable<bool> filled_var{false};

  // The tab exists: the first fill follows after FAV_BOX_FIRST_FILL_MS.
  void tab_built();
  void _refresh_favorites();
  // "Refresh prices".
  void _fetch_fav_prices();
  // A row's button: the quick search sets how an item opens; without one the window shows.
  void _open_item(const std::string& name);
  std::function<void(const std::string& name)> open_item;

 private:
  void _prices_arrived(const std::unordered_map<std::string, std::string>& labels);

  RyxHelperApp& app_;
  bool tab_built_ = false;
  PostScope posts_{app_.loop};
};

}  // namespace ryx::classic
