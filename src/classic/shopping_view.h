#pragma once
// The shopping list as the Quests tab's detail pane shows it: the hand-in items of the active
// quests with their sums. While the quest needs are still loading it draws again every 400 ms, for
// as long as it stays the pane's content. Engine thread.
#include <functional>

#include "classic/card.h"
#include "core/post_scope.h"

namespace ryx {
class RyxHelperApp;
}

namespace ryx::classic {

inline constexpr int64_t SHOPPING_RETRY_MS = 400;

class ShoppingView {
 public:
  // show: puts a card into the pane.
  ShoppingView(RyxHelperApp& app, std::function<void(Card)> show);

  // `_show_shopping_list`: draws the list and marks it as the pane's content.
  void show();
  // Something else took the pane: no more redraws.
  void stop();
  bool showing() const { return showing_; }

  // The list's card for the state now (the needs, the status map, the item index).
  Card render() const;

 private:
  RyxHelperApp& app_;
  std::function<void(Card)> show_;
  bool showing_ = false;
  TimerId retry_ = kNoTimer;
  PostScope posts_;
};

}  // namespace ryx::classic
