// The Optics tab: the preset list at the left, the preset editor at the right. The widgets mirror
// the editor's fields both ways; the engine's own changes are shown with signals blocked, so a
// value never travels back to where it came from.
#include "host/widgets/classic/optics_tab_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/hotkey_entry.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/scrollable.h"
#include "host/widgets/classic/tabs.h"
#include "host/widgets/classic/window_views.h"

namespace ryx::host {

namespace {

// The slider's steps per unit of the value: fine enough for two decimals.
constexpr double SLIDER_SCALE = 100.0;

// The wheel belongs to the scrollable tab, not to the slider under the pointer.
class EditorSlider : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  // An ignored wheel event travels on to the parent widgets, which is how it reaches the scroll
  // area.
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

// Mouse releases on the list's rows and Up/Down releases apply the picked preset.
class PickFilter : public QObject {
 public:
  PickFilter(ClassicContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}

 protected:
  // Sends no row number: the selection change made by the mouse press or key press has already
  // posted the index, and this follows it as a second message. The event is then passed on, so the
  // tree still handles it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool pick = event->type() == QEvent::MouseButtonRelease;
    if (event->type() == QEvent::KeyRelease) {
      const auto* k = static_cast<QKeyEvent*>(event);
      // Holding Down produces repeated releases; skipping them applies the preset where the key is
      // finally let go, not those passed on the way.
      pick = !k->isAutoRepeat() && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down);
    }
    if (pick) ctx_.post([](classic::ClassicApp& m) { m.app.editor._user_pick(); });
    return QObject::eventFilter(watched, event);
  }

 private:
  ClassicContext& ctx_;
};

// Takes a plain function pointer, so the action can carry no captures and nothing in it can go
// stale before the click.
void post_action(ClassicContext& ctx, QPushButton* b, void (*action)(classic::ClassicApp&)) {
  QObject::connect(b, &QPushButton::clicked, b, [&ctx, action] { ctx.post(action); });
}

