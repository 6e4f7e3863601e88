/*
 * Turns the field text into a market search and shows the answer as a list, with a card for the
 * selected line. A key release restarts a pause timer; when it fires, the fetch takes a new
 * sequence number and starts the search. `list` also carries one-line messages, which have no
 * record behind them, so the code that reads the selection checks it against `mkt_items_` first.
 */
#include "classic/market_tab.h"

#include "core/quietly.h"
#include "core/text.h"
#include "market/market.h"

namespace ryx::classic {

namespace {
constexpr size_t MKT_LIMIT = 40;
constexpr int MKT_THUMB = 72;
}  // namespace

MarketTab::MarketTab(RyxHelperApp& app, ItemCardView& cards, OpenUrl open_url)
    : app_(app), cards_(cards), open_url_(std::move(open_url)) {}

MarketTab::~MarketTab() { posts_.cancel_all(); }

void MarketTab::_mkt_on_type(const std::string& field_text) {
  // Typing on cancels the earlier wait, so only the text of the last release is searched.
  if (pending_) posts_.cancel(*pending_);
  std::string query(trim_ascii(field_text));
  pending_ = posts_.post_after(MARKET_PAUSE_MS, [this, query] {
    pending_.reset();
    _mkt_fetch(query);
  });
}

void MarketTab::_mkt_msg(const std::string& text) {
  mkt_items_.clear();
  list.show({text});
  card.set({});
}

void MarketTab::_mkt_fetch(const std::string& query) {
  const std::string key = market::market_key(app_.cfg);
  if (key.empty()) return _mkt_msg(MSG_NO_KEY);
  if (utf8_length(query) < 2) return _mkt_msg(MSG_TOO_SHORT);
  const uint64_t seq = ++mkt_seq_;
  _mkt_msg(MSG_SEARCHING);
  start_market_search(app_, posts_, key, query, seq, [this](uint64_t done_seq, Result<Json> found) {
    _mkt_done(done_seq, std::move(found));
  });
}

void MarketTab::_mkt_done(uint64_t seq, Result<Json> found) {
  // A newer search makes older answers void: if search 5 starts while 4 is still running, the
  // answer numbered 4 is dropped here.
  if (seq != mkt_seq_) return;
  if (!found) return _mkt_msg("API error: " + market::cut_chars(found.error(), 70));
  mkt_items_ = first_records(found.value(), MKT_LIMIT);
  if (mkt_items_.empty()) return _mkt_msg(MSG_NO_ITEMS);
  std::vector<std::string> lines;
  for (const auto& r : mkt_items_) lines.push_back(_market_line(r));
  list.show(std::move(lines), 0);
  // The portraits of the best sales, as the quick search's first results ask for them.
  cards_._ensure_traders();
  _mkt_refresh();
}

void MarketTab::_mkt_refresh() {
  const std::optional<int> sel = list.selected.get();
  if (!sel || static_cast<size_t>(*sel) >= mkt_items_.size()) return;
  card.set(cards_._render_item_detail(mkt_items_[static_cast<size_t>(*sel)], MKT_THUMB));
}

void MarketTab::_mkt_on_select(int index) {
  // The bound is the number of lines, not of records, so a message line can be picked;
  // `_mkt_refresh` then finds no record and leaves the card alone.
  if (index < 0 || static_cast<size_t>(index) >= list.lines.get().size()) return;
  list.selected.set(index);
  _mkt_refresh();
}

void MarketTab::_mkt_open() {
  const std::optional<int> sel = list.selected.get();
  if (!sel || static_cast<size_t>(*sel) >= mkt_items_.size()) return;
  const Json url = app_.cards._item_wiki(mkt_items_[static_cast<size_t>(*sel)]);
  if (!url.is_string() || url.get_ref<const std::string&>().empty()) return;
  if (open_url_) quietly([&] { open_url_(url.get<std::string>()); });
  app_.status_var.set(STATUS_ITEM_WIKI);
}

}  // namespace ryx::classic
