// ryx-helper: the desktop program. The main thread runs the Qt host (the main web window, the
// search palette and the overlay); the engine runs on its own thread. Start-up and shutdown follow
// the program's fixed order; every wait in them is bounded, so the program never hangs on exit.
// Built without the web shell (RYX_WITH_WEB_SHELL 0: RyxHelper.exe of the Windows build made here)
// it is the classic application only.
#ifndef RYX_WITH_WEB_SHELL
#define RYX_WITH_WEB_SHELL 1
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/startup/program_steps.h"
#include "classic/classic_app.h"
#include "core/clock.h"
#include "engine/engine.h"
#include "engine/startup.h"
#if RYX_WITH_WEB_SHELL
#include "host/web/qt_web_windows.h"
#endif
#include "host/widgets/classic/classic_host.h"
#include "host/widgets/classic/classic_window.h"
#include "host/widgets/classic/theme_style.h"
#include "host/widgets/dialogs.h"
#include "host/widgets/widget_views.h"
#include "net/native_http_client.h"
#include "platform/native.h"
#include "platform/os.h"
#include "platform/title_bar.h"
#include "ryx/build_config.h"
#include "shell/api.h"
#if RYX_WITH_WEB_SHELL
#include "shell/web_shell.h"
#endif

#ifndef RYX_SOURCE_UI_DIR
#define RYX_SOURCE_UI_DIR "ui"
#endif

namespace ryx {
namespace {

// The "already running" box as a window of this program where the platform's launcher would start a
// helper program for it (X11); on Windows, and for the rest of the launcher, the platform's.
class BoxLauncher final : public platform::Launcher {
 public:
  explicit BoxLauncher(platform::Launcher& inner) : inner_(inner) {}
  Status message_box(std::string_view caption, std::string_view text, platform::MessageIcon icon) override {
#ifdef _WIN32
    // The system's own box (MessageBoxW): no helper program is needed there.
    return inner_.message_box(caption, text, icon);
#endif
    QMessageBox box(icon == platform::MessageIcon::kError     ? QMessageBox::Critical
                    : icon == platform::MessageIcon::kWarning ? QMessageBox::Warning
                                                              : QMessageBox::Information,
                    QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok);
    box.exec();
    return Status::success();
  }
  Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& working_dir,
                        const std::vector<std::string>& env_remove) override {
    return inner_.start_detached(program, args, working_dir, env_remove);
  }
  Status start_script(const std::filesystem::path& script, const std::filesystem::path& working_dir,
                      const std::vector<std::string>& env_remove) override {
    return inner_.start_script(script, working_dir, env_remove);
  }
  Status open_url(std::string_view url) override { return inner_.open_url(url); }

 private:
  platform::Launcher& inner_;
};

class LauncherUrlOpener final : public shell::UrlOpener {
 public:
  explicit LauncherUrlOpener(platform::Launcher& launcher) : launcher_(launcher) {}
  void open_url(const std::string& url) override { (void)launcher_.open_url(url); }

 private:
  platform::Launcher& launcher_;
};

#if RYX_WITH_WEB_SHELL
// The folder of the pages: RYX_UI_DIR when set; else "ui" beside the program; else, for a run
// from the build tree, the source tree's.
std::filesystem::path ui_folder() {
  if (auto env = os::get_env("RYX_UI_DIR"); env && !env->empty()) return os::path_from_utf8(*env);
  std::error_code ec;
  const auto beside = _ui_path(os::executable_path().parent_path(), "");
  if (std::filesystem::is_directory(beside, ec)) return beside;
  return std::filesystem::path(RYX_SOURCE_UI_DIR);
}
#endif

platform::DisplayRect qt_virtual_screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QRect r = screen->virtualGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

#if RYX_WITH_WEB_SHELL
const char* const USAGE =
    "usage: ryx-helper [--classic] [--version] [Qt options]\n"
    "\n"
    "The desktop program: the main window, the search palette and the overlay, the tray icon and\n"
    "the global hotkeys. It prints one line, the widget feed's address, and runs until its main\n"
    "window is closed or the tray menu's Quit.\n"
    "\n"
    "  --classic         the classic application: the classic window is the main window, with\n"
    "                    its own quick search and overlay; no web views are made\n"
    "\n"
    "Environment:\n"
    "  APPDATA           folder holding RyxHelper/ (configuration, caches); when unset,\n"
    "                    $XDG_CONFIG_HOME, else ~/.config\n"
    "  RYX_UI_DIR        the pages' folder (default: ui/ beside the program)\n"
    "  RYX_WIDGET_DIR    the widget feed's folder\n"
    "  RYX_DUMP_BASE, RYX_DEV_URL, RYX_MARKET_BASE, RYX_ICON_HOST, RYX_WIKI_API,\n"
    "  RYX_WIKI_DOMAIN, RYX_FEEDBACK_URL, RYX_MANIFEST_URL, RYX_GITHUB_API, RYX_DATA_SITE\n"
    "                    service base URLs in place of the build-time defaults\n";
#else
const char* const USAGE =
    "usage: RyxHelper [--version] [Qt options]\n"
    "\n"
    "The desktop program: the classic window with its quick search and overlay, the tray icon and\n"
    "the global hotkeys. It runs until its window is closed or the tray menu's Quit.\n"
    "\n"
    "Environment:\n"
    "  APPDATA           folder holding RyxHelper\\ (configuration, caches)\n"
    "  RYX_WIDGET_DIR    the widget feed's folder\n"
    "  RYX_DUMP_BASE, RYX_DEV_URL, RYX_MARKET_BASE, RYX_ICON_HOST, RYX_WIKI_API,\n"
    "  RYX_WIKI_DOMAIN, RYX_FEEDBACK_URL, RYX_MANIFEST_URL, RYX_GITHUB_API, RYX_DATA_SITE\n"
    "                    service base URLs in place of the build-time defaults\n";
#endif

int run(int argc, char** argv) {
  bool classic_mode = !RYX_WITH_WEB_SHELL;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--classic") classic_mode = true;
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", APP_NAME, V2_VERSION);
      return 0;
    }
  }
