/*
 * Asks the user questions on the engine's behalf without blocking either thread. Each request
 * copies its arguments and is queued to context_, which lives on the GUI thread; there the dialog
 * is built and handed to _open. When it finishes, the answer is posted back through engine_.
 * Destroying context_ drops requests still queued and disconnects the answer handlers, so none of
 * them runs on a destroyed QtDialogs.
 */
#include "host/widgets/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace ryx::host {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }

// Shared by errors and information: one OK button and no answer to the engine.
void notice(QMessageBox::Icon icon, const std::string& title, const std::string& text,
            const std::function<void(QDialog*)>& open) {
  auto* box = new QMessageBox(icon, q(title), q(text), QMessageBox::Ok);
  open(box);
}
}  // namespace

QtDialogs::QtDialogs(const EnginePort& engine) : engine_(engine), context_(std::make_unique<QObject>()) {}

QtDialogs::~QtDialogs() = default;

// Takes over the dialog: it deletes itself once closed, so callers keep no pointer beyond their
// finished handler. The hook runs last, when the dialog is already open and its handlers are
// connected.
void QtDialogs::_open(QDialog* dialog) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The engine's windows may all be hidden (the program in the tray): the question stays above.
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  dialog->open();
  if (on_opened_) on_opened_(*dialog);
}

void QtDialogs::ask_yes_no(const std::string& title, const std::string& text, YesNoAnswer on_answer) {
  QMetaObject::invokeMethod(
      context_.get(),
      [this, title, text, on_answer = std::move(on_answer)] {
        auto* box =
            new QMessageBox(QMessageBox::Question, q(title), q(text), QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        QObject::connect(box, &QDialog::finished, context_.get(), [this, box, on_answer] {
          // Only a clicked Yes counts; No or dismissing the box gives false, so the engine gets an
          // answer either way. Deletion on close is deferred, so box is still valid here.
          const bool yes = box->standardButton(box->clickedButton()) == QMessageBox::Yes;
          engine_.post([on_answer, yes] { on_answer(yes); });
        });
        _open(box);
      },
      Qt::QueuedConnection);
}

void QtDialogs::show_error(const std::string& title, const std::string& text) {
  QMetaObject::invokeMethod(
      context_.get(),
      [this, title, text] { notice(QMessageBox::Critical, title, text, [this](QDialog* d) { _open(d); }); },
      Qt::QueuedConnection);
}

void QtDialogs::show_info(const std::string& title, const std::string& text) {
  QMetaObject::invokeMethod(
      context_.get(),
      [this, title, text] {
        notice(QMessageBox::Information, title, text, [this](QDialog* d) { _open(d); });
      },
      Qt::QueuedConnection);
}

void QtDialogs::ask_save_file(const FileDialogOptions& options, FileAnswer on_answer) {
  _ask_file(true, options, std::move(on_answer));
}

void QtDialogs::ask_open_file(const FileDialogOptions& options, FileAnswer on_answer) {
  _ask_file(false, options, std::move(on_answer));
}

// One path for both questions. Saving accepts a name that does not exist yet, while opening
// insists on an existing file.
void QtDialogs::_ask_file(bool save, const FileDialogOptions& options, FileAnswer on_answer) {
  QMetaObject::invokeMethod(
      context_.get(),
      [this, save, options, on_answer = std::move(on_answer)] {
        auto* dialog = new QFileDialog(nullptr, q(options.title));
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QStringList filters;
        // Qt's filter form: the label "Text" with the pattern "*.txt" becomes "Text (*.txt)".
        for (const auto& [label, pattern] : options.filters) filters << q(label + " (" + pattern + ")");
        if (!filters.isEmpty()) dialog->setNameFilters(filters);
        // ".txt" becomes "txt"; an empty extension sets no default suffix.
        QString suffix = q(options.default_extension);
        if (suffix.startsWith('.')) suffix.remove(0, 1);
        // A typed name without an extension gets the default one, as the engine expects.
        if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix);
        if (save && !options.initial_file.empty()) dialog->selectFile(q(options.initial_file));
        QObject::connect(dialog, &QDialog::finished, context_.get(), [this, dialog, on_answer](int result) {
          std::optional<std::filesystem::path> path;
          const QStringList files = dialog->selectedFiles();
          // Cancelling leaves path empty, and it is still posted, so on_answer runs in that case
          // too. UTF-16 carries names outside Latin-1 unharmed.
          if (result == QDialog::Accepted && !files.isEmpty())
            path = std::filesystem::path(files.front().toStdU16String());
          engine_.post([on_answer, path] { on_answer(path); });
        });
        _open(dialog);
      },
      Qt::QueuedConnection);
}

}  // namespace ryx::host
