/*
 * Builds the labelled hotkey row by wrapping the shared entry and Record button in a horizontal
 * layout; the Settings overload supplies its field's two observables and a start action and passes
 * them on.
 */
#include "host/widgets/classic/hotkey_row.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ryx::host {

QWidget* make_hotkey_row(ClassicContext& ctx, const QString& label, Observable<std::string>& text,
                         Observable<std::string>& button, std::function<void(classic::ClassicApp&)> start,
                         QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  auto* name = new QLabel(label, row);
  name->setMinimumWidth(140);
  h->addWidget(name);
  HotkeyRow field = make_hotkey_entry(ctx, text, button, std::move(start), 8, row);
  field.entry->setMaximumWidth(200);
  h->addWidget(field.entry);
  h->addWidget(field.record);
  h->addStretch(1);
  return row;
}

QWidget* make_hotkey_row(ClassicContext& ctx, const QString& label, classic::HotkeyField& field,
                         QWidget* parent) {
  // The action keeps this pointer and uses it on a later click, so the field must outlive the row.
  classic::HotkeyField* f = &field;
  return make_hotkey_row(
      ctx, label, field.text, field.button, [f](classic::ClassicApp& m) { m.settings.record(*f); }, parent);
}

}  // namespace ryx::host
