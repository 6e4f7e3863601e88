/*
 * Shows, hides, styles and moves one web window through the host, holding its state under mu_.
 * create() must come first: it supplies the host and window id that the other calls need, and
 * until then they do nothing. Showing has two parts: the host call on the caller's thread, then a
 * delayed thread that sets opacity, takes focus and runs the page's opening script. Host calls go
 * through two guarded helpers, one by web window id and one by native handle.
 */
#include "shell/palette.h"

#include <algorithm>
#include <cmath>

namespace ryx::shell {

// NaN has to go before the clamp, which would pass it on to an undefined conversion to int. For
// example 0.95 gives 242.25, so 242, while 0.3 is raised to 0.5 and gives 127.
int _alpha_byte(std::optional<double> opacity) {
  double a = opacity.value_or(1.0);
  if (a == 0.0 || std::isnan(a)) a = 1.0;
  a = std::clamp(a, 0.5, 1.0);
  return static_cast<int>(255.0 * a);
}

Palette::Palette(std::string title, std::string page_file, int w, int h)
    : TITLE(std::move(title)), page(std::move(page_file)), width(w), height(h) {}

// Follow-up threads use this object's mutex and fields, so they must end before any member is
// destroyed.
Palette::~Palette() { wait_follow_ups(); }

std::optional<WebWindowId> Palette::create(Api& api, WebWindows& host) {
  WebWindowOptions options;
  options.title = TITLE;
  options.page = page;
  options.width = width;
  options.height = height;
  std::optional<WebWindowId> id;
  try {
    id = host.create(options, api);
  } catch (...) {
  }
  std::lock_guard lk(mu_);
  host_ = &host;
  window_ = id;
  return id;
}

// The handle is searched by title and cached once found. A miss is not cached, so a window that
// does not exist natively yet is looked for again on the next call.
std::optional<NativeHandle> Palette::_find_hwnd() {
  WebWindows* host;
  {
    std::lock_guard lk(mu_);
    if (hwnd_) return hwnd_;
    host = host_;
  }
  if (!host) return std::nullopt;
  std::optional<NativeHandle> found;
  try {
    found = host->find_window(TITLE);
  } catch (...) {
  }
  if (!found || *found == 0) return std::nullopt;
  std::lock_guard lk(mu_);
  hwnd_ = found;
  return found;
}

// Host and id are copied under the lock and the call runs without it, so a host that waits on its
// own thread cannot deadlock with that thread asking the palette for its state.
template <class F>
bool Palette::_with_window(F&& call) {
  WebWindows* host;
  WebWindowId id;
  {
    std::lock_guard lk(mu_);
    if (!window_ || !host_) return false;
    host = host_;
    id = *window_;
  }
  try {
    return call(*host, id);
  } catch (...) {
    return false;
  }
}

template <class F>
bool Palette::_with_native(F&& call) {
  auto hwnd = _find_hwnd();
  if (!hwnd) return false;
  WebWindows* host;
  {
    std::lock_guard lk(mu_);
    host = host_;
  }
  try {
    return call(*host, *hwnd);
  } catch (...) {
    return false;
  }
}

void Palette::_apply_style() {
  int alpha = _alpha_byte(opacity());
  _with_native([&](WebWindows& host, NativeHandle hwnd) { return host.set_alpha(hwnd, alpha).ok(); });
}

// The value is stored even when no native window is found; the follow-up of the next show applies
// it.
void Palette::set_opacity(std::optional<double> opacity) {
  {
    std::lock_guard lk(mu_);
    alpha_ = opacity;
  }
  _apply_style();
}

void Palette::_steal_focus() {
  _with_native([](WebWindows& host, NativeHandle hwnd) { return host.take_focus(hwnd).ok(); });
}

std::string Palette::_opened_call() const {
  return page == PALETTE_PAGE ? "paletteOpened()" : "overlayOpened()";
}

void Palette::show() {
  if (!_with_window([](WebWindows& host, WebWindowId id) { return host.show(id).ok(); })) return;
  {
    std::lock_guard lk(mu_);
    visible_ = true;
  }
  // The wait lets the window map before its style, focus and page are touched, without holding up
  // the caller (often the engine thread).
  std::lock_guard lk(threads_mu_);
  // Drops finished threads so repeated shows do not pile them up. The flag is set as a thread's
  // last step, so the join in the jthread destructor is brief.
  std::erase_if(follow_ups_, [](const FollowUp& f) { return f.done->load(std::memory_order_acquire); });
  try {
    auto done = std::make_shared<std::atomic<bool>>(false);
    follow_ups_.push_back({done, std::jthread([this, done] {
                             _follow_up();
                             done->store(true, std::memory_order_release);
                           })});
  } catch (...) {
  }
}

void Palette::_follow_up() {
  Sleeper sleeper;
  {
    std::lock_guard lk(mu_);
    sleeper = sleeper_;
  }
  try {
    if (sleeper)
      sleeper(SHOW_FOLLOW_UP_DELAY);
    else
      std::this_thread::sleep_for(SHOW_FOLLOW_UP_DELAY);
  } catch (...) {
  }
  _apply_style();
  _steal_focus();
  std::string call = _opened_call();
  _with_window([&](WebWindows& host, WebWindowId id) { return host.evaluate_js(id, call).ok(); });
}

void Palette::hide() {
  if (!_with_window([](WebWindows& host, WebWindowId id) { return host.hide(id).ok(); })) return;
  std::lock_guard lk(mu_);
  visible_ = false;
}

void Palette::toggle() {
  if (visible())
    hide();
  else
    show();
}

void Palette::drag_start() {
  std::optional<ScreenPoint> origin;
  _with_native(
      [&](WebWindows& host, NativeHandle hwnd) { return (origin = host.window_origin(hwnd)).has_value(); });
  if (!origin) return;
  std::lock_guard lk(mu_);
  drag_origin_ = origin;
}

void Palette::move(double dx, double dy) {
  std::optional<ScreenPoint> origin;
  {
    std::lock_guard lk(mu_);
    origin = drag_origin_;
  }
  if (!origin) return;
  // Offsets are added to the drag's starting corner, not to the current one, so rounding does not
  // build up: from x = 100, a dx of 15.7 gives 115.
  double x = std::trunc(origin->x + dx);
  double y = std::trunc(origin->y + dy);
  // A page can send anything; a position outside int is no position at all.
  constexpr double kLimit = 1e9;
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > kLimit || std::abs(y) > kLimit) return;
  _with_native([&](WebWindows& host, NativeHandle hwnd) {
    return host.move_window(hwnd, static_cast<int>(x), static_cast<int>(y)).ok();
  });
}

bool Palette::visible() const {
  std::lock_guard lk(mu_);
  return visible_;
}

std::optional<double> Palette::opacity() const {
  std::lock_guard lk(mu_);
  return alpha_;
}

std::optional<WebWindowId> Palette::window() const {
  std::lock_guard lk(mu_);
  return window_;
}

void Palette::set_sleeper(Sleeper sleeper) {
  std::lock_guard lk(mu_);
  sleeper_ = std::move(sleeper);
}

void Palette::wait_follow_ups() {
  // The list is taken out under the lock and joined outside it, so show() is not blocked
  // meanwhile; follow-ups it starts after the swap are not waited for here.
  std::vector<FollowUp> running;
  {
    std::lock_guard lk(threads_mu_);
    running.swap(follow_ups_);
  }
  for (auto& f : running)
    if (f.thread.joinable()) f.thread.join();
}

}  // namespace ryx::shell
