#pragma once
// Web windows in memory: each records its options, visibility, alpha, position, focus takes and the
// scripts run in it. A test can make the host fail, hide a window from lookups by title, or
// minimise a window.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/web_windows.h"

namespace ryx::shell {

class SimWebWindows final : public WebWindows {
 public:
  struct Window {
    WebWindowOptions options;
    NativeHandle handle = 0;
    bool visible = false;
    bool minimized = false;
    std::optional<int> alpha;  // nothing until set_alpha
    ScreenPoint origin;
    int focus_takes = 0;
    int shows = 0;
    std::vector<std::string> scripts;
  };

  std::optional<WebWindowId> create(const WebWindowOptions& options, Api& bridge) override;
  Status show(WebWindowId window) override;
  Status hide(WebWindowId window) override;
  Status evaluate_js(WebWindowId window, const std::string& script) override;
  std::vector<HostWindow> windows() override;
  Status show_normal(WebWindowId window) override;
  std::optional<NativeHandle> find_window(const std::string& title) override;
  Status set_alpha(NativeHandle window, int alpha) override;
  Status take_focus(NativeHandle window) override;
  std::optional<ScreenPoint> window_origin(NativeHandle window) override;
  Status move_window(NativeHandle window, int x, int y) override;

  // A main window as the host creates it (not through create: it has no palette object).
  WebWindowId add_window(const WebWindowOptions& options);
  void set_minimized(WebWindowId window, bool minimized);
  // Every host call fails while set (lookups find nothing).
  void set_failing(bool failing);
  // The window's native handle is not found by title until released (a window not yet mapped).
  void set_unfindable(WebWindowId window, bool unfindable);

  std::optional<Window> window(WebWindowId id) const;
  std::optional<Window> window_titled(const std::string& title) const;

 private:
  Window* _by_handle(NativeHandle handle);

  mutable std::mutex mu_;
  std::map<WebWindowId, Window> windows_;
  std::map<WebWindowId, bool> unfindable_;
  WebWindowId next_id_ = 1;
  bool failing_ = false;
};

}  // namespace ryx::shell
