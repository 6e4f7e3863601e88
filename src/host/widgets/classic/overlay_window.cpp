/*
 * Builds the overlay panel and ties its widgets to the model in both directions: mirror() carries
 * model values into the widgets, and user actions go back as closures through ctx_.post. While a
 * mirrored value is written to a slider, mirroring_ is set, so the slider's own change signal
 * isn't posted as a user's edit. The view half turns show, hide and move into calls queued on the
 * GUI thread, which find the window through a shared state and do nothing without one. The window
 * must therefore be bound before such a call runs.
 */
#include "host/widgets/classic/overlay_window.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/drag.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/theme_style.h"

namespace ryx::host {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

OverlayWindow::OverlayWindow(ClassicContext& ctx, platform::ForegroundTaker* taker)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ctx_(ctx),
      taker_(taker) {
  classic::ClassicApp& model = *ctx.model;
  PresetEditor& editor = model.app.editor;
  setObjectName(QStringLiteral("ryxOverlay"));
  // A plain QWidget subclass doesn't paint a style sheet's background unless this attribute is
  // set.
  setAttribute(Qt::WA_StyledBackground);
  setWindowTitle(QStringLiteral("GAMMA OVERLAY"));
  setWindowOpacity(0.95);

  // The accent background shows as a 2-pixel border around the body.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("ryxOverlayBody"));
  body_->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(body_);
  auto* grid = new QGridLayout(body_);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setHorizontalSpacing(8);

  auto* header = new QFrame(body_);
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(0, 0, 0, 4);
  auto* title = new QLabel(QStringLiteral("GAMMA OVERLAY"), header);
  set_role(title, ROLE_TITLE);
  header_row->addWidget(title, 1);
  auto* hide_btn = new QPushButton(QStringLiteral("Hide"), header);
  hide_btn->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 6 + 20);
  connect(hide_btn, &QPushButton::clicked, this,
          [this] { ctx_.post([](auto& m) { m.overlay.hide_overlay(); }); });
  header_row->addWidget(hide_btn);
  grid->addWidget(header, 0, 0, 1, 3);
  make_draggable(this, header, [this] { ctx_.post([](auto& m) { m.overlay.user_placed(); }); });

  grid->addWidget(new QLabel(QStringLiteral("Preset"), body_), 1, 0);
  presets_ = new QComboBox(body_);
  presets_->setEditable(false);
  presets_->setMinimumContentsLength(24);
  // The width follows the 24-character minimum rather than the longest name, so a long preset name
  // can't widen the panel.
  presets_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  grid->addWidget(presets_, 1, 1, 1, 2);
  // activated fires on a user's choice, not on setCurrentIndex, so the two mirrors below don't
  // post their own updates back. The name is copied into the closure, which then doesn't depend on
  // the box's contents when it runs.
  connect(presets_, &QComboBox::activated, this, [this](int index) {
    const std::string name = presets_->itemText(index).toStdString();
    ctx_.post([name](classic::ClassicApp& m) {
      m.overlay.ov_preset_var.set(name);
      m.overlay._overlay_pick_preset(name);
    });
  });
  // Clearing the box loses the choice, so it is found again by text, not by index: with "B" chosen
  // in A, B, a new list B, C moves the choice from index 1 to 0. A name that has gone gives -1,
  // which leaves the box without a choice.
  mirror(presets_, model.overlay.ov_presets_var, [this](const std::vector<std::string>& names) {
    const QString current = presets_->currentText();
    mirroring_ = true;
    presets_->clear();
    for (const auto& n : names) presets_->addItem(qs(n));
    presets_->setCurrentIndex(presets_->findText(current));
    mirroring_ = false;
  });
  mirror(presets_, model.overlay.ov_preset_var,
         [this](const std::string& name) { presets_->setCurrentIndex(presets_->findText(qs(name))); });

  using F = classic::SliderFormat;
  // The order of these calls is the order of sliders() and value_labels(), and show_in_front
  // focuses the first one.
  _add_slider(grid, 2, "Gamma", editor.gamma_var, config::GAMMA_MIN, config::GAMMA_MAX, 100, F::two_decimals);
  _add_slider(grid, 3, "Brightness", editor.brightness_var, -0.5, 0.5, 100, F::signed_two_decimals);
  _add_slider(grid, 4, "Contrast", editor.contrast_var, 0.1, 2.0, 100, F::two_decimals);
  _add_slider(grid, 5, "Warmth", editor.warmth_var, 0, 100, 1, F::whole);
  _add_slider(grid, 6, "Dim", editor.dim_var, 0, 80, 1, F::percent);

  auto* sep = new QFrame(body_);
  sep->setFrameShape(QFrame::HLine);
  grid->addWidget(sep, 7, 0, 1, 3);