#ifndef _WIN32
  // Qt would abort without a word of ours.
  if (!os::get_env("DISPLAY") && !os::get_env("WAYLAND_DISPLAY") && !os::get_env("QT_QPA_PLATFORM")) {
    std::fputs("ryx-helper: no display to open the windows on ($DISPLAY is not set)\n", stderr);
    return 1;
  }
#endif
#if RYX_WITH_WEB_SHELL
  // Chromium refuses to run its sandbox as root (containers, CI); a user's run keeps it.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  // The program keeps no log: the web engine's start-up report and the pages' console lines stay
  // quiet unless someone asks for them.
  ::setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false;js=false", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(APP_NAME);
  QApplication::setApplicationVersion(V2_VERSION);
  // The host's loop ends when the web windows are gone, not when Qt counts none visible.
  QApplication::setQuitOnLastWindowClosed(false);

  // Single instance: a second start shows the box and ends here, before anything else started.
  auto lock = platform::make_native_instance_lock();
  auto launcher = platform::make_native_launcher();
  BoxLauncher box_launcher(*launcher);
  (void)ensure_single_instance(*lock, box_launcher, [](int status) { end_process(status); });

  // The platform and the views the engine is built from.
  SteadyClock clock;
  const config::ConfigPaths paths = config::ConfigPaths::from_environment();
  auto secret_box = platform::make_native_secret_box(paths.config_dir);
  auto autostart = platform::make_native_autostart("RyxHelper", os::executable_path());
  auto displays = platform::make_native_displays();
  auto foreground = platform::make_native_foreground();
  auto keyboard_hook = platform::make_native_keyboard_hook();
  auto process_list = platform::make_native_process_list();
  auto foreground_taker = platform::make_native_foreground_taker();
  platform::PublisherIdentity publisher;
  publisher.subject = build::kUpdatePublisherSubject;
  publisher.issuer = build::kUpdatePublisherIssuer;
  publisher.thumbprint = build::kUpdatePublisherThumbprint;
  publisher.ed25519_public_key = build::kUpdatePublicKey;
  auto trust_check = platform::make_native_trust_check(publisher);
  auto http = net::make_native_http_client();

  // The engine's own windows (dimmer, banners, tray, dialogs; the classic window stays hidden).
  host::WidgetViews views;
  const bool tray_available = views.tray_available();

  AppServices services;
  services.clock = &clock;
  services.paths = paths;
  services.secret_box = secret_box.get();
  services.autostart = autostart.get();
  services.displays = displays.get();
  services.foreground = foreground.get();
  services.keyboard_hook = keyboard_hook.get();
  views.fill(services);
  services.http = http.get();
  services.update.trust_check = trust_check.get();
  services.update.launcher = launcher.get();

  // The classic interface: its windows here, its model on the engine thread. Under the web shell
  // the classic window is built too and stays hidden until `show_classic`.
  host::ClassicHost classic_host(views.engine(), http.get());
  classic_host.use_views(views, launcher.get(), foreground_taker.get());
  classic::ClassicOptions classic_options;
  classic_options.web_shell = !classic_mode;
  classic_options.tray_available = tray_available;
  const classic::ClassicViews classic_views = classic_host.views();
  std::unique_ptr<classic::ClassicApp> classic_model;

  // The engine on its own thread; start-up goes on after 20 s whether it is ready or not.
  Engine engine([&services, &views, &classic_model, classic_options, classic_views] {
    auto made = std::make_unique<RyxHelperApp>(services);
    views.bind(*made);
    classic_model = std::make_unique<classic::ClassicApp>(*made, classic_options, classic_views);
    return made;
  });
  RyxHelperApp* app = app::start_engine(engine);
  if (app && classic_model) classic_host.attach(*classic_model);
  // The setup program asks a running copy to end before it replaces the files: the same quit as
  // the tray's, so the configuration and the engine's windows go the usual way. Without an engine
  // there is nothing to save.
  (void)lock->listen_for_quit(INSTANCE_MUTEX_NAME, [&engine] {
    if (RyxHelperApp* a = engine.ready().is_set() ? engine.app() : nullptr) {
      a->loop.post([a] { a->quit_app(); });
    } else {
      end_process(0);
    }
  });

