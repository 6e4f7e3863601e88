#pragma once
// The engine object: it owns the configuration, the engine loop, the status line and the preset
// editor and library, and (as they arrive) the optics, hotkey and data components. Everything here
// runs on the engine thread unless a method says otherwise.
#include <chrono>
#include <memory>
#include <string>

#include "core/background.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/observable.h"
#include "core/optics_port.h"
#include "core/preset_editor.h"
#include "core/preset_library.h"
#include "core/status_line.h"
#include "core/views.h"
#include "data/dev_details.h"
#include "data/engine_data.h"
#include "data/item_card.h"
#include "data/shared_data.h"
#include "hotkeys/hotkeys.h"
#include "hotkeys/recorder.h"
#include "market/favorites.h"
#include "net/http_client.h"
#include "optics/game_detection.h"
#include "optics/optics.h"
#include "optics/overlay_views.h"
#include "platform/autostart.h"
#include "platform/displays.h"
#include "platform/foreground.h"
#include "platform/keyboard_hook.h"
#include "platform/secret_box.h"
#include "quests/quest_tracker.h"
#include "ryx/build_config.h"
#include "update/updater.h"

namespace ryx {

inline constexpr const char* APP_NAME = "Ryx Helper";
// The build setting is the one source of the version.
inline constexpr const char* V2_VERSION = build::kVersion;
inline constexpr const char* STATUS_READY = "// READY";
inline constexpr const char* STATUS_DATA_FAILED = "// game data could not be loaded: ";
inline constexpr const char* STATUS_DATA_LOADED = "// game data loaded";
// How long the engine object's end waits for its background jobs' workers to return.
inline constexpr std::chrono::milliseconds BG_WORKERS_END_WAIT{3000};

// What the engine object is built from: the platform and the views of whoever hosts it (the Qt
// host, the harness, a test).
struct AppServices {
  const Clock* clock = nullptr;
  config::ConfigPaths paths;
  platform::SecretBox* secret_box = nullptr;
  platform::Autostart* autostart = nullptr;
  platform::Displays* displays = nullptr;
  platform::Foreground* foreground = nullptr;
  platform::KeyboardHook* keyboard_hook = nullptr;  // none: global hotkeys are unavailable
  RootWindow* root = nullptr;
  PresetListView* preset_list = nullptr;
  Dialogs* dialogs = nullptr;
  TrayView* tray = nullptr;
  DimmerWindow* dimmer_window = nullptr;
  BannerWindowFactory* banners = nullptr;
  // Lower-case file name of the program's own executable; empty: the running program's.
  std::string self_exe;
  // Where the game-data dumps come from: this source when given, else the dump cache over `http`;
  // with neither, every data load fails (the engine runs without game data).
  veldran_data::DumpSource dump_source;
  net::HttpClient* http = nullptr;
  // Test seams: stand-ins for the editor's display entry points and for the hotkey registration.
  OpticsPort* optics_override = nullptr;
  HotkeyPort* hotkeys_override = nullptr;
  // The update check and installation: trust check, launcher, banner and tray item.
  update::UpdateServices update;
};

// What the engine object keeps of its host's services. A base, so that it is in place before any
// component is built from it.
struct AppServiceRefs {
  explicit AppServiceRefs(const AppServices& services);
  AppServices services_;
  TrayView& tray_;
};

class RyxHelperApp : private AppServiceRefs {
 public:
  explicit RyxHelperApp(const AppServices& services);
  // Waits, at most BG_WORKERS_END_WAIT, for the workers of its background jobs to return.
  ~RyxHelperApp();
  RyxHelperApp(const RyxHelperApp&) = delete;
  RyxHelperApp& operator=(const RyxHelperApp&) = delete;

  // Runs the engine loop on the calling thread until quit_app has destroyed the root window.
  void run();
  // Stops the engine; each step is guarded so that one failure does not stop the next.
  void quit_app();

  // Sets the status line from any thread, by posting; ignored once the loop has ended.
  void _set_status(const std::string& text);

  // Runs loader on a worker; on_done(result, error) later runs on the engine thread.
  template <class T>
  BgJob _bg(std::function<T()> loader,
            std::function<void(std::optional<T>, std::optional<std::string>)> on_done) {
    return ryx::_bg<T>(loop, std::move(loader), std::move(on_done));
  }

  bool _autostart_enabled();
  Status _autostart_set(bool on);

  // The HTTP client of the outside services; nullptr when the host gave none.
  net::HttpClient* http() const { return services_.http; }

  // Late data arrived (game data, details, quest needs, views, favourites): every open item view
  // redraws. Engine thread; a failing refresher does not stop the others.
  void _refresh_details();
  std::vector<std::function<void()>> _detail_refreshers;

  // A game-data load ended (engine thread): a failure is shown on the status line; a success
  // after one says so and runs the data jobs that failed meanwhile.
  void _data_load_outcome(const std::optional<std::string>& error);

  // After a library change made outside the editor: the hotkey registration and the tray menu
  // follow the configuration. Engine thread.
  void register_hotkeys();
  void _refresh_tray();

  // The status line as components use it.
  StatusLine status_line();

  const std::string app_version = V2_VERSION;

  EventLoop loop;
  config::ConfigStore cfg;
  Observable<std::string> status_var{STATUS_READY};
  // The classic settings tab's "Game .exe(s)" field, which classic detection fills.
  Observable<std::string> game_exes_field_var;
  RootWindow& root;

  // The actions hotkeys reach, looked up each time a binding fires; the web shell replaces the
  // overlay and search toggles with its own windows' (on the engine thread).
  HotkeyActions actions;
  Optics optics;
  GameDetection game;
  Hotkeys hotkeys;
  PresetEditor editor;
  PresetLibrary library;
  HotkeyRecorder recorder;
  // The game data: the shared instance (its loaders may outlive the engine on their workers) and
  // the engine's queue, index and views.
  std::shared_ptr<SharedVeldranData> vd;
  EngineData data;
  QuestTracker quests;
  market::Favorites favorites;
  // The GraphQL item details with their disk cache, and the item card's data lookups.
  veldran_data::DevDetails dev_details;
  ItemCardData cards;
  // The update check, `_update_info` and the installation.
  update::Updater updates;

 private:
  // The editor's display entry points and the hotkey registration: the components themselves, or
  // a test's stand-ins.
  std::string data_failed_status_;  // the failure text the status line shows, while it does

  OpticsPort& optics_port() { return services_.optics_override ? *services_.optics_override : optics; }
  HotkeyPort& hotkeys_port() { return services_.hotkeys_override ? *services_.hotkeys_override : hotkeys; }
};

}  // namespace ryx
