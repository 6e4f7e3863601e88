#include <QCoreApplication>
#include <QMetaObject>

#include "host/web/window_ops.h"
#include "platform/native.h"

namespace ryx::host {

namespace {

// Windows hands the foreground on only to a thread attached to the foreground thread's input, and
// the focus only to the thread that owns the window: the platform's taker does both, on the GUI
// thread that owns every web window.
class Win32WebWindowOps final : public WebWindowOps {
 public:
  Win32WebWindowOps() : taker_(platform::make_native_foreground_taker()) {}

  Status activate(uint64_t window) override {
    auto* app = QCoreApplication::instance();
    if (!app || !taker_) return Status::failure("no application to take the foreground for");
    // Shared, so a hand-off still queued when the windows are gone finds the taker alive.
    std::shared_ptr<platform::ForegroundTaker> taker = taker_;
    QMetaObject::invokeMethod(app,
                              [taker, window] { taker->take(static_cast<platform::NativeWindow>(window)); });
    return Status::success();
  }

  // The desktop window manager composes every desktop since Windows 8: a layered window's alpha
  // always shows.
  bool compositor_running() override { return true; }

 private:
  std::shared_ptr<platform::ForegroundTaker> taker_;
};

}  // namespace

std::unique_ptr<WebWindowOps> make_web_window_ops() { return std::make_unique<Win32WebWindowOps>(); }

}  // namespace ryx::host
