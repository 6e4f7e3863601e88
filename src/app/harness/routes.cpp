/*
 * Turns HTTP requests into engine operations, scripted input for the simulated machine, reports on
 * its state, or static page files. A request first has its caller checked, then its path prefix
 * picks one of three branches, and each branch checks the method before it acts. The state report
 * and the idle test read live objects, so a client can script an event, poll until the engine is
 * idle and then read what changed. The port has to be set before requests arrive, because the
 * caller check compares against it.
 */
#include "app/harness/routes.h"

#include <algorithm>
#include <iterator>

#include "app/harness/static_files.h"
#include "core/background.h"
#include "core/config.h"

namespace ryx::harness {

namespace {

using shell::Json;

// Invalid UTF-8 inside a string becomes U+FFFD instead of making the dump throw, so a text with
// odd bytes still yields an answer. The indent of -1 keeps the output on one line.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

HttpResponse json_ok(const Json& value) { return json_response(200, dump(value)); }

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The request body as a JSON object; an empty body counts as {}.
std::optional<Json> body_object(const std::string& body, std::string& error) {
  if (blank(body)) return Json::object();
  auto parsed = config::parse_json(body);
  if (!parsed) {
    error = "body is not valid JSON";
    return std::nullopt;
  }
  if (!parsed->is_object()) {
    error = "body is not a JSON object";
    return std::nullopt;
  }
  return std::move(*parsed);
}

Json ramp_channel(const std::array<uint16_t, 256>& channel) {
  Json out = Json::array();
  for (uint16_t v : channel) out.push_back(v);
  return out;
}

platform::GammaRamp identity_ramp() {
  platform::GammaRamp r;
  for (int i = 0; i < 256; ++i) {
    // The factor 257 stretches 0..255 over the full 16-bit range: 128 gives 32896 and 255 gives
    // 65535, so the cast never truncates.
    const auto v = static_cast<uint16_t>(i * 257);
    r.red[i] = r.green[i] = r.blue[i] = v;
  }
  return r;
}

// Changes ASCII letters only and ignores the locale, which is enough for host names, schemes and
// media types.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into the caller's text, which must outlive it; blank text gives an empty
// view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The names a page of this harness is loaded from. A browser always sends the port of a
// non-default port, so a Host without it is not one of ours.
constexpr std::string_view OWN_HOSTS[] = {"127.0.0.1", "localhost", "[::1]"};

// The port is part of the compared text: with port 8080, " LocalHost:8080 " matches, while
// "localhost" and "localhost:80" do not. Port 0, the value before serve_on is called, matches
// nothing.
bool own_host(std::string_view host, uint16_t port) {
  const std::string value = lower(trimmed(host));
  const std::string suffix = ":" + std::to_string(port);
  for (auto name : OWN_HOSTS)
    if (port != 0 && value == std::string(name) + suffix) return true;
  return false;
}

// A window that does not exist reads as hidden with alpha 255, and so does the alpha of a window
// that has none set, so both fields are present in every report.
Json window_state(const shell::SimWebWindows& web, const char* title) {
  auto w = web.window_titled(title);
  return Json{{"visible", w && w->visible}, {"alpha", w && w->alpha ? *w->alpha : 255}};
}

}  // namespace

// Keeps references to the machine and the API, so both must outlive this object.
Routes::Routes(SimMachine& machine, shell::Api& api, std::filesystem::path ui_root,
               std::function<void()> quit)
    : machine_(machine), api_(api), ui_root_(std::move(ui_root)), quit_(std::move(quit)) {}

// Returns the refusal to send, or nothing when the request may go on; the first failed test
// decides. A missing Host is refused but a missing Origin passes, since browsers leave it out of
// many same-origin GETs and other clients often never send it.
std::optional<HttpResponse> Routes::_refuse_caller(const HttpRequest& request) const {
  const uint16_t port = port_.load();
  // Another Host is a page of another site whose name was pointed at loopback (DNS rebinding).
  auto host = request.headers.find("host");
  if (host == request.headers.end() || !own_host(host->second, port))
    return error_response(403, "foreign host");
  // A page of another origin may send requests here; none of them may act.
  if (auto origin = request.headers.find("origin"); origin != request.headers.end()) {
    const std::string value = lower(trimmed(origin->second));
    // Only plain http origins pass. The 7 characters of the scheme are cut off and the rest is
    // tested like a Host; an https origin, or the "null" a browser sends for an opaque origin, is
    // refused.
    if (value.rfind("http://", 0) != 0 || !own_host(std::string_view(value).substr(7), port))
      return error_response(403, "foreign origin");
  }
  // JSON is not a type a cross-origin page may send without a preflight, which is never granted.
  if (request.method == "POST") {
    auto type = request.headers.find("content-type");
    // Parameters are cut off before the comparison, so "Application/JSON; charset=utf-8" counts as
    // "application/json". Without a semicolon, find gives npos and the whole value is kept.
    const std::string media =
        type == request.headers.end()
            ? std::string()
            : lower(trimmed(std::string_view(type->second).substr(0, type->second.find(';'))));
    if (media != "application/json") return error_response(415, "requests must be application/json");
  }
  return std::nullopt;
}

HttpResponse Routes::handle(const HttpRequest& request) const {
  // This must stay ahead of the routing, so that no branch runs for a refused caller.
  if (auto refused = _refuse_caller(request)) return std::move(*refused);
  // The query is dropped. Operation names are matched as sent, without percent-decoding; only the
  // /ui/ branch decodes, inside resolve_static_path.
  std::string path = request.target.substr(0, request.target.find('?'));
  if (path.rfind("/api/", 0) == 0) return _api(request.method, path.substr(5), request.body);
  if (path.rfind("/sim/", 0) == 0) return _sim(request.method, path.substr(5), request.body);
  if (path.rfind("/ui/", 0) == 0) {
    if (request.method != "GET" && request.method != "HEAD") return error_response(405, "method not allowed");
    HttpResponse r = serve_static(ui_root_, std::string_view(path).substr(4));
    // Serving the file as for GET and then emptying the body gives HEAD the same status and
    // content type.
    if (request.method == "HEAD") r.body.clear();
    return r;
  }
  return error_response(404, "not found");
}

// Runs one bridge operation: the rest of the path is its name and the body is a JSON array of
// positional arguments, with a blank body standing for no arguments.
HttpResponse Routes::_api(const std::string& method, const std::string& name, const std::string& body) const {
  if (method != "POST") return error_response(405, "method not allowed");
  // Names with a leading underscore get the same 404 as unknown ones and never reach dispatch.
  if (name.empty() || name[0] == '_') return error_response(404, "unknown operation");
  Json args = Json::array();
  if (!blank(body)) {
    auto parsed = config::parse_json(body);
    if (!parsed) return error_response(400, "body is not valid JSON");
    if (!parsed->is_array()) return error_response(400, "body is not a JSON array of arguments");
    args = std::move(*parsed);
  }
  shell::Api::Outcome outcome = api_.dispatch(name, args);
  switch (outcome.kind) {
    case shell::Api::Outcome::Kind::kResult:
      return json_ok(outcome.value);
    case shell::Api::Outcome::Kind::kFailed: {
      // Only the "error" member is passed on; other members of a failed outcome are dropped, and a
      // value without that member gets a general text.
      Json err = outcome.value.is_object() && outcome.value.contains("error")
                     ? Json{{"error", outcome.value["error"]}}
                     : Json{{"error", "operation failed"}};
      return json_response(500, dump(err));
    }
    case shell::Api::Outcome::Kind::kUnknown:
      break;
  }
  return error_response(404, "unknown operation");
}

// Gathers the report piece by piece from the live objects, without one lock over the whole, so
// values may come from slightly different moments while the engine is working.
Json Routes::sim_state() const {
  Json ramps = Json::object();
  for (const auto& d : machine_.display_specs) {
    // A display with no current ramp is reported with the identity ramp, so a client finds 256
    // values per channel either way.
    const platform::GammaRamp ramp = machine_.sim_displays.current_ramp(d.name).value_or(identity_ramp());
    ramps[d.name] =
        Json{{"r", ramp_channel(ramp.red)}, {"g", ramp_channel(ramp.green)}, {"b", ramp_channel(ramp.blue)}};
  }
  const auto dim = machine_.dimmer.state();
  // A banner is placed inside its own display; the newest live banner of a display is its own.
  Json osd = Json::object();
  for (const auto& b : machine_.banners.banners()) {
    if (b.destroyed) continue;
    for (const auto& d : machine_.display_specs) {
      // The position of a display whose settings cannot be read is not given to the simulated
      // platform either, so it takes no part in the matching.
      if (!d.settings) continue;
      // The right and bottom edges are exclusive: with two 1920-wide displays side by side, a
      // banner at x = 1920 belongs to the second. A later banner on the same display overwrites
      // the earlier entry.
      if (b.x >= d.x && b.x < d.x + d.width && b.y >= d.y && b.y < d.y + d.height) {
        osd[d.name] = Json{{"text", b.text}, {"visible", b.visible}, {"opacity", b.opacity}};
        break;
      }
    }
  }
  Json hotkeys = Json::array();
  for (const auto& h : machine_.hook.registered()) hotkeys.push_back(h);
  // Three outcomes are possible: the status text, the starting text while there is no app, or null
  // when the call gives no value.
  Json status = nullptr;
  if (RyxHelperApp* app = api_._app()) {
    auto text = api_._call_on_tk<std::string>([app] { return app->status_var.get(); });
    if (text) status = *text;
  } else {
    status = shell::STATUS_STARTING;
  }
  Json messages = Json::array();
  // Dialog texts come first and launcher boxes after them, so the order of the list is not the
  // order in time across the two sources.
  for (const auto& m : machine_.dialogs.messages()) messages.push_back(m);
  for (const auto& box : machine_.launcher.message_boxes()) messages.push_back(box.text);
  Json urls = Json::array();
  for (const auto& u : machine_.opener.opened()) urls.push_back(u);
  return Json{{"ramps", std::move(ramps)},
              {"ramp_writes", machine_.displays.accepted_writes()},
              {"dimmer", {{"exists", dim.exists}, {"visible", dim.visible}, {"opacity", dim.opacity}}},
              {"osd", std::move(osd)},
              {"hotkeys", std::move(hotkeys)},
              {"status", std::move(status)},
              {"foreground", machine_.foreground()},
              {"messages", std::move(messages)},
              {"opened_urls", std::move(urls)},
              {"palette", window_state(machine_.web, shell::PALETTE_TITLE)},
              {"overlay", window_state(machine_.web, shell::OVERLAY_TITLE)}};
}

// False while there is no app yet, so a client polling for idle also waits through the start.
bool Routes::engine_idle() const {
  RyxHelperApp* app = api_._app();
  if (!app) return false;
  if (app->loop.busy() || app->loop.bg_jobs_running() > 0) return false;
  // The data load queue is not part of the engine yet; once it is, a queued or running load
  // keeps the engine busy here too.
  const auto next = app->loop.next_due_ms();
  // No timer at all counts as idle. Otherwise the next one must lie beyond the horizon: due in 50
  // ms is still busy, due in 51 ms is idle.
  return !next || *next - app->loop.clock().now_ms() > IDLE_HORIZON_MS;
}

HttpResponse Routes::_sim(const std::string& method, const std::string& what, const std::string& body) const {
  if (what == "state" || what == "idle") {
    if (method != "GET") return error_response(405, "method not allowed");
    return json_ok(what == "state" ? sim_state() : Json{{"idle", engine_idle()}});
  }
  // A new scripting command needs an entry here as well as a branch below; without the entry it is
  // answered with 404 before its branch is reached.
  static const char* const kScripting[] = {"foreground", "hotkey", "tasklist", "dialog", "confirm", "quit"};
  if (std::find(std::begin(kScripting), std::end(kScripting), what) == std::end(kScripting))
    return error_response(404, "not found");
  if (method != "POST") return error_response(405, "method not allowed");
  std::string error;
  auto args = body_object(body, error);
  if (!args) return error_response(400, error);
  const Json& a = *args;
  // A missing key and a value of the wrong type both give nullopt, so callers report them with one
  // message.
  auto string_field = [&](const char* key) -> std::optional<std::string> {
    auto it = a.find(key);
    if (it == a.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (what == "foreground") {
    auto exe = string_field("exe");
    if (!exe) return error_response(400, "\"exe\" must be a text");
    machine_.set_foreground(*exe);
    return json_ok(Json{{"ok", true}});
  }
  if (what == "hotkey") {
    std::string key;
    // A textual "combo" wins over "scancode". A scancode is turned into the key form "scan:57" for
    // 57, which must equal the registered name for the hook to find it.
    if (auto combo = string_field("combo")) {
      key = *combo;
    } else if (auto it = a.find("scancode"); it != a.end() && it->is_number_integer()) {
      key = "scan:" + std::to_string(it->get<int64_t>());
    } else {
      return error_response(400, "give \"combo\" (a text) or \"scancode\" (an integer)");
    }
    const int fired = machine_.hook.fire(key);
    if (fired == 0) return error_response(404, "nothing is registered for " + key);
    return json_ok(Json{{"ok", true}, {"fired", fired}});
  }
  if (what == "tasklist") {
    auto output = string_field("output");
    if (!output) return error_response(400, "\"output\" must be a text");
    machine_.process_list.set_text(*output);
    return json_ok(Json{{"ok", true}});
  }
  if (what == "dialog") {
    // Both keys are checked before either answer is queued, so a bad "open" does not leave a
    // "save" answer behind.
    for (const char* key : {"save", "open"}) {
      auto it = a.find(key);
      if (it != a.end() && !it->is_null() && !it->is_string())
        return error_response(400, std::string("\"") + key + "\" must be a path or null");
    }
    // Null stands for a cancelled dialog. Going through u8string makes the path read the bytes as
    // UTF-8 whatever the platform's narrow encoding is; get_ref relies on the type check above.
    auto answer = [](const Json& v) -> std::optional<std::filesystem::path> {
      if (v.is_null()) return std::nullopt;
      const auto& text = v.get_ref<const std::string&>();
      return std::filesystem::path(std::u8string(text.begin(), text.end()));
    };
    if (auto it = a.find("save"); it != a.end()) machine_.dialogs.push_save(answer(*it));
    if (auto it = a.find("open"); it != a.end()) machine_.dialogs.push_open(answer(*it));
    return json_ok(Json{{"ok", true}});
  }
  if (what == "confirm") {
    auto it = a.find("answer");
    if (it == a.end() || !it->is_boolean()) return error_response(400, "\"answer\" must be true or false");
    machine_.dialogs.push_yes_no(it->get<bool>());
    return json_ok(Json{{"ok", true}});
  }
  if (what == "quit") {
    HttpResponse r = json_ok(Json{{"ok", true}});
    // The callback is attached to the response rather than called here, so the client gets its
    // answer before the shutdown begins.
    r.on_sent = quit_;
    return r;
  }
  return error_response(404, "not found");
}

}  // namespace ryx::harness
