#pragma once
// Views that record what a window would show, and dialogs answered from a script: used by the tests
// and by the headless harness. Thread-safe, since the harness reads them from its own threads.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/optics_port.h"
#include "core/views.h"

namespace ryx::sim {

class SimDialogs final : public Dialogs {
 public:
  struct Shown {
    std::string kind;  // "yes_no", "error", "info", "save_file", "open_file"
    std::string title;
    std::string text;
    FileDialogOptions options;
  };

  // Scripted answers, used in order; an empty script answers no / cancel.
  void push_yes_no(bool answer);
  void push_file(std::optional<std::filesystem::path> answer);
  // The engine loop the answers are posted to, as a window's would be; none: the answer never comes
  // (as when the loop has ended).
  void answer_on(EventLoop& loop);

  void ask_yes_no(const std::string& title, const std::string& text, YesNoAnswer on_answer) override;
  void show_error(const std::string& title, const std::string& text) override;
  void show_info(const std::string& title, const std::string& text) override;
  void ask_save_file(const FileDialogOptions& options, FileAnswer on_answer) override;
  void ask_open_file(const FileDialogOptions& options, FileAnswer on_answer) override;

  std::vector<Shown> shown() const;
  void clear();

 private:
  void _answer(std::function<void()> answer);
  std::optional<std::filesystem::path> _next_file(const char* kind, const FileDialogOptions& options);

  mutable std::mutex mu_;
  EventLoop* loop_ = nullptr;
  std::deque<bool> yes_no_;
  std::deque<std::optional<std::filesystem::path>> files_;
  std::vector<Shown> shown_;
};

class SimPresetList final : public PresetListView {
 public:
  void show_entries(const std::vector<PresetListEntry>& entries) override;
  void show_selection(std::optional<int> index) override;
  void scroll_into_view(int index) override;

  std::vector<PresetListEntry> entries() const;
  std::optional<int> selection() const;
  int refreshes() const;
  std::optional<int> last_scrolled() const;

 private:
  mutable std::mutex mu_;
  std::vector<PresetListEntry> entries_;
  std::optional<int> selection_;
  std::optional<int> scrolled_;
  int refreshes_ = 0;
};

class SimTray final : public TrayView {
 public:
  explicit SimTray(bool available = true) : available_(available) {}
  bool available() const override { return available_; }
  void start() override;
  void refresh_menu() override;
  void stop() override;

  bool running() const;
  int menu_refreshes() const;

 private:
  mutable std::mutex mu_;
  bool available_;
  bool running_ = false;
  int refreshes_ = 0;
};

class SimUpdateView final : public UpdateView {
 public:
  void show_update_banner(const std::optional<std::string>& version) override;
  void set_tray_update_item(const std::optional<std::string>& version) override;
  std::optional<std::string> banner() const;
  std::optional<std::string> tray_item() const;
  int banner_updates() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> banner_;
  std::optional<std::string> tray_item_;
  int banner_updates_ = 0;
};

class SimRootWindow final : public RootWindow {
 public:
  void create(const std::string& title, int width, int height, int min_width, int min_height) override;
  void hide() override;
  void destroy() override;

  std::string title() const;
  bool visible() const;
  bool destroyed() const;

 private:
  mutable std::mutex mu_;
  std::string title_;
  bool visible_ = false;
  bool destroyed_ = false;
};

// Records the display calls of the editor and start-up.
class SimOptics final : public OpticsPort {
 public:
  struct Call {
    std::string kind;  // "apply_now", "fade_to", "osd", "apply_preset"
    OpticsValues values;
    std::string text;  // banner text or preset name
    std::string target;
  };
  void _apply_now(const OpticsValues& values, const std::string& target) override;
  void fade_to(const OpticsValues& values, const std::string& target,
               std::optional<int> duration_ms) override;
  void show_osd(const std::string& text, const std::string& target) override;
  void _apply_preset(const config::Json& preset) override;

  std::vector<Call> calls() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

class SimHotkeys final : public HotkeyPort {
 public:
  explicit SimHotkeys(bool available = true) : available_(available) {}
  bool available() const override { return available_; }
  void register_hotkeys() override;
  void remove_all() override;
  int registrations() const;
  int removals() const;

 private:
  mutable std::mutex mu_;
  bool available_;
  int registrations_ = 0;
  int removals_ = 0;
};

}  // namespace ryx::sim
