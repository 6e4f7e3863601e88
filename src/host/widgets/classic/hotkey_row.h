#pragma once
// A hotkey row of the classic window: a label, the hotkey field and its Record button. While the
// model records into the row, the field hands its key presses and releases to the recorder as the
// toolkit key names (X keysym names) the recorder reads. GUI thread.
#include <QWidget>
#include <functional>
#include <string>

#include "classic/settings_tab.h"
#include "host/widgets/classic/classic_context.h"
#include "host/widgets/classic/hotkey_entry.h"

namespace ryx::host {

// The row's widget (label, field, Record); the field is the row's only QLineEdit. `start` runs on
// the engine thread when Record is pressed and starts the recorder on this row's two values.
QWidget* make_hotkey_row(ClassicContext& ctx, const QString& label, Observable<std::string>& text,
                         Observable<std::string>& button, std::function<void(classic::ClassicApp&)> start,
                         QWidget* parent = nullptr);
// A row of the Settings tab.
QWidget* make_hotkey_row(ClassicContext& ctx, const QString& label, classic::HotkeyField& field,
                         QWidget* parent = nullptr);

}  // namespace ryx::host
