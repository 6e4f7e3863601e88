#pragma once
// The bridge the pages call: one method per operation, a dispatch table from operation name to a
// function of the JSON argument array, and the hand-offs to the engine thread. Bridge calls run on
// the host's worker threads, never on the engine thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/views.h"
#include "optics/process_poll.h"
#include "platform/process_list.h"
#include "platform/secret_box.h"
#include "shell/url_opener.h"

namespace ryx::shell {

using Json = nlohmann::ordered_json;

inline constexpr std::chrono::milliseconds CALL_ON_TK_TIMEOUT{3000};
inline constexpr const char* STATUS_STARTING = "// ENGINE STARTING\u2026";
inline constexpr const char* STATUS_UNKNOWN = "// \u2026";
inline constexpr const char* BACKUP_FILE_NAME = "ryx-helper-backup.json";
inline constexpr const char* UI_LOG_NAME = "ui_debug.log";
inline constexpr size_t UI_LOG_MAX_CHARS = 500;

// What the bridge needs besides the engine. Hooks left empty do nothing (or answer "absent").
struct ApiServices {
  UrlOpener* opener = nullptr;
  Dialogs* dialogs = nullptr;
  // Opens a protected market key in an imported backup.
  platform::SecretBox* secret_box = nullptr;
  // The allow-list of open_url; empty: default_url_hosts().
  std::vector<std::string> url_hosts;
  // Whether the main web window exists (the file dialogs sit on it); empty counts as present.
  std::function<bool()> main_window_exists;
  // Engine thread: the classic window's own show (restore, raise, focus) and the search palette.
  std::function<void()> show_classic;
  std::function<void()> show_quick;
  // The version text of a release found by the update check, if any. Any thread.
  std::function<std::optional<std::string>()> update_version;
  // The process list the game-process poll searches; none: no poll, the flag stays false.
  platform::ProcessList* process_list = nullptr;
  PollPacer* poll_pacer = nullptr;  // nullptr: the steady clock
};

class Api {
 public:
  using Operation = std::function<Json(const Json& args)>;

  Api(Engine& eng, ApiServices services);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Calls an operation by name with a JSON array of arguments. Unknown names, bad arguments and
  // failures answer {"error": ...}; nothing is thrown.
  Json call(const std::string& name, const Json& args) const;
  std::vector<std::string> operation_names() const;

  // The engine object once it is ready, else nullptr.
  RyxHelperApp* _app() const;
  // Hands fn to the engine loop; nothing happens when the engine is not ready or the loop has ended.
  void _post(std::function<void()> fn) const;
  // Runs fn on the engine thread and waits at most timeout for its result: nothing when the engine
  // is not ready, the post fails, fn throws or the time runs out. A late runner still has fn's
  // effects; its result is dropped.
  template <class T>
  std::optional<T> _call_on_tk(std::function<T()> fn,
                               std::chrono::milliseconds timeout = CALL_ON_TK_TIMEOUT) const;

  // The dashboard's preset row: the default preset, then the A/B list, at most six.
  Json _dash_presets(RyxHelperApp& app) const;

  Json get_state() const;
  void open_url(const std::string& url) const;
  void log_ui(const Json& msg) const;
  void apply_preset(const std::string& name) const;
  void toggle_overlay() const;
  void show_quick() const;
  void reset_display() const;
  void show_classic() const;
  // Throws when the save fails: the failure goes back to the page.
  bool tour_ack() const;
  bool app_set(const std::string& key, const Json& value) const;
  Json export_config() const;
  Json import_config() const;

  bool _game_running() const { return poll_ && poll_->game_running(); }

 private:
  void _build_table();
  bool _main_window() const { return !services_.main_window_exists || services_.main_window_exists(); }

  Engine& eng;
  ApiServices services_;
  std::map<std::string, Operation> table_;
  std::unique_ptr<ProcessPoll> poll_;
};

template <class T>
std::optional<T> Api::_call_on_tk(std::function<T()> fn, std::chrono::milliseconds timeout) const {
  RyxHelperApp* app = _app();
  if (!app) return std::nullopt;
  // Called on the engine thread itself, waiting would only stall the loop for the whole time-out.
  if (app->loop.in_loop_thread()) {
    try {
      return fn();
    } catch (...) {
      return std::nullopt;
    }
  }
  struct Slot {
    std::mutex mu;
    std::optional<T> value;
    SyncEvent done;
  };
  auto slot = std::make_shared<Slot>();
  auto id = app->loop.post([slot, fn = std::move(fn)] {
    std::optional<T> value;
    try {
      value = fn();
    } catch (...) {
    }
    {
      std::lock_guard lk(slot->mu);
      slot->value = std::move(value);
    }
    slot->done.set();
  });
  if (id == kNoTimer) return std::nullopt;
  if (!slot->done.wait_for(timeout)) return std::nullopt;
  std::lock_guard lk(slot->mu);
  return slot->value;
}

// A value's truth as the pages mean it: not false, null, zero or empty.
bool _truthy(const Json& value);

}  // namespace ryx::shell
