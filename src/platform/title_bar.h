#pragma once
// The main window's title bar in the theme's shade. Where the window system draws title bars in the
// system's light style unless asked (Windows), the backend finds the top-level window by its exact
// title and asks for a dark or a light one; elsewhere the window manager's theme decides and there
// is nothing to do.
#include <memory>
#include <string>

namespace ryx::platform {

class TitleBar {
 public:
  virtual ~TitleBar() = default;
  // True once the window with exactly this title was found (whatever the request's outcome), so
  // the caller stops looking; false when it does not exist yet.
  virtual bool try_shade(const std::string& title, bool dark) = 0;
};

// The window manager draws the title bar: found at once, nothing asked.
class ThemedTitleBar final : public TitleBar {
 public:
  bool try_shade(const std::string&, bool) override { return true; }
};

// The backend of the machine the program is built for: on Windows the window found by title is
// asked for the shade by the desktop window manager; elsewhere `ThemedTitleBar`.
std::unique_ptr<TitleBar> make_native_title_bar();

}  // namespace ryx::platform
