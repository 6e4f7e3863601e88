#pragma once
// What the engine asks of windows. The Qt host implements these by queueing the update onto the
// GUI thread; the sim views (sim_views.h) record every call for tests and the harness. All calls
// come from the engine thread, except where a method says otherwise.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ryx {

struct FileDialogOptions {
  std::string title;
  std::string default_extension;                             // ".json"
  std::string initial_file;                                  // proposed file name, save dialogs only
  std::vector<std::pair<std::string, std::string>> filters;  // (label, pattern), e.g. ("JSON", "*.json")
};

// Modal boxes and file dialogs of the engine's windows. A question returns at once: the view shows
// it on its own thread and posts the answer back to the engine loop, where on_answer runs, never
// inside the call itself. An answer that can no longer be posted (the loop has ended) is dropped
// with on_answer uncalled.
class Dialogs {
 public:
  using YesNoAnswer = std::function<void(bool yes)>;
  // Nothing when cancelled.
  using FileAnswer = std::function<void(std::optional<std::filesystem::path> path)>;

  virtual ~Dialogs() = default;
  virtual void ask_yes_no(const std::string& title, const std::string& text, YesNoAnswer on_answer) = 0;
  // Notices without an answer.
  virtual void show_error(const std::string& title, const std::string& text) = 0;
  virtual void show_info(const std::string& title, const std::string& text) = 0;
  virtual void ask_save_file(const FileDialogOptions& options, FileAnswer on_answer) = 0;
  virtual void ask_open_file(const FileDialogOptions& options, FileAnswer on_answer) = 0;
};

struct PresetListEntry {
  std::string name;
  std::string hotkey;  // the stored form; the view formats it for display
};

// The classic window's preset list. The engine owns the entries and the selection; the view shows
// them and reports clicks by posting the editor's selection actions.
class PresetListView {
 public:
  virtual ~PresetListView() = default;
  virtual void show_entries(const std::vector<PresetListEntry>& entries) = 0;
  virtual void show_selection(std::optional<int> index) = 0;
  virtual void scroll_into_view(int index) = 0;
};

// The tray icon (runs its own thread; these calls only queue work for it).
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual bool available() const = 0;
  virtual void start() = 0;
  virtual void refresh_menu() = 0;
  virtual void stop() = 0;
};

// Where a found release is offered: the classic home tab's banner ("Install now") and the tray
// menu's install item. Nothing: hidden.
class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual void show_update_banner(const std::optional<std::string>& version) = 0;
  // The tray menu is rebuilt after this (TrayView::refresh_menu) and then offers the item.
  virtual void set_tray_update_item(const std::optional<std::string>& version) = 0;
};

// The classic window: the root of the engine's toolkit objects.
class RootWindow {
 public:
  virtual ~RootWindow() = default;
  virtual void create(const std::string& title, int width, int height, int min_width, int min_height) = 0;
  virtual void hide() = 0;
  virtual void destroy() = 0;
};

}  // namespace ryx
