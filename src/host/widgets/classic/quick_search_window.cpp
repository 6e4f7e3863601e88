/*
 * Builds the quick search palette and connects it to the model's search state. Mirrors fill the
 * field, the result list and the card, while keys, clicks and drags are posted back as actions on
 * that state. Typing doesn't filter the list here: eventFilter posts the field's text, and new
 * lines arrive through the mirror. The view half queues its calls onto the GUI thread and skips
 * them when no window is set.
 */
#include "host/widgets/classic/quick_search_window.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/drag.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/theme_style.h"

namespace ryx::host {

namespace {
// Sets the minimum width of both field and list, each in its own font, and through the list the
// card's maximum width.
constexpr int FIELD_CHARS = 46;
constexpr int LIST_LINES = 9;
constexpr int PLACE_TOP_PX = 140;

QString hex(const QColor& c) { return c.name(QColor::HexRgb); }
}  // namespace

QuickSearchWindow::QuickSearchWindow(ClassicContext& ctx, platform::ForegroundTaker* taker)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ctx_(ctx),
      taker_(taker) {
  using classic::Tone;
  setWindowTitle(QString::fromUtf8(QUICK_SEARCH_TITLE));
  setWindowOpacity(0.97);
  setObjectName(QStringLiteral("quickSearch"));
  // The window's own background shows as the accent border around the body.
  // Every sheet reads the theme's colours again when the theme changes.
  ClassicContext* c = &ctx;
  restyle_with_theme(this, ctx, [c] {
    return QStringLiteral("#quickSearch { background: %1; } #quickBody { background: %2; }")
        .arg(hex(c->colour(Tone::accent)), hex(c->colour(Tone::bg)));
  });
  setAttribute(Qt::WA_StyledBackground, true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("quickBody"));
  body->setAttribute(Qt::WA_StyledBackground, true);
  outer->addWidget(body);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(10, 10, 10, 10);

  auto* title = new QLabel(QString::fromUtf8("QUICK SEARCH  ⠿"), body);
  title->setFont(classic_font(true, 10));
  restyle_with_theme(title, ctx,
                     [c] { return QStringLiteral("color: %1;").arg(hex(c->colour(Tone::accent))); });
  layout->addWidget(title);

  auto input_css = [c] {
    return QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
        .arg(hex(c->colour(Tone::input)), hex(c->colour(Tone::fg)), hex(c->colour(Tone::border)));
  };
  field_ = new QLineEdit(body);
  field_->setFont(classic_font(false, 13));
  restyle_with_theme(field_, ctx,
                     [input_css] { return QStringLiteral("QLineEdit { %1 }").arg(input_css()); });
  // Measured after setFont, because the width in pixels depends on the field's font.
  field_->setMinimumWidth(QFontMetrics(field_->font()).averageCharWidth() * FIELD_CHARS);
  // The filter sees keys before the field does, so it can take the arrows, Enter and Escape for
  // the palette.
  field_->installEventFilter(this);
  layout->addWidget(field_);

  list_ = new QListWidget(body);
  list_->setFont(classic_font(false, 11));
  // No active-line decoration: the selection is the accent block alone.
  restyle_with_theme(list_, ctx, [c, input_css] {
    return QStringLiteral(
               "QListWidget { %1 outline: 0; } QListWidget::item:selected { background: %2; color: %3; }")
        .arg(input_css(), hex(c->colour(Tone::accent)), hex(c->colour(Tone::ink)));
  });
  // Tab doesn't reach the list but a click does, which is why the list needs its own Enter
  // handling in eventFilter.
  list_->setFocusPolicy(Qt::ClickFocus);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Room for nine lines and 8 pixels more: with a line spacing of 18 that is 18 * 9 + 8 = 170. The
  // height is fixed, so the palette doesn't jump as the number of results changes.
  list_->setFixedHeight(QFontMetrics(list_->font()).lineSpacing() * LIST_LINES + 8);
  list_->setMinimumWidth(QFontMetrics(list_->font()).averageCharWidth() * FIELD_CHARS);
  list_->installEventFilter(this);
  layout->addWidget(list_);

  card_ = new CardView(ctx, body);
  // A long card line is cut rather than widening the palette under the pointer.
  card_->setMaximumWidth(list_->minimumWidth());
  layout->addWidget(card_, 1);

  auto* hint = new QLabel(QString::fromUtf8(QUICK_SEARCH_HINT), body);
  hint->setFont(classic_font(false, 8));
  hint->setWordWrap(true);
  restyle_with_theme(hint, ctx,
                     [c] { return QStringLiteral("color: %1;").arg(hex(c->colour(Tone::muted))); });
  layout->addWidget(hint);

  auto placed = [this] { post([](classic::QuickSearch& q) { q.mark_placed(); }); };
  make_draggable(this, body, placed);
  // Set before the card's mirror is made, so the hook is in place for the first card drawn through
  // it.
  card_->after_draw = [this, placed](QWidget* root) { make_draggable(this, root, placed); };

  classic::QuickSearch& model = ctx.model->quick;
  // Clearing and filling can move the current row. The blocker keeps that from reaching
  // currentRowChanged below, which would post it as the user's choice.
  mirror(list_, model.list.lines, [this](const std::vector<std::string>& lines) {
    const QSignalBlocker block(list_);
    list_->clear();
    for (const auto& l : lines) list_->addItem(QString::fromStdString(l));
  });
  // Lines and selection arrive separately, so the index is checked against the rows present: index
  // 4 with three rows selects nothing.
  mirror(list_, model.list.selected, [this](const std::optional<int>& sel) {
    const QSignalBlocker block(list_);
    if (sel && *sel < list_->count())
      list_->setCurrentRow(*sel);
    else
      list_->setCurrentRow(-1);
  });
  mirror(list_, model.list.scroll_to, [this](int row) {
    if (row >= 0 && row < list_->count()) list_->scrollToItem(list_->item(row));
  });
  mirror(card_, model.card, [this](const classic::Card& drawn) { card_->show_card(drawn); });
  // setText emits textChanged, but nothing here listens to it. The filter is posted from key
  // releases, so text written by the model doesn't return as a new search.
  mirror(field_, model.field,
         [this](const std::string& text) { field_->setText(QString::fromStdString(text)); });

  // Model updates are blocked above, so what arrives here is the user's doing. Row -1 means no
  // current row and isn't posted.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) post([row](classic::QuickSearch& q) { q._quick_on_select(row); });
  });
  // Passes no row, because the press that began the double-click has already made it the current
  // one.
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this] { post([](classic::QuickSearch& q) { q._quick_accept(); }); });
}

