// The Home tab: the update banner, the active display, quick actions, preset buttons, the hotkey
// summary, the favourites box, the guide and the About rows. Every text comes from the model's
// observables or is fixed here; clicks post to the model.
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QVBoxLayout>

#include "classic/home.h"
#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/scrollable.h"
#include "host/widgets/classic/tabs.h"

namespace ryx::host {

namespace {

using classic::Tone;

// The model's strings are read as UTF-8, which is how fromStdString decodes them, so non-ASCII
// names come through whole.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The parent owns the label. The font is set here because some callers measure or colour the label
// right afterwards and need nothing more.
QLabel* text_label(const QString& text, const QFont& font, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  return l;
}

// Replaces the label's whole style sheet, so a second call swaps the colour instead of adding a
// rule; LinkLabel relies on this when the pointer enters and leaves.
void set_tone(QLabel* l, const QColor& c) {
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c.name()));
}

// Empties a layout so that it can be filled again. takeAt hands over the item, so it has to be
// deleted here, but a widget item does not own its widget, which is why the widget gets its own
// deleteLater. The deferred delete lets a button survive until control is back in the event loop,
// even if its own click led to the rebuild.
void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    // A nested layout is its own layout item: its contents go first, then the delete below frees
    // the layout itself, once.
    if (QLayout* l = item->layout()) clear_layout(l);
    delete item;
  }
}

// Width of a run of zeros in the widget's current font, so set the font before calling. With a 7
// px zero, 20 chars give 140 px.
int char_width(const QWidget* w, int chars) {
  return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')) * chars;
}

// A label that acts as a link: accent colour, hand cursor, brighter under the pointer.
class LinkLabel : public QLabel {
 public:
  // on_click must hold a callable: the release handler calls it without a check, and an empty
  // std::function would throw there.
  LinkLabel(const QString& text, QColor normal, QColor hover, std::function<void()> on_click, QWidget* parent)
      : QLabel(text, parent), normal_(normal), hover_(hover), on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
    set_tone(this, normal_);
  }

 protected:
  void enterEvent(QEnterEvent*) override { set_tone(this, hover_); }
  void leaveEvent(QEvent*) override { set_tone(this, normal_); }
  void mouseReleaseEvent(QMouseEvent*) override { on_click_(); }

 private:
  QColor normal_, hover_;
  std::function<void()> on_click_;
};

