/*
 * Builds the shopping list card from the quest status map, the quest needs, the quest records and
 * the item index, and keeps it current while the needs load. show() asks for the needs, hands the
 * rendered card to the pane and, if a quest is active but its needs are not done, arms one timer
 * that calls show() again. stop() clears the flag and the timer, which ends that loop.
 */
#include "classic/shopping_view.h"

#include "classic/reference_cards.h"
#include "engine/ryx_helper_app.h"
#include "quests/shopping_list.h"

namespace ryx::classic {

using nlohmann::ordered_json;

namespace {

ordered_json status_map(RyxHelperApp& app) {
  return app.cfg.read([](const ordered_json& cfg) {
    auto it = cfg.find(config::keys::QUEST_STATUS);
    // A missing or non-object entry reads as no statuses. The result is returned by value, so it
    // outlives the read callback.
    return it != cfg.end() && it->is_object() ? *it : ordered_json::object();
  });
}

bool any_active(const ordered_json& statuses) {
  for (const auto& [id, s] : statuses.items())
    if (s == QUEST_ACTIVE) return true;
  return false;
}

}  // namespace

ShoppingView::ShoppingView(RyxHelperApp& app, std::function<void(Card)> show)
    : app_(app), show_(std::move(show)), posts_(app.loop) {}

void ShoppingView::show() {
  app_.data._ensure_quest_needs();
  showing_ = true;
  // show() can be called while a redraw is still pending; cancelling it first keeps one timer
  // instead of parallel redraw chains.
  if (retry_ != kNoTimer) posts_.cancel(retry_);
  retry_ = kNoTimer;
  show_(render());
  if (any_active(status_map(app_)) && !app_.data.quest_needs_done()) {
    retry_ = posts_.post_after(SHOPPING_RETRY_MS, [this] {
      // The timer has fired, so its id is forgotten before show() could try to cancel it.
      retry_ = kNoTimer;
      if (showing_) show();
    });
  }
}

void ShoppingView::stop() {
  showing_ = false;
  if (retry_ != kNoTimer) posts_.cancel(retry_);
  retry_ = kNoTimer;
}

Card ShoppingView::render() const {
  Card card{text("SHOPPING LIST", styled(14, Tone::accent, true))};
  const ordered_json statuses = status_map(app_);
  if (!any_active(statuses)) {
    TextStyle hint = styled(10, Tone::muted);
    hint.wrap_px = 460;
    card.push_back(text("Open a quest and hit 'Active' to track it. Its hand-in items show up here.", hint));
    return card;
  }
  if (!app_.data.quest_needs_done()) {
    card.push_back(text("loading item needs…", styled(10, Tone::muted)));
    return card;
  }
  auto needs = app_.data.quest_needs();
  auto records = app_.data.quest_data();
  auto index = app_.data.item_index();
  // Each source may be null even now; an empty value in its place still gives a summary.
  const ShoppingSummary sums =
      _shopping_summary(needs ? *needs : veldran_data::QuestNeeds{},
                        records ? *records : ordered_json::array(), statuses, index ? *index : ItemIndex{});
  card.push_back(text(sums.summary_text(), styled(10, Tone::muted)));
  if (sums.lines.empty()) {
    card.push_back(text("No hand-in items for your active quests.", styled(10, Tone::fg)));
    return card;
  }
  for (const auto& line : sums.lines) {
    TextStyle count = styled(11, Tone::accent, true);
    count.width_chars = 5;
    CardNodes cells{text(std::to_string(line.total) + "x", count), text(line.name, styled(10, Tone::fg))};
    if (line.fir_units > 0)
      cells.push_back(text("  " + std::to_string(line.fir_units) + " FIR", styled(10, Tone::good)));
    card.push_back(row(std::move(cells)));
  }
  return card;
}

}  // namespace ryx::classic