QPushButton* button(const char* text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// Two-way binding of a check box. The engine's value is shown with signals blocked, so toggled is
// left for the user's clicks and those are posted. var is held by reference and must outlive the
// box.
void bind_check(ClassicContext& ctx, QCheckBox* box, Observable<bool>& var) {
  mirror(box, var, [box](bool on) {
    const QSignalBlocker block(box);
    box->setChecked(on);
  });
  QObject::connect(box, &QCheckBox::toggled, box,
                   [&ctx, &var](bool on) { ctx.post([&var, on](classic::ClassicApp&) { var.set(on); }); });
}

// The list shows what the preset list object publishes and reports the user's selection to the
// editor by index. Selecting a row views a preset; the pick filter installed further down is what
// asks for it to be applied.
QWidget* build_list(ClassicContext& ctx, QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* vl = new QVBoxLayout(column);
  vl->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(QStringLiteral("Presets"), column);
  title->setFont(classic_font(true, 10));
  vl->addWidget(title);

  auto* tree = new QTreeWidget(column);
  tree->setObjectName(QString::fromLatin1(OPTICS_TREE_NAME));
  tree->setColumnCount(2);
  tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Hotkey")});
  tree->setColumnWidth(0, 130);
  tree->setColumnWidth(1, 110);
  tree->setRootIsDecorated(false);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setUniformRowHeights(true);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Fourteen rows high, the header above them; measured again once there is a row to measure.
  auto fit_rows = [tree] {
    const int measured = tree->topLevelItemCount() > 0 ? tree->sizeHintForRow(0) : 0;
    const int row_h = measured > 0 ? measured : tree->fontMetrics().height() + 4;
    tree->setFixedHeight(row_h * 14 + tree->header()->sizeHint().height() + 2 * tree->frameWidth());
  };
  fit_rows();
  // The two column widths, the frame on both sides and 16 px more: with a 1 px frame, 130 + 110 +
  // 2 + 16 = 258 px.
  tree->setFixedWidth(130 + 110 + 2 * tree->frameWidth() + 16);
  vl->addWidget(tree);

  // Without a preset list the tree is still built, but stays empty. The entries are mirrored
  // first, so that the selection and scroll mirrors find rows to act on.
  if (QtPresetList* list = ctx.preset_list) {
    mirror(tree, list->entries_var, [tree, list](const std::vector<PresetListEntry>& entries) {
      const QSignalBlocker block(tree);
      tree->clear();
      for (const auto& e : entries)
        tree->addTopLevelItem(
            new QTreeWidgetItem({QString::fromStdString(e.name), QString::fromStdString(e.hotkey)}));
      // Clearing the tree has dropped the selection as well, so it is restored here from the
      // current value; the selection mirror runs on a change of selection, and a change of entries
      // alone would leave no row marked.
      const std::optional<int> sel = list->selection_var.get();
      if (sel && *sel >= 0 && *sel < tree->topLevelItemCount())
        tree->setCurrentItem(tree->topLevelItem(*sel));
    });
    mirror(tree, list->selection_var, [tree](const std::optional<int>& sel) {
      // Blocks the tree's own signals only. Its selection model keeps working, so the row is still
      // highlighted, but itemSelectionChanged is not sent and nothing is posted back.
      const QSignalBlocker block(tree);
      if (sel && *sel >= 0 && *sel < tree->topLevelItemCount())
        tree->setCurrentItem(tree->topLevelItem(*sel));
      else
        tree->clearSelection();
    });
    mirror(tree, list->scroll_var, [tree](int index) {
      // An index outside the rows is ignored. Scrolling leaves the selection alone, so no signal
      // needs blocking.
      if (index >= 0 && index < tree->topLevelItemCount()) tree->scrollToItem(tree->topLevelItem(index));
    });
  }
  QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree, [&ctx, tree] {
    const auto items = tree->selectedItems();
    // An emptied selection is not reported, so the editor keeps the preset it shows.
    if (items.isEmpty()) return;
    const int index = tree->indexOfTopLevelItem(items.first());
    ctx.post([index](classic::ClassicApp& m) { m.app.editor.view_selected(index); });
  });
  auto* pick = new PickFilter(ctx, tree);
  // The filter goes on both objects because a scrolling view receives mouse events on its viewport
  // and key events on itself.
  tree->viewport()->installEventFilter(pick);
  tree->installEventFilter(pick);

  auto* grid = new QGridLayout;
  auto* add = button("New", "optics_new", column);
  auto* dup = button("Duplicate", "optics_duplicate", column);
  auto* del = button("Delete", "optics_delete", column);
  post_action(ctx, add, [](classic::ClassicApp& m) { m.app.library.new_preset(); });
  post_action(ctx, dup, [](classic::ClassicApp& m) { m.app.library.duplicate_preset(); });
  post_action(ctx, del, [](classic::ClassicApp& m) { m.app.library.delete_preset(); });
  grid->addWidget(add, 0, 0);
  grid->addWidget(dup, 0, 1);
  grid->addWidget(del, 1, 0, 1, 2);
  vl->addLayout(grid);
  vl->addStretch(1);
  return column;
}

