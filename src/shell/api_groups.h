#pragma once
// The bridge's operation groups, one per area. Each is built from what it needs, registers its own
// rows of the dispatch table and names there what each row answers before the engine is ready; its
// methods take the ready engine object (never null) and run on bridge worker threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "shell/api.h"

namespace ryx::quests {
class QuestGuide;
}

namespace ryx::shell {

// The dashboard's preset row: the default preset, then the A/B list, at most six.
Json dash_presets(RyxHelperApp& app);

// State and settings: the dashboard's state, links, the pages' log, the dashboard's actions, the
// app settings and the configuration backup.
class StateOps {
 public:
  StateOps(const EngineLink& link, const ApiServices& services, const ProcessPoll* poll, UiLog& ui_log)
      : link_(link), services_(services), poll_(poll), ui_log_(ui_log) {}
  void add_rows(OperationTable& table) const;

  Json get_state(RyxHelperApp* app) const;
  void open_url(const std::string& url) const;
  void log_ui(RyxHelperApp* app, const Json& msg) const;
  void apply_preset(RyxHelperApp* app, const std::string& name) const;
  void toggle_overlay(RyxHelperApp* app) const;
  void show_quick(RyxHelperApp* app) const;
  void reset_display(RyxHelperApp* app) const;
  void show_classic() const;
  // Throws when the save fails: the failure goes back to the page.
  bool tour_ack(RyxHelperApp* app) const;
  bool app_set(RyxHelperApp* app, const std::string& key, const Json& value) const;
  // Wait on the calling bridge thread for the file dialog's answer, which the engine loop posts.
  Json export_config(RyxHelperApp* app) const;
  Json import_config(RyxHelperApp* app) const;

 private:
  bool _game_running() const { return poll_ && poll_->game_running(); }
  bool _main_window() const { return !services_.main_window_exists || services_.main_window_exists(); }

  const EngineLink& link_;
  const ApiServices& services_;
  const ProcessPoll* poll_;
  UiLog& ui_log_;
};

// Optics and bindings: the preset library with its monitors and cycle list, live previews, saving,
// creating and deleting presets, behaviour switches, and every hotkey binding.
class OpticsOps {
 public:
  OpticsOps(const EngineLink& link, Palette* palette, Palette* overlay)
      : link_(link), palette_(palette), overlay_(overlay) {}
  void add_rows(OperationTable& table) const;

  Json get_optics(RyxHelperApp* app) const;
  void optics_live(RyxHelperApp* app, const Json& g, const Json& b, const Json& c, const Json& w,
                   const Json& d, const Json& target) const;
  // Throws when the data is not an object or a value is not a number; nothing changes then.
  Json optics_save(RyxHelperApp* app, const Json& orig_name, const Json& data) const;
  Json optics_new(RyxHelperApp* app) const;
  void optics_delete(RyxHelperApp* app, const std::string& name) const;
  void optics_set_cycle(RyxHelperApp* app, const Json& names) const;
  void optics_toggle_cycle(RyxHelperApp* app, const std::string& name) const;
  void optics_set_behavior(RyxHelperApp* app, const std::string& key, const Json& value) const;
  Json get_overlay_keys(RyxHelperApp* app) const;
  void set_overlay_setting(RyxHelperApp* app, const std::string& key, const Json& value) const;
  void set_binding(RyxHelperApp* app, const std::string& which, const Json& hotkey) const;

 private:
  const EngineLink& link_;
  Palette* palette_;
  Palette* overlay_;
};

// The search palette, the overlay, bringing up the main window, and the game detection.
class PaletteOps {
 public:
  PaletteOps(const EngineLink& link, Palette* palette, Palette* overlay, WebWindows* web_windows,
             SleepFn sleep)
      : link_(link),
        palette_(palette),
        overlay_(overlay),
        web_windows_(web_windows),
        sleep_(std::move(sleep)) {}
  void add_rows(OperationTable& table) const;

  Json palette_query(RyxHelperApp* app, const Json& q) const;
  Json palette_quest(RyxHelperApp* app, const Json& qid) const;
  void palette_hide() const;
  Json overlay_state(RyxHelperApp* app) const;
  bool overlay_save(RyxHelperApp* app, const std::string& name, const Json& vals) const;
  void overlay_hide() const;
  void palette_drag_start() const;
  void palette_move(const Json& dx, const Json& dy) const;
  void overlay_drag_start() const;
  void overlay_move(const Json& dx, const Json& dy) const;
  void show_app() const;
  // Blocks the calling bridge thread for 3 s; the foreground executable's name or null.
  Json detect_game(RyxHelperApp* app) const;

 private:
  const EngineLink& link_;
  Palette* palette_;
  Palette* overlay_;
  WebWindows* web_windows_;
  SleepFn sleep_;
};

// Items: the typeahead, the item card with its live price, favourites with prices, and the real
// short names fetched once per run.
class MarketOps {
 public:
  explicit MarketOps(const EngineLink& link) : link_(link) {}
  ~MarketOps();
  MarketOps(const MarketOps&) = delete;
  MarketOps& operator=(const MarketOps&) = delete;
  void add_rows(OperationTable& table) const;

