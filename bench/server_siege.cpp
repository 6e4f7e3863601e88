// The loopback servers under the attacks they must survive, as figures rather than pass or fail:
// normal requests served while 2,100 slow-header or 4,000 idle sockets are held, /health latency
// while 70 icon fetches stall, and the time until the feed and the harness's server answer again
// after their descriptors ran out. Run it alone on an otherwise quiet machine:
//   ryx_server_siege
// Every socket is made of plain system calls, one descriptor each, so that the figures measure the
// server and not the client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/harness/http_server.h"
#include "feed/icue_bridge.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using ryx::icue_bridge::Json;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// One GET on a connection of its own; true when "200" came back within the bound.
bool get_ok(uint16_t port, const char* target, std::chrono::milliseconds bound) {
  const int fd = connect_to(port);
  if (fd < 0) return false;
  const std::string req =
      std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  bool ok = false;
  if (send_all(fd, req)) {
    pollfd p{fd, POLLIN, 0};
    char buf[32] = {};
    if (::poll(&p, 1, static_cast<int>(bound.count())) == 1 && ::read(fd, buf, 12) == 12)
      ok = std::strncmp(buf, "HTTP/1.1 200", 12) == 0;
  }
  ::close(fd);
  return ok;
}

struct Held {
  std::vector<int> fds;
  ~Held() { release(); }
  void release() {
    for (int fd : fds) ::close(fd);
    fds.clear();
  }
};

ryx::icue_bridge::BridgeOptions feed_options() {
  ryx::icue_bridge::BridgeOptions o;
  o.widget_root = "/nonexistent-widget-folder";
  o.icon_host = "icons.example";
  o.methods.get_shopping_list = [] { return Json::array(); };
  o.methods.get_favorites = [] { return Json::array(); };
  o.methods.icue_items = [](const std::string&) { return Json::array(); };
  o.methods.icue_quests = [] { return Json::array(); };
  return o;
}

// Normal requests, one after another, while `n` sockets are held (each sending `opening`).
void served_under(const char* what, std::size_t n, const std::string& opening) {
  ryx::icue_bridge::Bridge feed(feed_options());
  const uint16_t port = feed.listen(0).value_or(0);
  Held held;
  for (std::size_t i = 0; i < n; ++i) {
    const int fd = connect_to(port);
    if (fd < 0) break;
    held.fds.push_back(fd);
    if (!opening.empty()) send_all(fd, opening);
  }
  std::this_thread::sleep_for(200ms);  // the server has accepted what it will
  constexpr int kNormal = 214;
  int served = 0;
  std::vector<double> ms;
  for (int i = 0; i < kNormal; ++i) {
    const auto t0 = Clock::now();
    if (get_ok(port, "/health", 2s)) {
      ++served;
      ms.push_back(ms_since(t0));
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s held %zu: %d of %d normal requests served, median %.2f ms\n", what, held.fds.size(),
              served, kNormal, ms.empty() ? 0.0 : ms[ms.size() / 2]);
  feed.stop();
}

// An icon host that never answers until released.
struct SilentIconHost final : ryx::net::HttpClient {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  ryx::Result<ryx::net::HttpResponse> exchange(const ryx::net::HttpRequest&) override {
    std::unique_lock lk(mu);
    cv.wait(lk, [this] { return released; });
    return ryx::Result<ryx::net::HttpResponse>::failure("timed out");
  }
  void release() {
    {
      std::lock_guard lk(mu);
      released = true;
    }
    cv.notify_all();
  }
};

void health_with_stalled_icons() {
  SilentIconHost icons;
  auto o = feed_options();
  o.icon_client = [&icons]() -> ryx::net::HttpClient* { return &icons; };
  ryx::icue_bridge::Bridge feed(std::move(o));
  const uint16_t port = feed.listen(0).value_or(0);
  Held relays;
  for (int i = 0; i < 70; ++i) {
    const int fd = connect_to(port);
    if (fd < 0) break;
    relays.fds.push_back(fd);
    send_all(fd, "GET /icon?u=https%3A%2F%2Ficons.example%2F" + std::to_string(i) +
                     ".webp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  std::this_thread::sleep_for(200ms);
  std::vector<double> ms;
  int failed = 0;
  for (int i = 0; i < 20; ++i) {
    const auto t0 = Clock::now();
    if (get_ok(port, "/health", 5s))
      ms.push_back(ms_since(t0));
    else
      ++failed;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s median %.2f ms, max %.2f ms, %d of 20 unanswered in 5 s\n",
              "/health with 70 stalled icons:", ms.empty() ? 0.0 : ms[ms.size() / 2],
              ms.empty() ? 0.0 : ms.back(), failed);
  icons.release();
  relays.release();
  feed.stop();
}

// Runs the descriptors out at a limit of 1,024 with connections to `port`, releases them, and
// reports how long it took until a normal request was answered again.
void recovery(const char* what, uint16_t port) {
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 1024;
  setrlimit(RLIMIT_NOFILE, &low);
  Held held;
  for (;;) {
    const int fd = connect_to(port);
    if (fd < 0) break;
    held.fds.push_back(fd);
  }
  const std::size_t n = held.fds.size();
  std::this_thread::sleep_for(300ms);  // the server's accepts fail meanwhile
  held.release();
  const auto t0 = Clock::now();
  bool back = false;
  while (!back && Clock::now() - t0 < 30s) back = get_ok(port, "/health", 100ms);
  const double took = ms_since(t0);
  setrlimit(RLIMIT_NOFILE, &saved);
  if (back)
    std::printf("%-34s %zu connections held; answering again %.1f ms after their release\n", what, n, took);
  else
    std::printf("%-34s %zu connections held; NOT answering 30 s after their release\n", what, n);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 20000);
  setrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < 9000)
    std::printf("(descriptor limit %ld: the idle figure holds fewer sockets)\n",
                static_cast<long>(lim.rlim_cur));

  served_under("feed, slow-header sockets:", 2100, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  served_under("feed, idle sockets:", 4000, "");
  health_with_stalled_icons();
  {
    ryx::icue_bridge::Bridge feed(feed_options());
    recovery("feed, descriptors exhausted:", feed.listen(0).value_or(0));
    feed.stop();
  }
  {
    ryx::harness::HttpServer harness(
        [](const ryx::harness::HttpRequest&) { return ryx::harness::json_response(200, "{}"); });
    recovery("harness, descriptors exhausted:", harness.start(0).value_or(0));
    harness.stop();
  }
  return 0;
}
