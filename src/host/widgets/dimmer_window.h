#pragma once
// The screen dimmer: one black, frameless, top-most window over the whole virtual desktop that no
// click can land on. The engine must have an answer at once to "is it made" and "is it
// click-through", and it never waits for the GUI thread: so the native window is made up front on
// the GUI thread, and click-through is set and read back on it through the input shape's own
// display connection, from the engine thread.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>

#include "host/widgets/input_shape.h"
#include "optics/overlay_views.h"

namespace ryx::host {

class QtDimmerWindow final : public DimmerWindow {
 public:
  // GUI thread. shape: nullptr when the display has no input shapes; then click-through is
  // never confirmed and the engine never shows the dimmer.
  explicit QtDimmerWindow(InputShape* shape);
  ~QtDimmerWindow() override;

  bool create(const platform::DisplayRect& rect) override;
  bool apply_click_through() override;
  void set_opacity(double opacity) override;
  void show_on_top() override;
  void hide() override;
  // The window is kept for a later create: it can only be made on the GUI thread, which the
  // engine cannot wait for. Retired, it stays hidden until created again.
  void destroy() override;
  bool capture_exclusion_available() const override;
  bool set_capture_excluded(bool excluded) override;

  // GUI thread.
  QWidget& widget() const { return *widget_; }
  uintptr_t native_window() const { return native_; }

 private:
  InputShape* shape_;
  std::unique_ptr<QWidget> widget_;
  uintptr_t native_ = 0;
  // Set by the engine's last click-through answer; the GUI side shows the window only while it
  // holds, so a show queued behind a failed re-check never maps a window that takes input.
  std::shared_ptr<std::atomic<bool>> confirmed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ryx::host
