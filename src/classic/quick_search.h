#pragma once
// The classic quick search: one field and one list over the presets, favourites, items, quests,
// bosses and maps, with a compact card for the selected line, and the "$" (market prices) and "#"
// (amount needed) modes. The engine keeps the list, the card and the mode; the palette window
// mirrors them and posts the keys. Engine thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "classic/card.h"
#include "classic/item_card_view.h"
#include "classic/list_model.h"
#include "core/observable.h"
#include "core/post_scope.h"
#include "engine/ryx_helper_app.h"

namespace ryx::classic {

inline constexpr int64_t MARKET_PAUSE_MS = 350;
inline constexpr const char* QUICK_MODE_UNI = "uni";
inline constexpr const char* QUICK_MODE_MARKET = "market";
inline constexpr const char* QUICK_MODE_NEEDS = "needs";
inline constexpr const char* MSG_NO_KEY = "Set your Veldran-Market API key in Settings";
inline constexpr const char* MSG_TOO_SHORT = "Type at least 2 characters...";
inline constexpr const char* MSG_SEARCHING = "Searching market...";
inline constexpr const char* MSG_NO_ITEMS = "No items found";
inline constexpr const char* STATUS_ITEM_WIKI = "// opened item wiki";

// The palette window as the model drives it. Any thread may call it; the host queues onto its own.
class QuickSearchView {
 public:
  virtual ~QuickSearchView() = default;
  // Shows, raises and makes topmost; on the first show the window is first placed centred
  // horizontally 140 pixels below the top of the screen.
  virtual void show_palette(bool place_first) = 0;
  // Raises, makes topmost, takes the foreground and the keyboard focus into the field and selects
  // its text. Failures are ignored.
  virtual void focus_palette() = 0;
  virtual void hide_palette() = 0;
};

// Opens a page (item, quest, map) in the user's browser.
using OpenUrl = std::function<void(const std::string& url)>;

// One market search on a worker, handed back to the engine thread with its number: a caller keeps
// the latest number and drops outcomes of older ones.
void start_market_search(RyxHelperApp& app, const PostScope& posts, std::string key, std::string query,
                         uint64_t seq, std::function<void(uint64_t seq, Result<Json> found)> on_done);
// `_market_line`: one result line of a market search.
std::string _market_line(const Json& record);
// The first `limit` records of a search answer, for listing.
std::vector<Json> first_records(const Json& found, size_t limit);

class QuickSearch {
 public:
  struct Row {
    std::string kind;  // "header", "preset", "item", "quest", "boss", "map"
    Json data;
  };

  QuickSearch(RyxHelperApp& app, ItemCardView& cards, QuickSearchView* view, OpenUrl open_url);
  ~QuickSearch();
  QuickSearch(const QuickSearch&) = delete;
  QuickSearch& operator=(const QuickSearch&) = delete;

  void toggle_quick();
  void show_quick();
  void hide_quick();
  void _focus_quick();
  // The palette was dragged: its placement is the user's from now on.
  void mark_placed() { positioned_ = true; }

  // A key release in the field, with the field's text.
  void _quick_filter(const std::string& field_text);
  void _uni_refresh(const std::string& query);
  void _quick_move(int delta);
  // The user picked a line in the list.
  void _quick_on_select(int index);
  void _quick_accept();
  void _uni_accept(int index);
  void _uni_update_detail();
  void _uni_rerender_item();
  // Late data: the open card redraws.
  void refresh_details();
  // The item index arrived: an open universal search runs again for the current text.
  void item_index_loaded();
  // For the engine's hooks: f while this object lives, nothing afterwards.
  std::function<void()> guarded(std::function<void()> f) const { return posts_.guard(std::move(f)); }
  template <class F>
  auto guarded_call(F f) const {
    return posts_.guard(std::move(f));
  }
  std::function<void()> detail_refresher() {
    return guarded([this] { refresh_details(); });
  }

  void _market_kickoff(const std::string& query);
  void _market_fetch(const std::string& query);
  void _market_done(uint64_t seq, Result<Json> found);
  void _market_msg(const std::string& text);
  void _market_update_detail();

  Card _render_preset_summary(const Json& preset) const;
  Card _render_quest_compact(const Json& quest) const;
  Card _render_map_compact(const Json& map) const;
  Card _render_boss_card(const Json& boss) const;
  void _show_item_card(const Json& entry);

  // What the palette mirrors.
  ListModel list;
  Observable<Card> card;
  Observable<std::string> field;  // set by the model only: emptied on every show
  Observable<std::string> mode{QUICK_MODE_UNI};
  Observable<bool> open{false};

  const std::vector<Row>& uni_rows() const { return uni_rows_; }
  const std::vector<Json>& market_items() const { return market_items_; }
  uint64_t market_seq() const { return market_seq_; }
  uint64_t card_seq() const { return card_seq_; }
  const std::optional<Json>& uni_item() const { return uni_item_; }
  bool positioned() const { return positioned_; }

 private:
  bool is_header(int index) const;
  void clear_card();
  void open_page(const Json& url, const char* status);

  RyxHelperApp& app_;
  ItemCardView& cards_;
  QuickSearchView* view_;
  OpenUrl open_url_;
  std::string field_text_;
  std::vector<Row> uni_rows_;
  std::vector<Json> market_items_;
  uint64_t market_seq_ = 0;
  uint64_t card_seq_ = 0;
  std::optional<Json> uni_item_;
  std::optional<TimerId> pending_search_;
  std::vector<TimerId> focus_timers_;
  bool positioned_ = false;
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{app_.loop};
};

}  // namespace ryx::classic
