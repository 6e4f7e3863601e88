#include "host/widgets/classic/hotkey_entry.h"

#include <QFontMetrics>
#include <QObject>
#include <memory>

#include "host/widgets/classic/mirror.h"
#include "hotkeys/recorder.h"

namespace ryx::host {

namespace {

// Keys whose toolkit name is not their character. Shifted symbols keep their names, which the
// recorder maps back to the key that carries them (Shift+1 records as "shift+1"); an unshifted
// symbol's character is what the recorder keeps of its name anyway.
struct NamedKey {
  int key;
  const char* name;
};
constexpr NamedKey NAMED_KEYS[] = {
    {Qt::Key_Space, "space"},
    {Qt::Key_Return, "Return"},
    {Qt::Key_Enter, "Return"},
    {Qt::Key_Escape, "Escape"},
    {Qt::Key_Tab, "Tab"},
    {Qt::Key_Backspace, "BackSpace"},
    {Qt::Key_Delete, "Delete"},
    {Qt::Key_Insert, "Insert"},
    {Qt::Key_PageUp, "Prior"},
    {Qt::Key_PageDown, "Next"},
    {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},
    {Qt::Key_Up, "Up"},
    {Qt::Key_Down, "Down"},
    {Qt::Key_Left, "Left"},
    {Qt::Key_Right, "Right"},
    {Qt::Key_Underscore, "underscore"},
    {Qt::Key_Plus, "plus"},
    {Qt::Key_BraceLeft, "braceleft"},
    {Qt::Key_BraceRight, "braceright"},
    {Qt::Key_Bar, "bar"},
    {Qt::Key_Colon, "colon"},
    {Qt::Key_QuoteDbl, "quotedbl"},
    {Qt::Key_Less, "less"},
    {Qt::Key_Greater, "greater"},
    {Qt::Key_Question, "question"},
    {Qt::Key_AsciiTilde, "asciitilde"},
    {Qt::Key_Exclam, "exclam"},
    {Qt::Key_At, "at"},
    {Qt::Key_NumberSign, "numbersign"},
    {Qt::Key_Dollar, "dollar"},
    {Qt::Key_Percent, "percent"},
    {Qt::Key_AsciiCircum, "asciicircum"},
    {Qt::Key_Ampersand, "ampersand"},
    {Qt::Key_Asterisk, "asterisk"},
    {Qt::Key_ParenLeft, "parenleft"},
    {Qt::Key_ParenRight, "parenright"},
    {Qt::Key_Alt, "Alt_L"},
    {Qt::Key_AltGr, "Alt_R"},
    {Qt::Key_Super_L, "Super_L"},
    {Qt::Key_Super_R, "Super_R"},
    {Qt::Key_Meta, "Super_L"},
};

}  // namespace

std::string keysym_of(const QKeyEvent& event) {
  const int key = event.key();
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  if (keypad && key == Qt::Key_Plus) return "KP_Add";
  if (keypad && key == Qt::Key_Minus) return "KP_Subtract";
  // Left and right modifiers differ only in the native scan code (X11: 37/105 Control, 50/62 Shift).
  if (key == Qt::Key_Control) return event.nativeScanCode() == 105 ? "Control_R" : "Control_L";
  if (key == Qt::Key_Shift) return event.nativeScanCode() == 62 ? "Shift_R" : "Shift_L";
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return "F" + std::to_string(key - Qt::Key_F1 + 1);
  for (const auto& k : NAMED_KEYS)
    if (k.key == key) return k.name;
  // Other printable keys: Qt names them by their upper-case character.
  if (key > 0x20 && key < 0x7f)
    return std::string(1, static_cast<char>(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key));
  return {};
}

unsigned key_state_of(const QKeyEvent& event) {
  unsigned state = 0;
  if (event.modifiers() & Qt::ControlModifier) state |= KEY_STATE_CONTROL;
  if (event.modifiers() & Qt::ShiftModifier) state |= KEY_STATE_SHIFT;
  return state;
}

namespace {

// Hands the entry's keys to the recorder while routing is on.
class RecordFilter : public QObject {
 public:
  RecordFilter(ClassicContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}
  bool routing = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool press = event->type() == QEvent::KeyPress;
    if (!routing || (!press && event->type() != QEvent::KeyRelease))
      return QObject::eventFilter(watched, event);
    const auto* key_event = static_cast<QKeyEvent*>(event);
    if (key_event->isAutoRepeat()) return true;
    const KeyEvent k{keysym_of(*key_event), key_state_of(*key_event)};
    ctx_.post([k, press](classic::ClassicApp& m) {
      if (press)
        m.app.recorder._rec_press(k);
      else
        m.app.recorder._rec_release(k);
    });
    return true;
  }

 private:
  ClassicContext& ctx_;
};

}  // namespace

void bind_text(ClassicContext& ctx, QLineEdit* entry, Observable<std::string>& var) {
  // Each posted edit comes back once as a change of the variable; shown then, it would undo what
  // was typed since. The echoes are skipped while edits are on their way.
  auto in_flight = std::make_shared<int>(0);
  mirror(entry, var, [entry, in_flight](const std::string& s) {
    if (*in_flight > 0) {
      --*in_flight;
      if (*in_flight > 0) return;
    }
    const QString text = QString::fromStdString(s);
    if (entry->text() != text) entry->setText(text);
  });
  QObject::connect(entry, &QLineEdit::textEdited, entry, [&ctx, &var, in_flight](const QString& text) {
    if (ctx.post([&var, s = text.toStdString()](classic::ClassicApp&) { var.set(s); })) ++*in_flight;
  });
}

HotkeyRow make_hotkey_entry(ClassicContext& ctx, Observable<std::string>& field,
                            Observable<std::string>& button, std::function<void(classic::ClassicApp&)> start,
                            int button_chars, QWidget* parent) {
  HotkeyRow row;
  row.entry = new QLineEdit(parent);
  bind_text(ctx, row.entry, field);
  row.record = new QPushButton(parent);
  row.record->setMinimumWidth(QFontMetrics(row.record->font()).horizontalAdvance(QLatin1Char('0')) *
                              button_chars);
  auto* filter = new RecordFilter(ctx, row.entry);
  row.entry->installEventFilter(filter);
  mirror(row.record, button, [b = row.record, e = row.entry, filter](const std::string& s) {
    b->setText(QString::fromStdString(s));
    filter->routing = s == RECORD_BUTTON_ACTIVE;
    if (filter->routing) e->setFocus(Qt::OtherFocusReason);
  });
  QObject::connect(row.record, &QPushButton::clicked, row.record, [&ctx, start] { ctx.post(start); });
  return row;
}

}  // namespace ryx::host