// Adds one grid row of label, slider and value text for a number in the model. QSlider works in
// integers, so positions are the value times SLIDER_SCALE: 1.15 is position 115.
void add_slider(ClassicContext& ctx, QGridLayout* grid, int row, const SliderRow& spec,
                Observable<double>& var, QWidget* parent) {
  grid->addWidget(new QLabel(QString::fromUtf8(spec.label), parent), row, 0);
  auto* slider = new EditorSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::fromLatin1(spec.name));
  // Rounded, not cut off, because the product may fall just short of a whole number: 0.29 * 100 is
  // slightly under 29 in floating point and would become 28.
  slider->setRange(static_cast<int>(std::lround(spec.min * SLIDER_SCALE)),
                   static_cast<int>(std::lround(spec.max * SLIDER_SCALE)));
  slider->setMinimumWidth(260);
  auto* value = new QLabel(parent);
  value->setObjectName(QString::fromLatin1(spec.name) + QStringLiteral("_value"));
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for six digits, so the column does not change width as the number gets shorter or longer.
  value->setMinimumWidth(QFontMetrics(value->font()).horizontalAdvance(QLatin1Char('0')) * 6);
  grid->addWidget(slider, row, 1);
  grid->addWidget(value, row, 2);
  const SliderFormat format = spec.format;
  // The slider's own moves come back as changes of the variable; while some are on their way the
  // slider keeps its place (a linked slider, moved by the engine, follows at once).
  auto in_flight = std::make_shared<int>(0);
  mirror(slider, var, [slider, value, format, in_flight](const double& v) {
    // The text is updated before the checks below, so it follows the variable even when the slider
    // itself is left in place.
    value->setText(QString::fromStdString(classic::slider_text(format, v)));
    // Three quick moves set the counter to 3. The first two echoes lower it to 2 and 1 and stop
    // here; the third reaches 0 and goes on. At 0 the decrement is skipped, so a change made by
    // the engine passes straight through and the counter never goes negative.
    if (*in_flight > 0 && --*in_flight > 0) return;
    // While the user holds the handle, no value from the model may pull it away.
    if (slider->isSliderDown()) return;
    const QSignalBlocker block(slider);
    slider->setValue(static_cast<int>(std::lround(v * SLIDER_SCALE)));
  });
  QObject::connect(slider, &QSlider::valueChanged, slider, [&ctx, &var, in_flight](int pos) {
    const double v = pos / SLIDER_SCALE;
    // Counted only when the post was accepted, since a refused one brings no echo and would leave
    // the counter too high. The echo comes through the GUI event queue, so it cannot run before
    // this increment, and a plain int is enough.
    if (ctx.post([&var, v](classic::ClassicApp&) { var.set(v); })) ++*in_flight;
  });
}

