#pragma once
// Is the game the window the user is looking at? The game is known only by the file names of its
// executables in `game_exes`; nothing looks inside the game's process. On top of the focus test:
// the auto-apply watch (a preset when the game gains the focus, another when it loses it) and the
// two detections that read the executable of the window the user switches to.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/observable.h"
#include "core/post_scope.h"
#include "core/status_line.h"
#include "platform/foreground.h"

namespace ryx {

inline constexpr int64_t GAME_WATCH_FIRST_DELAY_MS = 1500;
inline constexpr int64_t GAME_WATCH_PERIOD_MS = 1000;
inline constexpr int64_t DETECT_GAME_DELAY_MS = 3000;

inline constexpr const char* STATUS_DETECT_START = "// switch to your game window now... (3s)";
inline constexpr const char* STATUS_DETECT_NONE = "// no game window detected - try again";
// The classic detection refuses this name, the bridge's refuses our own executable's.
inline constexpr const char* CLASSIC_DETECT_REFUSED_EXE = "shadeflip.exe";
inline constexpr const char* SELF_EXE_NAME = "ryxhelper.exe";

// The file name of a path (after the last "\" or "/"), lower-cased.
std::string _exe_file_name(std::string_view path);

// Lower-cased file name of the executable that owns the foreground window, or "" when there is
// none or it cannot be read. Never fails; any thread.
std::string foreground_process_name(platform::Foreground& foreground);

// The names of a `game_exes` value: text entries trimmed and lower-cased, empty ones dropped. A
// value that is not a list, and entries that are not texts, name no game.
std::vector<std::string> _game_names(const config::Json& game_exes);
std::vector<std::string> configured_game_names(const config::ConfigStore& store);

// True when the foreground executable is one of the configured games; false with none configured.
// Any thread (the gate calls it on the engine thread, the dashboard on bridge threads).
bool _game_focused(const config::ConfigStore& store, platform::Foreground& foreground);

// The program's own executable file name, lower-cased.
std::string _own_exe_name();

// The engine's side of game detection: the focus test, the auto-apply watch and the classic
// detection. Engine thread, except _game_focused.
class GameDetection {
 public:
  // Applies a preset record (fade, banner, status), as the preset hotkeys do.
  using ApplyPreset = std::function<void(const config::Json& preset)>;

  GameDetection(EventLoop& loop, config::ConfigStore& store, platform::Foreground& foreground,
                StatusLine status, std::string self_exe, ApplyPreset apply_preset);
  ~GameDetection();
  GameDetection(const GameDetection&) = delete;
  GameDetection& operator=(const GameDetection&) = delete;

  bool _game_focused() const;

  // Arms the auto-apply watch: the first tick after first_delay_ms, then one a second. Starting
  // again replaces the pending tick.
  void start(int64_t first_delay_ms = GAME_WATCH_FIRST_DELAY_MS);
  void stop();

  // One tick of the watch; schedules the next, also after a failure.
  void _game_watch();
  // Applies the preset that the configuration key names, when there is one of exactly that name.
  void _auto_apply(const std::string& key);

  // Classic detection: asks the user to switch windows and, 3 s later, writes the foreground
  // executable's name into the settings field (nothing is saved).
  void detect_game(Observable<std::string>& game_exes_field);

  bool _game_was_focused = false;
  const std::string& _self_exe() const { return self_exe_; }
  platform::Foreground& foreground() const { return foreground_; }

 private:
  void _tick();

  EventLoop& loop_;
  config::ConfigStore& store_;
  platform::Foreground& foreground_;
  StatusLine status_;
  std::string self_exe_;
  ApplyPreset apply_preset_;
  TimerId watch_timer_ = kNoTimer;
  // A detection still pending when this object goes checks the token and does nothing.
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{loop_};
};

// The bridge's detection, on the calling thread: waits 3 s, then the foreground executable's name,
// or nothing for no window or the program's own. Without a sleep function it sleeps for real.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
std::optional<std::string> detect_game(platform::Foreground& foreground, const SleepFn& sleep = {});

}  // namespace ryx
