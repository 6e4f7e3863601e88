/*
 * Compares the file name of the foreground window's executable with the configured game names and
 * applies presets when the answer changes. The watch is a one-shot timer that books its own
 * successor; a tick rereads the settings and the foreground name, and compares the result with the
 * focus state kept from the last usable reading. The two detections wait first, so that the user
 * can switch windows, and then read the name the same way. Exceptions while reading are swallowed
 * and come out as an empty name, not focused or nothing detected.
 */
#include "optics/game_detection.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/settings.h"
#include "core/text.h"
#include "platform/os.h"

namespace ryx {

using config::Json;

std::string _exe_file_name(std::string_view path) {
  // Cuts after the last separator of either kind: "C:\Games\Foo.EXE" becomes "foo.exe". A path
  // without one is kept whole, and a path that ends in one gives "".
  size_t slash = path.find_last_of("\\/");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return lower_ascii(path);
}

std::string foreground_process_name(platform::Foreground& foreground) {
  try {
    return _exe_file_name(foreground.foreground_executable());
  } catch (...) {
    return {};
  }
}

std::vector<std::string> _game_names(const Json& game_exes) { return config::game_names(game_exes); }

std::vector<std::string> configured_game_names(const config::ConfigStore& store) {
  return config::SettingsView(store).game_names();
}

bool _game_focused(const config::ConfigStore& store, platform::Foreground& foreground) {
  try {
    std::vector<std::string> names = configured_game_names(store);
    if (names.empty()) return false;
    std::string name = foreground_process_name(foreground);
    return std::find(names.begin(), names.end(), name) != names.end();
  } catch (...) {
    return false;
  }
}

std::string _own_exe_name() {
  try {
    return _exe_file_name(os::path_to_utf8(os::executable_path()));
  } catch (...) {
    return {};
  }
}

// self_exe is lower-cased here because _tick compares it with == against names that _exe_file_name
// has already lower-cased.
GameDetection::GameDetection(EventLoop& loop, config::ConfigStore& store, platform::Foreground& foreground,
                             StatusLine status, std::string self_exe, ApplyPreset apply_preset)
    : loop_(loop),
      store_(store),
      foreground_(foreground),
      status_(std::move(status)),
      self_exe_(lower_ascii(self_exe)),
      apply_preset_(std::move(apply_preset)) {}

GameDetection::~GameDetection() { stop(); }

bool GameDetection::_game_focused() const { return ryx::_game_focused(store_, foreground_); }

void GameDetection::start(int64_t first_delay_ms) {
  stop();
  watch_timer_ = posts_.post_after(first_delay_ms, [this] { _game_watch(); });
}

void GameDetection::stop() {
  // From _game_watch this can also run with the id of the timer that has just fired.
  if (watch_timer_ != kNoTimer) posts_.cancel(watch_timer_);
  watch_timer_ = kNoTimer;
}

// The tick's exceptions stop here so that the re-arming below is always reached. The period counts
// from the end of a tick, so a slow one delays the next.
void GameDetection::_game_watch() {
  try {
    _tick();
  } catch (...) {
  }
  // One chain of ticks only, also when a tick is run by hand while the next one is armed.
  stop();
  watch_timer_ = posts_.post_after(GAME_WATCH_PERIOD_MS, [this] { _game_watch(); });
}

void GameDetection::_tick() {
  // Returns before the focus state is updated, so while auto-apply is off the state stays as it
  // last was.
  if (!config::SettingsView(store_).auto_apply_enabled()) return;
  std::string name = foreground_process_name(foreground_);
  // One of our own windows in front (classic window, overlay, palette, web window) is no reading:
  // going from the game to them and back must not apply anything.
  if (name.empty() || name == self_exe_) return;
  std::vector<std::string> names = configured_game_names(store_);
  bool focused = std::find(names.begin(), names.end(), name) != names.end();
  // Acts on changes only: game, game, browser gives one apply, nothing, then one revert.
  if (focused && !_game_was_focused) {
    _auto_apply(config::keys::AUTO_APPLY_PRESET);
  } else if (!focused && _game_was_focused) {
    _auto_apply(config::keys::AUTO_REVERT_PRESET);
  }
  _game_was_focused = focused;
}

void GameDetection::_auto_apply(const std::string& key) {
  // A failed apply is not retried every second: the focus state moves on regardless.
  try {
    std::optional<Json> value = store_.get(key);
    if (!value || !value->is_string()) return;
    // name refers into value, so value must live until the lookup is done.
    const std::string& name = value->get_ref<const std::string&>();
    if (name.empty()) return;
    std::optional<Json> preset = config::SettingsView(store_).find_preset(name);
    if (preset && apply_preset_) apply_preset_(*preset);
  } catch (...) {
  }
}

void GameDetection::detect_game(Observable<std::string>& game_exes_field) {
  if (status_.set_now) status_.set_now(STATUS_DETECT_START);
  // The field is captured by reference and must still exist when this runs.
  posts_.post_after(DETECT_GAME_DELAY_MS, [this, &game_exes_field] {
    try {
      std::string name = foreground_process_name(foreground_);
      if (!name.empty() && name != CLASSIC_DETECT_REFUSED_EXE) {
        game_exes_field.set(name);
        if (status_.set_now) status_.set_now("// detected: " + name + "  (click Save)");
      } else if (status_.set_now) {
        status_.set_now(STATUS_DETECT_NONE);
      }
    } catch (...) {
    }
  });
}

std::optional<std::string> detect_game(platform::Foreground& foreground, const SleepFn& sleep) {
  try {
    auto delay = std::chrono::milliseconds(DETECT_GAME_DELAY_MS);
    if (sleep) {
      sleep(delay);
    } else {
      std::this_thread::sleep_for(delay);
    }
    std::string name = foreground_process_name(foreground);
    if (name.empty() || name == SELF_EXE_NAME) return std::nullopt;
    return name;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ryx
