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

struct HttpServerLimits {
  size_t header_bytes = 16 * 1024;
  size_t body_bytes = 8 * 1024 * 1024;
  std::chrono::milliseconds header_timeout{10000};  // also the idle time of a kept-alive connection
  std::chrono::milliseconds body_timeout{30000};
  std::chrono::milliseconds write_timeout{30000};
  std::size_t max_connections = 2048;
  // Requests answered at once; more wait for a worker, and past `queue` waiting ones get 503.
  std::size_t workers = 32;
  std::size_t queue = 1024;
};

class HttpServer {
 public:
  // Called on a worker thread; an exception answers 500.
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler, HttpServerLimits limits = {});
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
