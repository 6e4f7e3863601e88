#pragma once
// The loopback widget feed: a read-only slice of the bridge over HTTP on 127.0.0.1 for desktop
// widgets that cannot reach the main window's bridge. The program runs one, owned by whoever
// composes the program; the feed knows the bridge only through FeedMethods.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "feed/answer_cache.h"
#include "feed/feed_rows.h"
#include "feed/feed_server.h"
#include "feed/icon_relay.h"
#include "net/http_client.h"

namespace ryx::icue_bridge {

inline constexpr int DEFAULT_PORT = 8777;
inline constexpr int PORT_SCAN = 8;
inline constexpr const char* WIDGET_DIR_NAME = "veldran-items";
inline constexpr std::array<std::string_view, 4> LOOPBACK_NAMES = {"127.0.0.1", "localhost", "::1", "[::1]"};
// The schemes of the widget host's own pages; "null" is granted only as that exact origin.
inline constexpr std::array<std::string_view, 2> NONWEB_SCHEMES = {"qrc", "file"};
inline constexpr std::string_view NULL_ORIGIN = "null";
inline constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

// What the feed reads from the bridge. Left empty, the feed answers "engine not ready".
struct FeedMethods {
  std::function<Json()> get_shopping_list;
  std::function<Json()> get_favorites;
  std::function<Json(const std::string& source)> icue_items;
  std::function<Json()> icue_quests;
  // Marks of what the four read; empty: every answer is made afresh.
  std::function<FeedInputs()> inputs;
  explicit operator bool() const { return get_shopping_list && get_favorites && icue_items && icue_quests; }
};

struct BridgeOptions {
  FeedMethods methods;
  std::filesystem::path widget_root;  // empty: widget_dir()
  std::string icon_host;              // empty: net::icon_origin().base()
  // The icon relay's client at request time; empty or null: icons answer 502.
  std::function<net::HttpClient*()> icon_client;
  IconCache* icon_cache = nullptr;  // null: one of the bridge's own
  ServerLimits limits = feed_limits();
};

// One feed server with its routes.
class Bridge {
 public:
  explicit Bridge(BridgeOptions options);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  // Binds 127.0.0.1:port without address reuse; nothing when the port cannot be bound.
  std::optional<uint16_t> listen(uint16_t port, std::string* error = nullptr);
  void stop();
  uint16_t port() const { return server_.port(); }
  // One request's answer, as the server sends it.
  FeedResponse handle(const FeedRequest& req) const;

 private:
  FeedResponse _get(const std::string& path, const std::string& query) const;
  FeedResponse _feed(const std::string& name, const std::function<Json()>& method,
                     Json (*normalise)(const Json&)) const;
  FeedResponse _items(const std::string& query) const;
  FeedResponse _icon(const std::string& query) const;
  FeedResponse _static(std::string_view rel) const;

  std::unique_ptr<IconCache> own_icon_cache_;
  BridgeOptions options_;
  mutable AnswerCache answers_;
  FeedServer server_;
};

// The Host check: one ":" cuts off a port; the rest, trimmed and lower-cased, must be a loopback
// name. A missing, empty or repeated Host fails.
bool _host_is_loopback(const FeedRequest& req);
// Whether an Origin value is one the widget host's pages send: "null" exactly, or a qrc: or file:
// origin ("qrc:", "file://", "qrc://name"), whose host, when present, is a bare name.
bool _is_nonweb_origin(std::string_view origin);
// The CORS grant for a non-web origin, added to every answer the routes build.
void _cors(const FeedRequest& req, FeedResponse& res);
// The first non-blank value of a query parameter, percent-decoded ("+" as a space); "" when none.
std::string _query_value(std::string_view query, std::string_view name);

// The program's feed: the bridge that found a free port, started and stopped as a whole. The port
// is readable from any thread.
class Feed {
 public:
  // Every server it starts has these options, with the methods given to start.
  explicit Feed(BridgeOptions options = {});
  ~Feed();
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  // `port` is a whole number (a number or a numeric text) or null; null and 0 mean DEFAULT_PORT;
  // anything else throws std::invalid_argument. Tries PORT_SCAN ports from there and returns the
  // bound one, or nothing when none could be bound. Started already: its port.
  std::optional<int> start(FeedMethods methods, const Json& port = nullptr);
  void stop();
  std::optional<int> port() const;

 private:
  BridgeOptions options_;
  mutable std::mutex mu_;  // start and stop
  std::unique_ptr<Bridge> server_;
  std::atomic<int> port_{0};
};

// Beside the program's files: "icue"/WIDGET_DIR_NAME; RYX_WIDGET_DIR replaces it when set.
std::filesystem::path widget_dir();

// The program's start-up step: starts the feed unless `enabled` (the configuration's
// `icue_bridge`) is false, on `port` (its `icue_port`). The console line with the address (and the
// port it wanted, when that was taken) or the failure; empty when not enabled.
std::string start_at_startup(Feed& feed, FeedMethods methods, bool enabled, const Json& port);

}  // namespace ryx::icue_bridge
