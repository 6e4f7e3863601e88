#pragma once
// A hotkey field of the classic window: a text entry on an engine-side text, and while its Record
// button reads "Press..." the entry takes the focus and hands its keys to the recorder instead of
// typing them. GUI thread; the recorder runs on the engine thread.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "core/observable.h"
#include "host/widgets/classic/classic_context.h"

namespace ryx::host {

// The toolkit key name (X keysym name) of a key event ("a", "F9", "Control_L", "KP_Add", "plus"…),
// as the recorder reads keys; "" for a key it has no name for.
std::string keysym_of(const QKeyEvent& event);
// The event's Control and Shift state in the toolkit's bits.
unsigned key_state_of(const QKeyEvent& event);

// The entry and its button; `start` begins the recording on the engine thread (for this field).
struct HotkeyRow {
  QLineEdit* entry = nullptr;
  QPushButton* record = nullptr;
};
HotkeyRow make_hotkey_entry(ClassicContext& ctx, Observable<std::string>& field,
                            Observable<std::string>& button, std::function<void(classic::ClassicApp&)> start,
                            int button_chars, QWidget* parent);

// Mirrors an engine-side text in an entry both ways: the user's edits are posted, the engine's
// values shown without moving the cursor when they match what is typed.
void bind_text(ClassicContext& ctx, QLineEdit* entry, Observable<std::string>& var);

}  // namespace ryx::host
