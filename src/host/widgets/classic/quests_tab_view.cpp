// The Quests tab: search, collapse, shopping list and clear buttons over the trader tree and the
// detail pane. The tree is rebuilt from the engine's tree whenever that is replaced; status changes
// only relabel their nodes, so the open groups stay open.
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "classic/classic_app.h"
#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/classic_images.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/scrollable.h"
#include "host/widgets/classic/tabs.h"
#include "host/widgets/classic/theme_style.h"

namespace ryx::host {

namespace {

using classic::QuestLabel;
using classic::QuestNode;

// Set on quest rows only. A trader row yields an empty string here, which is how pick tells the
// two apart.
constexpr int QUEST_ID_ROLE = Qt::UserRole + 1;
constexpr int TREE_IMAGE_PX = 22;

// The tree widget with the node lookup its label changes need.
class QuestTree : public QTreeWidget {
 public:
  QuestTree(ClassicContext& ctx, QWidget* parent) : QTreeWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("tree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setFont(classic_font(false, 11));
    setIconSize(QSize(TREE_IMAGE_PX, TREE_IMAGE_PX));
    setFixedWidth(340);
    setFrameShape(QFrame::NoFrame);
    // The style function is kept beyond this constructor, so the context it points to must outlive
    // the tree.
    ClassicContext* c = &ctx;
    restyle_with_theme(this, ctx, [c] {
      return QStringLiteral(
                 "QTreeWidget { background: %1; color: %2; border: 1px solid %3; outline: 0; }"
                 "QTreeWidget::item:selected { background: %4; color: %5; }")
          .arg(c->colour(classic::Tone::input).name(), c->colour(classic::Tone::fg).name(),
               c->colour(classic::Tone::border).name(), c->colour(classic::Tone::sel).name(),
               c->colour(classic::Tone::sel_text).name());
    });
  }

  // Replaces all rows with one top-level row per group and its quests below. Signals are blocked
  // because clearing the tree changes the current item, which would otherwise be posted as the
  // user picking nothing. The blocker covers the widget's own signals; its item model still
  // updates the view.
  void rebuild(const std::vector<QuestNode>& nodes) {
    const QSignalBlocker block(this);
    clear();
    // clear() has deleted the items, so the pointers in the lookup must go with them.
    by_id_.clear();
    ++generation_;
    for (const auto& group : nodes) {
      auto* top = new QTreeWidgetItem(this, QStringList{QString::fromStdString(group.text)});
      paint(top, group.tag);
      for (const auto& q : group.children) {
        auto* child = new QTreeWidgetItem(top, QStringList{QString::fromStdString(q.text)});
        const QString id = QString::fromStdString(q.quest_id);
        child->setData(0, QUEST_ID_ROLE, id);
        paint(child, q.tag);
        // Rows without an id can't be relabelled or selected later. If an id occurs twice, the
        // later row replaces the earlier one in the lookup, and only that row follows label
        // changes.
        if (!id.isEmpty()) by_id_.insert(id, child);
      }
      // Expanding works only on an item that is already in the tree, which this one is from its
      // construction.
      top->setExpanded(group.open);
      if (!group.image.empty()) {
        // The node may be gone by the time the image arrives: a later rebuild bumps the generation.
        const int generation = generation_;
        // The callback keeps a row number instead of an item pointer, which could dangle. For
        // example, an image asked for in generation 3 for row 2 is dropped if a rebuild has made
        // it generation 4, since row 2 may now be another trader.
        const int row = indexOfTopLevelItem(top);
        ctx_.images.load_tree_image(group.image, QSize(TREE_IMAGE_PX, TREE_IMAGE_PX), this,
                                    [this, generation, row](const QPixmap& pixmap) {
                                      if (generation != generation_) return;
                                      if (QTreeWidgetItem* item = topLevelItem(row))
                                        item->setIcon(0, QIcon(pixmap));
                                    });
      }
    }
  }

  // Changes text and colour in place, which leaves expansion, selection and icons alone. An id
  // that isn't in the lookup is skipped.
  void relabel(const std::vector<QuestLabel>& labels) {
    for (const auto& l : labels) {
      QTreeWidgetItem* item = by_id_.value(QString::fromStdString(l.quest_id));
      if (!item) continue;
      item->setText(0, QString::fromStdString(l.text));
      paint(item, l.tag);
    }
  }

  // Follows the model's selection. Signals are blocked so that the change isn't posted back to the
  // model as a user's pick. No id and an unknown id are treated alike: nothing stays selected.
  void select_quest(const std::optional<std::string>& id) {
    const QSignalBlocker block(this);
    QTreeWidgetItem* item = id ? by_id_.value(QString::fromStdString(*id)) : nullptr;
    if (!item) {
      // Qt keeps the current item and the selection apart, so both are cleared.
      setCurrentItem(nullptr);
      clearSelection();
      return;
    }
    if (item->parent()) item->parent()->setExpanded(true);
    setCurrentItem(item);
    scrollToItem(item);
  }

  // Acts on the widget alone and the model isn't told, so the next rebuild opens groups by their
  // own open flag again.
  void collapse_groups() {
    for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setExpanded(false);
  }

  QTreeWidgetItem* item_of(const QString& id) const { return by_id_.value(id); }

