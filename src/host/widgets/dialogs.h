#pragma once
// Message boxes and file dialogs for the engine. Each is opened without a nested event loop on
// the GUI thread; its answer is posted to the engine loop, where the engine's callback runs.
#include <QDialog>
#include <QObject>
#include <functional>
#include <memory>

#include "core/views.h"
#include "host/widgets/engine_port.h"

namespace ryx::host {

class QtDialogs final : public Dialogs {
 public:
  // GUI thread.
  explicit QtDialogs(const EnginePort& engine);
  ~QtDialogs() override;

  void ask_yes_no(const std::string& title, const std::string& text, YesNoAnswer on_answer) override;
  void show_error(const std::string& title, const std::string& text) override;
  void show_info(const std::string& title, const std::string& text) override;
  void ask_save_file(const FileDialogOptions& options, FileAnswer on_answer) override;
  void ask_open_file(const FileDialogOptions& options, FileAnswer on_answer) override;

  // A test's hand on every dialog once it is open (GUI thread): it may answer it as a user would.
  void on_opened(std::function<void(QDialog&)> hook) { on_opened_ = std::move(hook); }

 private:
  void _open(QDialog* dialog);
  void _ask_file(bool save, const FileDialogOptions& options, FileAnswer on_answer);

  const EnginePort& engine_;
  std::unique_ptr<QObject> context_;
  std::function<void(QDialog&)> on_opened_;
};

}  // namespace ryx::host
