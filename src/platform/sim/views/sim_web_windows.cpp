/*
 * Simulates a host of web windows, kept in a table by id, together with the native calls that
 * reach the same windows by handle. A caller creates a window, looks up its handle by title, and
 * then uses that handle for alpha, focus and position. One failing switch makes all these host
 * calls report failure or come back empty, while the test-side setters and readers keep working.
 * Everything runs under one mutex.
 */
#include "platform/sim/views/sim_web_windows.h"

namespace ryx::shell {

namespace {
Status _fail() { return Status::failure("host unavailable"); }
// Handles are this base plus the id, so window 2 gets 0x10002 and a handle is never equal to the
// id it belongs to.
constexpr NativeHandle kHandleBase = 0x10000;
}  // namespace

// Does not look at the failing switch, so a test can add a window even while create() is refused.
WebWindowId SimWebWindows::add_window(const WebWindowOptions& options) {
  std::lock_guard lk(mu_);
  WebWindowId id = next_id_++;
  Window w;
  w.options = options;
  w.handle = kHandleBase + static_cast<NativeHandle>(id);
  w.visible = !options.hidden;
  windows_[id] = std::move(w);
  return id;
}

// The check has its own scope because add_window takes mu_ itself and must be called with it
// released.
std::optional<WebWindowId> SimWebWindows::create(const WebWindowOptions& options, Api&) {
  {
    std::lock_guard lk(mu_);
    if (failing_) return std::nullopt;
  }
  return add_window(options);
}

Status SimWebWindows::show(WebWindowId id) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(id);
  if (failing_ || it == windows_.end()) return _fail();
  it->second.visible = true;
  // Counts every successful call, even on a visible window. A minimized window stays minimized
  // here; show_normal is what clears that.
  ++it->second.shows;
  return Status::success();
}

Status SimWebWindows::hide(WebWindowId id) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(id);
  if (failing_ || it == windows_.end()) return _fail();
  it->second.visible = false;
  return Status::success();
}

Status SimWebWindows::evaluate_js(WebWindowId id, const std::string& script) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(id);
  if (failing_ || it == windows_.end()) return _fail();
  // The script is only stored, in call order; nothing runs it.
  it->second.scripts.push_back(script);
  return Status::success();
}

std::vector<HostWindow> SimWebWindows::windows() {
  std::lock_guard lk(mu_);
  std::vector<HostWindow> out;
  if (failing_) return out;
  // Hidden and minimized windows are listed as well.
  for (const auto& [id, w] : windows_) out.push_back({id, w.options.title});
  return out;
}

Status SimWebWindows::show_normal(WebWindowId id) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(id);
  if (failing_ || it == windows_.end()) return _fail();
  it->second.visible = true;
  it->second.minimized = false;
  ++it->second.shows;
  return Status::success();
}

std::optional<NativeHandle> SimWebWindows::find_window(const std::string& title) {
  std::lock_guard lk(mu_);
  if (failing_) return std::nullopt;
  for (const auto& [id, w] : windows_) {
    if (w.options.title != title) continue;
    // The first window met with this title settles the search: if it is marked unfindable, no
    // other window of the same title is tried. An id that was never marked reads as false.
    if (unfindable_[id]) return std::nullopt;
    return w.handle;
  }
  return std::nullopt;
}

// The caller must hold mu_, and may use the returned pointer only while it does. Failing mode
// gives null just like an unknown handle, so callers need a single check.
SimWebWindows::Window* SimWebWindows::_by_handle(NativeHandle handle) {
  if (failing_) return nullptr;
  for (auto& [id, w] : windows_)
    if (w.handle == handle) return &w;
  return nullptr;
}

Status SimWebWindows::set_alpha(NativeHandle handle, int alpha) {
  std::lock_guard lk(mu_);
  Window* w = _by_handle(handle);
  if (!w) return _fail();
  w->alpha = alpha;
  return Status::success();
}

Status SimWebWindows::take_focus(NativeHandle handle) {
  std::lock_guard lk(mu_);
  Window* w = _by_handle(handle);
  if (!w) return _fail();
  ++w->focus_takes;
  return Status::success();
}

std::optional<ScreenPoint> SimWebWindows::window_origin(NativeHandle handle) {
  std::lock_guard lk(mu_);
  Window* w = _by_handle(handle);
  if (!w) return std::nullopt;
  return w->origin;
}

Status SimWebWindows::move_window(NativeHandle handle, int x, int y) {
  std::lock_guard lk(mu_);
  Window* w = _by_handle(handle);
  if (!w) return _fail();
  w->origin = {x, y};
  return Status::success();
}

// Leaves visible untouched and ignores an unknown id.
void SimWebWindows::set_minimized(WebWindowId id, bool minimized) {
  std::lock_guard lk(mu_);
  if (auto it = windows_.find(id); it != windows_.end()) it->second.minimized = minimized;
}

void SimWebWindows::set_failing(bool failing) {
  std::lock_guard lk(mu_);
  failing_ = failing;
}

// Affects only find_window; the window still shows up in windows() and window_titled(). The id
// need not exist yet.
void SimWebWindows::set_unfindable(WebWindowId id, bool unfindable) {
  std::lock_guard lk(mu_);
  unfindable_[id] = unfindable;
}

// Returns a copy, and still works in failing mode so that a test can check that refused calls
// changed nothing.
std::optional<SimWebWindows::Window> SimWebWindows::window(WebWindowId id) const {
  std::lock_guard lk(mu_);
  auto it = windows_.find(id);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<SimWebWindows::Window> SimWebWindows::window_titled(const std::string& title) const {
  std::lock_guard lk(mu_);
  for (const auto& [id, w] : windows_)
    if (w.options.title == title) return w;
  return std::nullopt;
}

}  // namespace ryx::shell
