#pragma once
// The bridge the pages call: a dispatch table from operation name to a function of the JSON argument
// array, filled by one operation group per area (api_*.h), and the hand-offs to the engine thread.
// Bridge calls run on the host's worker threads, never on the engine thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/views.h"
#include "engine/engine.h"
#include "feed/answer_cache.h"
#include "optics/game_detection.h"
#include "optics/process_poll.h"
#include "platform/process_list.h"
#include "platform/secret_box.h"
#include "shell/engine_link.h"
#include "shell/operation_table.h"
#include "shell/palette.h"
#include "shell/ui_log.h"
#include "shell/url_opener.h"
#include "shell/web_windows.h"

namespace ryx::shell {

inline constexpr const char* STATUS_STARTING = "// ENGINE STARTING\u2026";
inline constexpr const char* STATUS_UNKNOWN = "// \u2026";
inline constexpr const char* BACKUP_FILE_NAME = "ryx-helper-backup.json";
inline constexpr std::chrono::milliseconds CHECK_UPDATE_WAIT{3500};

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
  // Engine thread: the classic window's own show (restore, raise, focus).
  std::function<void()> show_classic;
  // The web shell's windows: the search palette, the overlay, and the host that shows them all
  // (show_app finds the main window there). Left empty, their operations do nothing.
  Palette* palette = nullptr;
  Palette* overlay = nullptr;
  WebWindows* web_windows = nullptr;
  // detect_game's wait; empty: a real sleep.
  SleepFn sleep;
  // The process list the game-process poll searches; none: no poll, the flag stays false.
  platform::ProcessList* process_list = nullptr;
  PollPacer* poll_pacer = nullptr;  // nullptr: the steady clock
  // The time of the pages' log's rate limit; nullptr: the steady clock.
  const Clock* ui_log_clock = nullptr;
  // The widget feed's bound port, if it runs. Any thread.
  std::function<std::optional<int>()> feed_port;
};

// The one object the pages and the feed talk to: a facade over the per-area operation groups,
// each of which registers its own rows of the dispatch table.
class Api {
 public:
  using Operation = OperationTable::Operation;
  using Outcome = OperationTable::Outcome;

  Api(Engine& eng, ApiServices services);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Calls an operation by name with a JSON array of arguments; nothing is thrown. Private names
  // (a leading underscore) are never in the table.
  Outcome dispatch(const std::string& name, const Json& args) const { return table_.dispatch(name, args); }
  // The same, with a failure or an unknown name as the {"error": ...} value.
  Json call(const std::string& name, const Json& args) const { return dispatch(name, args).value; }
  std::vector<std::string> operation_names() const { return table_.names(); }
  // Marks of what the feed's operations read, for the feed to keep its answers between changes.
  // Any thread.
  icue_bridge::FeedInputs _feed_inputs() const;

  // The engine object once it is ready, else nullptr.
  RyxHelperApp* _app() const { return link_.app(); }
  // Hands fn to the engine loop; nothing happens when the engine is not ready or the loop has ended.
  void _post(std::function<void()> fn) const { link_.post(std::move(fn)); }
  // Runs fn on the engine thread and waits at most timeout for its result (EngineLink::call_on_tk).
  template <class T>
  std::optional<T> _call_on_tk(std::function<T()> fn,
                               std::chrono::milliseconds timeout = CALL_ON_TK_TIMEOUT) const {
    return link_.call_on_tk<T>(std::move(fn), timeout);
  }

 private:
  struct Groups;

  ApiServices services_;
  EngineLink link_;
  OperationTable table_{link_};
  std::unique_ptr<ProcessPoll> poll_;
  std::unique_ptr<Groups> groups_;
};

// A value's truth as the pages mean it: not false, null, zero or empty.
bool _truthy(const Json& value);

}  // namespace ryx::shell
