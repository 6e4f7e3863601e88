// ryx-harness: the whole engine and the bridge on the simulated platform, with no windows, the
// bridge reachable over HTTP on 127.0.0.1. The start-up follows the program's own order, with the
// web host replaced by SimWebWindows and its loop by the HTTP server.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/harness/http_server.h"
#include "app/harness/routes.h"
#include "app/harness/sim_machine.h"
#include "app/startup/program_steps.h"
#include "core/settings.h"
#include "core/sync_event.h"
#include "engine/engine.h"
#include "feed/icue_bridge.h"
#include "platform/os.h"
#include "shell/api.h"
#include "shell/feed_methods.h"
#include "shell/web_shell.h"

#ifndef RYX_HARNESS_UI_DIR
#define RYX_HARNESS_UI_DIR "ui"
#endif

namespace ryx::harness {
namespace {

constexpr uint16_t DEFAULT_PORT = 8790;

const char* const USAGE =
    "usage: ryx-harness [--port N]\n"
    "\n"
    "Runs the engine and the bridge on the simulated platform, serving on 127.0.0.1:\n"
    "  POST /api/<operation>   body: JSON array of arguments\n"
    "  GET  /ui/<file>         the pages (folder: RYX_UI_DIR, else the source tree's ui/)\n"
    "  /sim/...                script and read the simulated machine\n"
    "\n"
    "  --port N   the port (default 8790; 0 picks a free one)\n"
    "\n"
    "Environment:\n"
    "  APPDATA           folder holding RyxHelper/ (configuration, caches); when unset,\n"
    "                    $XDG_CONFIG_HOME, else ~/.config, as the Linux program does\n"
    "  RYX_SIM_DISPLAYS  JSON array of displays: name, string, x, y, w, h, attached,\n"
    "                    accepts, settings, hdr, band (default: one 1920x1080\n"
    "                    display at 0,0)\n"
    "  RYX_UI_DIR        the pages' folder\n"
    "  RYX_WIDGET_DIR    the widget feed's folder (the feed serves on 127.0.0.1 from\n"
    "                    icue_port, default 8777)\n"
    "  RYX_DUMP_BASE, RYX_DEV_URL, RYX_MARKET_BASE, RYX_ICON_HOST, RYX_WIKI_API,\n"
    "  RYX_WIKI_DOMAIN, RYX_FEEDBACK_URL, RYX_MANIFEST_URL, RYX_GITHUB_API, RYX_DATA_SITE\n"
    "                    service base URLs in place of the build-time defaults\n";

int run(int argc, char** argv) {
  long port = DEFAULT_PORT;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "ryx-harness: --port needs a number 0..65535\n");
        return 2;
      }
      continue;
    }
    std::fputs(USAGE, stderr);
    return 2;
  }

  auto displays = parse_sim_displays(os::get_env("RYX_SIM_DISPLAYS").value_or(""));
  if (!displays) {
    std::fprintf(stderr, "ryx-harness: RYX_SIM_DISPLAYS: %s\n", displays.error().c_str());
    return 2;
  }
  const auto ui_env = os::get_env("RYX_UI_DIR");
  const std::filesystem::path ui_root =
      ui_env && !ui_env->empty() ? os::path_from_utf8(*ui_env) : std::filesystem::path(RYX_HARNESS_UI_DIR);

  // SIGINT and SIGTERM end the harness the way /sim/quit does; every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  SimMachine machine(*displays);
  const config::ConfigPaths paths = config::ConfigPaths::from_environment();

  // The engine on its own thread, with the program's version.
  Engine engine([&machine, paths] {
    auto app = std::make_unique<RyxHelperApp>(machine.app_services(paths));
    machine.dialogs.answer_on(app->loop);
    return app;
  });
  RyxHelperApp* app = app::start_engine(engine);

  // The widget feed's server and icon cache live as long as everything that reads them. Declared
  // before the bridge its requests read, so every exit path stops it explicitly first.
  app::WidgetFeed feed(app);

  // The bridge, with the web shell's windows made before it.
  shell::ShellWindows shell_windows;
  std::optional<shell::WebWindowId> main_window;
  shell::ApiServices services;
  services.opener = &machine.opener;
  services.dialogs = &machine.dialogs;
  services.secret_box = &machine.secret_box;
  services.main_window_exists = [&machine, &main_window] {
    return main_window && machine.web.window(*main_window).has_value();
  };
  services.palette = &shell_windows.palette;
  services.overlay = &shell_windows.overlay;
  services.web_windows = &machine.web;
  services.process_list = &machine.process_list;
  services.feed_port = [&feed] { return feed.port(); };
  shell::Api api(engine, std::move(services));

  // The widget feed (RYX_WIDGET_DIR: its folder). Its console line follows the harness's own,
  // which scripts wait for as the first.
  const std::string feed_line = feed.start(api, app);

  // The main window, then the palette and the overlay, and the engine's actions on them.
  main_window = machine.web.add_window(
      app::main_window_options(app, machine.tray.available(), machine.displays.virtual_screen()));
  shell::start_web_windows(api, machine.web, shell_windows);

  // Serve until /sim/quit, a stop signal, or the engine's end.
  SyncEvent quit;
  Routes routes(machine, api, ui_root, [&quit] { quit.set(); });
  HttpServer server([&routes](const HttpRequest& r) { return routes.handle(r); });
  std::string error;
  auto bound = server.start(static_cast<uint16_t>(port), &error);
  if (!bound) {
    std::fprintf(stderr, "ryx-harness: cannot listen on 127.0.0.1:%ld: %s\n", port, error.c_str());
    feed.stop();
    if (!app::stop_engine(engine)) std::_Exit(1);
    return 1;
  }
  routes.serve_on(*bound);
  std::printf("harness listening on http://127.0.0.1:%u\n", static_cast<unsigned>(*bound));
  if (!feed_line.empty()) std::printf("%s\n", feed_line.c_str());
  std::fflush(stdout);

  const timespec no_wait{0, 0};
  for (;;) {
    if (quit.wait_for(std::chrono::milliseconds(100))) break;
    if (sigtimedwait(&stop_signals, nullptr, &no_wait) > 0) break;
    if (!engine.alive()) break;
  }

  // Shut down as the program does: quit_app on the engine loop, a bounded wait for the
  // engine thread; then the server, so no request reaches what is destroyed below.
  const bool ended = app::stop_engine(engine);
  server.stop();
  feed.stop();
  std::fflush(stdout);
  // An engine still running holds actions that reach the bridge and the windows: the process
  // ends at once rather than destroying them under it.
  if (!ended) std::_Exit(0);
  return 0;
}

}  // namespace
}  // namespace ryx::harness

int main(int argc, char** argv) { return ryx::harness::run(argc, argv); }
