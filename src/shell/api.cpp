#include "shell/api.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/quietly.h"
#include "core/settings.h"
#include "core/text.h"
#include "hotkeys/hotkey_strings.h"
#include "optics/game_detection.h"
#include "platform/os.h"
#include "quests/quest_guide.h"
#include "shell/api_args.h"
#include "shell/url_allow.h"

namespace ryx::shell {

namespace {

std::string _local_hms() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[16] = {};
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

std::string _text_of(const Json& msg) {
  if (msg.is_string()) return msg.get<std::string>();
  return msg.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

std::string _file_name(const std::filesystem::path& path) {
  auto name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

Json _fail(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

}  // namespace

bool _truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  // The library counts a text as one value, never empty, so texts are measured themselves.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

Api::Api(Engine& engine, ApiServices services) : eng(engine), services_(std::move(services)) {
  if (services_.url_hosts.empty()) services_.url_hosts = default_url_hosts();
  _build_table();
  if (services_.process_list) {
    poll_ = std::make_unique<ProcessPoll>(
        *services_.process_list, [this] { return _app() != nullptr; },
        [this] {
          RyxHelperApp* app = _app();
          return app ? configured_game_names(app->cfg) : std::vector<std::string>{};
        },
        services_.poll_pacer);
    poll_->start();
  }
  try {
    shortnames_ = std::jthread([this](std::stop_token stop) { _shortname_worker(stop); });
  } catch (...) {
  }
  // Game data starts loading as soon as the bridge is up; the thread holds the shared instance,
  // not the bridge, so it may run past both.
  if (RyxHelperApp* app = _app()) {
    try {
      std::thread([vd = app->vd] { vd->_load_vd_bg(); }).detach();
    } catch (...) {
    }
  }
}

Api::~Api() {
  if (poll_) poll_->stop();
  if (shortnames_.joinable()) {
    shortnames_.request_stop();
    shortnames_.join();
  }
}

bool Api::_pause(std::chrono::milliseconds period, std::stop_token stop) const {
  if (stop.stop_requested()) return false;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lk(mu);
  cv.wait_for(lk, stop, period, [] { return false; });
  return !stop.stop_requested();
}

RyxHelperApp* Api::_app() const { return eng.ready().is_set() ? eng.app() : nullptr; }

void Api::_post(std::function<void()> fn) const {
  RyxHelperApp* app = _app();
  if (!app) return;
  try {
    (void)app->loop.post(std::move(fn));  // a stopped loop is quitting: the step has nothing left to do
  } catch (...) {
  }
}

// ---- dashboard state -------------------------------------------------------------------------

Json Api::_dash_presets(RyxHelperApp& app) const {
  return app.cfg.read([](const Json& cfg) {
    using config::name_of;
    const Json& presets = config::presets_of(cfg);
    auto find = [&](const std::string& name) { return config::find_preset(cfg, name); };
    std::vector<std::string> names;
    std::optional<std::string> def;
    for (const auto& p : presets) {
      auto n = name_of(p);
      if (!n) continue;
      if (lower_ascii(*n) == "default") {
        def = n;
        break;
      }
    }
    if (!def && !presets.empty()) def = name_of(presets[0]);
    if (def) names.push_back(*def);
    for (const auto& v : config::list_of(cfg, config::keys::AB_LIST)) {
      if (names.size() >= 6) break;
      if (!v.is_string()) continue;
      std::string n = v.get<std::string>();
      if (std::find(names.begin(), names.end(), n) != names.end() || !find(n)) continue;
      names.push_back(n);
    }
    Json row = Json::array();
    for (const auto& n : names) {
      const Json* p = find(n);
      Json hotkey =
          p && p->contains(config::preset_fields::HOTKEY) ? (*p)[config::preset_fields::HOTKEY] : Json();
      row.push_back({{"name", n}, {"hotkey", _fmt_hotkey(hotkey)}});
    }
    return row;
  });
}

Json Api::get_state() const {
  RyxHelperApp* app = _app();
  if (!app) return _starting_state();

  using NameStatus = std::pair<std::string, std::string>;
  auto read = _call_on_tk<NameStatus>([app] {
    return NameStatus{app->editor.name_var.get(), app->status_var.get()};
  });
  Json preset = read && !read->first.empty() ? Json(read->first) : Json();
  std::string status = read ? read->second : std::string(STATUS_UNKNOWN);

  OpticsValues v = app->optics.applied();
  bool focused = app->game._game_focused();
  bool running = _game_running() || app->game._game_focused();
  bool autostart = false;
  try {
    autostart = app->_autostart_enabled();
  } catch (...) {
  }
  Json update;
  if (auto version = app->updates.update_version()) update = *version;
  Json dash = _dash_presets(*app);

  return app->cfg.read([&](const Json& cfg) {
    namespace keys = config::keys;
    namespace field = config::preset_fields;
    Json presets = Json::array();
    for (const auto& p : config::presets_of(cfg)) {
      if (!p.is_object()) continue;
      presets.push_back({{"name", p.contains(field::NAME) ? p[field::NAME] : Json("")},
                         {"hotkey", _hotkey_of(p, field::HOTKEY)}});
    }
    std::string game_exe;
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
        {"update", update},
        {"tour_seen", flag(keys::TOUR_SEEN, false)},
        {"app_settings",
         {{"minimize_on_start", flag(keys::MINIMIZE_ON_START, false)},
          {"update_check", flag(keys::UPDATE_CHECK, true)},
          {"apply_on_startup", on_startup},
          {"autostart", autostart}}}};
  });
}

// ---- links and the pages' log ----------------------------------------------------------------

void Api::open_url(const std::string& url) const {
  if (!services_.opener) return;
  auto checked = checked_url(url, services_.url_hosts);
  if (!checked && services_.feed_port) {
    if (auto port = services_.feed_port()) checked = checked_feed_url(url, *port);
  }
  if (checked) services_.opener->open_url(*checked);
}

void Api::log_ui(const Json& msg) const {
  RyxHelperApp* app = _app();
  if (!app) return;
  try {
    std::string line = _local_hms() + " " + utf8_prefix(_text_of(msg), UI_LOG_MAX_CHARS) + "\n";
    std::ofstream out(app->cfg.paths().config_dir / UI_LOG_NAME, std::ios::binary | std::ios::app);
    out << line;
  } catch (...) {
  }
}

// ---- actions ---------------------------------------------------------------------------------

void Api::apply_preset(const std::string& name) const {
  RyxHelperApp* app = _app();
  if (!app) return;
  auto preset = app->library._find_preset(name);
  if (!preset) return;
  _post([app, p = *preset] { app->optics._apply_preset(p); });
}

void Api::toggle_overlay() const {
  RyxHelperApp* app = _app();
  if (!app) return;
  _post([app] {
    if (app->actions.toggle_overlay) app->actions.toggle_overlay();
  });
}

void Api::show_quick() const {
  RyxHelperApp* app = _app();
  if (!app) return;
  _post([app] {
    if (app->actions.show_quick) app->actions.show_quick();
  });
}

void Api::reset_display() const {
  RyxHelperApp* app = _app();
  if (!app) return;
  _post([app] { app->optics.reset_display(); });
}

void Api::show_classic() const {
  if (!_app() || !services_.show_classic) return;
  _post(services_.show_classic);
}

// ---- settings --------------------------------------------------------------------------------

bool Api::tour_ack() const {
  RyxHelperApp* app = _app();
  if (!app) return true;
  Status saved = config::Settings(app->cfg).set_tour_seen();
  if (!saved) throw std::runtime_error(saved.error());
  return true;
}

bool Api::app_set(const std::string& key, const Json& value) const {
  RyxHelperApp* app = _app();
  if (!app) return false;
  if (key == "autostart") return app->_autostart_set(_truthy(value)).ok();
  if (key == config::keys::MINIMIZE_ON_START || key == config::keys::UPDATE_CHECK) {
    bool on = _truthy(value);
    Status saved = app->cfg.change([&](Json& cfg) { cfg[key] = on; });
    if (!saved) throw std::runtime_error(saved.error());
    return true;
  }
  if (key == config::keys::APPLY_ON_STARTUP) {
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

Json Api::export_config() const {
  RyxHelperApp* app = _app();
  if (!app || !_main_window() || !services_.dialogs) return _fail("not ready");
  std::optional<std::filesystem::path> path;
  try {
    FileDialogOptions options;
    options.title = "Export configuration";
    options.default_extension = ".json";
    options.initial_file = BACKUP_FILE_NAME;
    options.filters = {{"Config backup", "*.json"}};
    path = services_.dialogs->ask_save_file(options);
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
  if (!path || path->empty()) return _fail("cancelled");
  auto text = app->cfg.to_text();
  if (!text) return _fail(text.error());
  Status written = os::replace_file_atomically(*path, *text);
  if (!written) return _fail(written.error());
  return Json{{"ok", true}, {"path", _file_name(*path)}};
}

Json Api::import_config() const {
  RyxHelperApp* app = _app();
  if (!app || !_main_window() || !services_.dialogs) return _fail("not ready");
  std::optional<std::filesystem::path> path;
  try {
    FileDialogOptions options;
    options.title = "Import configuration";
    options.default_extension = ".json";
    options.filters = {{"Config backup", "*.json"}};
    path = services_.dialogs->ask_open_file(options);
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
  if (!path || path->empty()) return _fail("cancelled");
  try {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return _fail("cannot read " + _file_name(*path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = config::parse_json(bytes);
    if (!parsed) return _fail(parsed.error());
    Json cfg = std::move(parsed).value();
    if (!cfg.is_object() || !cfg.contains(config::keys::PRESETS)) return _fail("not an Ryx Helper backup");
    config::_sanitize(cfg);
    if (cfg.contains(config::kApiKeyField) && cfg[config::kApiKeyField].is_string()) {
      if (!services_.secret_box) {
        if (cfg[config::kApiKeyField].get_ref<const std::string&>().starts_with(config::kProtectedKeyTag))
          cfg[config::kApiKeyField] = "";
      } else {
        config::KeyProtector keys(*services_.secret_box);
        cfg[config::kApiKeyField] = keys.reveal(cfg[config::kApiKeyField].get<std::string>());
      }
    }
    Status saved = app->cfg.change([&](Json& live) { live = std::move(cfg); });
    if (!saved) return _fail(saved.error());
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
  return Json{{"ok", true}};
}

// ---- dispatch --------------------------------------------------------------------------------

void Api::_build_table() {
  table_ = {
      {"get_state", [this](const Json&) { return get_state(); }},
      {"open_url",
       [this](const Json& a) {
         open_url(_string_arg(a, 0));
         return Json();
       }},
      {"log_ui",
       [this](const Json& a) {
         log_ui(_arg(a, 0));
         return Json();
       }},
      {"apply_preset",
       [this](const Json& a) {
         apply_preset(_string_arg(a, 0));
         return Json();
       }},
      {"toggle_overlay",
       [this](const Json&) {
         toggle_overlay();
         return Json();
       }},
      {"show_quick",
       [this](const Json&) {
         show_quick();
         return Json();
       }},
      {"reset_display",
       [this](const Json&) {
         reset_display();
         return Json();
       }},
      {"show_classic",
       [this](const Json&) {
         show_classic();
         return Json();
       }},
      {"tour_ack", [this](const Json&) { return Json(tour_ack()); }},
      {"app_set", [this](const Json& a) { return Json(app_set(_string_arg(a, 0), _arg(a, 1))); }},
      {"export_config", [this](const Json&) { return export_config(); }},
      {"import_config", [this](const Json&) { return import_config(); }},
      {"detect_game", [this](const Json&) { return detect_game(); }},
  };
  _build_optics_table();
  _build_palette_table();
  _build_data_table();
  _build_quests_table();
  _build_market_table();
  _build_update_table();
  _build_feed_table();
  _build_feedback_table();
}

Api::Outcome Api::dispatch(const std::string& name, const Json& args) const {
  using Kind = Outcome::Kind;
  auto it = table_.find(name);
  if (it == table_.end()) return {Kind::kUnknown, Json{{"error", "unknown operation"}}};
  try {
    return {Kind::kResult, it->second(args)};
  } catch (const std::exception& e) {
    return {Kind::kFailed, Json{{"error", e.what()}}};
  } catch (...) {
    return {Kind::kFailed, Json{{"error", "operation failed"}}};
  }
}

void Api::_post_library_refresh(bool hotkeys) const {
  RyxHelperApp* app = _app();
  if (!app) return;
  _post([app, hotkeys] {
    if (hotkeys) quietly([&] { app->register_hotkeys(); });
    quietly([&] { app->editor._refresh_list(); });
    app->_refresh_tray();
  });
}

std::vector<std::string> Api::operation_names() const {
  std::vector<std::string> out;
  for (const auto& [name, op] : table_) out.push_back(name);
  return out;
}

}  // namespace ryx::shell
