#include "engine/ryx_helper_app.h"

#include <stdexcept>

#include "core/quietly.h"
#include "core/settings.h"
#include "core/text.h"
#include "data/dump_cache.h"
#include "net/service_urls.h"
#include "optics/ramp.h"

namespace ryx {

namespace {
template <class T>
T& required(T* p, const char* what) {
  if (p == nullptr) throw std::invalid_argument(std::string("engine built without ") + what);
  return *p;
}

// The details' client outlives every worker: the host owns it for the program's whole run.
veldran_data::DevFetcher _dev_fetcher(const AppServices& services) {
  if (!services.http)
    return [](const std::string&) { return Result<veldran_data::DevDetailMap>::failure("no HTTP client"); };
  std::shared_ptr<net::HttpClient> client(services.http, [](net::HttpClient*) {});
  return veldran_data::make_dev_fetcher({client, net::dev_url(), {}});
}

veldran_data::DumpSource _dump_source(const AppServices& services) {
  if (services.dump_source) return services.dump_source;
  if (!services.http) return {};
  net::HttpClient* http = services.http;
  return [http](std::string_view mode, std::string_view name) {
    return veldran_data::_fetch_dump(*http, net::dump_base_url(), mode, name);
  };
}
}  // namespace

AppServiceRefs::AppServiceRefs(const AppServices& services)
    : services_(services), tray_(required(services.tray, "a tray view")) {}

RyxHelperApp::RyxHelperApp(const AppServices& services)
    : AppServiceRefs(services),
      loop(required(services.clock, "a clock")),
      cfg(services.paths, required(services.secret_box, "a secret box")),
      root(required(services.root, "a root window")),
      optics(loop, cfg, required(services.displays, "displays"),
             required(services.dimmer_window, "a dimmer window"),
             required(services.banners, "banner windows"), status_line()),
      game(loop, cfg, required(services.foreground, "a foreground probe"), status_line(),
           services.self_exe.empty() ? _own_exe_name() : services.self_exe,
           [this](const config::Json& preset) { optics._apply_preset(preset); }),
      hotkeys(
          loop, cfg, services.keyboard_hook, status_line(), [this] { return game._game_focused(); }, actions),
      editor(cfg, optics_port(), required(services.preset_list, "a preset list")),
      library(loop, cfg, editor, required(services.dialogs, "dialogs"), tray_, hotkeys_port(),
              [this](const std::string& text) { status_var.set(text); }),
      recorder(hotkeys_port(), status_line(), editor.hotkey_var, editor.record_button_var),
      vd(std::make_shared<SharedVeldranData>(_dump_source(services), services.clock)),
      data(loop, cfg, vd),
      quests(loop, cfg, status_line(), *services.dialogs, [this] { return data.quest_data(); }),
      favorites(cfg, status_line(), loop),
      dev_details(loop, services.paths.config_dir, _dev_fetcher(services)),
      cards(loop, vd, dev_details, [this] { _refresh_details(); }),
      updates(
          loop, cfg, status_line(), [this] { return services_.http; }, app_version,
          [this] { _refresh_tray(); }, [this] { quit_app(); }, services.update) {
  required(services.autostart, "autostart");
  optics.attach_editor(editor);
  optics.game_focused = [this] { return game._game_focused(); };
  data.on_refresh_details = [this] { _refresh_details(); };
  vd->set_on_load_outcome([this](const std::optional<std::string>& error) {
    loop.post([this, error] { _data_load_outcome(error); });
  });
  favorites.on_changed = [this] { _refresh_details(); };
  dev_details.set_on_results([this] { _refresh_details(); });
  actions.apply_preset = [this](const config::Json& preset) { optics._apply_preset(preset); };
  actions.cycle_preset = [this] { optics.cycle_preset(); };
  actions.reset_display = [this] { optics.reset_display(); };
  actions.nudge_gamma = [this](int direction) { optics.nudge_gamma(direction); };
  actions.ab_toggle = [this] { optics.ab_toggle(); };
  actions.kill_dimmer = [this] { optics.kill_dimmer(); };
  // The configuration, and the game mode it names before anything is loaded
  cfg.load();
  vd->_set_gamemode(config::SettingsView(cfg).veldran_pve());
  // The editor's monitor choice offers the displays attached now.
  try {
    std::vector<MonitorChoice> monitors;
    for (auto& [device, label] : list_monitors(*services.displays)) monitors.push_back({device, label});
    editor.set_monitors(monitors);
  } catch (...) {
  }
  // The root window
  root.create(std::string(APP_NAME) + " v" + app_version, 970, 640, 860, 580);
  // Fill the list and load the first preset without counting it as a user pick
  editor._suppress_select = true;
  try {
    editor._refresh_list(0);
  } catch (...) {
    editor._suppress_select = false;
    throw;
  }
  editor._suppress_select = false;
  // Global hotkeys
  hotkeys_port().register_hotkeys();
  // The tray
  if (tray_.available()) tray_.start();
  // The startup preset: applying is itself posted, so it takes effect once the loop runs
  auto startup = config::SettingsView(cfg).apply_on_startup();
  if (startup && startup->is_string()) {
    if (auto preset = library._find_preset(startup->get<std::string>())) optics_port()._apply_preset(*preset);
  }
  // Timers: the game-focus watch
  game.start(GAME_WATCH_FIRST_DELAY_MS);
  // the gamma guard
  optics.start_guard();
  // the item index from disk, the reference views and the load queue's first run
  data.start(LOAD_QUEUE_FIRST_RUN_MS);
  // the automatic update check, once per start
  updates.arm_automatic_check();
  // A configuration file that could not be used is told once here; the dashboard keeps saying it.
  if (auto notice = cfg.load_notice()) status_var.set(notice->status);
}

RyxHelperApp::~RyxHelperApp() {
  // Loads may outlive this object on their threads: none reports here once it is gone.
  quietly([&] { vd->set_on_load_outcome({}); });
  // The hook outlives this object and calls into the bindings: they go first.
  try {
    if (hotkeys.available()) hotkeys.remove_all();
  } catch (...) {
  }
  // Whoever built this object may end the clock and the services its loaders read, or the whole
  // process, as soon as it is gone: a loader still running then reads freed memory or is cut off
  // holding a lock that the process's end waits for. Loaders return quickly unless a service
  // stalls, so a stalled one is left after the bound rather than holding up the end.
  quietly([&] { (void)loop.bg_workers()->wait_idle(BG_WORKERS_END_WAIT); });
}

void RyxHelperApp::run() { loop.run(); }

void RyxHelperApp::quit_app() {
  quietly([&] { tray_.stop(); });
  quietly([&] {
    if (hotkeys_port().available()) hotkeys_port().remove_all();
  });
  quietly([&] { optics.destroy_windows(); });
  // Destroying the root window ends the engine loop, and with it the engine thread.
  loop.post([this] {
    try {
      root.destroy();
    } catch (...) {
    }
    loop.quit();
  });
}

StatusLine RyxHelperApp::status_line() {
  return {[this](const std::string& text) { status_var.set(text); },
          [this](const std::string& text) { _set_status(text); }};
}

void RyxHelperApp::_set_status(const std::string& text) {
  loop.post([this, text] { status_var.set(text); });
}

void RyxHelperApp::_data_load_outcome(const std::optional<std::string>& error) {
  if (error) {
    data_failed_status_ = STATUS_DATA_FAILED + utf8_prefix(*error, 80);
    status_var.set(data_failed_status_);
    return;
  }
  if (!data_failed_status_.empty() && status_var.get() == data_failed_status_)
    status_var.set(STATUS_DATA_LOADED);
  data_failed_status_.clear();
  quietly([&] { data.retry_failed(); });
}

bool RyxHelperApp::_autostart_enabled() { return services_.autostart->enabled(); }

Status RyxHelperApp::_autostart_set(bool on) { return services_.autostart->set(on); }

void RyxHelperApp::_refresh_details() {
  for (const auto& refresh : _detail_refreshers)
    quietly([&] {
      if (refresh) refresh();
    });
}

void RyxHelperApp::register_hotkeys() { hotkeys_port().register_hotkeys(); }

void RyxHelperApp::_refresh_tray() {
  quietly([&] {
    if (library.on_changed) library.on_changed();
  });
  quietly([&] {
    if (tray_.available()) tray_.refresh_menu();
  });
}

}  // namespace ryx