// Both members point at string literals, so a section can be copied freely and nothing has to be
// freed. The text is read as UTF-8.
struct GuideSection {
  const char* title;
  std::vector<const char*> body;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Adjacent literals without a comma join into one entry, while a comma starts a new line in the
// guide: the first section has six entries and shows as six lines before wrapping, the other
// sections have one each.
const std::vector<GuideSection>& guide() {
  static const std::vector<GuideSection> sections = {
      {"Quick Search \u2014 the fastest way to do anything",
       {"Open it with your quick-search hotkey (button above, or the tray). Just TYPE ANYTHING \u2014 no "
        "prefixes needed. Results are grouped instantly:",
        "  \u2022 Presets \u2014 Enter applies it and closes.",
        "  \u2022 Items \u2014 pick one for live flea + best-trader prices, 24h low/high, a 7-day chart, "
        "plus "
        "what quests / barters / hideout use it (and armor-pen for ammo). Enter opens its page.",
        "  \u2022 Quests \u2014 trader, level, objectives; Enter opens the wiki.",
        "  \u2022 Maps \u2014 boss spawns; Enter opens the interactive map.",
        "Power filters (optional): $item = items only, #item = HOW MANY you need (quests w/ Found-in-Raid "
        "+ hideout). Up/Down move (skips headers), Enter confirms, Esc closes. Drag anywhere on the "
        "palette to move it; it remembers the spot."}},
      {"OPTICS \u2014 display presets",
       {"Each preset sets gamma, brightness, contrast, warmth (blue-light reduction) and dim (a dark "
        "overlay for going below 0%). Target all monitors or just one. 'Link' scales chosen sliders "
        "together. Give a preset its own hotkey. The Numpad +/- keys nudge gamma live mid-raid (only "
        "while the game is focused)."}},
      {"In-game tools",
       {"Overlay: a draggable on-screen control panel so you can change everything without alt-tabbing "
        "(run the game borderless). A/B: instantly flip between two chosen presets. Auto-apply: switch "
        "to a preset automatically when the game gains focus."}},
      {"Reference tabs",
       {"MARKET: full item search + detail. MAPS: boss spawn chances + locations, raid timers, and an "
        "interactive-map link. AMMO: ballistics (penetration/damage) by caliber. QUESTS: searchable "
        "objectives by trader. HIDEOUT: per-level upgrade requirements."}},
      {"Anti-cheat note",
       {"Everything stays at the monitor/driver layer (gamma ramp) or is a normal top-most window like "
        "Discord's overlay \u2014 no game memory access, no injection. Prices come from the market "
        "service's public API and the reference data from the game-data service's public API."}},
  };
  return sections;
}

// The object name gives the box a fixed handle for style sheets and findChild, independent of the
// visible title.
QGroupBox* group(const QString& title, QWidget* parent, const char* name) {
  auto* g = new QGroupBox(title, parent);
  g->setObjectName(QString::fromLatin1(name));
  return g;
}

// The banner is always built and its visibility follows the optional version in the model. The
// click handler keeps a reference to ctx, so the context must outlive the tab; the same holds for
// the other builders here.
void build_update_banner(ClassicContext& ctx, QVBoxLayout* layout, QWidget* parent) {
  auto* frame = new QWidget(parent);
  frame->setObjectName(QStringLiteral("home_update"));
  auto* hl = new QHBoxLayout(frame);
  hl->setContentsMargins(0, 0, 0, 8);
  auto* text = text_label({}, classic_font(true, 10), frame);
  text->setObjectName(QStringLiteral("home_update_text"));
  set_tone(text, ctx.colour(Tone::accent));
  auto* install = new QPushButton(QStringLiteral("Install now"), frame);
  install->setObjectName(QStringLiteral("home_update_install"));
  QObject::connect(install, &QPushButton::clicked, frame,
                   [&ctx] { ctx.post([](classic::ClassicApp& m) { m.home.install_update(); }); });
  hl->addWidget(text, 1);
  hl->addWidget(install);
  layout->addWidget(frame);
  // mirror calls this at once, so the banner has the right visibility before the tab is first
  // shown. The frame already has a parent by then; without one, setVisible(true) would open it as
  // a separate window.
  mirror(frame, ctx.model->home.update_banner_var, [frame, text](const std::optional<std::string>& v) {
    frame->setVisible(v.has_value());
    // With no value the old text stays in the hidden label. A value of "1.4.0" reads "Update
    // available: v1.4.0" after the arrow.
    if (v) text->setText(QStringLiteral("\u2b07 Update available: v") + q(*v));
  });
}

void build_active_display(ClassicContext& ctx, QVBoxLayout* layout, QWidget* parent) {
  auto* g = group(QStringLiteral("Active display"), parent, "home_active");
  auto* vl = new QVBoxLayout(g);
  // The dash is a placeholder that the first mirror call below replaces with the current preset
  // text, even when that text is empty.
  auto* name = text_label(QStringLiteral("-"), classic_font(true, 16), g);
  name->setObjectName(QStringLiteral("home_preset"));
  set_tone(name, ctx.colour(Tone::accent));
  auto* values = text_label({}, classic_font(false, 10), g);
  values->setObjectName(QStringLiteral("home_values"));
  vl->addWidget(name);
  vl->addWidget(values);
  layout->addWidget(g);
  mirror(name, ctx.model->home.preset_var, [name](const std::string& s) { name->setText(q(s)); });
  mirror(values, ctx.model->home.values_var, [values](const std::string& s) { values->setText(q(s)); });
}

// The four buttons are created without text and keep their positions; the model supplies the
// captions and decides what a position does.
void build_quick_actions(ClassicContext& ctx, QVBoxLayout* layout, QWidget* parent) {
  auto* g = group(QStringLiteral("Quick actions"), parent, "home_quick");
  auto* hl = new QHBoxLayout(g);
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(g);
    b->setObjectName(QStringLiteral("home_quick_%1").arg(i));
    QObject::connect(b, &QPushButton::clicked, g,
                     [&ctx, i] { ctx.post([i](classic::ClassicApp& m) { m.home.quick_action(i); }); });
    hl->addWidget(b);
    buttons.push_back(b);
  }
  hl->addStretch(1);
  layout->addWidget(g);
  // The vector is copied into the callback, but its pointers stay good: the buttons are children
  // of g, and the mirror stops calling once g is gone.
  mirror(g, ctx.model->home.quick_labels_var, [buttons](const std::vector<std::string>& labels) {
    // Stops at the shorter of the two lists. Two labels would change buttons 0 and 1 and leave 2
    // and 3 as they were; a fifth label would be ignored.
    for (size_t i = 0; i < buttons.size() && i < labels.size(); ++i) buttons[i]->setText(q(labels[i]));
  });
}