// Wraps an action on the search state into one on the whole app. The action should own its data,
// as the callers do by capturing copies, and not read widgets when it runs.
void QuickSearchWindow::post(std::function<void(classic::QuickSearch&)> action) {
  ctx_.post([action = std::move(action)](classic::ClassicApp& m) { action(m.quick); });
}

// Returning true consumes the key; false lets the widget handle it as usual. From the list only an
// Enter press is taken, so its own arrow keys keep working.
bool QuickSearchWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const int k = key->key();
  const bool press = event->type() == QEvent::KeyPress;
  const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
  if (watched == list_) {
    if (press && enter) {
      post([](classic::QuickSearch& q) { q._quick_accept(); });
      return true;
    }
    return false;
  }
  if (watched != field_) return false;
  if (press) {
    if (k == Qt::Key_Down || k == Qt::Key_Up) {
      const int delta = k == Qt::Key_Down ? 1 : -1;
      // The key moves the selection in the model, and the list follows through its mirror while
      // the focus stays in the field.
      post([delta](classic::QuickSearch& q) { q._quick_move(delta); });
      return true;
    }
    if (enter) {
      post([](classic::QuickSearch& q) { q._quick_accept(); });
      return true;
    }
    if (k == Qt::Key_Escape) {
      post([](classic::QuickSearch& q) { q.hide_quick(); });
      return true;
    }
    return false;
  }
  const bool navigation = k == Qt::Key_Up || k == Qt::Key_Down || enter || k == Qt::Key_Escape ||
                          k == Qt::Key_Left || k == Qt::Key_Right;
  // Filters on release because on press the field doesn't hold the new character yet. Auto-repeat
  // releases are skipped, so holding a key down posts one filter, at the end. Navigation keys
  // leave the text as it is and post none.
  if (!navigation && !key->isAutoRepeat()) {
    const std::string text = field_->text().toStdString();
    post([text](classic::QuickSearch& q) { q._quick_filter(text); });
  }
  return false;
}

// Centres the palette on the primary screen when place_first is set; otherwise it stays where it
// was. The size is settled first because the centring uses it: a width of 600 on a 1920-pixel
// screen starting at 0 gives x = 660. Taking the keyboard is left to focus_palette.
void QuickSearchWindow::show_palette(bool place_first) {
  if (place_first) {
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      move(area.x() + (area.width() - width()) / 2, area.y() + PLACE_TOP_PX);
    }
  }
  show();
  raise();
}

void QuickSearchWindow::focus_palette() {
  // A hide may have run before this queued call, and a hidden palette must not take the foreground
  // from the game.
  if (!isVisible()) return;
  raise();
  activateWindow();
  // The game holds the foreground when the hotkey fires: ask the window system for it.
  // (the field stays a plain child: asking for its native id would make it a window of its own)
  if (taker_ != nullptr) taker_->take(static_cast<platform::NativeWindow>(winId()));
  field_->setFocus(Qt::ActiveWindowFocusReason);
  // Selects the old text, so the next key typed replaces it.
  field_->selectAll();
}

// The closure holds a plain pointer to the view, so it relies on anchor_ being destroyed with it.
// It runs on the thread anchor_ belongs to, which has to be the GUI thread.
void QuickSearchViewImpl::queue(std::function<void(QuickSearchWindow&)> fn) {
  // The window is read on the GUI thread, where it is set.
  // Calls still queued when the view goes are dropped with its anchor.
  QMetaObject::invokeMethod(
      &anchor_,
      [this, fn = std::move(fn)] {
        if (window_) fn(*window_);
      },
      Qt::QueuedConnection);
}

void QuickSearchViewImpl::show_palette(bool place_first) {
  queue([place_first](QuickSearchWindow& w) { w.show_palette(place_first); });
}
// Queued calls run in order, so a show queued before this one has already made the window visible.
void QuickSearchViewImpl::focus_palette() {
  queue([](QuickSearchWindow& w) { w.focus_palette(); });
}
void QuickSearchViewImpl::hide_palette() {
  queue([](QuickSearchWindow& w) { w.hide(); });
}

}  // namespace ryx::host
