#pragma once
// The classic window's Market tab: a permanent form of the quick search's "$" mode with its own
// list, card, search numbers and pause timer. Results arrive whether the palette is open or not.
// Engine thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "classic/item_card_view.h"
#include "classic/list_model.h"
#include "classic/quick_search.h"
#include "core/post_scope.h"
#include "engine/ryx_helper_app.h"

namespace ryx::classic {

class MarketTab {
 public:
  MarketTab(RyxHelperApp& app, ItemCardView& cards, OpenUrl open_url);
  ~MarketTab();
  MarketTab(const MarketTab&) = delete;
  MarketTab& operator=(const MarketTab&) = delete;

  // A key release in the field (not a navigation key), with the whole field text.
  void _mkt_on_type(const std::string& field_text);
  void _mkt_fetch(const std::string& query);
  void _mkt_done(uint64_t seq, Result<Json> found);
  void _mkt_msg(const std::string& text);
  // Redraws the card of the selected record (also when late data arrives).
  void _mkt_refresh();
  void _mkt_on_select(int index);
  // Return in the field or a double-click: the selected record's page.
  void _mkt_open();
  // For the engine's detail refreshers: redraws while this object lives, nothing afterwards.
  std::function<void()> detail_refresher() {
    return posts_.guard([this] { _mkt_refresh(); });
  }

  ListModel list;
  Observable<Card> card;

  const std::vector<Json>& items() const { return mkt_items_; }
  uint64_t seq() const { return mkt_seq_; }

 private:
  RyxHelperApp& app_;
  ItemCardView& cards_;
  OpenUrl open_url_;
  std::vector<Json> mkt_items_;
  uint64_t mkt_seq_ = 0;
  std::optional<TimerId> pending_;
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{app_.loop};
};

}  // namespace ryx::classic