  Json market_query(RyxHelperApp* app, const Json& q) const;
  // Blocks for the market search (up to its time-out).
  Json market_item(RyxHelperApp* app, const std::string& iid, const std::string& name) const;
  // Blocks for up to eight market searches, one after the other; cached for 60 s.
  Json get_favorites(RyxHelperApp* app) const;
  bool toggle_favorite(RyxHelperApp* app, const std::string& name, const std::string& short_name) const;
  // The favourite list or the data source changed: the cached rows are no longer theirs.
  void reset_favorite_rows() const;
  // Marks of the cached rows: the resets so far, and when the rows were made (0: none kept, -1:
  // too old to be used again). Any thread.
  std::pair<uint64_t, int64_t> favorite_rows_mark(RyxHelperApp* app) const;

  // Starts the once-per-run short-name worker; it stops with this group.
  void start_short_names();

 private:
  void _shortname_worker(std::stop_token stop);
  // Waits, or returns early (false) once stop is requested.
  bool _pause(std::chrono::milliseconds period, std::stop_token stop) const;

  const EngineLink& link_;
  // The favourite rows of the last computation and when it was made (engine clock).
  mutable std::mutex fav_mu_;
  mutable std::optional<Json> fav_rows_;
  mutable int64_t fav_rows_at_ms_ = 0;
  // Bumped by every reset: rows computed across a reset describe the old list and are not kept.
  mutable uint64_t fav_rows_gen_ = 0;
  std::jthread shortnames_;
};

// Game data: the source, and the reference views the load queue delivered with the map link.
class DataOps {
 public:
  DataOps(UrlOpener* opener, const MarketOps& market) : opener_(opener), market_(market) {}
  void add_rows(OperationTable& table) const;

  Json get_data_source(RyxHelperApp* app) const;
  void set_data_source(RyxHelperApp* app, const Json& pve, const Json& key) const;
  Json get_ammo(RyxHelperApp* app) const;
  Json ammo_toggle_pin(RyxHelperApp* app, const std::string& cal) const;
  Json get_bosses(RyxHelperApp* app) const;
  Json get_maps(RyxHelperApp* app) const;
  Json get_hideout(RyxHelperApp* app) const;
  void open_map(const std::string& normalized_name) const;
  // Loads the game data again now, after a failure; true when a load was started.
  bool data_retry(RyxHelperApp* app) const;

 private:
  UrlOpener* opener_;
  const MarketOps& market_;
};

// Quests and shopping: the quest list with statuses, stars and unlocks, tracking, the shopping
// list and the wiki guide.
class QuestOps {
 public:
  explicit QuestOps(const EngineLink& link);
  ~QuestOps();
  void add_rows(OperationTable& table) const;

  Json get_quests(RyxHelperApp* app) const;
  bool quest_fav_toggle(RyxHelperApp* app, const std::string& qid) const;
  void quest_set_status(RyxHelperApp* app, const std::string& qid, const Json& status) const;
  Json get_shopping_list(RyxHelperApp* app) const;
  // Blocks for the wiki's two requests (20 s each at most) unless the guide is cached.
  Json get_quest_guide(RyxHelperApp* app, const Json& wiki) const;

 private:
  const EngineLink& link_;
  mutable std::mutex guide_mu_;
  mutable std::unique_ptr<quests::QuestGuide> guide_;
};

// The widget feed: favourites or the shopping list with facts from the game data, the starred
// quests, and the feed's address.
class FeedOps {
 public:
  FeedOps(const QuestOps& quests, const MarketOps& market, std::function<std::optional<int>()> feed_port)
      : quests_(quests), market_(market), feed_port_(std::move(feed_port)) {}
  void add_rows(OperationTable& table) const;

  Json icue_items(RyxHelperApp* app, const std::string& source = "favorites") const;
  Json icue_quests(RyxHelperApp* app) const;
  Json icue_info() const;
  // Marks of everything the feed's operations read: the configuration (favourites, starred
  // quests, statuses, the game mode, the market key), the loaded data, the item index, the quest
  // data and needs, and the favourites' price rows.
  icue_bridge::FeedInputs feed_inputs(RyxHelperApp* app) const;

 private:
  const QuestOps& quests_;
  const MarketOps& market_;
  std::function<std::optional<int>()> feed_port_;
};

// The feedback board. Each blocks for its request (15 s at most); create and vote throw when
// recording the entry cannot be saved.
class FeedbackOps {
 public:
  void add_rows(OperationTable& table) const;

  Json feedback_list(RyxHelperApp* app, const std::string& kind) const;
  Json feedback_create(RyxHelperApp* app, const std::string& kind, const std::string& title,
                       const std::string& text) const;
  Json feedback_vote(RyxHelperApp* app, const std::string& kind, const Json& id) const;
};

// Updates: a manual check, waited on for CHECK_UPDATE_WAIT; the installation, posted.
class UpdateOps {
 public:
  UpdateOps(const EngineLink& link, SleepFn sleep) : link_(link), sleep_(std::move(sleep)) {}
  void add_rows(OperationTable& table) const;

  Json check_update(RyxHelperApp* app) const;
  void install_update(RyxHelperApp* app) const;

 private:
  const EngineLink& link_;
  SleepFn sleep_;
};

// After a library change: hotkeys (when they may have changed), the preset list, the tray.
void post_library_refresh(const EngineLink& link, RyxHelperApp* app, bool hotkeys);

}  // namespace ryx::shell
