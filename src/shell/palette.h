#pragma once
// One of the web shell's small frameless windows over the game (the search palette, the overlay):
// created once, hidden, and from then on only shown and hidden so it appears without delay. Every
// method may be called from any thread; host failures are swallowed.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/web_windows.h"

namespace ryx::shell {

inline constexpr const char* PALETTE_TITLE = "Ryx Search";
inline constexpr const char* PALETTE_PAGE = "palette.html";
inline constexpr const char* OVERLAY_TITLE = "Ryx Overlay";
inline constexpr const char* OVERLAY_PAGE = "overlay.html";
inline constexpr std::chrono::milliseconds SHOW_FOLLOW_UP_DELAY{150};

// The alpha byte of an opacity: none, 0 (or not a number) count as fully opaque, the rest is
// clamped to 0.5..1.0 and scaled to 255, whole part.
int _alpha_byte(std::optional<double> opacity);

class Palette {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  explicit Palette(std::string title = PALETTE_TITLE, std::string page = PALETTE_PAGE, int width = 560,
                   int height = 660);
  // Waits for show follow-ups still running.
  ~Palette();
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  // Asks the host for the window (hidden, frameless, topmost); nothing when it cannot.
  std::optional<WebWindowId> create(Api& api, WebWindows& host);

  std::optional<NativeHandle> _find_hwnd();
  void _apply_style();
  void set_opacity(std::optional<double> opacity);
  void _steal_focus();

  void show();
  void hide();
  void toggle();

  // The window's top-left corner when the drag began; moves are totals from it.
  void drag_start();
  void move(double dx, double dy);

  // The script run in the page each time the window is shown.
  std::string _opened_call() const;

  bool visible() const;
  std::optional<double> opacity() const;
  std::optional<WebWindowId> window() const;
  // Tests: the follow-up's wait; and waiting until every started follow-up has finished.
  void set_sleeper(Sleeper sleeper);
  void wait_follow_ups();

  const std::string TITLE;
  const std::string page;
  const int width;
  const int height;

 private:
  void _follow_up();
  // Runs call(host, id or handle) guarded; false without a window (handle) or when the host fails.
  template <class F>
  bool _with_window(F&& call);
  template <class F>
  bool _with_native(F&& call);

  mutable std::mutex mu_;
  WebWindows* host_ = nullptr;
  std::optional<WebWindowId> window_;
  bool visible_ = false;
  std::optional<NativeHandle> hwnd_;
  std::optional<double> alpha_ = 1.0;
  std::optional<ScreenPoint> drag_origin_;
  Sleeper sleeper_;
  struct FollowUp {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex threads_mu_;
  std::vector<FollowUp> follow_ups_;
};

}  // namespace ryx::shell
