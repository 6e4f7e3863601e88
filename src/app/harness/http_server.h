#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the harness and the demo services: the loopback server
// core with a map of headers and a content type per answer. Handlers run on the core's workers, so
// one may block for seconds without holding up other clients.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "net/server_core.h"

namespace ryx::harness {

struct HttpRequest {
  std::string method;                          // "GET", "POST", ...
  std::string target;                          // as sent: path and query, not decoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // Runs on the server's I/O thread once the answer has been written (or failed to be); short.
  std::function<void()> on_sent;
};

HttpResponse json_response(int status, const std::string& json_text);
// {"error": text}
HttpResponse error_response(int status, const std::string& text);

using HttpServerLimits = net::LoopbackLimits;
// The harness's limits: the core's, with 30 s of its own for a body and at most 1,024 requests
// waiting for one of the 32 workers (more get 503).
inline HttpServerLimits harness_limits() {
  HttpServerLimits l;
  l.body_timeout = std::chrono::milliseconds(30'000);
  l.queue = 1024;
  return l;
}

class HttpServer {
 public:
  // Called on a worker thread; an exception answers 500.
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler, HttpServerLimits limits = harness_limits());
  // Stops (see stop).
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and starts accepting; the bound port, or nothing with
  // the reason in *error.
  std::optional<uint16_t> start(uint16_t port, std::string* error = nullptr);
  // Stops accepting, closes every connection and waits for requests in progress to finish (their
  // answers are not sent).
  void stop();
  uint16_t port() const;

 private:
  net::LoopbackServer server_;
};

}  // namespace ryx::harness
