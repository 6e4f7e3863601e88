#pragma once
// The HTTP/1.1 server under the widget feed, on 127.0.0.1 only. One I/O thread reads every
// connection's request asynchronously (so idle or slow clients cost a socket, not a thread) and
// each complete request is answered on a request thread of its own, up to a bound; requests past
// the bound wait for a free request thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ryx::icue_bridge {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FeedRequest {
  std::string method;  // as sent: "GET", "HEAD", ...
  std::string target;  // as sent: path and query, never decoded
  HeaderList headers;  // names in lower case, in the order sent
  // The first value of a header (name in lower case), or null.
  const std::string* header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct FeedResponse {
  int status = 200;
  HeaderList headers;  // besides Server, which the server adds
  std::string body;
  // The header's Content-Length is the body's size; the body itself is not sent (HEAD).
  bool omit_body = false;
};

struct ServerLimits {
  // The request line and all header fields together.
  std::size_t header_bytes = 8 * 1024;
  std::size_t body_bytes = 64 * 1024;
  // Time for a whole request to arrive, counted from the first wait; also the idle time of a
  // kept-alive connection.
  std::chrono::milliseconds header_timeout{10'000};
  std::chrono::milliseconds write_timeout{30'000};
  // Connections past this are accepted and closed at once.
  std::size_t max_connections = 2048;
  std::size_t max_request_threads = 64;
};

inline constexpr const char* SERVER_NAME = "RyxHelperICUE/1.0";

class FeedServer {
 public:
  // Runs on a request thread; an exception answers 500.
  using Handler = std::function<FeedResponse(const FeedRequest&)>;

  explicit FeedServer(Handler handler, ServerLimits limits = {});
  // Stops (see stop).
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) without address reuse, so a port another program holds
  // counts as taken, and starts serving on a thread of that name. The bound port, or nothing with
  // the reason in *error.
  std::optional<uint16_t> start(uint16_t port, const char* thread_name, std::string* error = nullptr);
  // Stops accepting, closes every connection and waits for requests in progress to finish.
  void stop();
  uint16_t port() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace ryx::icue_bridge