// The editor is one grid with fixed row numbers: name in 0, sliders in 1 to 5, links in 6, monitor
// in 7, hotkey in 8, the two check boxes in 9 and 10, buttons in 11. Another slider would mean
// moving what lies below.
QWidget* build_editor(ClassicContext& ctx, QWidget* parent) {
  PresetEditor& editor = ctx.model->app.editor;
  auto* g = new QGroupBox(QStringLiteral("Edit preset"), parent);
  g->setObjectName(QStringLiteral("optics_editor"));
  auto* grid = new QGridLayout(g);
  grid->setColumnStretch(1, 1);

  grid->addWidget(new QLabel(QStringLiteral("Name"), g), 0, 0);
  auto* name = new QLineEdit(g);
  name->setObjectName(QStringLiteral("optics_name"));
  bind_text(ctx, name, editor.name_var);
  grid->addWidget(name, 0, 1, 1, 2);

  // Paired with OPTICS_SLIDERS by position, so both must have the same order, and the table may
  // not be longer than this array.
  Observable<double>* vars[] = {&editor.gamma_var, &editor.brightness_var, &editor.contrast_var,
                                &editor.warmth_var, &editor.dim_var};
  for (size_t i = 0; i < std::size(OPTICS_SLIDERS); ++i)
    add_slider(ctx, grid, static_cast<int>(i) + 1, OPTICS_SLIDERS[i], *vars[i], g);

  grid->addWidget(new QLabel(QStringLiteral("Link"), g), 6, 0);
  auto* links = new QHBoxLayout;
  struct Link {
    const char* text;
    Observable<bool>* var;
  };
  for (const Link& l :
       {Link{"Gamma", &editor.lock_gamma_var}, Link{"Brightness", &editor.lock_brightness_var},
        Link{"Contrast", &editor.lock_contrast_var}}) {
    auto* box = new QCheckBox(QString::fromUtf8(l.text), g);
    box->setObjectName(QStringLiteral("optics_link_") + QString::fromUtf8(l.text).toLower());
    // The entry itself is temporary, but its pointer leads to a variable of the editor, and that
    // is what the binding keeps.
    bind_check(ctx, box, *l.var);
    links->addWidget(box);
  }
  links->addStretch(1);
  grid->addLayout(links, 6, 1, 1, 2);

  grid->addWidget(new QLabel(QStringLiteral("Apply to"), g), 7, 0);
  auto* monitor = new QComboBox(g);
  monitor->setObjectName(QStringLiteral("optics_monitor"));
  monitor->setEditable(false);
  grid->addWidget(monitor, 7, 1, 1, 2);
  // The labels are read once, on the engine thread, when the tab is built.
  ctx.post([monitor = QPointer<QComboBox>(monitor)](classic::ClassicApp& m) {
    // The labels are read on the engine thread, but the combo box may be touched on the GUI thread
    // only, so they are copied into a second, queued call.
    std::vector<std::string> labels = m.app.editor.monitor_labels();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [monitor, labels, &var = m.app.editor.monitor_var] {
          // The tab may have been closed while the two calls were on their way; the QPointer is
          // null then.
          if (!monitor) return;
          const QSignalBlocker block(monitor.data());
          for (const auto& l : labels) monitor->addItem(QString::fromStdString(l));
          // The choice is set again because the mirror below first ran on an empty box, and a box
          // that is not editable can only select text it already lists.
          monitor->setCurrentText(QString::fromStdString(var.get()));
        },
        Qt::QueuedConnection);
  });
  mirror(monitor, editor.monitor_var, [monitor](const std::string& label) {
    const QSignalBlocker block(monitor);
    monitor->setCurrentText(QString::fromStdString(label));
  });
  // textActivated is sent for the user's choice and not for setCurrentText, so a label coming from
  // the engine is not posted back.
  QObject::connect(monitor, &QComboBox::textActivated, monitor, [&ctx](const QString& label) {
    ctx.post([s = label.toStdString()](classic::ClassicApp& m) { m.app.editor.monitor_var.set(s); });
  });

  grid->addWidget(new QLabel(QStringLiteral("Hotkey"), g), 8, 0);
  auto* hk = new QHBoxLayout;
  HotkeyRow row = make_hotkey_entry(
      ctx, editor.hotkey_var, editor.record_button_var,
      [](classic::ClassicApp& m) { m.app.recorder.record_hotkey(); }, 9, g);
  row.entry->setObjectName(QStringLiteral("optics_hotkey"));
  row.record->setObjectName(QStringLiteral("optics_record"));
  hk->addWidget(row.entry, 1);
  hk->addWidget(row.record);
  grid->addLayout(hk, 8, 1, 1, 2);

  auto* live = new QCheckBox(QStringLiteral("Live preview while editing"), g);
  live->setObjectName(QStringLiteral("optics_live"));
  bind_check(ctx, live, editor.live_preview_var);
  grid->addWidget(live, 9, 1, 1, 2);
  auto* startup = new QCheckBox(QStringLiteral("Apply this preset on startup"), g);
  startup->setObjectName(QStringLiteral("optics_startup"));
  bind_check(ctx, startup, editor.startup_var);
  grid->addWidget(startup, 10, 1, 1, 2);

  auto* buttons = new QHBoxLayout;
  auto* apply = button("Apply", "optics_apply", g);
  // A dynamic property that style sheet rules can match. It is set before the button is first
  // shown because Qt does not re-evaluate the rules when a property changes later.
  if (ctx.model->options.themed_package) apply->setProperty("accent", true);
  auto* save = button("Save", "optics_save", g);
  auto* reset = button("Reset display", "optics_reset", g);
  // The buttons send no field values: edits have been posted as they were made, so the model
  // already has them.
  post_action(ctx, apply, [](classic::ClassicApp& m) { m.app.optics.apply_current(); });
  post_action(ctx, save, [](classic::ClassicApp& m) { m.app.library.save_current(); });
  post_action(ctx, reset, [](classic::ClassicApp& m) { m.app.optics.reset_display(); });
  buttons->addWidget(apply);
  buttons->addWidget(save);
  buttons->addWidget(reset);
  buttons->addStretch(1);
  grid->addLayout(buttons, 11, 1, 1, 2);
  return g;
}

}  // namespace

QWidget* make_optics_tab(ClassicContext& ctx) {
  auto* inner = new QWidget;
  inner->setObjectName(QStringLiteral("optics_tab"));
  auto* hl = new QHBoxLayout(inner);
  // The list keeps its own width and the editor takes the rest; aligning both to the top stops the
  // shorter one from being stretched.
  hl->addWidget(build_list(ctx, inner), 0, Qt::AlignTop);
  hl->addSpacing(12);
  hl->addWidget(build_editor(ctx, inner), 1, Qt::AlignTop);
  return make_scrollable(inner, 12);
}

}  // namespace ryx::host
