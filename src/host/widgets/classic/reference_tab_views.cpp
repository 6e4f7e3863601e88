// The maps, bosses, ammunition and hideout tabs: a list (with a filter field on two of them)
// beside the card of the picked row, and the tab's footnote. The engine decides the lines, the
// selection and the card; the widgets mirror them and post the user's picks back.
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "classic/classic_app.h"
#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/scrollable.h"
#include "host/widgets/classic/tabs.h"
#include "host/widgets/classic/theme_style.h"

namespace ryx::host {

namespace {

using classic::ReferenceTab;
using classic::ReferenceTabs;

constexpr int LIST_ROWS = 18;

// `_list_widget`: 18 rows of the given width in characters, flat, in the theme's input colours.
QListWidget* list_widget(ClassicContext& ctx, QWidget* parent, int width_chars = 44, bool mono = false) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QStringLiteral("list"));
  list->setFont(classic_font(false, mono ? 11 : 12, mono));
  list->setFrameShape(QFrame::NoFrame);
  list->setUniformItemSizes(true);
  const QFontMetrics fm(list->font());
  list->setFixedWidth(fm.horizontalAdvance(QLatin1Char('0')) * width_chars + 2 * list->frameWidth() + 18);
  list->setMinimumHeight(fm.height() * LIST_ROWS);
  ClassicContext* c = &ctx;
  restyle_with_theme(list, ctx, [c] {
    return QStringLiteral(
               "QListWidget { background: %1; color: %2; border: 1px solid %3; outline: 0; }"
               "QListWidget::item:selected { background: %4; color: %5; }")
        .arg(c->colour(classic::Tone::input).name(), c->colour(classic::Tone::fg).name(),
             c->colour(classic::Tone::border).name(), c->colour(classic::Tone::sel).name(),
             c->colour(classic::Tone::sel_text).name());
  });
  return list;
}

// Mirrors a list model; a pick by the user goes to on_pick (posted to the engine by the caller).
void bind_list(QListWidget* list, classic::ListModel& model, std::function<void(int)> on_pick) {
  mirror(list, model.lines, [list](const std::vector<std::string>& lines) {
    const QSignalBlocker block(list);
    list->clear();
    for (const auto& l : lines) list->addItem(QString::fromStdString(l));
  });
  mirror(list, model.selected, [list](const std::optional<int>& row) {
    const QSignalBlocker block(list);
    if (!row || *row < 0 || *row >= list->count()) {
      list->clearSelection();
      return;
    }
    list->setCurrentRow(*row);
    list->scrollToItem(list->item(*row));
  });
  QObject::connect(list, &QListWidget::currentRowChanged, list, [on_pick](int row) {
    if (row >= 0) on_pick(row);
  });
}

QLabel* footnote(ClassicContext& ctx, const std::string& text, QWidget* parent) {
  auto* l = new QLabel(QString::fromStdString(text), parent);
  l->setObjectName(QStringLiteral("footnote"));
  l->setFont(classic_font(false, 8));
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(ctx.colour(classic::Tone::muted).name()));
  return l;
}

// The tab's frame: [filter] list | card, then the footnote. filter_label empty: no filter field.
QWidget* reference_tab(ClassicContext& ctx, ReferenceTab ReferenceTabs::*which, const char* filter_label,
                       void (ReferenceTabs::*filter)(std::string_view), void (ReferenceTabs::*select)(int),
                       bool mono = false) {
  auto* root = new QWidget;
  auto* outer = new QVBoxLayout(root);
  outer->setContentsMargins(12, 10, 12, 8);
  auto* body = new QHBoxLayout;
  body->setSpacing(14);
  outer->addLayout(body, 1);

  auto* left = new QVBoxLayout;
  body->addLayout(left);
  ReferenceTab& tab = ctx.model->reference.*which;
  if (filter_label != nullptr) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QString::fromLatin1(filter_label), root);
    label->setFont(classic_font(false, 10));
    auto* edit = new QLineEdit(root);
    edit->setObjectName(QStringLiteral("filter"));
    edit->setFont(classic_font(false, 11));
    row->addWidget(label);
    row->addWidget(edit, 1);
    left->addLayout(row);
    ClassicContext* c = &ctx;
    QObject::connect(edit, &QLineEdit::textChanged, edit, [c, filter](const QString& text) {
      c->post([filter, t = text.toStdString()](classic::ClassicApp& m) { (m.reference.*filter)(t); });
    });
  }
  QListWidget* list = list_widget(ctx, root, mono ? 40 : 28, mono);
  left->addWidget(list, 1);
  ClassicContext* c = &ctx;
  bind_list(list, tab.list, [c, select](int row) {
    c->post([select, row](classic::ClassicApp& m) { (m.reference.*select)(row); });
  });

  auto* card = new CardView(ctx, root);
  card->setObjectName(QStringLiteral("card"));
  // The card scrolls on its own; the list beside it keeps its place.
  body->addWidget(make_scrollable(card, 0), 1);
  mirror(card, tab.card, [card](const classic::Card& k) { card->show_card(k); });

  outer->addWidget(footnote(ctx, tab.footnote, root));
  return root;
}

}  // namespace

QWidget* make_maps_tab(ClassicContext& ctx) {
  return reference_tab(ctx, &ReferenceTabs::maps, nullptr, nullptr, &ReferenceTabs::maps_select);
}
QWidget* make_bosses_tab(ClassicContext& ctx) {
  return reference_tab(ctx, &ReferenceTabs::bosses, "Search", &ReferenceTabs::boss_filter,
                       &ReferenceTabs::boss_select);
}
QWidget* make_ammo_tab(ClassicContext& ctx) {
  return reference_tab(ctx, &ReferenceTabs::ammo, "Filter", &ReferenceTabs::ammo_filter,
                       &ReferenceTabs::ammo_select, true);
}
QWidget* make_hideout_tab(ClassicContext& ctx) {
  return reference_tab(ctx, &ReferenceTabs::hideout, nullptr, nullptr, &ReferenceTabs::hide_select);
}

}  // namespace ryx::host
