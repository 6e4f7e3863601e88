/*
 * Creates, drives and destroys the web windows, each split into an entry guarded by mu_ and a
 * widget used on the GUI thread. create adds the entry and returns its id; _make then builds the
 * view, at once or from the event queue, and records its handle. Later calls reach the view
 * through _on_gui, and its hooks bring events back to the entry. mu_ is not recursive, so stored
 * callbacks and widget calls run after it is released.
 */
#include "host/web/qt_web_windows.h"

#include <QCoreApplication>
#include <QScreen>
#include <QThread>
#include <QWebEnginePage>
#include <algorithm>

namespace ryx::host {

QtWebWindows::QtWebWindows(std::filesystem::path ui_dir, Hooks hooks, QObject* parent)
    : QObject(parent),
      ui_dir_(std::move(ui_dir)),
      hooks_(std::move(hooks)),
      window_ops_(make_web_window_ops()) {}

// The views go here, in the destructor's body, because their bridge objects were built with
// workers_, a member destroyed only after the body ends.
QtWebWindows::~QtWebWindows() { destroy_all(); }

bool QtWebWindows::_on_gui_thread() const { return QThread::currentThread() == thread(); }

// The caller must hold mu_ and drop the pointer before releasing it: create may move the entries
// and destroy_all clears them.
QtWebWindows::Entry* QtWebWindows::_entry(shell::WebWindowId window) {
  for (auto& e : entries_)
    if (e.id == window) return &e;
  return nullptr;
}

std::optional<shell::WebWindowId> QtWebWindows::create(const shell::WebWindowOptions& options,
                                                       shell::Api& bridge) {
  shell::WebWindowId id;
  {
    std::lock_guard lk(mu_);
    if (destroyed_) return std::nullopt;
    id = next_id_++;
    Entry e;
    e.id = id;
    e.title = options.title;
    if (options.position) e.origin = *options.position;
    entries_.push_back(std::move(e));
  }
  if (_on_gui_thread()) {
    _make(id, options, &bridge);
  } else {
    // The options are copied for the queued call, but the bridge is held by address and must
    // outlive it. A show that the same thread asks for next is queued behind this and finds the
    // view made.
    QMetaObject::invokeMethod(
        this, [this, id, options, b = &bridge] { _make(id, options, b); }, Qt::QueuedConnection);
  }
  return id;
}

void QtWebWindows::_make(shell::WebWindowId id, shell::WebWindowOptions options, shell::Api* bridge) {
  {
    std::lock_guard lk(mu_);
    // destroy_all may have run while this call was queued; a view made now would have no entry,
    // and nothing would delete it.
    if (destroyed_ || !_entry(id)) return;
  }
  WebView::Hooks hooks;
  hooks.about_to_close = [this, id] {
    // The callback is copied out under the lock and run after it, since it may call methods that
    // lock mu_ themselves, such as windows or hide.
    std::function<void()> fn;
    {
      std::lock_guard lk(mu_);
      if (auto* e = _entry(id)) fn = e->about_to_close;
    }
    if (fn) fn();
  };
  hooks.moved = [this, id](QPoint p) { _note_origin(id, p); };
  hooks.load_failed = [this](const std::string& page) {
    if (hooks_.report) hooks_.report("// The page " + page + " could not be loaded");
  };
  hooks.first_load = [this, id] {
    std::function<void()> fn;
    {
      std::lock_guard lk(mu_);
      auto* e = _entry(id);
      // The flag is set even when no callback is stored, so on_loaded has to be called before the
      // first load settles.
      if (!e || e->loaded_once) return;
      e->loaded_once = true;
      fn = e->loaded;
    }
    if (fn) fn();
  };
  auto* bridge_object = bridge ? new BridgeObject(*bridge, workers_) : nullptr;
  auto* view = new WebView(options, ui_dir_, bridge_object, std::move(hooks));
  // Closing only hides the window: its entry keeps the view and handle, so show can bring it back.
  view->setAttribute(Qt::WA_DeleteOnClose, false);
  // The native window exists from here on, hidden, so its handle can be found before the first show.
  const auto handle = static_cast<shell::NativeHandle>(view->winId());
  {
    std::lock_guard lk(mu_);
    if (auto* e = _entry(id)) {
      e->view = view;
      e->handle = handle;
    }
  }
  // Windows summoned over the game open in the middle of the screen until the user drags them.
  if (!options.position && options.topmost) {
    if (const QScreen* screen = view->screen()) {
      const QRect area = screen->availableGeometry();
      // With a free area of 1920 by 1040 at (0, 0) and a window of 800 by 600, this gives x = 560
      // and y = 220.
      view->move(area.x() + (area.width() - options.width) / 2,
                 area.y() + (area.height() - options.height) / 2);
    }
  }
  _note_origin(id, view->pos());
  if (!options.hidden) {
    view->show();
    view->raise();
  }
}

void QtWebWindows::_note_origin(shell::WebWindowId window, QPoint p) {
  std::lock_guard lk(mu_);
  if (auto* e = _entry(window)) e->origin = {p.x(), p.y()};
}

// Success means the window was known at the time of the call, not that fn has run. The view is
// looked up again when fn's turn comes, as it may be gone by then.
Status QtWebWindows::_on_gui(shell::WebWindowId window, std::function<void(WebView&)> fn) {
  {
    std::lock_guard lk(mu_);
    if (destroyed_ || !_entry(window)) return Status::failure("no such window");
  }
  auto run = [this, window, fn = std::move(fn)] {
    WebView* v = view(window);
    if (v) fn(*v);
  };
  if (_on_gui_thread())
    run();
  else
    QMetaObject::invokeMethod(this, std::move(run), Qt::QueuedConnection);
  return Status::success();
}

WebView* QtWebWindows::view(shell::WebWindowId window) const {
  std::lock_guard lk(mu_);
  for (const auto& e : entries_)
    if (e.id == window) return e.view.data();
  return nullptr;
}

Status QtWebWindows::show(shell::WebWindowId window) {
  return _on_gui(window, [](WebView& v) {
    v.show();
    v.raise();
  });
}

Status QtWebWindows::hide(shell::WebWindowId window) {
  return _on_gui(window, [](WebView& v) { v.hide(); });
}

Status QtWebWindows::evaluate_js(shell::WebWindowId window, const std::string& script) {
  return _on_gui(window,
                 [code = QString::fromStdString(script)](WebView& v) { v.page()->runJavaScript(code); });
}

std::vector<shell::HostWindow> QtWebWindows::windows() {
  std::lock_guard lk(mu_);
  std::vector<shell::HostWindow> out;
  if (destroyed_) return out;
  for (const auto& e : entries_) out.push_back({e.id, e.title});
  return out;
}

Status QtWebWindows::show_normal(shell::WebWindowId window) {
  return _on_gui(window, [](WebView& v) {
    // showNormal would also undo a maximised state, so it is kept for minimised windows.
    if (v.isMinimized())
      v.showNormal();
    else
      v.show();
    v.raise();
    v.activateWindow();
  });
}

std::optional<shell::NativeHandle> QtWebWindows::find_window(const std::string& title) {
  std::lock_guard lk(mu_);
  if (destroyed_) return std::nullopt;
  for (const auto& e : entries_)
    if (e.title == title && e.handle != 0) return e.handle;
  return std::nullopt;
}

std::optional<shell::WebWindowId> QtWebWindows::_by_handle(shell::NativeHandle handle) const {
  std::lock_guard lk(mu_);
  // Entries still waiting for _make have handle 0, so a lookup of 0 would match one of them.
  if (destroyed_ || handle == 0) return std::nullopt;
  for (const auto& e : entries_)
    if (e.handle == handle) return e.id;
  return std::nullopt;
}

Status QtWebWindows::set_alpha(shell::NativeHandle window, int alpha) {
  auto id = _by_handle(window);
  if (!id) return Status::failure("no such window");
  // Values out of range are clamped: 300 counts as 255 and gives 1.0, -5 gives 0.0; 128 gives
  // about 0.5.
  const double opacity = std::clamp(alpha, 0, 255) / 255.0;
  return _on_gui(*id, [this, opacity](WebView& v) {
    v.setWindowOpacity(opacity);
    // Said once, when a see-through window is on screen: a hidden one's opacity shows nothing yet.
    if (opacity < 1.0 && v.isVisible() && !compositor_noted_) {
      // Set before the answer is known, so the compositor is asked about once at most, even when
      // one is running.
      compositor_noted_ = true;
      const bool composited =
          hooks_.compositor_running ? hooks_.compositor_running() : window_ops_->compositor_running();
      if (!composited && hooks_.report) hooks_.report(STATUS_NO_COMPOSITOR);
    }
  });
}

Status QtWebWindows::take_focus(shell::NativeHandle window) {
  auto id = _by_handle(window);
  if (!id) return Status::failure("no such window");
  // The keys go to the page once the window is active.
  (void)_on_gui(*id, [](WebView& v) { v.setFocus(Qt::ActiveWindowFocusReason); });
  return window_ops_->activate(window);
}

std::optional<shell::ScreenPoint> QtWebWindows::window_origin(shell::NativeHandle window) {
  std::lock_guard lk(mu_);
  if (destroyed_ || window == 0) return std::nullopt;
  for (const auto& e : entries_)
    if (e.handle == window) return e.origin;
  return std::nullopt;
}

Status QtWebWindows::move_window(shell::NativeHandle window, int x, int y) {
  auto id = _by_handle(window);
  if (!id) return Status::failure("no such window");
  return _on_gui(*id, [this, id = *id, x, y](WebView& v) {
    v.move(x, y);
    // A hidden window gets its move event only when shown; the next drag must start from here.
    _note_origin(id, v.pos());
  });
}

void QtWebWindows::on_close(shell::WebWindowId window, std::function<void()> about_to_close) {
  std::lock_guard lk(mu_);
  if (auto* e = _entry(window)) e->about_to_close = std::move(about_to_close);
}

void QtWebWindows::on_loaded(shell::WebWindowId window, std::function<void()> loaded) {
  std::lock_guard lk(mu_);
  if (auto* e = _entry(window)) e->loaded = std::move(loaded);
}

// The views are deleted after the lock is released, since a hook fired during a delete would lock
// mu_ again. destroyed_ stays set, so a _make still queued builds nothing, and a second call finds
// no entries left.
void QtWebWindows::destroy_all() {
  std::vector<QPointer<WebView>> views;
  {
    std::lock_guard lk(mu_);
    destroyed_ = true;
    for (auto& e : entries_) views.push_back(e.view);
    entries_.clear();
  }
  for (auto& v : views) delete v.data();
}

bool QtWebWindows::any_window() const {
  std::lock_guard lk(mu_);
  // Entries leave the list only in destroy_all, so a window the user has closed still counts.
  return !destroyed_ && !entries_.empty();
}

}  // namespace ryx::host
