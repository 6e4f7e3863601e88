#include "platform/title_bar.h"
#include "platform/win32/win32_backends.h"
#include "platform/window_styles.h"

namespace ryx::platform {

namespace {

// Placeholder until the extended-style backend lands.
class Win32WindowStyles final : public WindowStyles {
 public:
  bool make_floating(NativeWindow, bool) override { return false; }
  std::optional<std::uint32_t> extended_style(NativeWindow) override { return std::nullopt; }
  bool set_opacity(NativeWindow, double) override { return false; }
  bool move(NativeWindow, int, int) override { return false; }
  std::optional<NativeWindow> find_by_title(const std::string&) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<WindowStyles> make_native_window_styles() { return std::make_unique<Win32WindowStyles>(); }

std::unique_ptr<TitleBar> make_native_title_bar() { return std::make_unique<ThemedTitleBar>(); }

}  // namespace ryx::platform
