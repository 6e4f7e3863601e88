#pragma once
// An HTTP server on 127.0.0.1 (ephemeral port) for the HTTP client contract tests: the loopback
// server core reads each request; scripted routes answer by writing raw bytes, which may be
// malformed, slow or never; one request per connection.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ryx::test {

struct LoopbackRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackConnection {
 public:
  virtual ~LoopbackConnection() = default;
  // Raw bytes, for answers no well-behaved server would send. False once the peer is gone.
  virtual bool send(std::string_view raw) = 0;
  // A complete answer with Content-Length and Connection: close.
  void respond(int status, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Waits until the server stops or the time passes; true when the server is stopping.
  virtual bool wait_for_stop(std::chrono::milliseconds limit) = 0;
};

using LoopbackHandler = std::function<void(const LoopbackRequest&, LoopbackConnection&)>;

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();  // ends stalled handlers and joins every thread
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Exact path match on the target without its query; unrouted paths answer 404.
  void route(const std::string& path, LoopbackHandler handler);
  int port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<LoopbackRequest> requests() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int unused_loopback_port();

// gzip of the bytes, for servers that answer compressed.
std::string gzip(std::string_view bytes);

}  // namespace ryx::test
