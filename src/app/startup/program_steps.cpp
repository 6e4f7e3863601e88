/*
 * Turns the stored settings into the main window's options and back, starts and ends the engine
 * with bounded waits, and runs two detached helper threads. A null app means the engine was not
 * ready in time; window options then use defaults, saving does nothing and the feed still starts.
 * The detached threads hold references to the title bar and the engine, so the caller must keep
 * both alive while they run.
 */
#include "app/startup/program_steps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "core/settings.h"
#include "shell/feed_methods.h"

namespace ryx::app {

namespace {

// A stored number as a whole number, the way the settings were always read: numbers lose their
// fraction, true and false count as 1 and 0, a text of digits is read as its number. Anything
// else, or a value beyond int, is not a size or a position.
std::optional<int> whole_number(const shell::Json& v) {
  constexpr double kMax = std::numeric_limits<int>::max();
  constexpr double kMin = std::numeric_limits<int>::min();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer() || v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // The range is checked before the cast, because converting a double beyond int is undefined.
    // 12.9 gives 12; NaN and infinity give nothing.
    if (!std::isfinite(d) || d > kMax || d < kMin) return std::nullopt;
    return static_cast<int>(d);
  }
  if (v.is_string()) {
    std::string_view s = v.get_ref<const std::string&>();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // from_chars accepts a leading minus but no plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be used up: "12px" and "12.5" are refused, although the number 12.5
    // reads as 12. Digits beyond int set ec.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// The pointer leads into cfg and holds only while cfg is alive and unchanged.
const shell::Json* member(const shell::Json& cfg, const char* key) {
  if (!cfg.is_object()) return nullptr;
  auto it = cfg.find(key);
  return it == cfg.end() ? nullptr : &*it;
}

}  // namespace

RyxHelperApp* start_engine(Engine& engine, std::chrono::milliseconds wait) {
  engine.start();
  (void)engine.ready().wait_for(wait);
  // Readiness is asked again instead of using the wait's result, so an engine that finishes just
  // after the timeout still counts.
  return engine.ready().is_set() ? engine.app() : nullptr;
}

bool position_on_screen(int x, int y, const platform::DisplayRect& vs) {
  // 64-bit sums: a virtual screen near the ends of int must not wrap.
  const int64_t left = int64_t{vs.x} - POSITION_LEFT_MARGIN;
  const int64_t right = int64_t{vs.x} + vs.width - POSITION_RIGHT_KEEP;
  const int64_t top = vs.y;
  const int64_t bottom = int64_t{vs.y} + vs.height - POSITION_BOTTOM_KEEP;
  // Both ends are inclusive. A 1920 x 1080 screen at 0,0 accepts x from -60 to 1720 and y from 0
  // to 960. An empty rectangle accepts nothing, as right (-200) lies below left (-60).
  return left <= x && x <= right && top <= y && y <= bottom;
}

MainGeometry main_window_geometry(const shell::Json* cfg, const platform::DisplayRect& virtual_screen) {
  namespace keys = config::keys;
  MainGeometry g;
  if (!cfg) return g;
  if (const auto* w = member(*cfg, keys::WIN_W)) {
    auto n = whole_number(*w);
    if (!n) return g;
    // A stored 800 becomes 980. If the height then proves unreadable, this width stays and the
    // height remains 820.
    g.width = std::max(MAIN_MIN_WIDTH, *n);
  }
  if (const auto* h = member(*cfg, keys::WIN_H)) {
    auto n = whole_number(*h);
    if (!n) return g;
    g.height = std::max(MAIN_MIN_HEIGHT, *n);
  }
  const auto* x = member(*cfg, keys::WIN_X);
  const auto* y = member(*cfg, keys::WIN_Y);
  // A missing or null coordinate keeps the size read so far and leaves the placing to the host.
  if (!x || !y || x->is_null() || y->is_null()) return g;
  auto px = whole_number(*x);
  auto py = whole_number(*y);
  if (px && py && position_on_screen(*px, *py, virtual_screen)) g.position = shell::ScreenPoint{*px, *py};
  return g;
}

shell::WebWindowOptions main_window_options(RyxHelperApp* app, bool tray_available,
                                            const platform::DisplayRect& virtual_screen) {
  shell::WebWindowOptions options;
  options.title = std::string(APP_NAME) + " " + (app ? app->app_version : std::string(V2_VERSION));
  options.page = "app.html";
  options.frameless = false;
  options.topmost = false;
  options.min_width = MAIN_MIN_WIDTH;
  options.min_height = MAIN_MIN_HEIGHT;
  MainGeometry g;
  if (app) {
    // g is assigned only once the geometry is complete, so an exception leaves the defaults in
    // place.
    try {
      const shell::Json cfg = app->cfg.snapshot();
      g = main_window_geometry(&cfg, virtual_screen);
    } catch (...) {
    }
  }
  options.width = g.width;
  options.height = g.height;
  options.position = g.position;
  // Without a tray there would be no icon to open a hidden window from.
  options.hidden = app && tray_available && config::SettingsView(app->cfg).minimize_on_start();
  return options;
}

// Stores the values as given; the minimum size and the screen test apply when main_window_geometry
// reads them back.
void save_main_geometry(RyxHelperApp* app, int x, int y, int width, int height) {
  if (!app) return;
  namespace keys = config::keys;
  try {
    (void)app->cfg.change([&](shell::Json& cfg) {
      cfg[keys::WIN_X] = x;
      cfg[keys::WIN_Y] = y;
      cfg[keys::WIN_W] = width;
      cfg[keys::WIN_H] = height;
    });
  } catch (...) {
  }
}

icue_bridge::BridgeOptions WidgetFeed::_options(icue_bridge::IconCache& icons, RyxHelperApp* app) {
  icue_bridge::BridgeOptions options;
  options.icon_cache = &icons;
  // The client is fetched at each call, so app must outlive the feed's use of it.
  options.icon_client = [app] { return app ? app->http() : nullptr; };
  return options;
}

// icons_ is declared before feed_, so the cache exists before the feed takes its address and is
// destroyed after it.
WidgetFeed::WidgetFeed(RyxHelperApp* app) : feed_(_options(icons_, app)) {}

std::string WidgetFeed::start(shell::Api& api, RyxHelperApp* app) {
  const bool enabled = !app || config::SettingsView(app->cfg).icue_bridge();
  // A null value stands for no configured port.
  const shell::Json port =
      app ? config::SettingsView(app->cfg).icue_port().value_or(shell::Json()) : shell::Json();
  return icue_bridge::start_at_startup(feed_, shell::feed_methods_of(api), enabled, port);
}

void start_title_bar_thread(platform::TitleBar& title_bar, std::string title, bool dark) {
  try {
    std::thread([&title_bar, title = std::move(title), dark] {
      for (int i = 0; i < TITLE_BAR_TRIES; ++i) {
        // An exception counts as one failed try. Sixty tries at 100 ms give the window about six
        // seconds to appear.
        try {
          if (title_bar.try_shade(title, dark)) return;
        } catch (...) {
        }
        std::this_thread::sleep_for(TITLE_BAR_INTERVAL);
      }
    }).detach();
  } catch (...) {
  }
}

void start_engine_watch(const Engine& engine, std::function<void()> close_windows) {
  std::thread([&engine, close_windows = std::move(close_windows)] {
    while (engine.alive()) std::this_thread::sleep_for(ENGINE_WATCH_INTERVAL);
    // An exception leaving the thread function would terminate the program before the delayed exit
    // below.
    try {
      close_windows();
    } catch (...) {
    }
    std::this_thread::sleep_for(ENGINE_WATCH_EXIT_DELAY);
    // _Exit does not promise to flush stdio buffers, and it runs no destructors.
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();
}

bool stop_engine(Engine& engine, std::chrono::milliseconds wait) {
  // quit_app is posted to the engine's loop, not called on this thread. If posting fails or the
  // engine is not ready, the bounded wait still follows.
  if (RyxHelperApp* app = engine.ready().is_set() ? engine.app() : nullptr) {
    try {
      (void)app->loop.post([app] { app->quit_app(); });
    } catch (...) {
    }
  }
  return engine.wait_ended(wait);
}

}  // namespace ryx::app
