/*
 * Turns the pinned items in the config into rows and fills in their prices when the market
 * answers. A refresh publishes the rows with a placeholder price and then starts the fetch; the
 * labels come back through favorites.on_price_labels and are merged into whatever rows are showing
 * by then.
 */
#include "classic/favorites_box.h"

#include "core/text.h"
#include "market/favorites.h"

namespace ryx::classic {

FavoritesBox::FavoritesBox(RyxHelperApp& app) : app_(app) {
  app_.favorites.on_price_labels = [this](const auto& labels) { _prices_arrived(labels); };
}

void FavoritesBox::tab_built() {
  tab_built_ = true;
  posts_.post_after(FAV_BOX_FIRST_FILL_MS, [this] { _refresh_favorites(); });
}

// Does nothing before tab_built, so a pin made earlier waits for the first fill.
void FavoritesBox::_refresh_favorites() {
  if (!tab_built_) return;
  std::vector<FavoriteRow> rows;
  for (const auto& e : market::favorite_entries(app_.cfg))
    rows.push_back({e.short_name.empty() ? e.name : e.short_name, e.name, FAV_PRICE_PENDING});
  // Taken before the move below empties rows.
  const bool any = !rows.empty();
  rows_var.set(std::move(rows));
  filled_var.set(true);
  if (any) _fetch_fav_prices();
}

void FavoritesBox::_fetch_fav_prices() { app_.favorites._fetch_fav_prices(app_.http()); }

void FavoritesBox::_prices_arrived(const std::unordered_map<std::string, std::string>& labels) {
  std::vector<FavoriteRow> rows = rows_var.get();
  // One label per lower-cased name: a later row of the same name holds it, the earlier one keeps
  // what it showed.
  std::unordered_map<std::string, size_t> holder;
  for (size_t i = 0; i < rows.size(); ++i) holder[lower_ascii(rows[i].name)] = i;
  // Labels without a matching row are ignored, and rows without a label keep their text.
  for (const auto& [key, i] : holder)
    if (auto it = labels.find(key); it != labels.end()) rows[i].price = it->second;
  rows_var.set(std::move(rows));
}

void FavoritesBox::_open_item(const std::string& name) {
  if (open_item) {
    open_item(name);
    return;
  }
  if (app_.actions.show_window) app_.actions.show_window();
}

}  // namespace ryx::classic
