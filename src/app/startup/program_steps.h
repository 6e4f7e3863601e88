#pragma once
// The start-up and shutdown steps that the desktop program and the headless harness share: the
// engine's start with its bounded wait, the widget feed, the main window's geometry, and the
// engine's end. Each host adds its own windows and loop around them. Qt-free.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "feed/icue_bridge.h"
#include "platform/displays.h"
#include "platform/title_bar.h"
#include "shell/api.h"
#include "shell/web_windows.h"

namespace ryx::app {

inline constexpr std::chrono::seconds ENGINE_READY_WAIT{20};
inline constexpr std::chrono::seconds ENGINE_END_WAIT{5};
inline constexpr int MAIN_DEFAULT_WIDTH = 1220;
inline constexpr int MAIN_DEFAULT_HEIGHT = 820;
inline constexpr int MAIN_MIN_WIDTH = 980;
inline constexpr int MAIN_MIN_HEIGHT = 640;
// How far a stored position may sit outside the virtual screen and still be used: a window whose
// title bar can be reached stays where the user left it.
inline constexpr int POSITION_LEFT_MARGIN = 60;
inline constexpr int POSITION_RIGHT_KEEP = 200;
inline constexpr int POSITION_BOTTOM_KEEP = 120;

// Starts the engine's thread and waits at most `wait` for it; the engine object when it is ready,
// else nullptr (start-up goes on without it).
RyxHelperApp* start_engine(Engine& engine, std::chrono::milliseconds wait = ENGINE_READY_WAIT);

struct MainGeometry {
  int width = MAIN_DEFAULT_WIDTH;
  int height = MAIN_DEFAULT_HEIGHT;
  std::optional<shell::ScreenPoint> position;  // none: the host places the window
};

// Whether a stored top-left corner is on the virtual screen (with the margins above).
bool position_on_screen(int x, int y, const platform::DisplayRect& virtual_screen);

// The main window's geometry from the configuration map (none: the engine is not there): the
// stored size no smaller than the minimum, and the stored position when it passes the screen test.
// A stored value that is not a whole number (fractions are dropped) ends the step there: what was
// computed before it stays, the position is dropped.
MainGeometry main_window_geometry(const shell::Json* cfg, const platform::DisplayRect& virtual_screen);

// The main window as the host creates it: title, page, geometry, minimum size, and whether it
// starts hidden (the user opens it from the tray).
shell::WebWindowOptions main_window_options(RyxHelperApp* app, bool tray_available,
                                            const platform::DisplayRect& virtual_screen);

// The main window's geometry when it is about to close; failures are ignored.
void save_main_geometry(RyxHelperApp* app, int x, int y, int width, int height);

// The widget feed with the icon cache its requests use. Stop it before the bridge goes.
class WidgetFeed {
 public:
  explicit WidgetFeed(RyxHelperApp* app);
  // Starts it when the engine is not there or `icue_bridge` allows, on `icue_port`; the console
  // line (empty when switched off).
  std::string start(shell::Api& api, RyxHelperApp* app);
  void stop() { feed_.stop(); }
  std::optional<int> port() const { return feed_.port(); }

 private:
  static icue_bridge::BridgeOptions _options(icue_bridge::IconCache& icons, RyxHelperApp* app);

  icue_bridge::IconCache icons_;
  icue_bridge::Feed feed_;
};

inline constexpr int TITLE_BAR_TRIES = 60;
inline constexpr std::chrono::milliseconds TITLE_BAR_INTERVAL{100};

// Looks for the main window by its title up to TITLE_BAR_TRIES times and asks for a dark (or, with
// dark false, a light) title bar; on a thread of its own that does not keep the process alive. Failures are
// ignored.
void start_title_bar_thread(platform::TitleBar& title_bar, std::string title, bool dark);

// Checks once a second whether the engine thread still runs; once it does not, calls
// close_windows (which must only post to the host's loop), waits 3 s and ends the process at once
// with status 0, in case the host's loop did not end by itself.
void start_engine_watch(const Engine& engine, std::function<void()> close_windows);
inline constexpr std::chrono::seconds ENGINE_WATCH_INTERVAL{1};
inline constexpr std::chrono::seconds ENGINE_WATCH_EXIT_DELAY{3};

// Posts quit_app when the engine object exists and waits at most `wait` for the engine thread;
// true when it has ended.
bool stop_engine(Engine& engine, std::chrono::milliseconds wait = ENGINE_END_WAIT);

}  // namespace ryx::app