 private:
  // The tag alone decides the colour, and an unknown tag gets the normal text colour. Trader rows
  // also turn bold; no branch sets the font back, so a row painted as a trader keeps it.
  void paint(QTreeWidgetItem* item, const std::string& tag) {
    classic::Tone tone = classic::Tone::fg;
    if (tag == classic::QUEST_TAG_TRADER) tone = classic::Tone::accent;
    if (tag == QUEST_ACTIVE) tone = classic::Tone::good;
    if (tag == QUEST_DONE) tone = classic::Tone::muted;
    item->setForeground(0, ctx_.colour(tone));
    if (tag == classic::QUEST_TAG_TRADER) item->setFont(0, classic_font(true, 11));
  }

  ClassicContext& ctx_;
  // Doesn't own the items: the tree does, and the pointers hold until the next rebuild.
  QHash<QString, QTreeWidgetItem*> by_id_;
  // Counts rebuilds, so a late image can tell whether its row is still the one it was asked for.
  int generation_ = 0;
};

QPushButton* tool_button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFont(classic_font(false, 10));
  return b;
}

}  // namespace

// Builds the tab and returns it without a parent, so the caller takes ownership. Model values come
// in through the four mirrors, and apart from Collapse, the user's actions go out as posted
// closures. These closures hold a pointer to the context, which must outlive the tab.
QWidget* make_quests_tab(ClassicContext& ctx) {
  classic::QuestsTab& tab = ctx.model->quests;
  ClassicContext* c = &ctx;
  auto* root = new QWidget;
  auto* outer = new QVBoxLayout(root);
  outer->setContentsMargins(12, 10, 12, 8);

  auto* bar = new QHBoxLayout;
  auto* search_label = new QLabel(QStringLiteral("Search"), root);
  search_label->setFont(classic_font(false, 10));
  auto* search = new QLineEdit(root);
  search->setObjectName(QStringLiteral("filter"));
  search->setFont(classic_font(false, 11));
  search->setFixedWidth(240);
  auto* collapse = tool_button(QStringLiteral("Collapse"), root);
  auto* shopping = tool_button(QString::fromUtf8("🛒 Shopping list"), root);
  shopping->setObjectName(QStringLiteral("shopping"));
  auto* clear = tool_button(QStringLiteral("Clear tracking"), root);
  bar->addWidget(search_label);
  bar->addWidget(search);
  bar->addWidget(collapse);
  bar->addStretch(1);
  bar->addWidget(shopping);
  bar->addWidget(clear);
  outer->addLayout(bar);

  auto* body = new QHBoxLayout;
  body->setSpacing(14);
  auto* tree = new QuestTree(ctx, root);
  body->addWidget(tree);
  auto* detail = new CardView(ctx, root);
  detail->setObjectName(QStringLiteral("card"));
  // The card scrolls on its own; the list beside it keeps its place.
  body->addWidget(make_scrollable(detail, 0), 1);
  outer->addLayout(body, 1);

  auto* note = new QLabel(QString::fromStdString(tab.footnote), root);
  note->setFont(classic_font(false, 8));
  note->setStyleSheet(QStringLiteral("color: %1;").arg(ctx.colour(classic::Tone::muted).name()));
  outer->addWidget(note);

  // Relabelling and selecting both look ids up in what the last rebuild stored, so an id outside
  // that tree changes no label and clears the selection.
  mirror(tree, tab.tree, [tree](const std::vector<QuestNode>& nodes) { tree->rebuild(nodes); });
  mirror(tree, tab.relabelled, [tree](const std::vector<QuestLabel>& labels) { tree->relabel(labels); });
  mirror(tree, tab.selected, [tree](const std::optional<std::string>& id) { tree->select_quest(id); });
  mirror(detail, tab.detail, [detail](const classic::Card& card) { detail->show_card(card); });

  // Turns a row into a posted selection. No row, or a trader row, posts an empty id. The id is
  // copied as a string, so a rebuild before the action runs does no harm to it.
  auto pick = [c](QTreeWidgetItem* item) {
    std::optional<std::string> id;
    if (item) {
      const QString q = item->data(0, QUEST_ID_ROLE).toString();
      if (!q.isEmpty()) id = q.toStdString();
    }
    c->post([id](classic::ClassicApp& m) { m.quests.quest_select(id); });
  };
  // Covers the keyboard as well as the mouse, since any move of the current row ends here.
  QObject::connect(tree, &QTreeWidget::currentItemChanged, tree,
                   [pick](QTreeWidgetItem* current, QTreeWidgetItem*) { pick(current); });
  // A click on the current node shows its quest again (after the shopping list took the pane).
  QObject::connect(tree, &QTreeWidget::itemClicked, tree, [pick, tree](QTreeWidgetItem* item, int) {
    if (item == tree->currentItem()) pick(item);
  });
  // Posts the whole text on each change, not the difference, so an action needs nothing from the
  // ones before it.
  QObject::connect(search, &QLineEdit::textChanged, search, [c](const QString& text) {
    c->post([t = text.toStdString()](classic::ClassicApp& m) { m.quests.quest_filter(t); });
  });
  // Handled in the widget, while the next two buttons leave the work to the model.
  QObject::connect(collapse, &QPushButton::clicked, tree, [tree] { tree->collapse_groups(); });
  QObject::connect(shopping, &QPushButton::clicked, shopping,
                   [c] { c->post([](classic::ClassicApp& m) { m.quests.show_shopping_list(); }); });
  QObject::connect(clear, &QPushButton::clicked, clear,
                   [c] { c->post([](classic::ClassicApp& m) { m.quests.clear_tracking(); }); });
  return root;
}

}  // namespace ryx::host
