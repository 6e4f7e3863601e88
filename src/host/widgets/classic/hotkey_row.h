#pragma once
// A hotkey row of the classic window: a label, the hotkey field and its Record button. While the
// model records into the row, the field hands its key presses and releases to the recorder as the
// toolkit key names (X keysym names) the recorder reads. GUI thread.
#include <QKeyEvent>
#include <QWidget>
#include <string>

#include "classic/settings_tab.h"
#include "host/widgets/classic/classic_context.h"
#include "hotkeys/recorder.h"

namespace ryx::host {

// The toolkit key name of a key event ("a", "F9", "KP_Add", "Control_L"…); "" for a key the
// recorder has no name for.
std::string keysym_of(const QKeyEvent& event);
// The event's Control and Shift state in the toolkit's bits.
unsigned key_state_of(const QKeyEvent& event);

// The row's widget (label, field, Record); the field is the row's only QLineEdit.
QWidget* make_hotkey_row(ClassicContext& ctx, const QString& label, classic::HotkeyField& field,
                         QWidget* parent = nullptr);

}  // namespace ryx::host
