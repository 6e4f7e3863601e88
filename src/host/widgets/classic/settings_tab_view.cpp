// The Settings tab: one labelled group per section, each control bound to the tab model's
// observables; typed fields take effect through their section's Save, check boxes, choices and
// sliders save at once.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "classic/settings_tab.h"
#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/hotkey_row.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/scrollable.h"
#include "host/widgets/classic/tabs.h"
#include "host/widgets/classic/theme_style.h"

namespace ryx::host {

namespace {

using classic::ClassicApp;
using classic::SettingsTab;
using Action = void (*)(SettingsTab&);

// Choices and sliders of a long scrolled page leave the wheel to the page: a wheel turn passing
// over them would otherwise change (and save) them on the way.
class PageCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // An ignored wheel event goes on to the parent widget, and so up to the scroll area around the
  // page.
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

class PageSlider : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

// A wrapped text at its width and its whole height: inside the scrollable area a wrapped label
// is otherwise given the height of one laid out wider, and its last lines are cut.
void fit_wrapped(QLabel* label, int width_px) {
  // The order matters: the width is fixed first, then polishing applies the style's font, and only
  // then is the height measured. Word wrap must already be on, or the measured height is not that
  // of the wrapped text.
  label->setFixedWidth(width_px);
  label->ensurePolished();
  label->setMinimumHeight(label->heightForWidth(width_px));
}

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Button and check-box texts: a lone "&" would mark a shortcut letter instead of showing.
QString shown(const char* text) {
  // For example "presets & gamma keys" becomes "presets && gamma keys", which Qt draws with a
  // single "&".
  return QString::fromUtf8(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Makes the controls of one page and wires them to the model. The builder is a local of
// make_settings_tab and is gone before the user's first click, so no handler may capture this:
// they hold pointers to the context and to the model's observables, which must outlive the
// widgets.
class SettingsBuilder {
 public:
  SettingsBuilder(ClassicContext& ctx, QWidget* page) : ctx_(ctx), page_(page), tab_(ctx.model->settings) {}

  // The page needs its layout before the first call, because the box is added to it. The returned
  // layout belongs to the box, so its parentWidget() is the box, which the other helpers use as
  // the parent for their controls.
  QVBoxLayout* section(const char* title) {
    auto* box = new QGroupBox(QString::fromUtf8(title), page_);
    page_->layout()->addWidget(box);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(6);
    return v;
  }

  // The action is a plain function pointer, so it can be copied into the posted closure; the
  // lambdas passed in must therefore capture nothing. The click itself touches no model state, it
  // only posts.
  QPushButton* button(const char* text, Action action, QWidget* parent, bool accent = false) const {
    auto* b = new QPushButton(shown(text), parent);
    if (accent) set_role(b, ROLE_ACCENT);
    QObject::connect(b, &QPushButton::clicked, b,
                     [ctx = &ctx_, action] { ctx->post([action](ClassicApp& m) { action(m.settings); }); });
    return b;
  }

  // Lays the buttons out from left to right in the order given; the stretch at the end takes the
  // spare width, so they keep their own size.
  QHBoxLayout* buttons(QVBoxLayout* into, std::initializer_list<std::pair<const char*, Action>> items) const {
    auto* row = new QHBoxLayout();
    for (const auto& [text, action] : items) row->addWidget(button(text, action, into->parentWidget()));
    row->addStretch(1);
    into->addLayout(row);
    return row;
  }

  QLabel* help(QVBoxLayout* into, const QString& text, int wrap_px = 360) const {
    auto* l = new QLabel(text, into->parentWidget());
    set_role(l, ROLE_MUTED);
    l->setWordWrap(true);
    // Follows setWordWrap, because the height is measured for the wrapped text.
    fit_wrapped(l, wrap_px);
    into->addWidget(l);
    return l;
  }

  // A check box on a model flag; each click stores it and runs the section's save.
  QCheckBox* check(QVBoxLayout* into, const char* text, Observable<bool>& var, Action on_click) const {
    auto* c = new QCheckBox(shown(text), into->parentWidget());
    into->addWidget(c);
    mirror(c, var, [c](bool on) {
      // setChecked never emits clicked, so a change coming from the model is not posted back as a
      // user's click; the blocker also silences toggled.
      const QSignalBlocker block(c);
      c->setChecked(on);
    });
    Observable<bool>* v = &var;
    QObject::connect(c, &QCheckBox::clicked, c, [ctx = &ctx_, v, on_click](bool on) {
      // Value and save travel in one post, so the save sees the new flag: a click that turns the
      // box on sets true first and then runs on_click.
      ctx->post([v, on, on_click](ClassicApp& m) {
        v->set(on);
        on_click(m.settings);
      });
    });
    return c;
  }

  // A text entry on a model text; typing stores it, the section's Save writes it.
  QLineEdit* entry(Observable<std::string>& var, QWidget* parent) const {
    auto* e = new QLineEdit(parent);
    mirror(e, var, [e](const std::string& text) {
      // setText moves the cursor to the end, so text that is already there is left alone. Without
      // the test, a letter typed in the middle of a word would come back from the model and throw
      // the cursor to the end.
      if (e->text() != qs(text)) e->setText(qs(text));
    });
    Observable<std::string>* v = &var;
    // textEdited fires only for the user's edits, not for setText, so the mirror above cannot
    // start a loop.
    QObject::connect(e, &QLineEdit::textEdited, e, [ctx = &ctx_, v](const QString& text) {
      ctx->post([v, t = text.toStdString()](ClassicApp&) { v->set(t); });
    });
    return e;
  }

  // A read-only choice of fixed names on a model text; choosing stores it and runs on_choose.
  QComboBox* choice(const std::vector<std::string>& names, Observable<std::string>& var, Action on_choose,
                    QWidget* parent) const {
    auto* c = new PageCombo(parent);
    // The names are copied in once, when the control is built; a later change of the list does not
    // reach it.
    for (const auto& n : names) c->addItem(qs(n));
    // A name that is not in the list gives index -1, which leaves the box with no entry selected;
    // the model's text stays as it is.
    mirror(c, var, [c](const std::string& name) { c->setCurrentIndex(c->findText(qs(name))); });
    Observable<std::string>* v = &var;
    // activated comes only from the user, also when the current entry is picked again, so
    // setCurrentIndex in the mirror posts nothing.
    QObject::connect(c, &QComboBox::activated, c, [ctx = &ctx_, c, v, on_choose](int index) {
      // The text is read here, before posting, so the closure carries its own string and does not
      // touch the widget later.
      ctx->post([v, on_choose, name = c->itemText(index).toStdString()](ClassicApp& m) {
        v->set(name);
        on_choose(m.settings);
      });
    });
    return c;
  }

  // The common minimum width of the labels lines up the fields of neighbouring rows, and the field
  // takes the spare width. The row is returned so that a caller can add more at its right end,
  // such as a button or a slider's value.
  QHBoxLayout* labelled(QVBoxLayout* into, const char* label, QWidget* field) const {
    auto* row = new QHBoxLayout();
    auto* l = new QLabel(QString::fromUtf8(label), into->parentWidget());
    l->setMinimumWidth(140);
    row->addWidget(l);
    row->addWidget(field, 1);
    into->addLayout(row);
    return row;
  }

  // A duration slider: every movement stores the value and runs the save, which relabels it.
  void duration(QVBoxLayout* into, int lo, int hi, Observable<double>& var, Observable<std::string>& label,
                Action save) const {
    QWidget* parent = into->parentWidget();
    auto* s = new PageSlider(Qt::Horizontal, parent);
    // The range is set before the mirror and the connection. A new slider spans 0 to 99 and would
    // cut 800 to 99; and setting 500 to 4000 lifts its value from 0 to 500, which would be posted
    // and saved if valueChanged were already connected.
    s->setRange(lo, hi);
    auto* value = new QLabel(parent);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for eight digits, so that the slider does not change length while the label's text
    // grows and shrinks.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8);
    QHBoxLayout* row = labelled(into, "Duration", s);
    row->addWidget(value);
    mirror(s, var, [s](double v) {
      // Unlike clicked or activated, valueChanged also fires for changes made in code; without the
      // blocker each value from the model would be posted back and saved again.
      const QSignalBlocker block(s);
      // The fraction is dropped and the slider clamps to its range: with 500 to 4000, a stored
      // 200.0 is shown at 500, while the model keeps 200.0 until the user moves the slider.
      s->setValue(static_cast<int>(v));
    });
    mirror(value, label, [value](const std::string& text) { value->setText(qs(text)); });
    Observable<double>* v = &var;
    // Sliders track by default, so a drag posts a value and a save for each change on the way, not
    // just on release.
    QObject::connect(s, &QSlider::valueChanged, s, [ctx = &ctx_, v, save](int position) {
      ctx->post([v, save, position](ClassicApp& m) {
        v->set(position);
        save(m.settings);
      });
    });
  }

  // The cycle slots, redrawn whenever the slots or the names they offer change.
  void slots_view(QVBoxLayout* into) const {
    // The holder and its grid stay for the life of the tab; only the rows inside them are
    // replaced. That is why the mirrors below are tied to the holder.
    auto* holder = new QWidget(into->parentWidget());
    holder->setObjectName(QStringLiteral("abSlots"));
    auto* grid = new QVBoxLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    into->addWidget(holder);
    auto redraw = [ctx = &ctx_, tab = &tab_, holder, grid] {
      // takeAt hands over the layout item without deleting it or its widget, so both are deleted
      // here. Deleting a row takes its label, combo and button with it; an empty grid returns null
      // and ends the loop.
      while (QLayoutItem* item = grid->takeAt(0)) {
        // Redraws come queued from the model, never from inside a row's own signal.
        delete item->widget();
        delete item;
      }
      // Both lists are copied, so the rows are built from one fixed state of slots and names.
      const auto slot_values = tab->ab_slots_var.get();
      const auto names = tab->ab_choices_var.get();
      // The remove buttons go by the total: at exactly MIN_AB_SLOTS slots no row gets one, and
      // with one slot more every row does.
      const bool removable = slot_values.size() > static_cast<size_t>(classic::MIN_AB_SLOTS);
      for (size_t i = 0; i < slot_values.size(); ++i) {
        auto* row = new QWidget(holder);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // Shown counting from 1, while the model is addressed from 0: the row "1." posts index 0.
        h->addWidget(new QLabel(QString::number(i + 1) + QLatin1Char('.'), row));
        auto* c = new PageCombo(row);
        c->setMinimumContentsLength(24);
        for (const auto& n : names) c->addItem(qs(n));
        // A slot whose name is no longer offered finds -1 and shows no selection; drawing it does
        // not change the slot.
        c->setCurrentIndex(c->findText(qs(slot_values[i])));
        // The handlers keep the position the row had when drawn. It stays right because a change
        // of the slots redraws every row with new positions.
        const int index = static_cast<int>(i);
        QObject::connect(c, &QComboBox::activated, c, [ctx, c, index](int pick) {
          ctx->post([index, name = c->itemText(pick).toStdString()](ClassicApp& m) {
            m.settings.choose_slot(index, name);
          });
        });
        h->addWidget(c);
        if (removable) {
          auto* x = new QPushButton(QString::fromUtf8("✕"), row);
          x->setFixedWidth(x->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 3 + 16);
          QObject::connect(x, &QPushButton::clicked, x, [ctx, index] {
            ctx->post([index](ClassicApp& m) { m.settings._ab_remove_slot(index); });
          });
          h->addWidget(x);
        }
        h->addStretch(1);
        grid->addWidget(row);
      }
    };
    // Either observable leads to the same full redraw, which reads both lists itself and so
    // ignores the value passed in. Dropping one of the two mirrors would leave old slots or old
    // names on show.
    mirror(holder, tab_.ab_slots_var, [redraw](const std::vector<std::string>&) { redraw(); });
    mirror(holder, tab_.ab_choices_var, [redraw](const std::vector<std::string>&) { redraw(); });
  }

  ClassicContext& ctx_;
  QWidget* page_;
  SettingsTab& tab_;
};

}  // namespace

// Builds the page section by section, in the order the blocks stand here, and returns the scroll
// area around it. The area has no parent yet, so the caller must place it in a window or own it.
QWidget* make_settings_tab(ClassicContext& ctx) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("settingsTab"));
  // The layout must exist before the builder's first section() call, which adds its box to it.
  auto* column = new QVBoxLayout(page);
  column->setSpacing(10);
  SettingsBuilder b(ctx, page);
  SettingsTab& tab = ctx.model->settings;
  RyxHelperApp& app = ctx.model->app;

