#pragma once
// The web shell's two windows over the game and how start-up hooks them to the engine.
#include "shell/api.h"
#include "shell/palette.h"
#include "shell/web_windows.h"

namespace ryx::shell {

inline constexpr double DEFAULT_PALETTE_OPACITY = 1.0;
inline constexpr double DEFAULT_OVERLAY_OPACITY = 0.95;

// The search palette and the overlay, made before the bridge (which holds pointers to them) and
// created as windows after the main window.
struct ShellWindows {
  Palette palette{PALETTE_TITLE, PALETTE_PAGE, 560, 660};
  Palette overlay{OVERLAY_TITLE, OVERLAY_PAGE, 380, 500};
};

// Creates both windows hidden with the bridge; when the engine object exists, gives them their
// configured opacities and points the engine's quick-search, overlay and show-window actions at
// them (so hotkeys, tray and bridge reach the web windows). Waits at most the bridge's time-out
// for the engine thread to take the new actions.
void start_web_windows(Api& api, WebWindows& host, ShellWindows& windows);

}  // namespace ryx::shell
