// The loopback server core's own rules: a saturated pool answers 503, a finished connection is
// freed at once, stop ends every kind of open connection, and accepting resumes after failures.
#include "net/server_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feed_client.h"
#include "net/descriptor_limits.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ryx::net {
namespace {

using icue_bridge::test::get;
using icue_bridge::test::RawConnection;
using namespace std::chrono_literals;

// Waits until pred holds; false once the bound has passed (only when something is broken).
template <class Pred>
bool becomes(Pred pred, std::chrono::milliseconds bound = 5s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Requests for /block wait until released; every other path answers at once.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> entered{0};
  ServerResponse handle(const ServerRequest& r) {
    if (r.target == "/block") {
      ++entered;
      std::unique_lock lk(mu);
      cv.wait(lk, [this] { return open; });
    }
    return ServerResponse{200, {{"Content-Type", "text/plain"}}, "ok"};
  }
  void release() {
    {
      std::lock_guard lk(mu);
      open = true;
    }
    cv.notify_all();
  }
};

LoopbackOptions small_pool() {
  LoopbackOptions o;
  o.limits.workers = 1;
  o.limits.queue = 1;
  return o;
}

const char* const kBlock = "GET /block HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(ServerCore, ASaturatedPoolAnswers503AndKeepsServing) {
  Gate gate;
  LoopbackServer server([&](const ServerRequest& r) { return gate.handle(r); }, small_pool());
  auto port = server.start(0);
  ASSERT_TRUE(port);
  RawConnection running(*port), waiting(*port);
  ASSERT_TRUE(running.send(kBlock));
  ASSERT_TRUE(becomes([&] { return gate.entered == 1; }));
  ASSERT_TRUE(waiting.send(kBlock));
  // The one worker is busy and the one queue place is taken: the next request is refused, not
  // held, and its connection closed.
  auto refused = get(*port, "/other");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "{\"error\": \"server busy\"}");
  gate.release();
  EXPECT_EQ(running.read_reply().status, 200);
  EXPECT_EQ(waiting.read_reply().status, 200);
  EXPECT_EQ(get(*port, "/other").status, 200);
}