// The box and grid are made once, and the buttons inside are rebuilt from scratch whenever the
// list of names changes.
void build_presets(ClassicContext& ctx, QVBoxLayout* layout, QWidget* parent) {
  auto* g = group(QStringLiteral("Apply a preset"), parent, "home_presets");
  auto* grid = new QGridLayout(g);
  // Equal stretch gives the columns equal shares of spare width. It belongs to the grid and not to
  // its items, so it survives clear_layout.
  for (int c = 0; c < classic::HOME_PRESETS_PER_ROW; ++c) grid->setColumnStretch(c, 1);
  layout->addWidget(g);
  mirror(g, ctx.model->home.presets_var, [&ctx, g, grid](const std::vector<std::string>& names) {
    clear_layout(grid);
    // Runs on across rows instead of restarting: with rows of 3 and 2, the second row's buttons
    // get 3 and 4. The click sends this number, so preset_rows has to keep the order of the names
    // for it to match their position in the list.
    int index = 0;
    const auto rows = classic::preset_rows(names, classic::HOME_PRESETS_PER_ROW);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c, ++index) {
        auto* b = new QPushButton(q(rows[r][c]), g);
        b->setObjectName(QStringLiteral("home_preset_button"));
        b->setMinimumWidth(char_width(b, 20));
        // index is copied, because the loop goes on changing the variable after the connection is
        // made.
        QObject::connect(b, &QPushButton::clicked, g, [&ctx, index] {
          ctx.post([index](classic::ClassicApp& m) { m.home.apply_preset(index); });
        });
        grid->addWidget(b, static_cast<int>(r), static_cast<int>(c));
      }
    }
  });
}

void build_hotkeys(ClassicContext& ctx, QVBoxLayout* layout, QWidget* parent) {
  auto* g = group(QStringLiteral("Hotkeys"), parent, "home_hotkeys");
  auto* vl = new QVBoxLayout(g);
  auto* summary = text_label({}, classic_font(false, 9), g);
  summary->setObjectName(QStringLiteral("home_hotkeys_text"));
  vl->addWidget(summary);
  layout->addWidget(g);
  mirror(summary, ctx.model->home.hotkeys_var, [summary](const std::string& s) { summary->setText(q(s)); });
}

// Two observables feed this box: the rows, and a flag telling whether they have been filled. Both
// lead to the same draw function, which clears the grid and lays out the item button in column 0
// and the price in column 1.
void build_favorites(ClassicContext& ctx, QVBoxLayout* layout, QWidget* parent) {
  auto* g = group(QStringLiteral("Favorites  (\u2605 items from search)"), parent, "home_favorites");
  auto* vl = new QVBoxLayout(g);
  // Created without a parent; addLayout below hands it to the group's layout, which then owns it.
  auto* top = new QHBoxLayout;
  top->addStretch(1);
  auto* refresh = new QPushButton(QStringLiteral("Refresh prices"), g);
  refresh->setObjectName(QStringLiteral("home_fav_refresh"));
  QObject::connect(refresh, &QPushButton::clicked, g,
                   [&ctx] { ctx.post([](classic::ClassicApp& m) { m.favorites_box._fetch_fav_prices(); }); });
  top->addWidget(refresh);
  vl->addLayout(top);
  auto* rows_box = new QWidget(g);
  rows_box->setObjectName(QStringLiteral("home_fav_rows"));
  auto* rows = new QGridLayout(rows_box);
  rows->setContentsMargins(0, 0, 0, 0);
  // Column 2 holds no widget of its own and takes the spare width, which keeps buttons and prices
  // together at the left.
  rows->setColumnStretch(2, 1);
  vl->addWidget(rows_box);
  layout->addWidget(g);
  // Can be called any number of times, since it starts by emptying the grid. It is copied into
  // both mirrors, and rows_box owns the widgets it makes.
  auto draw = [&ctx, rows_box, rows](const std::vector<classic::FavoriteRow>& entries) {
    clear_layout(rows);
    // Until the model has filled the rows the box stays blank, so that an empty list not yet
    // loaded is not shown as having no favourites.
    if (!ctx.model->favorites_box.filled_var.get()) return;
    if (entries.empty()) {
      auto* l = text_label(QString::fromUtf8(classic::FAV_BOX_EMPTY), classic_font(false, 9), rows_box);
      set_tone(l, ctx.colour(Tone::muted));
      // Spans the three columns, so the long text does not widen the button column.
      rows->addWidget(l, 0, 0, 1, 3);
      return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      auto* b = new QPushButton(q(e.button), rows_box);
      b->setMinimumWidth(char_width(b, 16));
      // The name is copied because entries belongs to the caller and is gone by the time of a
      // click. Sending the name instead of the row number also keeps the click right if the rows
      // are reordered meanwhile.
      QObject::connect(b, &QPushButton::clicked, rows_box, [&ctx, name = e.name] {
        ctx.post([name](classic::ClassicApp& m) { m.favorites_box._open_item(name); });
      });
      auto* price = text_label(q(e.price), classic_font(true, 9), rows_box);
      // The pending state is recognised by the price text itself, so the model must use that exact
      // constant for the accent colour to appear.
      set_tone(price, ctx.colour(e.price == classic::FAV_PRICE_PENDING ? Tone::accent : Tone::fg));
      rows->addWidget(b, static_cast<int>(i), 0);
      rows->addWidget(price, static_cast<int>(i), 1);
    }
  };
  // Both mirrors are needed because either value may change without the other. At build time draw
  // therefore runs twice, the second run replacing the first.
  mirror(rows_box, ctx.model->favorites_box.rows_var, draw);
  mirror(rows_box, ctx.model->favorites_box.filled_var,
         [&ctx, draw](bool) { draw(ctx.model->favorites_box.rows_var.get()); });
  // Posted after both mirrors have subscribed, so whatever this changes in the rows or the flag
  // reaches the box.
  ctx.post([](classic::ClassicApp& m) { m.favorites_box.tab_built(); });
}

