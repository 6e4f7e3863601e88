/*
 * Builds the quest tree, grouped by trader, and the card beside it from the quest records, the
 * saved statuses and the typed filter. Loaded data and cleared tracking rebuild the whole tree,
 * while a status change only publishes new labels for ids held in `in_tree_`. Picks and links end
 * in `_show`, which remembers the quest in `shown_` and draws its detail or its dependency tree,
 * as `tree_flag_` says. The shopping list writes to the same `detail`, so picks and links stop it
 * first. The engine callbacks set in the constructor capture this object and are emptied in the
 * destructor.
 */
#include "classic/quests_tab.h"

#include <algorithm>
#include <map>

#include "classic/json_fields.h"
#include "classic/reference_cards.h"
#include "core/quietly.h"
#include "core/text.h"
#include "engine/ryx_helper_app.h"

namespace ryx::classic {

using nlohmann::ordered_json;

namespace {

// A missing or non-numeric level counts as 0, so such quests sort ahead of level 1.
double level_of(const ordered_json& quest) {
  const auto& l = member(quest, "level");
  return l.is_number() ? l.get<double>() : 0;
}

// "  L" + level when the quest has one.
std::string level_suffix(const ordered_json& quest) {
  const auto& l = member(quest, "level");
  // Only a null or absent level is left out; unlike in `quest_node_label`, a level of 0 is kept.
  return l.is_null() ? std::string() : "  L" + value_text(l);
}

bool truthy(const ordered_json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  // Empty arrays and objects count as false, like null.
  return !v.is_null() && !v.empty();
}

std::string tag_for(const std::string& status) {
  return status == QUEST_DONE || status == QUEST_ACTIVE ? status : std::string();
}

}  // namespace

// An active quest of level 12 reads "● ", its name, then "   L12"; a level of 0 is not shown.
std::string quest_node_label(const ordered_json& quest, const std::string& status) {
  std::string out = status == QUEST_DONE ? "✓ " : status == QUEST_ACTIVE ? "● " : "";
  out += text_of(quest, "name");
  const auto& l = member(quest, "level");
  if (!l.is_null() && !(l.is_number() && l.get<double>() == 0)) out += "   L" + value_text(l);
  return out;
}

QuestsTab::QuestsTab(RyxHelperApp& app, std::function<void(const std::string&)> open_url)
    : app_(app),
      open_url_(std::move(open_url)),
      shopping_(app, [this](Card c) { detail.set(std::move(c)); }) {
  footnote = "Browse by trader or search by quest or trader name. Quest data from the game-data service.";
  detail.set({text(QUEST_PANE_EMPTY, styled(10, Tone::muted))});
  app_.data.on_quests_loaded = [this] { _quest_loaded(); };
  app_.quests.on_status_changed = [this](const std::string& qid, const std::set<std::string>& changed) {
    _status_changed(qid, changed);
  };
  app_.quests.on_cleared = [this] { _cleared(); };
}

QuestsTab::~QuestsTab() {
  quietly([&] {
    app_.data.on_quests_loaded = {};
    app_.quests.on_status_changed = {};
    app_.quests.on_cleared = {};
  });
}

// An empty result means that no status is stored for the quest. The text is copied out inside the
// read, so nothing refers to the configuration afterwards.
std::string QuestsTab::_status_of(const std::string& id) const {
  return app_.cfg.read([&](const ordered_json& cfg) {
    auto it = cfg.find(config::keys::QUEST_STATUS);
    if (it == cfg.end() || !it->is_object()) return std::string();
    auto s = it->find(id);
    return s != it->end() && s->is_string() ? s->get<std::string>() : std::string();
  });
}

void QuestsTab::_quest_loaded() { _quest_rebuild(""); }

// The names are lower-cased the same way before the comparison, so the match ignores case for
// ASCII letters only.
void QuestsTab::quest_filter(std::string_view text) { _quest_rebuild(lower_ascii(trim_ascii(text))); }

void QuestsTab::_quest_rebuild(const std::string& q) {
  query_ = q;
  in_tree_.clear();
  // The groups below hold pointers into these records, so this handle has to last until the nodes
  // are built.
  const auto records = app_.data.quest_data();
  // Groups in code-point order of the trader names; UTF-8 byte order is that order.
  std::map<std::string, std::vector<const ordered_json*>> groups;
  if (records && records->is_array()) {
    for (const auto& quest : *records) {
      const std::string trader = text_of(quest, "trader");
      const std::string group = member(quest, "trader").is_string() ? trader : "?";
      if (!q.empty() && lower_ascii(text_of(quest, "name")).find(q) == std::string::npos &&
          lower_ascii(trader).find(q) == std::string::npos)
        continue;
      groups[group].push_back(&quest);
    }
  }
  // One copy of the statuses serves the whole rebuild, instead of a configuration read for each
  // quest.
  const ordered_json statuses = app_.cfg.read([](const ordered_json& cfg) {
    auto it = cfg.find(config::keys::QUEST_STATUS);
    return it != cfg.end() && it->is_object() ? *it : ordered_json::object();
  });
  std::vector<QuestNode> nodes;
  std::optional<std::string> first;
  for (auto& [trader, quests] : groups) {
    // Lowest level first, then by name; full ties keep the order of the records. Levels 5, none
    // and 2 come out as none, 2, 5.
    std::stable_sort(quests.begin(), quests.end(), [](const ordered_json* a, const ordered_json* b) {
      const double la = level_of(*a), lb = level_of(*b);
      if (la != lb) return la < lb;
      return text_of(*a, "name") < text_of(*b, "name");
    });
    QuestNode group =
        quest_node(" " + trader + "  (" + std::to_string(quests.size()) + ")", QUEST_TAG_TRADER);
    // A filter opens the groups so that the matches show at once; without one they start closed.
    group.open = !q.empty();
    for (const auto* quest : quests) {
      // The first quest in sorted order that has a portrait supplies the group's image.
      if (group.image.empty()) group.image = text_of(*quest, "traderImg");
      const std::string id = text_of(*quest, "id");
      auto s = statuses.find(id);
      const std::string status = s != statuses.end() && s->is_string() ? s->get<std::string>() : "";
      group.children.push_back({quest_node_label(*quest, status), tag_for(status), "", id, false, {}});
      // Quests without an id still get a row, but cannot be selected or relabelled by id, so they
      // are not entered here.
      if (!id.empty()) in_tree_.insert(id);
      if (!first && !id.empty()) first = id;
    }
    nodes.push_back(std::move(group));
  }
  tree.set(std::move(nodes));
  // A filter selects and draws its first match, counted in tree order. With no filter or no match
  // the selection is cleared, but the card keeps its content.
  if (!q.empty() && first) {
    selected.set(first);
    quest_select(first);
  } else {
    selected.set(std::nullopt);
  }
}

void QuestsTab::quest_select(const std::optional<std::string>& quest_id) {
  shopping_.stop();
  // A cleared selection stops the shopping list but leaves the card as it is.
  if (!quest_id) return;
  auto index = app_.quests.index();
  if (const ordered_json* quest = index->by_id(*quest_id)) _show(*quest);
}

void QuestsTab::goto_quest(const std::string& quest_id) {
  auto index = app_.quests.index();
  const ordered_json* quest = index->by_id(quest_id);
  if (!quest) return;
  if (in_tree_.count(quest_id)) {
    // The tree's selection shows it, as a pick by the user would.
    selected.set(quest_id);
    quest_select(quest_id);
  } else {
    // The filter has left this quest out of the tree, so there is no row to select; its card is
    // drawn and the selection stays.
    shopping_.stop();
    _show(*quest);
  }
}

// The flag outlasts the current quest: quests shown later use the same view. With no quest shown,
// only the flag changes.
void QuestsTab::toggle_quest_tree() {
  tree_flag_ = !tree_flag_;
  if (!shown_) return;
  auto index = app_.quests.index();
  if (const ordered_json* quest = index->by_id(*shown_)) _show(*quest);
}

void QuestsTab::show_shopping_list() {
  // Forgetting the quest keeps `toggle_quest_tree` from drawing it over the shopping list.
  shown_.reset();
  shopping_.show();
}

void QuestsTab::clear_tracking() { app_.quests._clear_quest_tracking(); }

void QuestsTab::_show(const ordered_json& quest) {
  shown_ = text_of(quest, "id");
  detail.set(tree_flag_ ? render_quest_tree(quest) : render_quest(quest));
}

// `changed` names the rows to relabel and `qid` the quest to draw. The tree and the selection are
// not set again, and `qid` is drawn even when the filter hides its row.
void QuestsTab::_status_changed(const std::string& qid, const std::set<std::string>& changed) {
  auto index = app_.quests.index();
  std::vector<QuestLabel> labels;
  for (const auto& id : changed) {
    if (!in_tree_.count(id)) continue;
    const ordered_json* quest = index->by_id(id);
    if (!quest) continue;
    const std::string status = _status_of(id);
    labels.push_back({id, quest_node_label(*quest, status), tag_for(status)});
  }
  if (!labels.empty()) relabelled.set(std::move(labels));
  if (const ordered_json* quest = index->by_id(qid)) {
    shopping_.stop();
    _show(*quest);
  }
}

void QuestsTab::_cleared() {
  // The rebuild keeps the filter and may therefore draw its first match, so the pane has to be
  // emptied after it, not before.
  _quest_rebuild(query_);
  shopping_.stop();
  shown_.reset();
  detail.set({text(QUEST_PANE_EMPTY, styled(10, Tone::muted))});
}

CardNodes QuestsTab::_links(const ordered_json& entries) {
  CardNodes out;
  for (const auto& e : entries) {
    const std::string id = text_of(e, "id");
    // The button's action holds its own copy of the id, because it runs long after `entries` is
    // gone.
    const std::string name = text_of(e, "name");
    // In a row of its own, so that the link is as wide as its label.
    out.push_back(row({button("› " + (name.empty() ? "?" : name), [this, id] { goto_quest(id); })}));
  }
  return out;
}

// Sections without content are left out, heading included. The tracking row shows the status
// stored at this moment, so a change needs a new card, which `_status_changed` draws.
Card QuestsTab::render_quest(const ordered_json& quest) {
  Card card;
  const std::string id = text_of(quest, "id");
  CardNodes head;
  const std::string img = text_of(quest, "traderImg");
  if (!img.empty()) head.push_back(image(img, 44, 44));
  std::string meta = text_of(quest, "trader");
  if (meta.empty()) meta = "?";
  if (member(quest, "map").is_string()) meta += "  ·  " + text_of(quest, "map");
  if (!member(quest, "level").is_null()) meta += "  ·  LL" + value_text(member(quest, "level"));
  CardNode title = column(
      {text(text_of(quest, "name"), styled(15, Tone::accent, true)), text(meta, styled(10, Tone::muted))});
  title.expand = true;
  head.push_back(std::move(title));
  card.push_back(row(std::move(head)));
  if (truthy(member(quest, "kappa"))) card.push_back(text("★ Kappa required", styled(10, Tone::warn, true)));

  const auto& objectives = member(quest, "objectives");
  if (objectives.is_array() && !objectives.empty()) {
    card.push_back(section("OBJECTIVES"));
    for (const auto& o : objectives) {
      TextStyle s = styled(10);
      s.wrap_px = 480;
      card.push_back(text("▸ " + value_text(o), s));
    }
  }
  const auto& reqs = member(quest, "requires");
  if (reqs.is_array() && !reqs.empty()) {
    card.push_back(section("REQUIRES"));
    ordered_json entries = ordered_json::array();
    for (const auto& r : reqs) entries.push_back(r);
    for (auto& n : _links(entries)) card.push_back(std::move(n));
  }
  // The index supplies the quests that this one unlocks; each is cut down to the id and name that
  // `_links` reads.
  const auto unlocked = app_.quests.index()->unlocks(id);
  if (!unlocked.empty()) {
    card.push_back(section("UNLOCKS"));
    ordered_json entries = ordered_json::array();
    for (const auto* u : unlocked)
      entries.push_back(ordered_json{{"id", member(*u, "id")}, {"name", member(*u, "name")}});
    for (auto& n : _links(entries)) card.push_back(std::move(n));
  }

  const std::string status = _status_of(id);
  auto* self = this;
  // Makes the action of one tracking button. The id and status are captured by value because the
  // click comes after this function has returned; "Clear" passes no status.
  auto set = [self, id](std::optional<std::string> s) {
    return [self, id, s] { self->app_.quests._set_quest_status(id, s); };
  };
  card.push_back(spacer(0, 8));
  card.push_back(row(
      {text("Track [" + (status.empty() ? std::string("off") : status) + "]:", styled(10, Tone::fg, true)),
       button("Active", set(QUEST_ACTIVE), status == QUEST_ACTIVE),
       button("Done", set(QUEST_DONE), status == QUEST_DONE), button("Clear", set(std::nullopt))}));
  CardNodes actions{button("Dependency tree", [self] { self->toggle_quest_tree(); })};
  const std::string wiki = text_of(quest, "wiki");
  // The button needs both a page in the record and a host that can open it.
  if (!wiki.empty() && open_url_)
    actions.push_back(button("Open wiki", [open = open_url_, wiki] { open(wiki); }));
  card.push_back(row(std::move(actions)));
  return card;
}

Card QuestsTab::render_quest_tree(const ordered_json& quest) {
  auto index = app_.quests.index();
  Card card{section("DEPENDENCY TREE"), text(text_of(quest, "name"), styled(10, Tone::muted))};
  card.push_back(text("must complete first ↑", styled(9, Tone::muted)));

  // Walks up through the first requirement of each quest only. If A requires B and B requires C,
  // the chain is B, C and is drawn backwards as C, B, above A.
  std::vector<const ordered_json*> chain;
  std::set<std::string> visited{text_of(quest, "id")};
  const ordered_json* current = &quest;
  while (true) {
    const auto& reqs = member(*current, "requires");
    if (!reqs.is_array() || reqs.empty()) break;
    const ordered_json* next = index->by_id(text_of(reqs[0], "id"));
    if (!next) break;
    chain.push_back(next);
    // Ends the walk when requirements form a circle. The repeated quest is already in the chain by
    // then: with A and B requiring each other, the chain is B, A, and A also appears above B.
    if (!visited.insert(text_of(*next, "id")).second) break;
    current = next;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    card.push_back(text("  " + text_of(**it, "name") + level_suffix(**it), styled(10)));

  card.push_back(text("▸ " + text_of(quest, "name"), styled(11, Tone::accent, true)));
  card.push_back(text("unlocks ↓", styled(9, Tone::muted)));
  std::function<void(const ordered_json&, int, std::set<std::string>&)> draw =
      [&](const ordered_json& q, int depth, std::set<std::string>& drawn) {
        // Direct unlocks start at depth 1, so at most four levels are drawn, indented by 4 to 16
        // spaces.
        if (depth > 4) return;
        const std::string qid = text_of(q, "id");
        // Stops circles and repeats within one branch.
        if (!drawn.insert(qid).second) return;
        card.push_back(text(
            std::string(static_cast<size_t>(depth) * 4, ' ') + "└▶ " + text_of(q, "name") + level_suffix(q),
            styled(10)));
        for (const auto* next : index->unlocks(qid)) draw(*next, depth + 1, drawn);
      };
  for (const auto* u : index->unlocks(text_of(quest, "id"))) {
    // Each direct unlock starts with an empty set, so a quest reached through two of them appears
    // under both.
    std::set<std::string> drawn;
    draw(*u, 1, drawn);
  }
  auto* self = this;
  card.push_back(spacer(0, 8));
  // This card is drawn while `tree_flag_` is set, so the same toggle leads back to the detail.
  card.push_back(row({button("◂ Back to detail", [self] { self->toggle_quest_tree(); })}));
  return card;
}

}  // namespace ryx::classic
