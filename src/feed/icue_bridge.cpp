#include "feed/icue_bridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "core/quietly.h"
#include "core/text.h"
#include "feed/widget_files.h"
#include "net/service_urls.h"
#include "platform/os.h"

#ifndef RYX_FEED_WIDGET_DIR
#define RYX_FEED_WIDGET_DIR "icue/veldran-items"
#endif

namespace ryx::icue_bridge {

namespace fs = std::filesystem;

namespace {

int64_t _now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

FeedResponse _json(int status, const Json& body) {
  return FeedResponse{
      status,
      {{"Content-Type", JSON_TYPE}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}},
      body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

FeedResponse _error(int status, const std::string& text) { return _json(status, Json{{"error", text}}); }

int _hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string _unquote_plus(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && _hex(s[i + 1]) >= 0 && _hex(s[i + 2]) >= 0) {
      out += static_cast<char>(_hex(s[i + 1]) * 16 + _hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

bool _host_is_loopback(const FeedRequest& req) {
  // Two Host fields are a malformed request; which one a proxy or browser meant is unknowable.
  if (req.header_count("host") != 1) return false;
  std::string_view host = *req.header("host");
  if (host.empty()) return false;
  if (std::count(host.begin(), host.end(), ':') == 1) host = host.substr(0, host.find(':'));
  const std::string name = lower_ascii(trim_ascii(host));
  for (auto n : LOOPBACK_NAMES)
    if (name == n) return true;
  return false;
}

bool _is_nonweb_origin(std::string_view origin) {
  if (origin == NULL_ORIGIN) return true;
  const auto colon = origin.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = origin.substr(0, colon);
  if (std::find(NONWEB_SCHEMES.begin(), NONWEB_SCHEMES.end(), scheme) == NONWEB_SCHEMES.end()) return false;
  std::string_view rest = origin.substr(colon + 1);
  if (rest.empty()) return true;
  if (rest.substr(0, 2) != "//") return false;
  // A user part, port, path or anything else a URL parser might read as another host is refused:
  // the grant echoes the origin, so it must be exactly what the widget host's pages send.
  rest.remove_prefix(2);
  return std::all_of(rest.begin(), rest.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
  });
}

void _cors(const FeedRequest& req, FeedResponse& res) {
  // Two Origin fields cannot both be echoed, and which one a browser checks is unknowable.
  if (req.header_count("origin") != 1) return;
  const std::string& origin = *req.header("origin");
  if (!_is_nonweb_origin(origin)) return;
  res.headers.emplace_back("Access-Control-Allow-Origin", origin);
  res.headers.emplace_back("Vary", "Origin");
}

std::string _query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (_unquote_plus(pair.substr(0, eq)) != name) continue;
    std::string value = _unquote_plus(pair.substr(eq + 1));
    if (!value.empty()) return value;
  }
  return "";
}

Bridge::Bridge(BridgeOptions options)
    : options_(std::move(options)),
      server_([this](const FeedRequest& r) { return handle(r); }, options_.limits,
              relay_lane([](const FeedRequest& r) {
                return (r.method == "GET" || r.method == "HEAD") &&
                       std::string_view(r.target).substr(0, r.target.find('?')) == "/icon";
              })) {
  if (options_.widget_root.empty()) options_.widget_root = widget_dir();
  if (options_.icon_host.empty()) options_.icon_host = net::icon_origin().base();
  if (!options_.icon_cache) {
    own_icon_cache_ = std::make_unique<IconCache>();
    options_.icon_cache = own_icon_cache_.get();
  }
}

std::optional<uint16_t> Bridge::listen(uint16_t port, std::string* error) {
  return server_.start(port, "icue-bridge", error);
}

void Bridge::stop() { server_.stop(); }

FeedResponse Bridge::handle(const FeedRequest& req) const {
  if (req.method == "OPTIONS") {
    // A browser that guards private networks asks before a public page may reach this machine;
    // the widget host never asks, so the answer is always no, and it carries no grant at all
    // (whatever its Host).
    if (req.header("access-control-request-private-network"))
      return _error(403, "private network access refused");
    if (!_host_is_loopback(req)) {
      FeedResponse res = _error(403, "loopback only");
      _cors(req, res);
      return res;
    }
    FeedResponse res{
        204,
        {{"Access-Control-Allow-Methods", "GET, OPTIONS"}, {"Access-Control-Allow-Headers", "Content-Type"}},
        {}};
    _cors(req, res);
    return res;
  }
  if (req.method != "GET" && req.method != "HEAD")
    return FeedResponse{501, {{"Content-Type", "text/plain; charset=utf-8"}}, "Unsupported method\n"};
  const bool head = req.method == "HEAD";
  const auto q = req.target.find('?');
  const std::string path = req.target.substr(0, q);
  const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
  FeedResponse res = _host_is_loopback(req) ? _get(path, query) : _error(403, "loopback only");
  _cors(req, res);
  res.omit_body = head;
  return res;
}

FeedResponse Bridge::_get(const std::string& path, const std::string& query) const {
  const FeedMethods& m = options_.methods;
  if (path == "/" || path == "/index.html") return _static("index.html");
  if (path == "/health")
    return _json(200, Json{{"ok", true}, {"app", "Ryx Helper"}, {"port", port()}, {"ts", _now_s()}});
  if (path == "/shopping.json") return _feed("shopping", m.get_shopping_list, _normalize_shopping);
  if (path == "/favorites.json") return _feed("favorites", m.get_favorites, _normalize_favorites);
  if (path == "/items.json") return _items(query);
  if (path == "/quests.json") return _feed("quests", m.icue_quests, _normalize_quests);
  if (path == "/icon") return _icon(query);
  if (path == "/diag") return _static("diag.html");
  if (path == "/builder") return _static("builder.html");
  return _static(std::string_view(path).substr(path.empty() ? 0 : 1));
}

namespace {

// A loading state is never kept: asking again is what moves the load on.
AnswerCache::Built _envelope_of(Json out) {
  const bool keep = out.value("state", "") != "loading";
  return {std::move(out), keep};
}

FeedResponse _json_text(std::string text) {
  return FeedResponse{
      200,
      {{"Content-Type", JSON_TYPE}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}},
      std::move(text)};
}

// What a bridge method threw, as the error envelope (never kept: the next request asks again).
template <class F>
FeedResponse _or_error(F&& answer) {
  try {
    return answer();
  } catch (const std::exception& e) {
    return _json(200, _error_envelope(e.what()));
  } catch (...) {
    return _json(200, _error_envelope("unknown error"));
  }
}

}  // namespace

FeedResponse Bridge::_feed(const std::string& name, const std::function<Json()>& method,
                           Json (*normalise)(const Json&)) const {
  if (!options_.methods) return _json(503, _error_envelope("engine not ready"));
  return _or_error([&] {
    return _json_text(answers_.answer(
        name, options_.methods.inputs, [&] { return _envelope_of(normalise(method())); }, _now_s()));
  });
}

FeedResponse Bridge::_items(const std::string& query) const {
  if (!options_.methods) return _json(503, _error_envelope("engine not ready"));
  std::string source = lower_ascii(_query_value(query, "source"));
  if (source != "shopping") source = "favorites";
  return _or_error([&] {
    return _json_text(answers_.answer(
        "items:" + source, options_.methods.inputs,
        [&] {
          Json out = _normalize_rows(options_.methods.icue_items(source));
          out["source"] = source;
          return _envelope_of(std::move(out));
        },
        _now_s()));
  });
}

FeedResponse Bridge::_icon(const std::string& query) const {
  net::HttpClient* client = options_.icon_client ? options_.icon_client() : nullptr;
  IconResult got = relay_icon(_query_value(query, "u"), options_.icon_host, client, *options_.icon_cache);
  if (got.status != 200) return _error(got.status, got.error);
  return FeedResponse{200,
                      {{"Content-Type", got.entry.content_type}, {"Cache-Control", "public, max-age=86400"}},
                      std::move(got.entry.bytes)};
}

FeedResponse Bridge::_static(std::string_view rel) const {
  auto found = resolve_widget_file(options_.widget_root, rel);
  if (auto* refusal = std::get_if<WidgetRefusal>(&found))
    return _error(refusal->status, refusal->status == 403 ? "forbidden" : "not found");
  const auto& file = std::get<WidgetFile>(found);
  auto bytes = os::read_file(file.path);
  if (!bytes) return _error(500, "read failed");
  return FeedResponse{200,
                      {{"Content-Type", file.content_type},
                       {"Cache-Control", "no-store"},
                       {"X-Content-Type-Options", "nosniff"}},
                      std::move(bytes.value())};
}

// ---- the process's server ------------------------------------------------------------------

namespace {

int _first_port(const Json& port) {
  if (port.is_null()) return DEFAULT_PORT;
  int64_t n = 0;
  if (port.is_boolean()) {
    n = port.get<bool>() ? 1 : 0;
  } else if (port.is_number_integer()) {
    n = port.get<int64_t>();
  } else if (port.is_number()) {
    double d = port.get<double>();
    if (!std::isfinite(d)) throw std::invalid_argument("port is not a number");
    n = static_cast<int64_t>(std::trunc(d));
  } else if (port.is_string()) {
    const std::string text(trim_ascii(port.get_ref<const std::string&>()));
    size_t used = 0;
    try {
      n = std::stoll(text, &used, 10);
    } catch (...) {
      throw std::invalid_argument("port is not a number: " + port.get<std::string>());
    }
    if (used != text.size()) throw std::invalid_argument("port is not a number: " + port.get<std::string>());
  } else {
    throw std::invalid_argument("port is not a number");
  }
  return n == 0 ? DEFAULT_PORT : static_cast<int>(std::clamp<int64_t>(n, -1, 1 << 20));
}

}  // namespace

Feed::Feed(BridgeOptions options) : options_(std::move(options)) {}

Feed::~Feed() { stop(); }

std::optional<int> Feed::start(FeedMethods methods, const Json& port_value) {
  std::lock_guard lk(mu_);
  if (server_) return port_.load();
  const int first = _first_port(port_value);
  for (int p = first; p < first + PORT_SCAN; ++p) {
    if (p <= 0 || p > 65535) continue;
    BridgeOptions options = options_;
    options.methods = methods;
    auto bridge = std::make_unique<Bridge>(std::move(options));
    if (auto bound = bridge->listen(static_cast<uint16_t>(p))) {
      server_ = std::move(bridge);
      port_.store(*bound);
      return *bound;
    }
  }
  return std::nullopt;
}

void Feed::stop() {
  std::unique_ptr<Bridge> server;
  {
    std::lock_guard lk(mu_);
    port_.store(0);
    server.swap(server_);
  }
  if (server) quietly([&] { server->stop(); });
}

std::optional<int> Feed::port() const {
  const int p = port_.load();
  return p > 0 ? std::optional<int>(p) : std::nullopt;
}

fs::path widget_dir() {
  if (auto env = os::get_env("RYX_WIDGET_DIR"); env && !env->empty()) return os::path_from_utf8(*env);
  std::error_code ec;
  const fs::path beside = os::executable_path().parent_path() / "icue" / WIDGET_DIR_NAME;
  if (fs::is_directory(beside, ec)) return beside;
  return os::path_from_utf8(RYX_FEED_WIDGET_DIR);
}

std::string start_at_startup(Feed& feed, FeedMethods methods, bool enabled, const Json& port) {
  if (!enabled) return {};
  try {
    const int wanted = _first_port(port);
    auto bound = feed.start(std::move(methods), port);
    if (!bound) return "iCUE feed not started: no free port from " + std::to_string(wanted);
    std::string line = "iCUE feed listening on http://127.0.0.1:" + std::to_string(*bound);
    // A widget set to the port it wanted would otherwise read another program's answers.
    if (*bound != wanted) line += " (" + std::to_string(wanted) + " was in use)";
    return line;
  } catch (const std::exception& e) {
    return std::string("iCUE feed not started: ") + e.what();
  }
}

}  // namespace ryx::icue_bridge