  {
    QVBoxLayout* s = b.section("Global hotkeys");
    s->addWidget(make_hotkey_row(ctx, QStringLiteral("Cycle presets"), tab.cycle_hotkey));
    s->addWidget(make_hotkey_row(ctx, QStringLiteral("Reset display"), tab.reset_hotkey));
    s->addWidget(make_hotkey_row(ctx, QStringLiteral("Brighten (gamma+)"), tab.nudge_up_hotkey));
    s->addWidget(make_hotkey_row(ctx, QStringLiteral("Darken (gamma-)"), tab.nudge_down_hotkey));
    b.help(s, QStringLiteral(
                  "Defaults: 'num+' / 'num-' = the Numpad +/- keys ONLY (won't trigger the main-row +/-). "
                  "RYX leaves the numpad free, and these avoid the Ctrl/Alt lean+stance keys."));
    // One save covers the four hotkey rows above.
    b.buttons(s, {{"Save hotkeys", [](SettingsTab& t) { t.save_global_hotkeys(); }}});
  }
  {
    QVBoxLayout* s = b.section("Gaming");
    b.check(
        s,
        "Only fire hotkeys while a game is in focus (stops presets & gamma keys from firing on the desktop)",
        tab.gate_var, [](SettingsTab& t) { t.save_gaming(); });
    // The entry gets the section's box as parent here, but takes its place in the layout only
    // through labelled() below.
    QLineEdit* games = b.entry(tab.game_field, s->parentWidget());
    games->setObjectName(QStringLiteral("gameExes"));
    QHBoxLayout* row = b.labelled(s, "Game .exe(s)", games);
    QPushButton* detect = b.button(
        "Detect (3s)", [](SettingsTab& t) { t.detect_game(); }, s->parentWidget());
    detect->setMinimumWidth(detect->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 20);
    // Added after labelled() has placed the field, so the button stands to the right of it.
    row->addWidget(detect);
    b.help(s, QStringLiteral(
                  "Comma-separated. 'Detect' reads the window you switch to within 3s - alt-tab to your "
                  "game after clicking."));
    // Runs the same save_gaming as the check box above. The typed names are in tab.game_field by
    // then, as the entry posts them on each edit.
    b.buttons(s, {{"Save", [](SettingsTab& t) { t.save_gaming(); }}});
  }
  {
    QVBoxLayout* s = b.section("In-game overlay");
    b.check(s, "Enable the toggle-able control overlay", tab.overlay_enabled_var,
            [](SettingsTab& t) { t.save_overlay(); });
    s->addWidget(make_hotkey_row(ctx, QStringLiteral("Toggle hotkey"), tab.overlay_hotkey));
    b.help(s, QStringLiteral(
                  "An interactive panel (preset + all sliders) that appears on top of the game. Needs RYX "
                  "in borderless/windowed (same as gamma). Default toggle: F8."));
    b.buttons(s, {{"Reset hotkey", [](SettingsTab& t) { t.reset_overlay_hotkey(); }},
                  {"Save", [](SettingsTab& t) { t.save_overlay(); }},
                  {"Show overlay now", [](SettingsTab& t) { t.show_overlay(); }}});
  }
  {
    QVBoxLayout* s = b.section("Quick search");
    b.check(s, "Enable the quick-search palette (type a preset, Enter applies)", tab.quick_enabled_var,
            [](SettingsTab& t) { t.save_quick(); });
    s->addWidget(make_hotkey_row(ctx, QStringLiteral("Search hotkey"), tab.quick_hotkey));
    auto* sep = new QFrame(s->parentWidget());
    sep->setFrameShape(QFrame::HLine);
    s->addWidget(sep);
    QLineEdit* key = b.entry(tab.api_key_var, s->parentWidget());
    key->setObjectName(QStringLiteral("marketKey"));
    // Only the display is masked: text() still returns the real key, so the entry's comparison
    // with the model and its posts work as for plain text.
    key->setEchoMode(QLineEdit::Password);
    key->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));  // "•"
    b.labelled(s, "Veldran Market key", key);
    // This box runs save_market, while the section's other box and its Save button run save_quick.
    b.check(s, "Use PVE prices", tab.pve_var, [](SettingsTab& t) { t.save_market(); });
    b.help(s,
           QStringLiteral(
               "Prices: type \"$\" and an item name in the quick search (for example \"$ bandage\") to see "
               "its market price. The key comes from the market service's developer page (paid plan); "
               "paste it above and Save."),
           380);
    // Typing has already put the key in api_key_var, so a test does not need a Save first to find
    // it in the model.
    b.buttons(s, {{"Test key", [](SettingsTab& t) { t.test_key(); }},
                  {"Open search now", [](SettingsTab& t) { t.open_search(); }},
                  {"Save", [](SettingsTab& t) { t.save_quick(); }}});
  }
  {
    QVBoxLayout* s = b.section("Auto-apply on game focus");
    b.check(s, "Apply a preset automatically when the game gains focus", tab.auto_enabled_var,
            [](SettingsTab& t) { t.save_auto(); });
    // Choosing an entry saves at once through save_auto, like the check box above, so this section
    // has no Save button.
    b.labelled(s, "On enter game",
               b.choice(
                   tab.auto_apply_choices, tab.auto_apply_var, [](SettingsTab& t) { t.save_auto(); },
                   s->parentWidget()));
    b.labelled(s, "On leave game",
               b.choice(
                   tab.auto_revert_choices, tab.auto_revert_var, [](SettingsTab& t) { t.save_auto(); },
                   s->parentWidget()));
    b.help(s,
           QStringLiteral("Uses the game .exe(s) above. 'On leave' (none) leaves your display as-is when you "
                          "alt-tab out."));
  }
  {
    QVBoxLayout* s = b.section("Preset cycle");
    b.slots_view(s);
    // Stands outside the slots' holder and so survives the redraw its own click leads to; the new
    // row appears when ab_slots_var changes.
    b.buttons(s, {{"+ Add preset", [](SettingsTab& t) { t._ab_add_slot(); }}});
    s->addWidget(make_hotkey_row(ctx, QStringLiteral("Cycle hotkey"), tab.ab_hotkey));
    b.help(s, QStringLiteral(
                  "One hotkey steps through these presets in order (wraps around). Default F9. Also on "
                  "the overlay."));
    b.buttons(s, {{"Cycle now", [](SettingsTab& t) { t.cycle_now(); }},
                  {"Save", [](SettingsTab& t) { t.save_ab(); }}});
  }
  {
    QVBoxLayout* s = b.section("Behaviour");
    b.check(s, "Start minimized to tray", tab.minimize_var, [](SettingsTab& t) { t.save_behaviour(); });
  }
  {
    QVBoxLayout* s = b.section("Transitions");
    b.check(s, "Smooth fade when switching presets", tab.fade_enabled_var,
            [](SettingsTab& t) { t.save_transitions(); });
    // The text beside the slider comes from fade_label_var, which the model sets; the slider
    // itself writes only fade_ms_var.
    b.duration(s, 0, 800, tab.fade_ms_var, tab.fade_label_var, [](SettingsTab& t) { t.save_transitions(); });
  }
  {
    QVBoxLayout* s = b.section("On-screen display");
    b.check(s, "Show a banner on the target monitor when a preset is applied by hotkey", tab.osd_enabled_var,
            [](SettingsTab& t) { t.save_osd(); });
    b.duration(s, 500, 4000, tab.osd_ms_var, tab.osd_label_var, [](SettingsTab& t) { t.save_osd(); });
    b.buttons(s, {{"Test banner", [](SettingsTab& t) { t.test_banner(); }}});
  }
  {
    QVBoxLayout* s = b.section("Gamma safety");
    // Captures nothing, so it converts to the function pointer that check() takes; the three boxes
    // of this section share it.
    auto save = [](SettingsTab& t) { t.save_gamma_safety(); };
    b.check(
        s,
        "Guard the gamma: put it back when the game resets it (checked every 2 s while the game is in focus)",
        tab.gamma_guard_var, save);
    b.check(s, "Fit a preset into Windows' gamma range instead of failing", tab.fit_band_var, save);
    b.help(s, QStringLiteral(
                  "Windows keeps gamma near neutral unless extended range is on: an administrator lifts "
                  "the limit by setting the DWORD GdiIcmGammaRange to 256 under "
                  "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM and restarting."));
    // Kept in a variable because the box may have to be disabled below.
    QCheckBox* capture =
        b.check(s, "Keep the dimmer out of screen recordings and streams", tab.exclude_capture_var, save);
    // Asked once, while the tab is built. A disabled box still mirrors the stored flag but takes
    // no clicks, so the setting is shown and cannot be changed here.
    if (!tab.capture_exclusion_available()) {
      capture->setEnabled(false);
      b.help(s,
             QStringLiteral("Not available here: keeping a window out of captures needs Windows 10 version "
                            "2004 or later."));
    }
  }
  {
    QVBoxLayout* s = b.section("Presets");
    auto* row = new QHBoxLayout();
    // Made without button()'s accent argument, which is applied once at creation; the mirror below
    // sets the role again whenever the theme changes.
    QPushButton* pack = b.button(
        "Load RYX map pack", [](SettingsTab& t) { t.load_pack(); }, s->parentWidget());
    // Accent only in the program's own style; the package's themes keep their plain buttons.
    mirror(pack, ctx.model->theme.theme_var, [pack](const std::string& theme) {
      set_role(pack, theme == classic::THEME_VELDRAN ? ROLE_ACCENT : "");
    });
    row->addWidget(pack);
    row->addWidget(b.button(
        "Export presets...", [](SettingsTab& t) { t.export_presets(); }, s->parentWidget()));
    row->addWidget(b.button(
        "Import presets...", [](SettingsTab& t) { t.import_presets(); }, s->parentWidget()));
    row->addStretch(1);
    s->addLayout(row);
  }
  {
    QVBoxLayout* s = b.section("Updates");
    auto* version = new QLabel(QStringLiteral("Version ") + qs(app.app_version), s->parentWidget());
    set_role(version, ROLE_MUTED);
    version->setFont(classic_font(false, 9));
    s->addWidget(version);
    // The Save button joins the manifest's row, but save_updates is the section's only save: the
    // repo field below has no button of its own, and the check box runs the same function.
    QHBoxLayout* manifest = b.labelled(s, "Manifest URL", b.entry(tab.manifest_var, s->parentWidget()));
    manifest->addWidget(b.button(
        "Save", [](SettingsTab& t) { t.save_updates(); }, s->parentWidget()));
    b.labelled(s, "GitHub repo", b.entry(tab.repo_var, s->parentWidget()));
    // Filled now but added to the section only after the check box, so the button appears beneath
    // it; the order of the add calls decides the place.
    auto* check_row = new QHBoxLayout();
    b.check(s, "Check for updates on launch", tab.update_check_var, [](SettingsTab& t) { t.save_updates(); });
    check_row->addWidget(b.button(
        "Check now", [](SettingsTab& t) { t.check_now(); }, s->parentWidget()));
    check_row->addStretch(1);
    s->addLayout(check_row);
    QLabel* h =
        b.help(s,
               QStringLiteral("Manifest URL (S3/static JSON) is used if set, else the GitHub repo.\n"
                              "Example manifest:\n"
                              "{\"version\": \"1.1.0\", \"url\": \"https://example.com/RyxHelper.exe\"}"),
               400);
    h->setFont(classic_font(false, 8));
  }
  {
    // Belongs to the page itself and not to a section, so it stands below the last group without a
    // frame.
    auto* notes = new QLabel(
        QStringLiteral("Brighten/Darken hotkeys nudge gamma on the fly mid-raid - no need to alt-tab when "
                       "you push into a dark building.\n\n"
                       "'Warmth' lowers blue light; 'Dim' adds a click-through dark overlay for brightness "
                       "below what gamma allows.\n\n"
                       "Emergency: press Ctrl+Alt+End at any time to instantly remove the dim overlay.\n\n"
                       "Note: gamma/dim are bypassed on displays running in HDR mode, and "
                       "exclusive-fullscreen games may reset gamma (use borderless, or re-press your "
                       "preset hotkey)."),
        page);
    set_role(notes, ROLE_MUTED);
    notes->setWordWrap(true);
    // The fixed width also sets the least width of the page: 640 plus the margins of 12 on each
    // side makes 664 pixels. The scroll area has no horizontal bar, so a wider text here would
    // need a wider window.
    fit_wrapped(notes, 640);
    column->addWidget(notes);
  }
  // Takes the spare height when the view is taller than the page, so the groups stay together at
  // the top.
  column->addStretch(1);
  // The page has a layout, so the margin of 12 replaces that layout's own margins. The area takes
  // ownership of the page.
  return make_scrollable(page, 12);
}

}  // namespace ryx::host