#if RYX_WITH_WEB_SHELL
  // The web windows' host, reporting what goes wrong with them on the status line; the classic
  // application makes none.
  std::optional<host::QtWebWindows> web;
  if (!classic_mode) {
    host::QtWebWindows::Hooks web_hooks;
    web_hooks.report = [&engine](const std::string& text) {
      if (RyxHelperApp* a = engine.ready().is_set() ? engine.app() : nullptr) a->_set_status(text);
    };
    web.emplace(ui_folder(), std::move(web_hooks));
  }
#endif

  // The bridge, with the palette and the overlay made before it (the widget feed uses it too).
  app::WidgetFeed feed(app);
#if RYX_WITH_WEB_SHELL
  shell::ShellWindows shell_windows;
  std::optional<shell::WebWindowId> main_window;
#endif
  LauncherUrlOpener opener(*launcher);
  shell::ApiServices api_services;
  api_services.opener = &opener;
  api_services.dialogs = &views.dialogs();
  api_services.secret_box = secret_box.get();
#if RYX_WITH_WEB_SHELL
  if (web) {
    api_services.main_window_exists = [&web, &main_window] {
      if (!main_window) return false;
      for (const auto& w : web->windows())
        if (w.id == *main_window) return true;
      return false;
    };
    api_services.palette = &shell_windows.palette;
    api_services.overlay = &shell_windows.overlay;
    api_services.web_windows = &*web;
  }
#endif
  // The classic window's own show, also under the web shell (engine thread).
  api_services.show_classic = [&classic_model] {
    if (classic_model) classic_model->window.show_window();
  };
  api_services.process_list = process_list.get();
  api_services.feed_port = [&feed] { return feed.port(); };
  shell::Api api(engine, std::move(api_services));

  // The widget feed and its console line.
  if (const std::string line = feed.start(api, app); !line.empty()) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

#if RYX_WITH_WEB_SHELL
  auto close_all = [&web, &qapp] {
    if (web) web->destroy_all();
    qapp.quit();
  };
#else
  auto close_all = [&qapp] { qapp.quit(); };
#endif
  std::string main_title;
#if RYX_WITH_WEB_SHELL
  if (web) {
    // The main window: its geometry, hidden start, title and page.
    const shell::WebWindowOptions main_options =
        app::main_window_options(app, tray_available, qt_virtual_screen());
    main_title = main_options.title;
    main_window = web->create(main_options, api);
    if (main_window) {
      const shell::WebWindowId id = *main_window;
      web->on_close(id, [&web, &engine, &qapp, id, close_all] {
        if (host::WebView* v = web->view(id)) {
          RyxHelperApp* a = engine.ready().is_set() ? engine.app() : nullptr;
          app::save_main_geometry(a, v->x(), v->y(), v->width(), v->height());
        }
        // Not inside the window's own close event: it is destroyed with the others.
        QMetaObject::invokeMethod(&qapp, close_all, Qt::QueuedConnection);
      });
    }
    // The palette and the overlay, their opacities and the engine's six actions on them.
    shell::start_web_windows(api, *web, shell_windows);
  } else
#endif
      if (host::ClassicWindow* w = classic_host.window()) {
    // The classic window is the main window; with a tray it may start hidden.
    main_title = w->windowTitle().toStdString();
    if (!app::main_window_options(app, tray_available, qt_virtual_screen()).hidden) w->show();
  }

  // The engine ending first (tray quit, a failure) closes the windows from the watch.
  app::start_engine_watch(
      engine, [&qapp, close_all] { QMetaObject::invokeMethod(&qapp, close_all, Qt::QueuedConnection); });

  auto title_bar = platform::make_native_title_bar();
  // The classic theme decides the shade (light only for "light"); the web shell's pages are dark.
  const bool dark_title_bar =
      !classic_mode || !classic_model || host::theme_wants_dark_title_bar(classic_model->theme.theme());
  app::start_title_bar_thread(*title_bar, main_title, dark_title_bar);

  (void)qapp.exec();

  // Shutdown: quit_app on the engine loop, at most 5 s for the engine thread, then the process
  // ends at once; the threads still running end with it.
  (void)app::stop_engine(engine);
  end_process(0);
}

}  // namespace
}  // namespace ryx

int main(int argc, char** argv) { return ryx::run(argc, argv); }
