#pragma once
// The HTTP/1.1 server core under every loopback server of the program (the widget feed, the
// harness, the demo services) and the tests' stand-ins. It listens on 127.0.0.1 only. A few I/O
// threads (one unless asked) read every connection asynchronously (an idle or slow client costs a
// socket, not a thread); each complete request is answered on a worker of a persistent, bounded pool, so a
// handler may block without holding up other clients, and requests of a kind that may stall can
// have a lane of workers of their own. Each user brings its own routes and rules.
// Plain HTTP by default; net/server_tls.h (a library of its own, not on Windows) adds HTTPS.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace ryx::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // as sent: path and query, never decoded
  HeaderList headers;  // names in lower case, in the order sent
  std::string body;
  // The first value of a header (name in lower case), or null.
  const std::string* header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// The connection itself, for a handler that writes its own bytes (stand-ins for broken servers).
class RawChannel {
 public:
  virtual ~RawChannel() = default;
  // Writes the bytes as they are; false once the peer is gone or the server stops.
  virtual bool send(std::string_view raw) = 0;
  // Waits until the server stops or the time passes; true when it is stopping.
  virtual bool wait_for_stop(std::chrono::milliseconds limit) = 0;
};

struct ServerResponse {
  int status = 200;
  HeaderList headers;  // the core adds Content-Length and Connection
  std::string body;
  // Content-Length is the body's size but the body is not sent (HEAD).
  bool omit_body = false;
  // Runs on the connection's I/O thread once the answer has been written (or failed to be); keep
  // it short.
  std::function<void()> on_sent = nullptr;
  // When set, the rest is unused: it runs on the worker and writes what it likes, and the
  // connection is closed after it.
  std::function<void(RawChannel&)> takeover = nullptr;
};

struct LoopbackLimits {
  // The request line and all header fields together.
  std::size_t header_bytes = 16 * 1024;
  std::size_t body_bytes = 8 * 1024 * 1024;
  // Time for the request's header to arrive, counted from the first wait; also the idle time of a
  // kept-alive connection. With no body time-out it covers the whole request.
  std::chrono::milliseconds read_timeout{10'000};
  // When set, the body gets this much time of its own once the header is in.
  std::optional<std::chrono::milliseconds> body_timeout;
  std::chrono::milliseconds write_timeout{30'000};
  // At this many open connections, a new one takes the place of the one that has waited longest
  // for a request (one that never completed a request first); only when every connection is busy
  // with a request is the new one closed at once.
  std::size_t max_connections = 2048;
  std::size_t workers = 32;
  // Threads that read and write the connections (each connection stays on one); requests still
  // run on the workers.
  std::size_t io_threads = 1;
  // Complete requests waiting for a worker; past this a request is answered 503.
  std::size_t queue = 2048;
};

// Why the core answered a request itself.
enum class Refusal {
  kBadRequest,          // 400: not HTTP
  kRequestLineTooLong,  // 414
  kHeaderTooLarge,      // 431
  kBodyTooLarge,        // 413
  kBusy,                // 503: no worker could be had (none free in time, or none could be made)
  kInternal,            // 500: the handler threw
};
int status_of(Refusal refusal);

// What carries HTTP on each accepted connection (net/server_tls.h makes a TLS one).
class ServerTransport;

// Requests of one kind that may take long (a relay to another host, say) get workers of their own,
// so that however many of them stall, the others never wait behind them.
struct LoopbackLane {
  // Runs on the I/O thread for each complete request: true puts it in this lane.
  std::function<bool(const ServerRequest&)> takes;
  std::size_t workers = 8;
  // Requests waiting for a lane worker; past this a request is answered 503.
  std::size_t queue = 64;
  // A request that waited this long for a lane worker is answered 503 without being handled.
  std::chrono::milliseconds max_wait{5'000};
  std::string thread_name = "loopback-lane";
};

struct LoopbackOptions {
  LoopbackLimits limits;
  std::optional<LoopbackLane> lane;
  // True: a restarted server gets its port back at once. False: no address reuse (and on Windows
  // the port is claimed exclusively), so a port another program holds counts as taken.
  bool reuse_address = true;
  std::string io_thread_name = "loopback-io";
  std::string worker_thread_name = "loopback-work";
  // Shapes the core's own answers; empty: a JSON {"error"} body.
  std::function<ServerResponse(Refusal)> refusal;
  // Adds what every answer of this server carries (a Server field, say); runs on the I/O threads.
  std::function<void(ServerResponse&)> finish;
  // Sees every failed accept before the core backs off and accepts again (tests, logs).
  std::function<void(std::error_code)> on_accept_error;
  // Null: plain HTTP.
  std::shared_ptr<const ServerTransport> transport;
};

class LoopbackServer {
 public:
  // Runs on a worker; an exception answers 500.
  using Handler = std::function<ServerResponse(const ServerRequest&)>;

  explicit LoopbackServer(Handler handler, LoopbackOptions options = {});
  // Stops (see stop).
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and starts serving. The bound port, or nothing with the
  // reason in *error.
  std::optional<uint16_t> start(uint16_t port, std::string* error = nullptr);
  // Stops accepting, closes every connection (open, idle or mid-request), drops the requests still
  // waiting for a worker and waits for those in progress to finish.
  void stop();
  uint16_t port() const;
  // Connections currently open (accepted and not yet closed).
  std::size_t open_connections() const;
  // Worker threads made since the server was built (both pools).
  std::size_t worker_threads_started() const;

  // The core's state; named here only so that its transports can reach it.
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// {"error": text} with quotes, backslashes and controls escaped.
std::string error_json(std::string_view text);

}  // namespace ryx::net
