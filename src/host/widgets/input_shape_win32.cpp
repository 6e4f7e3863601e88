#include <QGuiApplication>
#include <memory>

#include "host/widgets/input_shape.h"
#include "platform/window_styles.h"

namespace ryx::host {

namespace {

// WS_EX_LAYERED | WS_EX_TRANSPARENT: the system sends every click of such a window to the one below.
constexpr std::uint32_t kClickThrough = 0x00080000u | 0x00000020u;

// On Windows click-through is the window's extended style, set on the native handle: Qt's
// WindowTransparentForInput sets most of it but not WS_EX_NOACTIVATE, so the window could still be
// activated when shown.
class Win32InputShape final : public InputShape {
 public:
  bool make_input_transparent(uintptr_t native_window) override {
    return native_window != 0 && styles_->make_floating(native_window, true);
  }
  std::optional<int> input_rectangles(uintptr_t native_window) override {
    auto style = styles_->extended_style(native_window);
    if (!style) return std::nullopt;
    return (*style & kClickThrough) == kClickThrough ? 0 : 1;
  }
  bool capture_exclusion_available() override { return styles_->capture_exclusion_available(); }
  bool set_capture_excluded(uintptr_t native_window, bool excluded) override {
    return native_window != 0 && styles_->set_capture_excluded(native_window, excluded);
  }

 private:
  std::unique_ptr<platform::WindowStyles> styles_ = platform::make_native_window_styles();
};

}  // namespace

// Only the windows platform's windows are system windows (not the offscreen platform's of tests).
std::unique_ptr<InputShape> InputShape::for_gui_display() {
  if (QGuiApplication::platformName() != QStringLiteral("windows")) return nullptr;
  return std::make_unique<Win32InputShape>();
}

}  // namespace ryx::host
