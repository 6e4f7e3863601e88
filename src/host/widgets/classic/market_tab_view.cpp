/*
 * Builds the market page: a search field above a result list and an item card. Typed text,
 * selections and open requests are posted to the model's market tab, and the results come back
 * through three observables that fill the list, set its current row and draw the card. Rows
 * written by the model are set with the list's signals blocked, so they are not posted back as if
 * the user had chosen them.
 */
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/tabs.h"
#include "host/widgets/classic/theme_style.h"

namespace ryx::host {

namespace {

constexpr int LIST_LINES = 18;
constexpr int LIST_CHARS = 42;
constexpr const char* MARKET_NOTE =
    "Prices from Veldran-Market; quests, barters and images from the game-data service. "
    "Enter or a double-click opens the item page.";

QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// The action runs later on the model's side, after the caller has returned, so it must capture its
// values by copy.
void post_tab(ClassicContext& ctx, std::function<void(classic::MarketTab&)> action) {
  ctx.post([action = std::move(action)](classic::ClassicApp& m) { action(m.market); });
}

// Key releases in the field schedule a search of its whole text; Return opens the selection.
class MarketFieldKeys : public QObject {
 public:
  // The field is the filter's parent, so the filter lives exactly as long as the pointer it keeps
  // is valid.
  MarketFieldKeys(ClassicContext& ctx, QLineEdit* field) : QObject(field), ctx_(ctx), field_(field) {}

 protected:
  // The search waits for the key release because at the press the filter runs before the field has
  // taken the character in. Returning false lets the field handle the key as usual.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (event->type() == QEvent::KeyPress) {
      if (enter) post_tab(ctx_, [](classic::MarketTab& t) { t._mkt_open(); });
      return false;
    }
    // These keys leave the text as it is, so their release must not start a search; for Return it
    // would follow the open request sent at the press.
    const bool navigation = enter || k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left ||
                            k == Qt::Key_Right || k == Qt::Key_Escape;
    // A held key sends repeated releases; skipping them leaves one search, with the final text,
    // when the key is let go.
    if (!navigation && !key->isAutoRepeat()) {
      const std::string text = field_->text().toStdString();
      post_tab(ctx_, [text](classic::MarketTab& t) { t._mkt_on_type(text); });
    }
    return false;
  }

 private:
  ClassicContext& ctx_;
  QLineEdit* field_;
};

}  // namespace

QWidget* make_market_tab(ClassicContext& ctx) {
  using classic::Tone;
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("marketTab"));
  auto* layout = new QVBoxLayout(tab);

  auto* search_row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Search item"), tab);
  label->setFont(classic_font(true, 10));
  search_row->addWidget(label);
  auto* field = new QLineEdit(tab);
  field->setObjectName(QStringLiteral("marketField"));
  field->setFont(classic_font(false, 12));
  field->installEventFilter(new MarketFieldKeys(ctx, field));
  search_row->addWidget(field, 1);
  layout->addLayout(search_row);

  auto* body = new QHBoxLayout;
  auto* list = new QListWidget(tab);
  list->setObjectName(QStringLiteral("marketList"));
  list->setFont(classic_font(false, 11));
  ClassicContext* theme_ctx = &ctx;
  // The colours are read inside the function, so a later run picks up the tones of that moment.
  restyle_with_theme(list, ctx, [theme_ctx] {
    return QStringLiteral(
               "QListWidget { background: %1; color: %2; border: 1px solid %3; outline: 0; }"
               " QListWidget::item:selected { background: %4; color: %5; }")
        .arg(hex(theme_ctx->colour(Tone::input)), hex(theme_ctx->colour(Tone::fg)),
             hex(theme_ctx->colour(Tone::border)), hex(theme_ctx->colour(Tone::accent)),
             hex(theme_ctx->colour(Tone::ink)));
  });
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QFontMetrics metrics(list->font());
  // Measured from the font set above, so that call must come first. With a line spacing of 17 px
  // this is 17 * 18 + 8 = 314 px.
  list->setMinimumHeight(metrics.lineSpacing() * LIST_LINES + 8);
  list->setFixedWidth(metrics.averageCharWidth() * LIST_CHARS + 24);
  body->addWidget(list);
  auto* info = new QGroupBox(QStringLiteral("Item info"), tab);
  auto* info_layout = new QVBoxLayout(info);
  auto* card = new CardView(ctx, info);
  info_layout->addWidget(card);
  info_layout->addStretch(1);
  body->addWidget(info, 1);
  layout->addLayout(body, 1);

  auto* note = new QLabel(QString::fromUtf8(MARKET_NOTE), tab);
  note->setFont(classic_font(false, 8));
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color: %1;").arg(hex(ctx.colour(Tone::muted))));
  layout->addWidget(note);

  classic::MarketTab& model = ctx.model->market;
  mirror(list, model.list.lines, [list](const std::vector<std::string>& lines) {
    // Clearing and refilling can move the current row, which would otherwise post a selection
    // nobody made.
    const QSignalBlocker block(list);
    list->clear();
    for (const auto& l : lines) list->addItem(QString::fromStdString(l));
  });
  mirror(list, model.list.selected, [list](const std::optional<int>& sel) {
    const QSignalBlocker block(list);
    // No selection, or one past the end, becomes -1, which clears the current row: index 5 in a
    // list of 5 lines selects nothing.
    list->setCurrentRow(sel && *sel < list->count() ? *sel : -1);
  });
  mirror(card, model.card, [card](const classic::Card& c) { card->show_card(c); });
  QObject::connect(list, &QListWidget::currentRowChanged, list, [&ctx](int row) {
    // Qt reports -1 when no row is current, and there is no item to select then.
    if (row >= 0) post_tab(ctx, [row](classic::MarketTab& t) { t._mkt_on_select(row); });
  });
  QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                   [&ctx] { post_tab(ctx, [](classic::MarketTab& t) { t._mkt_open(); }); });
  return tab;
}

}  // namespace ryx::host
