#include "host/widgets/classic/hotkey_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "host/widgets/classic/mirror.h"

namespace ryx::host {

std::string keysym_of(const QKeyEvent& event) {
  const int key = event.key();
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  if (keypad && key == Qt::Key_Plus) return "KP_Add";
  if (keypad && key == Qt::Key_Minus) return "KP_Subtract";
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return "F" + std::to_string(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Control:
      return "Control_L";
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return "Alt_L";
    case Qt::Key_Shift:
      return "Shift_L";
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
      return "Super_L";
    case Qt::Key_Super_R:
      return "Super_R";
    case Qt::Key_Space:
      return "space";
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return "Return";
    case Qt::Key_Escape:
      return "Escape";
    case Qt::Key_Tab:
      return "Tab";
    case Qt::Key_Backspace:
      return "BackSpace";
    case Qt::Key_Delete:
      return "Delete";
    case Qt::Key_Insert:
      return "Insert";
    case Qt::Key_PageUp:
      return "Prior";
    case Qt::Key_PageDown:
      return "Next";
    case Qt::Key_Home:
      return "Home";
    case Qt::Key_End:
      return "End";
    case Qt::Key_Up:
      return "Up";
    case Qt::Key_Down:
      return "Down";
    case Qt::Key_Left:
      return "Left";
    case Qt::Key_Right:
      return "Right";
    default:
      break;
  }
  // Printable keys: Qt names them by their unshifted upper-case character.
  if (key > 0x20 && key < 0x7f)
    return std::string(1, static_cast<char>(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key));
  return "";
}

unsigned key_state_of(const QKeyEvent& event) {
  unsigned state = 0;
  if (event.modifiers() & Qt::ControlModifier) state |= KEY_STATE_CONTROL;
  if (event.modifiers() & Qt::ShiftModifier) state |= KEY_STATE_SHIFT;
  return state;
}

namespace {

// Routes the field's keys to the recorder while the row records.
class RecordFilter : public QObject {
 public:
  RecordFilter(ClassicContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}
  bool recording = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (!recording || (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    if (k->isAutoRepeat()) return true;
    KeyEvent event{keysym_of(*k), key_state_of(*k)};
    const bool press = e->type() == QEvent::KeyPress;
    ctx_.post([event, press](classic::ClassicApp& m) {
      if (press)
        m.app.recorder._rec_press(event);
      else
        m.app.recorder._rec_release(event);
    });
    return true;
  }

 private:
  ClassicContext& ctx_;
};

}  // namespace

QWidget* make_hotkey_row(ClassicContext& ctx, const QString& label, classic::HotkeyField& field,
                         QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  auto* name = new QLabel(label, row);
  name->setMinimumWidth(140);
  h->addWidget(name);
  auto* edit = new QLineEdit(row);
  edit->setMaximumWidth(200);
  h->addWidget(edit);
  auto* record = new QPushButton(QString::fromLatin1(RECORD_BUTTON_IDLE), row);
  h->addWidget(record);
  h->addStretch(1);

  classic::HotkeyField* f = &field;
  mirror(edit, field.text, [edit](const std::string& text) {
    const QString t = QString::fromStdString(text);
    if (edit->text() != t) edit->setText(t);
  });
  QObject::connect(edit, &QLineEdit::textEdited, edit, [&ctx, f](const QString& text) {
    ctx.post([f, t = text.toStdString()](classic::ClassicApp&) { f->text.set(t); });
  });
  auto* filter = new RecordFilter(ctx, edit);
  edit->installEventFilter(filter);
  mirror(record, field.button, [record, edit, filter](const std::string& text) {
    record->setText(QString::fromStdString(text));
    filter->recording = text != RECORD_BUTTON_IDLE;
    if (filter->recording) edit->setFocus(Qt::OtherFocusReason);
  });
  QObject::connect(record, &QPushButton::clicked, record,
                   [&ctx, f] { ctx.post([f](classic::ClassicApp& m) { m.settings.record(*f); }); });
  return row;
}

}  // namespace ryx::host
