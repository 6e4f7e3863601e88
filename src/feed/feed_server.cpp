/*
 * Sets up the loopback server core with the feed's limits, lane and Server header, and hands it
 * the handler that answers requests. The core exists only after a successful start.
 */
#include "feed/feed_server.h"

namespace ryx::icue_bridge {

FeedServer::FeedServer(Handler handler, ServerLimits limits, std::optional<net::LoopbackLane> lane)
    : handler_(std::move(handler)), limits_(limits), lane_(std::move(lane)) {}

std::optional<uint16_t> FeedServer::start(uint16_t port, const char* thread_name, std::string* error) {
  // A repeated start while serving returns the current port and ignores the one asked for.
  if (server_ && server_->port() != 0) return server_->port();
  net::LoopbackOptions o;
  o.limits = limits_;
  o.lane = lane_;
  o.reuse_address = false;
  o.io_thread_name = thread_name ? thread_name : "";
  o.worker_thread_name = "icue-request";
  // The core's own refusals (414, 431, 413, 503, ...) already carry the feed's JSON error shape.
  o.finish = [](FeedResponse& res) { res.headers.insert(res.headers.begin(), {"Server", SERVER_NAME}); };
  server_.reset();
  server_.emplace(handler_, std::move(o));
  auto bound = server_->start(port, error);
  // Without a core, port() reads 0 and stop() does nothing.
  if (!bound) server_.reset();
  return bound;
}

}  // namespace ryx::icue_bridge
