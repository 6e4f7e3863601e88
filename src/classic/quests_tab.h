#pragma once
// The classic Quests tab: the quests in a tree by trader, the picked quest's detail (or its
// dependency tree), the tracking buttons, and the shopping list in the same pane. The tree is data
// here; the widget host builds its tree from it and applies label changes in place. Engine thread.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classic/card.h"
#include "classic/shopping_view.h"
#include "core/observable.h"

namespace ryx {
class RyxHelperApp;
}

namespace ryx::classic {

inline constexpr const char* QUESTS_LOADING = "loading quests...";
inline constexpr const char* QUEST_PANE_EMPTY = "Select a quest.";
inline constexpr const char* QUEST_TAG_TRADER = "trader";

struct QuestNode {
  std::string text;
  std::string tag;       // "trader", "active", "done" or "" (untracked)
  std::string image;     // trader groups: the portrait, shown at 22 x 22 once loaded
  std::string quest_id;  // quest nodes
  bool open = false;     // trader groups
  std::vector<QuestNode> children;
};

inline QuestNode quest_node(std::string text, std::string tag = {}) {
  QuestNode n;
  n.text = std::move(text);
  n.tag = std::move(tag);
  return n;
}

// A quest node's new label and tag (after a status change).
struct QuestLabel {
  std::string quest_id;
  std::string text;
  std::string tag;
};

// "✓ " / "● " by status, the name, "   L" + level when set and not 0.
std::string quest_node_label(const nlohmann::ordered_json& quest, const std::string& status);

class QuestsTab {
 public:
  using Json = nlohmann::ordered_json;
  QuestsTab(RyxHelperApp& app, std::function<void(const std::string&)> open_url);
  ~QuestsTab();
  QuestsTab(const QuestsTab&) = delete;
  QuestsTab& operator=(const QuestsTab&) = delete;

  Observable<std::vector<QuestNode>> tree{std::vector<QuestNode>{quest_node(QUESTS_LOADING)}};
  Observable<std::vector<QuestLabel>> relabelled;
  // The quest node the tree should select and scroll to (nothing: clear the selection).
  Observable<std::optional<std::string>> selected;
  Observable<Card> detail;
  std::string footnote;

  // The user's actions (posted by the widgets).
  void quest_filter(std::string_view text);
  // A node was picked: a quest id, or nothing for a trader group.
  void quest_select(const std::optional<std::string>& quest_id);
  void goto_quest(const std::string& quest_id);
  void toggle_quest_tree();
  void show_shopping_list();
  void clear_tracking();

  // The quest records arrived: rebuild with an empty search.
  void _quest_loaded();
  void _quest_rebuild(const std::string& q);
  void _status_changed(const std::string& qid, const std::set<std::string>& changed);
  void _cleared();

  // The pane's content for a quest: its detail, or its dependency tree while that is on.
  Card render_quest(const Json& quest);
  Card render_quest_tree(const Json& quest);
  bool dependency_tree_on() const { return tree_flag_; }
  const std::optional<std::string>& shown_quest() const { return shown_; }
  ShoppingView& shopping() { return shopping_; }

 private:
  void _show(const Json& quest);
  CardNodes _links(const Json& entries);
  std::string _status_of(const std::string& id) const;

  RyxHelperApp& app_;
  std::function<void(const std::string&)> open_url_;
  std::string query_;
  bool tree_flag_ = false;
  std::set<std::string> in_tree_;     // quest ids with a node
  std::optional<std::string> shown_;  // the quest in the pane
  ShoppingView shopping_;
};

}  // namespace ryx::classic