void build_guide(ClassicContext& ctx, QVBoxLayout* layout, QWidget* parent) {
  auto* g = group(QStringLiteral("Guide"), parent, "home_guide");
  auto* vl = new QVBoxLayout(g);
  for (const auto& section : guide()) {
    auto* t = text_label(QString::fromUtf8(section.title), classic_font(true, 10), g);
    set_tone(t, ctx.colour(Tone::accent));
    vl->addWidget(t);
    QStringList lines;
    // The entries become one label with line breaks, so the section wraps and is laid out as a
    // single block.
    for (const char* line : section.body) lines << QString::fromUtf8(line);
    auto* body = text_label(lines.join(QLatin1Char('\n')), classic_font(false, 9), g);
    body->setWordWrap(true);
    // Caps the line length on wide windows; together with word wrap, longer text grows downwards
    // instead of stretching the tab.
    body->setMaximumWidth(820);
    vl->addWidget(body);
    vl->addSpacing(6);
  }
  layout->addWidget(g);
}

void build_about(ClassicContext& ctx, QVBoxLayout* layout, QWidget* parent) {
  auto* g = group(QStringLiteral("About & community"), parent, "home_about");
  auto* vl = new QVBoxLayout(g);
  vl->addWidget(
      text_label(q(classic::home_about_line(ctx.model->app.app_version)), classic_font(false, 9), g));
  // The credit is split over three labels because a label here has one font and one colour, and
  // the heart and the name differ from the rest.
  auto* credit = new QHBoxLayout;
  credit->addWidget(text_label(QStringLiteral("made with "), classic_font(false, 9), g));
  auto* heart = text_label(QStringLiteral("\u2764"), classic_font(false, 9), g);
  set_tone(heart, ctx.colour(Tone::bad));
  credit->addWidget(heart);
  credit->addWidget(
      text_label(QStringLiteral(" ") + q(classic::home_author_credit()), classic_font(true, 9), g));
  credit->addStretch(1);
  vl->addLayout(credit);
  const auto& links = classic::home_links();
  for (size_t i = 0; i < links.size(); ++i) {
    auto* row = new QHBoxLayout;
    // The link's position is sent, not its address, so the number must refer to the same list that
    // home_links returns.
    const int index = static_cast<int>(i);
    auto* label = new LinkLabel(
        q(links[i].label), ctx.colour(Tone::accent), ctx.colour(Tone::accent_hi),
        [&ctx, index] { ctx.post([index](classic::ClassicApp& m) { m.home.open_link(index); }); }, g);
    label->setObjectName(QStringLiteral("home_link_%1").arg(index));
    label->setFont(classic_font(true, 9));
    row->addWidget(label);
    auto* url = text_label(QStringLiteral("   ") + q(links[i].url), classic_font(false, 8), g);
    set_tone(url, ctx.colour(Tone::muted));
    row->addWidget(url);
    row->addStretch(1);
    vl->addLayout(row);
  }
  layout->addWidget(g);
}

}  // namespace

// The order of the build calls is the order of the boxes from top to bottom, as each builder
// appends to the same layout.
QWidget* make_home_tab(ClassicContext& ctx) {
  auto* inner = new QWidget;
  inner->setObjectName(QStringLiteral("home_tab"));
  auto* layout = new QVBoxLayout(inner);
  build_update_banner(ctx, layout, inner);
  build_active_display(ctx, layout, inner);
  build_quick_actions(ctx, layout, inner);
  build_presets(ctx, layout, inner);
  build_hotkeys(ctx, layout, inner);
  build_favorites(ctx, layout, inner);
  build_guide(ctx, layout, inner);
  build_about(ctx, layout, inner);
  // Takes the height left over, so the boxes stay at their natural height at the top.
  layout->addStretch(1);
  // The texts mirror the model from the start; the model fills them once more, as after a build.
  ctx.post([](classic::ClassicApp& m) {
    m.home._update_home_hotkeys();
    m.home._update_home();
  });
  return make_scrollable(inner, 16);
}

}  // namespace ryx::host