// The pool keeps its threads: many requests, concurrent or one after another, are served by as many
// threads as were ever busy at once, and a quiet spell does not cost them. The connections are
// spread over several I/O threads.
TEST(ServerCore, WorkersAreMadeForConcurrencyNotPerRequest) {
  LoopbackOptions o;
  o.limits.workers = 4;
  o.limits.io_threads = 3;
  LoopbackServer server([](const ServerRequest&) { return ServerResponse{200, {}, "ok"}; }, o);
  auto port = server.start(0);
  ASSERT_TRUE(port);
  constexpr int kClients = 8, kRequests = 50;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&] {
      RawConnection kept(*port);
      for (int i = 0; i < kRequests; ++i)
        if (kept.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n") && kept.read_reply().status == 200) ++answered;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, kClients * kRequests);
  const std::size_t made = server.worker_threads_started();
  EXPECT_GE(made, 1u);
  EXPECT_LE(made, 4u) << "bounded by the pool, whatever the number of requests";
  std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(get(*port, "/").status, 200);
  EXPECT_EQ(server.worker_threads_started(), made) << "the threads stay for the next requests";
}

// Requests one at a time, with several idle workers, go to the worker that went idle last: a warm
// thread, not each idle one in turn.
TEST(ServerCore, OneRequestAtATimeIsServedByTheWorkerIdleLast) {
  Gate gate;
  std::mutex mu;
  std::vector<std::thread::id> served_by;
  LoopbackOptions o;
  o.limits.workers = 4;
  LoopbackServer server(
      [&](const ServerRequest& r) {
        if (r.target != "/block") {
          std::lock_guard lk(mu);
          served_by.push_back(std::this_thread::get_id());
        }
        return gate.handle(r);
      },
      o);
  auto port = server.start(0);
  ASSERT_TRUE(port);
  // Four requests at once make four workers.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(*port));
    ASSERT_TRUE(held.back()->send(kBlock));
  }
  ASSERT_TRUE(becomes([&] { return gate.entered == 4; }));
  gate.release();
  for (auto& c : held) EXPECT_EQ(c->read_reply().status, 200);
  ASSERT_EQ(server.worker_threads_started(), 4u);

  constexpr int kRequests = 40;
  RawConnection kept(*port);
  for (int i = 0; i < kRequests; ++i) {
    // Time for the worker to lie down again after its answer.
    std::this_thread::sleep_for(3ms);
    ASSERT_TRUE(kept.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(kept.read_reply().status, 200);
  }
  std::lock_guard lk(mu);
  ASSERT_EQ(served_by.size(), static_cast<std::size_t>(kRequests));
  const auto same = std::count(served_by.begin(), served_by.end(), served_by.back());
  // Taking the idle workers in turn would give each a quarter; a slow machine may let another
  // worker take one now and then.
  EXPECT_GE(same, kRequests * 3 / 4);
  EXPECT_EQ(server.worker_threads_started(), 4u);
}

TEST(ServerCore, AFinishedConnectionIsFreedWithoutWaitingForTheNextClient) {
  LoopbackServer server([](const ServerRequest&) { return ServerResponse{200, {}, "ok"}; });
  auto port = server.start(0);
  ASSERT_TRUE(port);
  EXPECT_EQ(get(*port, "/").status, 200);  // Connection: close
  EXPECT_TRUE(becomes([&] { return server.open_connections() == 0; }));
  {
    RawConnection kept(*port);
    ASSERT_TRUE(kept.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(kept.read_reply().status, 200);
    EXPECT_EQ(server.open_connections(), 1u);
  }  // the client hangs up while kept alive
  EXPECT_TRUE(becomes([&] { return server.open_connections() == 0; }));
}

TEST(ServerCore, StopClosesIdlePartialBusyAndQueuedConnections) {
  Gate gate;
  LoopbackServer server([&](const ServerRequest& r) { return gate.handle(r); }, small_pool());
  auto port = server.start(0);
  ASSERT_TRUE(port);
  RawConnection idle(*port), partial(*port), busy(*port), queued(*port);
  ASSERT_TRUE(partial.send("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(busy.send(kBlock));
  ASSERT_TRUE(becomes([&] { return gate.entered == 1; }));
  ASSERT_TRUE(queued.send(kBlock));
  ASSERT_TRUE(becomes([&] { return server.open_connections() == 4; }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server.stop();
    stopped = true;
  });
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_TRUE(partial.closed_by_peer());
  EXPECT_TRUE(queued.closed_by_peer());
  // The request in progress holds stop until it ends; the one that never began never runs.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopped);
  gate.release();
  stopper.join();
  EXPECT_TRUE(busy.closed_by_peer());
  EXPECT_EQ(gate.entered, 1);
  EXPECT_EQ(get(*port, "/").status, 0);
}

// At the cap, the connection that has waited longest for a request gives way to the new one: one
// that never completed a request before one kept alive after an answer, and never one whose
// request is being handled.
TEST(ServerCore, AtTheCapTheOldestWaitingConnectionGivesWay) {
  Gate gate;
  LoopbackOptions o;
  o.limits.max_connections = 4;
  LoopbackServer server([&](const ServerRequest& r) { return gate.handle(r); }, std::move(o));
  auto port = server.start(0);
  ASSERT_TRUE(port);
  const std::string kept_alive = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  RawConnection busy(*port), kept(*port), silent(*port), slow(*port);
  ASSERT_TRUE(busy.send(kBlock));
  ASSERT_TRUE(becomes([&] { return gate.entered == 1; }));
  ASSERT_TRUE(kept.send(kept_alive));
  ASSERT_EQ(kept.read_reply().status, 200);
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: x"));  // a header that never ends
  ASSERT_TRUE(becomes([&] { return server.open_connections() == 4; }));

  // Each newcomer is served and stays; who gives way for it, in order: the silent and the slow
  // connection (never served, oldest first), then the one kept alive after its answer.
  RawConnection* gone[] = {&silent, &slow, &kept};
  std::vector<std::unique_ptr<RawConnection>> newcomers;
  for (RawConnection* expected : gone) {
    newcomers.push_back(std::make_unique<RawConnection>(*port));
    ASSERT_TRUE(newcomers.back()->send(kept_alive));
    EXPECT_EQ(newcomers.back()->read_reply().status, 200);
    EXPECT_TRUE(expected->closed_by_peer());
  }
  // The connection whose request is being handled never gives way.
  gate.release();
  EXPECT_EQ(busy.read_reply().status, 200);
}

#ifndef _WIN32
// A loopback client made of system calls only, so that its socket exists before the descriptors
// run out: connecting and sending need no new descriptor, and a loopback connect completes in
// the listen queue whether or not the server has accepted it yet.
class PreparedClient {
 public:
  PreparedClient() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~PreparedClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  PreparedClient(const PreparedClient&) = delete;
  PreparedClient& operator=(const PreparedClient&) = delete;

  bool send_request(uint16_t port) const {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    const char req[] = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    return ::write(fd_, req, sizeof req - 1) == static_cast<ssize_t>(sizeof req - 1);
  }
  // The status line's first bytes once an answer has come, or "" when none came within the bound.
  std::string read_status(std::chrono::milliseconds bound) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(bound.count())) != 1) return "";
    char buf[64] = {};
    const ssize_t n = ::read(fd_, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)).substr(0, 12) : "";
  }
  // Whether anything has arrived yet, without waiting.
  bool answered() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_;
};

TEST(ServerCore, AcceptingResumesOnceDescriptorsAreFreeAgain) {
  RYX_SKIP_WHEN_THE_CHECKER_NEEDS_DESCRIPTORS();
  std::atomic<int> failures{0};
  std::atomic<int> last_error{0};
  LoopbackOptions o;
  o.on_accept_error = [&](std::error_code ec) {
    last_error = ec.value();
    ++failures;
  };
  LoopbackServer server([](const ServerRequest&) { return ServerResponse{200, {}, "ok"}; }, std::move(o));
  auto port = server.start(0);
  ASSERT_TRUE(port);
  PreparedClient client;

  // Every descriptor below a lowered limit in use: the server's accept fails with EMFILE.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int highest = ryx::test::highest_open_descriptor();
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest + 16);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);

  const bool sent = client.send_request(*port);
  const bool failed = sent && becomes([&] { return failures >= 2; }, 30s);
  const bool answered_while_exhausted = client.answered();
  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  ASSERT_TRUE(sent);
  EXPECT_TRUE(failed) << "the exhausted accept was tried again";
  EXPECT_FALSE(answered_while_exhausted);
  EXPECT_EQ(last_error, EMFILE);
  EXPECT_EQ(client.read_status(30s), "HTTP/1.1 200")
      << "the waiting client was answered once descriptors were free";
  EXPECT_EQ(get(*port, "/").status, 200);
}
#endif

}  // namespace
}  // namespace ryx::net
