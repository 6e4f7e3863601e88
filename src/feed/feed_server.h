#pragma once
// The HTTP/1.1 server under the widget feed, on 127.0.0.1 only: the loopback server core with the
// feed's limits, its Server field and its error bodies.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/server_core.h"

namespace ryx::icue_bridge {

using HeaderList = net::HeaderList;
using FeedRequest = net::ServerRequest;
using FeedResponse = net::ServerResponse;

using ServerLimits = net::LoopbackLimits;
// The feed's limits: the core's, with a small header and body (widgets only read) and 64 request
// threads. Every open connection may have one request waiting: only a full house is refused.
inline ServerLimits feed_limits() {
  ServerLimits l;
  l.header_bytes = 8 * 1024;
  l.body_bytes = 64 * 1024;
  l.workers = 64;
  // Widgets poll kept answers many times a second: one thread's reading and writing would be the
  // limit long before the workers are.
  l.io_threads = 4;
  l.queue = l.max_connections;
  return l;
}

// The icon relay's own workers: a silent icon host holds at most these, never the feed's. A relay
// request that waits longer than the bound for one is answered 503, and the widget asks again.
inline net::LoopbackLane relay_lane(std::function<bool(const FeedRequest&)> takes) {
  net::LoopbackLane lane;
  lane.takes = std::move(takes);
  lane.workers = 8;
  lane.queue = 256;
  lane.max_wait = std::chrono::milliseconds(5'000);
  lane.thread_name = "icue-relay";
  return lane;
}

inline constexpr const char* SERVER_NAME = "RyxHelperICUE/1.0";

class FeedServer {
 public:
  // Runs on a request thread; an exception answers 500.
  using Handler = std::function<FeedResponse(const FeedRequest&)>;

  // `lane`: requests that run apart from the others (the icon relay's).
  explicit FeedServer(Handler handler, ServerLimits limits = feed_limits(),
                      std::optional<net::LoopbackLane> lane = std::nullopt);
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) without address reuse, so a port another program holds
  // counts as taken, and starts serving on a thread of that name. The bound port, or nothing with
  // the reason in *error.
  std::optional<uint16_t> start(uint16_t port, const char* thread_name, std::string* error = nullptr);
  // Stops accepting, closes every connection and waits for requests in progress to finish.
  void stop() {
    if (server_) server_->stop();
  }
  uint16_t port() const { return server_ ? server_->port() : 0; }

 private:
  Handler handler_;
  ServerLimits limits_;
  std::optional<net::LoopbackLane> lane_;
  std::optional<net::LoopbackServer> server_;
};

}  // namespace ryx::icue_bridge
