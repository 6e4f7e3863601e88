#pragma once
// The engine's views of the classic window, in Qt: the root window (the classic window as the
// engine's start and end see it), the Optics tab's preset list, and showing and hiding the window.
// The engine calls them on its thread; each only queues the change onto the GUI thread. The
// window may come later than the engine's first calls: what they said is kept and shown then.
#include <QPointer>
#include <QWidget>
#include <mutex>
#include <optional>
#include <vector>

#include "classic/window.h"
#include "core/observable.h"
#include "core/views.h"

namespace ryx::host {

// A window the engine thread may ask to move: set on the GUI thread, read under a lock there.
class WindowHandle {
 public:
  WindowHandle() = default;
  ~WindowHandle();
  WindowHandle(const WindowHandle&) = delete;
  WindowHandle& operator=(const WindowHandle&) = delete;
  // GUI thread; nullptr lets go.
  void set(QWidget* window);
  // Any thread: runs fn with the window on the GUI thread, if there is one now.
  void queue(void (*fn)(QWidget&));

 private:
  std::mutex mu_;
  QWidget* window_ = nullptr;
  QMetaObject::Connection gone_;
};

class QtRootWindow final : public RootWindow {
 public:
  // The classic window takes its title and sizes itself; the engine's start only hides it.
  void create(const std::string&, int, int, int, int) override {}
  void hide() override;
  void destroy() override;
  WindowHandle& handle() { return window_; }

 private:
  WindowHandle window_;
};

class QtClassicWindowView final : public classic::ClassicWindowView {
 public:
  void show_raise_focus() override;
  void hide() override;
  WindowHandle& handle() { return window_; }

 private:
  WindowHandle window_;
};

// The list's state as the engine last set it, for the Optics tab to mirror (a list built later
// starts from it). The entries show the stored hotkey text, unformatted.
class QtPresetList final : public PresetListView {
 public:
  void show_entries(const std::vector<PresetListEntry>& entries) override { entries_var.set(entries); }
  void show_selection(std::optional<int> index) override { selection_var.set(index); }
  void scroll_into_view(int index) override { scroll_var.set(index); }

  Observable<std::vector<PresetListEntry>> entries_var;
  Observable<std::optional<int>> selection_var;
  Observable<int> scroll_var{-1};
};

}  // namespace ryx::host
