#pragma once
// The classic item card and what it shares with the other item views of the classic interface:
// the needs view of the "#" search, the statistics panel, section headings, the price line and
// the trader portraits. Every card is built whole from the engine's data as it stands; late data
// redraws it. Engine thread.
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "classic/card.h"
#include "core/post_scope.h"
#include "engine/ryx_helper_app.h"

namespace ryx::classic {

using Json = nlohmann::ordered_json;

// `_sec`: a section heading (accent, semibold 11, its own spacing).
CardNode _sec(std::string title);
// `_sparkline`: the numeric values of `values` as a price line of w x h pixels; nothing (an empty
// column) when fewer than two of them are numbers.
CardNode _sparkline(const Json& values, int w = 170, int h = 34);
// `_render_stats`: the type-aware statistics of an item's `props`; empty when nothing is known.
CardNodes _render_stats(const Json& props);

class ItemCardView {
 public:
  explicit ItemCardView(RyxHelperApp& app);
  ItemCardView(const ItemCardView&) = delete;
  ItemCardView& operator=(const ItemCardView&) = delete;

  // `_render_item_detail`: the classic card of a market item record.
  Card _render_item_detail(const Json& item, int thumb_size = 72);
  // `_render_item_needs`: how many of the record's item the quests and the hideout still need.
  Card _render_item_needs(const Json& item);

  // `_ensure_traders`: asks once per run for the trader portraits; the open item views redraw
  // when they arrive (a failure leaves the map empty and is not retried).
  void _ensure_traders();
  // `_trader_imgs`: lower-cased trader display name -> portrait URL.
  const std::unordered_map<std::string, std::string>& trader_imgs() const { return trader_imgs_; }
  bool traders_loaded() const { return traders_loaded_; }

 private:
  RyxHelperApp& app_;
  std::unordered_map<std::string, std::string> trader_imgs_;
  bool traders_loaded_ = false;
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{app_.loop};
};

}  // namespace ryx::classic
