/*
 * Builds the bridge between the pages and the engine, and answers the pages' calls for state,
 * links, presets, settings and backups. The constructor creates the operation groups, lets each
 * one fill the shared dispatch table, and only then starts the background work; the destructor
 * undoes this in a fixed order. Calls arrive on worker threads, so display and window actions are
 * posted to the engine thread, while configuration is reached through the read and change
 * callbacks of the engine's cfg. Most page actions return before the posted work has run;
 * get_state and the two backup calls wait for an answer.
 */
#include "shell/api.h"

#include <algorithm>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "core/settings.h"
#include "core/text.h"
#include "hotkeys/hotkey_strings.h"
#include "optics/game_detection.h"
#include "platform/os.h"
#include "quests/quest_guide.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"
#include "shell/posted_answer.h"
#include "shell/url_allow.h"

namespace ryx::shell {

namespace {

// A text is logged as it stands, without quotes. Other values become one line of compact JSON,
// where the replace handler swaps invalid UTF-8 for a substitute character instead of throwing.
std::string _text_of(const Json& msg) {
  if (msg.is_string()) return msg.get<std::string>();
  return msg.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Answers get_state until the engine is ready. It has fewer members than the full answer, with no
// dash_presets or app_settings for example, so a page must cope without them at first.
Json _starting_state() {
  return Json{{"version", V2_VERSION},
              {"preset", nullptr},
              {"vals", {{"g", 1}, {"b", 0}, {"c", 1}, {"w", 0}, {"d", 0}}},
              {"game_focused", false},
              {"game_running", false},
              {"gate", true},
              {"presets", Json::array()},
              {"hotkeys", Json::object()},
              {"status", STATUS_STARTING},
              {"update", nullptr}};
}

// In C++20 u8string gives char8_t units, which do not convert to std::string, hence the copy by
// iterators. The result is UTF-8 whatever the system's narrow encoding is.
std::string _file_name(const std::filesystem::path& path) {
  auto name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

// Backup calls report a failure as this value instead of throwing, so a page reads "ok" and then
// "error".
Json _fail(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

}  // namespace

// Texts are judged by length alone, so "0" and "false" are true and "" is false. Empty arrays and
// objects are false, unlike in JavaScript.
bool _truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  // The library counts a text as one value, never empty, so texts are measured themselves.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

// The groups refer to one another and to the bridge's link and services, so they live as long as
// the bridge and are built after both.
struct Api::Groups {
  // Members are initialised in the order they are declared below, not in the order of this list.
  // Groups passed to others by name must therefore be declared first: ui_log before state, market
  // before data, quests and market before feed.
  Groups(const EngineLink& link, const ApiServices& services, const ProcessPoll* poll)
      : ui_log(services.ui_log_clock),
        state(link, services, poll, ui_log),
        optics(link, services.palette, services.overlay),
        palette(link, services.palette, services.overlay, services.web_windows, services.sleep),
        market(link),
        data(services.opener, market),
        quests(link),
        feed(quests, market, services.feed_port),
        updates(link, services.sleep) {}

  UiLog ui_log;
  StateOps state;
  OpticsOps optics;
  PaletteOps palette;
  MarketOps market;
  DataOps data;
  QuestOps quests;
  FeedOps feed;
  FeedbackOps feedback;
  UpdateOps updates;
};

// The engine pointer passed on is null until the engine is ready, so feed_inputs has to accept
// null.
icue_bridge::FeedInputs Api::_feed_inputs() const { return groups_->feed.feed_inputs(_app()); }

// The services parameter is moved from here, so the body must use services_ alone.
Api::Api(Engine& engine, ApiServices services) : services_(std::move(services)), link_(engine) {
  if (services_.url_hosts.empty()) services_.url_hosts = default_url_hosts();
  // Without a process list poll_ stays null, and the state group is given that null.
  if (services_.process_list) {
    // Both callbacks reach link_ through this bridge, so the poll must be stopped before the
    // bridge goes. Each asks for the engine afresh, since it may not be ready yet.
    poll_ = std::make_unique<ProcessPoll>(
        *services_.process_list, [this] { return _app() != nullptr; },
        [this] {
          RyxHelperApp* app = _app();
          return app ? configured_game_names(app->cfg) : std::vector<std::string>{};
        },
        services_.poll_pacer);
  }
  // The groups receive link_, services_ and the raw poll pointer, so this has to follow everything
  // above, including the default host list.
  groups_ = std::make_unique<Groups>(link_, services_, poll_.get());
  // The rows call back into the groups that add them, so the table may be used only while groups_
  // is alive.
  groups_->state.add_rows(table_);
  groups_->optics.add_rows(table_);
  groups_->palette.add_rows(table_);
  groups_->data.add_rows(table_);
  groups_->quests.add_rows(table_);
  groups_->market.add_rows(table_);
  groups_->updates.add_rows(table_);
  groups_->feed.add_rows(table_);
  groups_->feedback.add_rows(table_);
  // Started last, when the groups and the table are complete.
  if (poll_) poll_->start();
  groups_->market.start_short_names();
  // Game data starts loading as soon as the bridge is up; the thread holds the shared instance,
  // not the bridge, so it may run past both.
  if (RyxHelperApp* app = _app()) start_background_load(app->vd);
}

// The poll stops first because its callbacks read link_. The ProcessPoll object itself is freed
// only after this body, so the pointer held by the state group stays valid until the groups are
// gone.
Api::~Api() {
  if (poll_) poll_->stop();
  // The short-name worker stops and is joined before the link it reads goes.
  groups_.reset();
}

// ---- dashboard state -------------------------------------------------------------------------

Json dash_presets(RyxHelperApp& app) {
  // Chooses the dashboard's presets: the default one first, then those of the AB list in their
  // order. With presets Night, Default and Day and the list Day, Default, Ghost, Day, the result
  // is Default, Day: the repeats and the unknown Ghost are dropped.
  return app.cfg.read([](const Json& cfg) {
    using config::name_of;
    const Json& presets = config::presets_of(cfg);
    auto find = [&](const std::string& name) { return config::find_preset(cfg, name); };
    std::vector<std::string> names;
    std::optional<std::string> def;
    for (const auto& p : presets) {
      auto n = name_of(p);
      if (!n) continue;
      // The case is ignored for the match, but the preset's own spelling is kept for the lookups
      // below.
      if (lower_ascii(*n) == "default") {
        def = n;
        break;
      }
    }
    // With no preset called default, the first one takes its place; if that has no name, the row
    // starts with the AB list.
    if (!def && !presets.empty()) def = name_of(presets[0]);
    if (def) names.push_back(*def);
    for (const auto& v : config::list_of(cfg, config::keys::AB_LIST)) {
      // The default counts towards the six, so at most five more come from the list.
      if (names.size() >= 6) break;
      if (!v.is_string()) continue;
      std::string n = v.get<std::string>();
      if (std::find(names.begin(), names.end(), n) != names.end() || !find(n)) continue;
      names.push_back(n);
    }
    Json row = Json::array();
    for (const auto& n : names) {
      // The pointer leads into cfg and must not leave this callback.
      const Json* p = find(n);
      Json hotkey =
          p && p->contains(config::preset_fields::HOTKEY) ? (*p)[config::preset_fields::HOTKEY] : Json();
      row.push_back({{"name", n}, {"hotkey", _fmt_hotkey(hotkey)}});
    }
    return row;
  });
}

// Combines three sources: text fields read on the engine thread, values asked of the engine's
// parts from this thread, and the configuration. They are not one snapshot; dash_presets does its
// own earlier read, so it can differ from presets if a change falls between.
Json StateOps::get_state(RyxHelperApp* app) const {
  using NameStatus = std::pair<std::string, std::string>;
  auto read = link_.call_on_tk<NameStatus>([app] {
    return NameStatus{app->editor.name_var.get(), app->status_var.get()};
  });
  // An engine thread that does not answer in time leaves read empty. The page then gets a null
  // preset and the unknown status, and the rest of the answer is still filled in.
  Json preset = read && !read->first.empty() ? Json(read->first) : Json();
  std::string status = read ? read->second : std::string(STATUS_UNKNOWN);

  OpticsValues v = app->optics.applied();
  Json bypassed = Json::array();
  for (const auto& name : app->optics.bypassed_displays()) bypassed.push_back(name);
  bool focused = app->game._game_focused();
  // A focused game counts as running even if the poll has not found it or there is no poll.
  bool running = _game_running() || app->game._game_focused();
  bool autostart = false;
  // If the autostart setting cannot be read, it shows as off and the rest of the state still goes
  // out.
  try {
    autostart = app->_autostart_enabled();
  } catch (...) {
  }
  // A default Json is null, which tells the page there is no update; config_notice and data_error
  // work the same way.
  Json update;
  if (auto version = app->updates.update_version()) update = *version;
  Json dash = dash_presets(*app);
  Json config_notice;
  if (auto notice = app->cfg.load_notice()) config_notice = notice->text;
  Json data_error;
  if (auto error = app->vd->load_error()) data_error = *error;

  return app->cfg.read([&](const Json& cfg) {
    namespace keys = config::keys;
    namespace field = config::preset_fields;
    Json presets = Json::array();
    for (const auto& p : config::presets_of(cfg)) {
      // Entries that are not objects are skipped, while an object without a name is listed with
      // "".
      if (!p.is_object()) continue;
      presets.push_back({{"name", p.contains(field::NAME) ? p[field::NAME] : Json("")},
                         {"hotkey", _hotkey_of(p, field::HOTKEY)}});
    }
    std::string game_exe;
    // Only the first executable is shown; an empty list or a first entry that is not text leaves
    // "".
    if (Json exes = config::list_of(cfg, keys::GAME_EXES); !exes.empty() && exes[0].is_string())
      game_exe = exes[0].get<std::string>();
    auto flag = [&](const char* key, bool fallback) { return config::flag_of(cfg, key, fallback); };
    Json on_startup;
    if (std::string name = config::text_of(cfg, keys::APPLY_ON_STARTUP); !name.empty()) on_startup = name;
    return Json{
        {"version", app->app_version},
        {"preset", preset},
        {"vals", {{"g", v.gamma}, {"b", v.brightness}, {"c", v.contrast}, {"w", v.warmth}, {"d", v.dim}}},
        {"game_focused", focused},
        {"game_running", running},
        {"game_exe", game_exe},
        {"gate", flag(keys::GATE_HOTKEYS_IN_GAME, true)},
        {"presets", presets},
        {"dash_presets", dash},
        {"cycle_hotkey", _hotkey_of(cfg, keys::AB_HOTKEY)},
        {"hotkeys",
         {{"overlay", _hotkey_of(cfg, keys::OVERLAY_HOTKEY)},
          {"quick", _hotkey_of(cfg, keys::QUICK_HOTKEY)},
          {"reset", _hotkey_of(cfg, keys::RESET_HOTKEY)},
          {"cycle_all", _hotkey_of(cfg, keys::CYCLE_HOTKEY)},
          {"nudge_up", _hotkey_of(cfg, keys::NUDGE_UP_HOTKEY)},
          {"nudge_down", _hotkey_of(cfg, keys::NUDGE_DOWN_HOTKEY)}}},
        {"status", status},
        {"gamma_bypassed", bypassed},
        {"data_error", data_error},
        {"update", update},
        {"tour_seen", flag(keys::TOUR_SEEN, false)},
        {"config_notice", config_notice},
        {"app_settings",
         {{"minimize_on_start", flag(keys::MINIMIZE_ON_START, false)},
          {"update_check", flag(keys::UPDATE_CHECK, true)},
          {"apply_on_startup", on_startup},
          {"autostart", autostart}}}};
  });
}

// ---- links and the pages' log ----------------------------------------------------------------

void StateOps::open_url(const std::string& url) const {
  // An address must pass the host list or, failing that, be accepted as the feed's own at its
  // current port. What is opened is the checked result, not the page's text.
  if (!services_.opener) return;
  auto checked = checked_url(url, services_.url_hosts);
  if (!checked && services_.feed_port) {
    if (auto port = services_.feed_port()) checked = checked_feed_url(url, *port);
  }
  if (checked) services_.opener->open_url(*checked);
}

void StateOps::log_ui(RyxHelperApp* app, const Json& msg) const {
  // A log that cannot be written must not make the page's call fail.
  try {
    ui_log_.append(app->cfg.paths().config_dir, _text_of(msg));
  } catch (...) {
  }
}

// ---- actions ---------------------------------------------------------------------------------

void StateOps::apply_preset(RyxHelperApp* app, const std::string& name) const {
  // The lookup runs on the calling thread and an unknown name does nothing. The posted function
  // carries its own copy of the preset, so later edits to the library do not alter what is
  // applied.
  auto preset = app->library._find_preset(name);
  if (!preset) return;
  link_.post([app, p = *preset] { app->optics._apply_preset(p); });
}

void StateOps::toggle_overlay(RyxHelperApp* app) const {
  link_.post([app] {
    // The hook is tested when the posted function runs, not when it is posted, because calling an
    // empty std::function throws.
    if (app->actions.toggle_overlay) app->actions.toggle_overlay();
  });
}

void StateOps::show_quick(RyxHelperApp* app) const {
  link_.post([app] {
    if (app->actions.show_quick) app->actions.show_quick();
  });
}

void StateOps::reset_display(RyxHelperApp* app) const {
  link_.post([app] { app->optics.reset_display(); });
}

void StateOps::show_classic() const {
  if (!services_.show_classic) return;
  link_.post(services_.show_classic);
}

// ---- settings --------------------------------------------------------------------------------

bool StateOps::tour_ack(RyxHelperApp* app) const {
  Status saved = config::Settings(app->cfg).set_tour_seen();
  // The throw reaches the page as an error value, since dispatch lets nothing escape.
  if (!saved) throw std::runtime_error(saved.error());
  return true;
}

// Only the keys named here can be written, so a page cannot set arbitrary configuration members.
// False means an unknown key or a refused value; a failed save of the configuration throws
// instead.
bool StateOps::app_set(RyxHelperApp* app, const std::string& key, const Json& value) const {
  // Autostart is handled by the engine and not stored under this key; its failure is answered with
  // false, not thrown.
  if (key == "autostart") return app->_autostart_set(_truthy(value)).ok();
  if (key == config::keys::MINIMIZE_ON_START || key == config::keys::UPDATE_CHECK) {
    bool on = _truthy(value);
    Status saved = app->cfg.change([&](Json& cfg) { cfg[key] = on; });
    if (!saved) throw std::runtime_error(saved.error());
    return true;
  }
  if (key == config::keys::APPLY_ON_STARTUP) {
    // Stays null for a false value, which clears the choice. "" or null stores null, the name of
    // an existing preset is stored as it is, and 5 is refused because it is true but not text.
    Json stored;
    if (_truthy(value)) {
      if (!value.is_string() || !app->library._find_preset(value.get<std::string>())) return false;
      stored = value;
    }
    Status saved = app->cfg.change([&](Json& cfg) { cfg[key] = stored; });
    if (!saved) throw std::runtime_error(saved.error());
    return true;
  }
  return false;
}

// ---- backup ----------------------------------------------------------------------------------

Json StateOps::export_config(RyxHelperApp* app) const {
  // The dialog sits on the main window, so both are needed before asking.
  if (!_main_window() || !services_.dialogs) return _fail("not ready");
  FileDialogOptions options;
  options.title = "Export configuration";
  options.default_extension = ".json";
  options.initial_file = BACKUP_FILE_NAME;
  options.filters = {{"Config backup", "*.json"}};
  Dialogs* dialogs = services_.dialogs;
  // Blocks this worker until the dialog is answered. The pointer and options are captured by
  // value, so the request does not depend on this frame.
  FileChoice choice = wait_for_file_choice(link_, [dialogs, options](Dialogs::FileAnswer on_answer) {
    dialogs->ask_save_file(options, on_answer);
  });
  if (choice.error) return _fail(*choice.error);
  const std::optional<std::filesystem::path>& path = choice.path;
  if (!path || path->empty()) return _fail("cancelled");
  // Read after the dialog closes, so the backup holds the settings as they are at that moment.
  auto text = app->cfg.to_text();
  if (!text) return _fail(text.error());
  Status written = os::replace_file_atomically(*path, *text);
  if (!written) return _fail(written.error());
  // Only the file name goes back to the page, not the folder.
  return Json{{"ok", true}, {"path", _file_name(*path)}};
}

// Reads, parses, checks and repairs the backup in a local value first. The live configuration is
// touched only by the single change near the end, so a failure before that leaves the settings as
// they were.
Json StateOps::import_config(RyxHelperApp* app) const {
  if (!_main_window() || !services_.dialogs) return _fail("not ready");
  FileDialogOptions options;
  options.title = "Import configuration";
  options.default_extension = ".json";
  options.filters = {{"Config backup", "*.json"}};
  Dialogs* dialogs = services_.dialogs;
  FileChoice choice = wait_for_file_choice(link_, [dialogs, options](Dialogs::FileAnswer on_answer) {
    dialogs->ask_open_file(options, on_answer);
  });
  if (choice.error) return _fail(*choice.error);
  const std::optional<std::filesystem::path>& path = choice.path;
  if (!path || path->empty()) return _fail("cancelled");
  try {
    auto bytes = config::read_config_text(*path);
    if (!bytes) return _fail(bytes.error());
    auto parsed = config::parse_json(*bytes);
    if (!parsed) return _fail(parsed.error());
    Json cfg = std::move(parsed).value();
    // Only the presence of a presets member is tested here; the contents are left to _sanitize.
    if (!cfg.is_object() || !cfg.contains(config::keys::PRESETS)) return _fail("not an Ryx Helper backup");
    config::_sanitize(cfg);
    if (cfg.contains(config::kApiKeyField) && cfg[config::kApiKeyField].is_string()) {
      // Without a secret box a protected key cannot be opened, so it is blanked, while a key
      // without the tag is kept. With a box the key goes through reveal before it is stored.
      if (!services_.secret_box) {
        if (cfg[config::kApiKeyField].get_ref<const std::string&>().starts_with(config::kProtectedKeyTag))
          cfg[config::kApiKeyField] = "";
      } else {
        config::KeyProtector keys(*services_.secret_box);
        cfg[config::kApiKeyField] = keys.reveal(cfg[config::kApiKeyField].get<std::string>());
      }
    }
    // The backup replaces the whole configuration and is not merged into it. cfg is moved from and
    // must not be used afterwards.
    Status saved = app->cfg.change([&](Json& live) { live = std::move(cfg); });
    if (!saved) return _fail(saved.error());
    // Cleared only after a successful save, so a failed import keeps the notice that get_state
    // shows.
    app->cfg.clear_load_notice();
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
  return Json{{"ok", true}};
}

// ---- dispatch --------------------------------------------------------------------------------

void StateOps::add_rows(OperationTable& table) const {
  // A row pairs the answer given before the engine is ready with the function used afterwards.
  // open_url has no such answer because it needs no engine.
  table.add(
      "get_state", [](const Json&) { return _starting_state(); },
      [this](RyxHelperApp* app, const Json&) { return get_state(app); });
  table.add("open_url", returns_null([this](const Json& a) { open_url(_string_arg(a, 0)); }));
  table.add("log_ui", Json(),
            ready_returns_null([this](RyxHelperApp* app, const Json& a) { log_ui(app, _arg(a, 0)); }));
  table.add("apply_preset", Json(), ready_returns_null([this](RyxHelperApp* app, const Json& a) {
              apply_preset(app, _string_arg(a, 0));
            }));
  table.add("toggle_overlay", Json(),
            ready_returns_null([this](RyxHelperApp* app, const Json&) { toggle_overlay(app); }));
  table.add("show_quick", Json(),
            ready_returns_null([this](RyxHelperApp* app, const Json&) { show_quick(app); }));
  table.add("reset_display", Json(),
            ready_returns_null([this](RyxHelperApp* app, const Json&) { reset_display(app); }));
  table.add("show_classic", Json(),
            ready_returns_null([this](RyxHelperApp*, const Json&) { show_classic(); }));
  table.add("tour_ack", Json(true), [this](RyxHelperApp* app, const Json&) { return Json(tour_ack(app)); });
  table.add("app_set", Json(false), [this](RyxHelperApp* app, const Json& a) {
    return Json(app_set(app, _string_arg(a, 0), _arg(a, 1)));
  });
  table.add("export_config", _fail("not ready"),
            [this](RyxHelperApp* app, const Json&) { return export_config(app); });
  table.add("import_config", _fail("not ready"),
            [this](RyxHelperApp* app, const Json&) { return import_config(app); });
}

void post_library_refresh(const EngineLink& link, RyxHelperApp* app, bool hotkeys) {
  // Returns before the refresh has run, so callers must not expect the library to be up to date
  // yet.
  link.post([app, hotkeys] { app->library.changed_elsewhere(hotkeys); });
}

}  // namespace ryx::shell