  grid->addWidget(new QLabel(QStringLiteral("Cycle"), body_), 8, 0);
  auto* cycle_row = new QHBoxLayout();
  auto* next = new QPushButton(QString::fromUtf8("▸ Next preset"), body_);
  set_role(next, ROLE_ACCENT);
  connect(next, &QPushButton::clicked, this, [this] { ctx_.post([](auto& m) { m.overlay.next_preset(); }); });
  cycle_row->addWidget(next);
  auto* note = new QLabel(QStringLiteral("  (list in Settings)"), body_);
  set_role(note, ROLE_MUTED);
  note->setFont(classic_font(false, 8));
  cycle_row->addWidget(note);
  cycle_row->addStretch(1);
  grid->addLayout(cycle_row, 8, 1, 1, 2);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(6);
  const std::pair<const char*, void (*)(classic::ClassicApp&)> actions[] = {
      {"Save", [](classic::ClassicApp& m) { m.overlay.save(); }},
      {"Reset", [](classic::ClassicApp& m) { m.overlay.reset(); }},
      {"Open app", [](classic::ClassicApp& m) { m.overlay.open_app(); }},
  };
  for (const auto& [text, action] : actions) {
    auto* b = new QPushButton(QString::fromLatin1(text), body_);
    // The action is copied out of the local array, which is gone by the time a button is clicked.
    connect(b, &QPushButton::clicked, this, [this, action = action] { ctx_.post(action); });
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 9, 0, 1, 3);

  mirror(this, model.theme.theme_var, [this](const std::string&) { _restyle(); });
  // Comes last, when the layout holds every row and its size hint counts them all.
  adjustSize();
}

// QSlider holds whole numbers, so a value is stored as value * scale: brightness -0.5 to 0.5 with
// scale 100 becomes -50 to 50, in steps of 0.01. lround is needed because a cast truncates: 0.29 *
// 100 comes out just under 29 and would land on 28.
void OverlayWindow::_add_slider(QGridLayout* grid, int row, const char* label, Observable<double>& var,
                                double lo, double hi, double scale, classic::SliderFormat format) {
  grid->addWidget(new QLabel(QString::fromLatin1(label), body_), row, 0);
  auto* slider = new QSlider(Qt::Horizontal, body_);
  slider->setRange(static_cast<int>(std::lround(lo * scale)), static_cast<int>(std::lround(hi * scale)));
  slider->setMinimumWidth(180);
  grid->addWidget(slider, row, 1);
  auto* value = new QLabel(body_);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  value->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 6);
  grid->addWidget(value, row, 2);
  sliders_.push_back(slider);
  values_.push_back(value);

  // The closures keep this pointer, so the observable must outlive the window and any action still
  // posted.
  Observable<double>* field = &var;
  connect(slider, &QSlider::valueChanged, this, [this, field, scale](int position) {
    // setValue emits this signal before it returns. Without the check, a model value of 1.234
    // would come back as 123 / 100 and overwrite the model with 1.23.
    if (mirroring_) return;
    const double v = position / scale;
    ctx_.post([field, v](classic::ClassicApp&) { field->set(v); });
  });
  // The slider rounds and clamps while the label is made from the value itself: a contrast of 2.5
  // puts the slider at its end, 200, but the text still comes from 2.5.
  mirror(slider, var, [this, slider, value, scale, format](double v) {
    mirroring_ = true;
    slider->setValue(static_cast<int>(std::lround(v * scale)));
    mirroring_ = false;
    value->setText(qs(classic::slider_text(format, v)));
  });
}

// The selectors go by the object names set in the constructor, so the two backgrounds don't spread
// to child widgets.
void OverlayWindow::_restyle() {
  setStyleSheet(
      QStringLiteral("QWidget#ryxOverlay { background: %1; } QWidget#ryxOverlayBody { background: %2; }")
          .arg(ctx_.colour(classic::Tone::accent).name(), ctx_.colour(classic::Tone::bg).name()));
}

// Compares the whole visible text, glyphs included, and returns null when no button has it.
QPushButton* OverlayWindow::button(const QString& text) const {
  for (auto* b : findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

void OverlayWindow::show_in_front() {
  show();
  raise();
  activateWindow();
  // winId() creates the native window if there is none yet. A null taker leaves it at Qt's own
  // activation.
  if (taker_ != nullptr) taker_->take(static_cast<platform::NativeWindow>(winId()));
  // The gamma slider: the arrow and page keys work on it at once, without a click.
  if (!sliders_.empty()) sliders_.front()->setFocus(Qt::ActiveWindowFocusReason);
}

// Call on the GUI thread. It measures at once, so the sizes can be read before the first show.
void QtOverlayView::bind(OverlayWindow* window) {
  state_->window = window;
  state_->measure();
}

// Without a window or a screen, the former number stays in place.
void QtOverlayView::State::measure() {
  if (window) width = window->sizeHint().width();
  if (QScreen* s = QGuiApplication::primaryScreen()) screen_width = s->geometry().width();
}

// The closure holds the shared state, not the view, so it can run after the view is destroyed. The
// window is checked when the call runs, not when it is queued. Even a call from the GUI thread is
// queued, so its effect isn't visible on return.
void QtOverlayView::_on_gui(std::function<void(OverlayWindow&, State&)> fn) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [state = state_, fn = std::move(fn)] {
        if (state->window) fn(*state->window, *state);
      },
      Qt::QueuedConnection);
}

void QtOverlayView::show() {
  _on_gui([](OverlayWindow& w, State& state) {
    w.show_in_front();
    state.measure();
  });
}

void QtOverlayView::hide() {
  _on_gui([](OverlayWindow& w, State&) { w.hide(); });
}

void QtOverlayView::move(int x, int y) {
  _on_gui([x, y](OverlayWindow& w, State&) { w.move(x, y); });
}

}  // namespace ryx::host
