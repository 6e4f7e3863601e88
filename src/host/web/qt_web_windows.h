#pragma once
// The web shell's windows in Qt WebEngine. The object lives on the GUI thread and owns every web
// window; its WebWindows methods may be called from any thread: what touches a window is queued
// onto the GUI thread (run at once when already there), and what must answer at once (the window
// list, the native handle by title, the top-left corner) is read from a record that the GUI thread
// keeps current. Bridge calls from every page go to one pool of bridge workers.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/web/bridge_object.h"
#include "host/web/web_view.h"
#include "host/web/window_ops.h"
#include "shell/web_windows.h"

namespace ryx::host {

inline constexpr const char* STATUS_NO_COMPOSITOR = "// No compositor runs: window opacity has no effect";

class QtWebWindows final : public QObject, public shell::WebWindows {
  Q_OBJECT
 public:
  struct Hooks {
    // A page that could not be loaded, and the one-time note that opacity needs a compositor:
    // texts for the status line. Called on the GUI thread or the caller's.
    std::function<void(const std::string& text)> report;
    // Whether opacity shows on screen; empty: ask the window system.
    std::function<bool()> compositor_running;
  };

  explicit QtWebWindows(std::filesystem::path ui_dir, Hooks hooks = {}, QObject* parent = nullptr);
  ~QtWebWindows() override;

  std::optional<shell::WebWindowId> create(const shell::WebWindowOptions& options,
                                           shell::Api& bridge) override;
  Status show(shell::WebWindowId window) override;
  Status hide(shell::WebWindowId window) override;
  Status evaluate_js(shell::WebWindowId window, const std::string& script) override;
  std::vector<shell::HostWindow> windows() override;
  Status show_normal(shell::WebWindowId window) override;
  std::optional<shell::NativeHandle> find_window(const std::string& title) override;
  Status set_alpha(shell::NativeHandle window, int alpha) override;
  Status take_focus(shell::NativeHandle window) override;
  std::optional<shell::ScreenPoint> window_origin(shell::NativeHandle window) override;
  Status move_window(shell::NativeHandle window, int x, int y) override;

  // GUI thread. The window's widget; nullptr once destroyed or when unknown.
  WebView* view(shell::WebWindowId window) const;
  // GUI thread. Called when the user asks to close this window, before it closes.
  void on_close(shell::WebWindowId window, std::function<void()> about_to_close);
  // GUI thread. Called once when the window's page has loaded (or its failure text is up).
  void on_loaded(shell::WebWindowId window, std::function<void()> loaded);
  // GUI thread. Destroys every window; from then on every call fails.
  void destroy_all();
  // Any thread: whether any window still exists.
  bool any_window() const;

 private:
  struct Entry {
    shell::WebWindowId id = 0;
    std::string title;
    shell::NativeHandle handle = 0;
    shell::ScreenPoint origin;
    QPointer<WebView> view;  // GUI thread only
    std::function<void()> about_to_close;
    std::function<void()> loaded;
    bool loaded_once = false;
  };

  // Runs fn(view) on the GUI thread for a live window; failure when there is none.
  Status _on_gui(shell::WebWindowId window, std::function<void(WebView&)> fn);
  void _note_origin(shell::WebWindowId window, QPoint p);
  std::optional<shell::WebWindowId> _by_handle(shell::NativeHandle handle) const;
  Entry* _entry(shell::WebWindowId window);
  void _make(shell::WebWindowId id, shell::WebWindowOptions options, shell::Api* bridge);
  bool _on_gui_thread() const;

  std::filesystem::path ui_dir_;
  Hooks hooks_;
  BridgeWorkers workers_;
  std::unique_ptr<WebWindowOps> window_ops_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  shell::WebWindowId next_id_ = 1;
  bool destroyed_ = false;
  bool compositor_noted_ = false;  // GUI thread
};

}  // namespace ryx::host
