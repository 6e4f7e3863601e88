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
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "core/views.h"
#include "optics/game_detection.h"
#include "optics/process_poll.h"
#include "platform/process_list.h"
#include "platform/secret_box.h"
#include "shell/palette.h"
#include "shell/url_opener.h"
#include "shell/web_windows.h"

namespace ryx::quests {
class QuestGuide;
}

namespace ryx::shell {

using Json = nlohmann::ordered_json;

inline constexpr std::chrono::milliseconds CALL_ON_TK_TIMEOUT{3000};
inline constexpr const char* STATUS_STARTING = "// ENGINE STARTING\u2026";
inline constexpr const char* STATUS_UNKNOWN = "// \u2026";
inline constexpr const char* BACKUP_FILE_NAME = "ryx-helper-backup.json";
inline constexpr const char* UI_LOG_NAME = "ui_debug.log";
inline constexpr size_t UI_LOG_MAX_CHARS = 500;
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
  // The widget feed's bound port, if it runs. Any thread.
  std::function<std::optional<int>()> feed_port;
};

class Api {
 public:
  using Operation = std::function<Json(const Json& args)>;

  Api(Engine& eng, ApiServices services);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  struct Outcome {
    enum class Kind { kResult, kFailed, kUnknown };
    Kind kind = Kind::kResult;
    Json value;  // the result; {"error": text} when failed or unknown
  };
  // Calls an operation by name with a JSON array of arguments; nothing is thrown. Private names
  // (a leading underscore) are never in the table.
  Outcome dispatch(const std::string& name, const Json& args) const;
  // The same, with a failure or an unknown name as the {"error": ...} value.
  Json call(const std::string& name, const Json& args) const { return dispatch(name, args).value; }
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

  // Optics and bindings.
  Json get_optics() const;
  void optics_live(const Json& g, const Json& b, const Json& c, const Json& w, const Json& d,
                   const Json& target) const;
  // Throws when the data is not an object or a value is not a number; nothing changes then.
  Json optics_save(const Json& orig_name, const Json& data) const;
  Json optics_new() const;
  void optics_delete(const std::string& name) const;
  void optics_set_cycle(const Json& names) const;
  void optics_toggle_cycle(const std::string& name) const;
  void optics_set_behavior(const std::string& key, const Json& value) const;
  Json get_overlay_keys() const;
  void set_overlay_setting(const std::string& key, const Json& value) const;
  void set_binding(const std::string& which, const Json& hotkey) const;

  // The search palette and the overlay.
  Json palette_query(const Json& q) const;
  Json palette_quest(const Json& qid) const;
  void palette_hide() const;
  Json overlay_state() const;
  bool overlay_save(const std::string& name, const Json& vals) const;
  void overlay_hide() const;
  void palette_drag_start() const;
  void palette_move(const Json& dx, const Json& dy) const;
  void overlay_drag_start() const;
  void overlay_move(const Json& dx, const Json& dy) const;
  void show_app() const;

  // Blocks the calling bridge thread for 3 s; the foreground executable's name or null.
  Json detect_game() const;

  // Game data: the source, and the reference views.
  Json get_data_source() const;
  void set_data_source(const Json& pve, const Json& key) const;
  Json get_ammo() const;
  Json ammo_toggle_pin(const std::string& cal) const;
  Json get_bosses() const;
  Json get_maps() const;
  Json get_hideout() const;
  void open_map(const std::string& normalized_name) const;

  // Quests.
  Json get_quests() const;
  bool quest_fav_toggle(const std::string& qid) const;
  void quest_set_status(const std::string& qid, const Json& status) const;
  Json get_shopping_list() const;
  // Blocks for the wiki's two requests (20 s each at most) unless the guide is cached.
  Json get_quest_guide(const Json& wiki) const;

  // Items: the typeahead, the item card, favourites.
  Json market_query(const Json& q) const;
  // Blocks for the market search (up to its time-out).
  Json market_item(const std::string& iid, const std::string& name) const;
  // Blocks for up to eight market searches, one after the other; cached for 60 s.
  Json get_favorites() const;
  bool toggle_favorite(const std::string& name, const std::string& short_name) const;
  void _reset_favorite_rows() const;

  // The widget feed: favourites or the shopping list with facts from the game data, the starred
  // quests, and the feed's address.
  Json icue_items(const std::string& source = "favorites") const;
  Json icue_quests() const;
  Json icue_info() const;

  // The feedback board. Each blocks for its request (15 s at most); create and vote throw when
  // recording the entry cannot be saved.
  Json feedback_list(const std::string& kind) const;
  Json feedback_create(const std::string& kind, const std::string& title, const std::string& text) const;
  Json feedback_vote(const std::string& kind, const Json& id) const;
  // Updates: a manual check, waited on for CHECK_UPDATE_WAIT; the installation, posted.
  Json check_update() const;
  void install_update() const;
  // Once per run, on its own thread: real short names into the engine's item index.
  void _shortname_worker(std::stop_token stop);

  bool _game_running() const { return poll_ && poll_->game_running(); }

 private:
  void _build_table();
  void _build_optics_table();
  void _build_palette_table();
  void _build_data_table();
  void _build_quests_table();
  void _build_market_table();
  void _build_feed_table();
  void _build_feedback_table();
  void _build_update_table();
  // After a library change: hotkeys (when they may have changed), the preset list, the tray.
  void _post_library_refresh(bool hotkeys) const;
  bool _main_window() const { return !services_.main_window_exists || services_.main_window_exists(); }

  Engine& eng;
  ApiServices services_;
  std::map<std::string, Operation> table_;
  std::unique_ptr<ProcessPoll> poll_;
  // Waits, or returns early (false) once stop is requested.
  bool _pause(std::chrono::milliseconds period, std::stop_token stop) const;
  std::jthread shortnames_;
  mutable std::mutex guide_mu_;
  mutable std::unique_ptr<quests::QuestGuide> guide_;
  // The favourite rows of the last computation and when it was made (engine clock).
  mutable std::mutex fav_mu_;
  mutable std::optional<Json> fav_rows_;
  mutable int64_t fav_rows_at_ms_ = 0;
  // Bumped by every reset: rows computed across a reset describe the old list and are not kept.
  mutable uint64_t fav_rows_gen_ = 0;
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
