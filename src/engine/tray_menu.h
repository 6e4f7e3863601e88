#pragma once
// The tray icon's menu as the engine sees it: texts in order and what each item does. A tray view
// draws it and posts an item's action onto the engine loop when the user picks it.
#include <functional>
#include <string>
#include <vector>

namespace ryx {

class RyxHelperApp;

struct TrayMenuItem {
  std::string text;  // empty for a separator
  bool separator = false;
  // The item the icon runs when it is clicked.
  bool is_default = false;
  // Engine thread. Looks its target up when it runs, so a replaced action (the web shell's
  // windows) is the one reached.
  std::function<void()> run;
};

// `_build_menu`: "Open Ryx Helper", the presets in library order, the window toggles, reset, the
// install item while an update is known, and "Quit". Engine thread.
std::vector<TrayMenuItem> _build_menu(RyxHelperApp& app);

// `APP_NAME`, a blank and the version: the icon's tooltip.
std::string tray_tooltip();

}  // namespace ryx
