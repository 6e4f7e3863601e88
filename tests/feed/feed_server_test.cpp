// The feed's server under load and abuse, and the process's one server: the port scan, start and
// stop.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feed/icue_bridge.h"
#include "feed_client.h"
#include "net/descriptor_limits.h"
#include "platform/test_support.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#endif

namespace ryx::icue_bridge {
namespace {

using ryx::test::room_for_descriptors;
using test::get;
using test::RawConnection;

// Listening on port 0 lets the system pick a free port, which is written to `port`, or 0 when
// listening failed. The server lives as long as the returned Bridge, so callers keep it in a
// variable. Passing `{}` builds a default ServerLimits; feed_limits() applies only when the
// argument is left out.
std::unique_ptr<Bridge> serving(ServerLimits limits = feed_limits(), uint16_t* port = nullptr) {
  BridgeOptions o;
  o.widget_root = std::filesystem::temp_directory_path() / "ryx-feed-no-widget";
  o.icon_host = "icons.example";
  o.limits = limits;
  auto b = std::make_unique<Bridge>(std::move(o));
  auto bound = b->listen(0);
  // A helper that returns a value cannot use ASSERT_TRUE, which returns void, so a failed bind is
  // recorded here and the test goes on with port 0.
  EXPECT_TRUE(bound);
  if (port) *port = bound.value_or(0);
  return b;
}

TEST(FeedServer, AThousandIdleConnectionsDoNotStopOthers) {
  // Client and server share this process, so 1,000 connections cost 2,000 descriptors. The 4096
  // leaves space for everything else the process has open.
  if (!room_for_descriptors(4096)) GTEST_SKIP() << "descriptor limit too low for 2,000 sockets";
  uint16_t port = 0;
  auto bridge = serving({}, &port);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(idle.back()->connected()) << i;
    // Half of them start a request and never finish it.
    if (i % 2) {
      // The Host line has no line end and no blank line follows, so the server cannot treat this
      // header as complete.
      ASSERT_TRUE(idle.back()->send("GET /health HTTP/1.1\r\nHost: local"));
    }
  }
  // The idle connections are still held by the vector here, so these requests compete with all
  // 1,000 of them.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(get(port, "/health").status, 200) << i;
}

TEST(FeedServer, ASlowHeaderIsCutOffWithoutHoldingUpOthers) {
  ServerLimits limits = feed_limits();
  limits.read_timeout = std::chrono::milliseconds(300);
  uint16_t port = 0;
  auto bridge = serving(limits, &port);
  RawConnection slow(port);
  // The request line alone leaves the header unfinished. The complete request that follows must
  // succeed while this one is still waiting.
  ASSERT_TRUE(slow.send("GET /health HTTP/1.1\r\n"));
  EXPECT_EQ(get(port, "/health").status, 200);
  // Trickling bytes does not extend the time: the whole header has one deadline.
  ASSERT_TRUE(slow.send("Host: 127.0.0.1\r\n"));
  // The blank line that ends a header was never sent, so no normal reply is due and the 300 ms
  // read timeout is what ends this connection.
  EXPECT_TRUE(slow.closed_by_peer());
}

// Three separate limits are checked, each with its own status: 414 for the request line, 431 for
// the header block and 413 for the body. A final plain request shows that the refusals did not
// harm the server.
TEST(FeedServer, OversizedRequestLinesAndHeadersAreRefused) {
  uint16_t port = 0;
  auto bridge = serving({}, &port);
  test::Reply line = test::raw_request(port, "GET", "/" + std::string(20000, 'a'), "Host: 127.0.0.1\r\n");
  EXPECT_EQ(line.status, 414);
  std::string big;
  // Each filler line is 114 to 116 bytes long, so the 200 of them add about 23 KB. No single line
  // is long; it is their sum that has to be refused.
  for (int i = 0; i < 200; ++i)
    big += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'b') + "\r\n";
  test::Reply header = test::raw_request(port, "GET", "/health", "Host: 127.0.0.1\r\n" + big);
  EXPECT_EQ(header.status, 431);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. It also
  // shows that a refusal carries the Server header.
  EXPECT_EQ(header.header("server")->rfind("RyxHelperICUE/1.0", 0), 0u);
  // No body is handed over, only a declared length of 100,000,000 bytes, so the refusal has to
  // come from the declaration and not from counting received data.
  test::Reply body =
      test::raw_request(port, "GET", "/health", "Host: 127.0.0.1\r\nContent-Length: 100000000\r\n");
  EXPECT_EQ(body.status, 413);
  EXPECT_EQ(get(port, "/health").status, 200);
}

// An icon host that accepts and never answers, until released.
struct SilentIconHost final : net::HttpClient {
  // Guards `released`. The `waiting` counter is atomic instead, because the test reads it without
  // taking this lock.
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> waiting{0};
  // The count goes up before the call blocks and never goes down, so it is the number of exchanges
  // begun so far, including finished ones. After release() a call no longer blocks but still
  // fails.
  Result<net::HttpResponse> exchange(const net::HttpRequest&) override {
    ++waiting;
    std::unique_lock lk(mu);
    // The predicate covers spurious wake-ups and also a call that arrives after release(), which
    // passes straight through.
    cv.wait(lk, [this] { return released; });
    return Result<net::HttpResponse>::failure("timed out");
  }
  // The flag is set under the mutex so that a thread between testing it and going to sleep cannot
  // miss the notification. Several exchanges may be blocked, hence notify_all.
  void release() {
    {
      std::lock_guard lk(mu);
      released = true;
    }
    cv.notify_all();
  }
};

TEST(FeedServer, StalledIconFetchesNeverHoldUpTheOtherRoutes) {
  if (!room_for_descriptors(1024)) GTEST_SKIP() << "descriptor limit too low for 150 sockets";
  // Declared before the bridge and so destroyed after it: the bridge's workers use this object
  // through the raw pointer that icon_client returns.
  SilentIconHost icons;
  BridgeOptions o;
  o.widget_root = std::filesystem::temp_directory_path() / "ryx-feed-no-widget";
  o.icon_host = "icons.example";
  o.icon_client = [&icons]() -> net::HttpClient* { return &icons; };
  o.methods.get_shopping_list = [] { return Json::array(); };
  o.methods.get_favorites = [] { return Json::array(); };
  o.methods.icue_items = [](const std::string&) { return Json::array(); };
  o.methods.icue_quests = [] { return Json::array(); };
  Bridge bridge(std::move(o));
  auto port = bridge.listen(0);
  ASSERT_TRUE(port);
  // More relay requests than the feed has request workers.
  std::vector<std::unique_ptr<RawConnection>> relays;
  // Each request names a different icon, so one fetch cannot answer two of them.
  for (int i = 0; i < 70; ++i) {
    relays.push_back(std::make_unique<RawConnection>(*port));
    ASSERT_TRUE(relays.back()->send("GET /icon?u=https%3A%2F%2Ficons.example%2F" + std::to_string(i) +
                                    ".webp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  // The time limit keeps a server that starts fewer than eight fetches from hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (icons.waiting < 8 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // The icon host is still blocked here, so an answer on these routes cannot depend on a fetch
  // finishing.
  for (const char* target : {"/health", "/favorites.json", "/items.json", "/shopping.json", "/quests.json"})
    EXPECT_EQ(get(*port, target).status, 200) << target;
  // The relay's own workers hold the stalled fetches; the rest wait their turn in its queue.
  EXPECT_LE(icons.waiting, 8);
  // Must come before the replies are read: a relay whose fetch is blocked has nothing to send
  // until then. Either 502 or 503 is accepted, as the test does not control which relays got a
  // worker.
  icons.release();
  for (auto& r : relays) {
    const int status = r->read_reply().status;
    EXPECT_TRUE(status == 502 || status == 503) << status;
  }
}

TEST(FeedServer, KeptAliveConnectionsServeSeveralRequests) {
  uint16_t port = 0;
  auto bridge = serving({}, &port);
  RawConnection c(port);
  // Each reply is read before the next request goes out on the same socket, so a server that
  // closed after one answer would fail the second round.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send("GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_EQ(c.read_reply().status, 200);
  }
}

TEST(FeedServer, StopsWithConnectionsOpenAndARequestInProgress) {
  std::atomic<bool> release{false};
  std::atomic<bool> entered{false};
  BridgeOptions o;
  o.icon_host = "icons.example";
  // Spins until the test sets `release`, which keeps one request in progress for as long as
  // needed. `entered` tells the test that the handler is really running before it calls stop().
  o.methods.get_shopping_list = [&] {
    entered = true;
    while (!release) std::this_thread::yield();
    return Json::array();
  };
  o.methods.get_favorites = [] { return Json::array(); };
  o.methods.icue_items = [](const std::string&) { return Json::array(); };
  o.methods.icue_quests = [] { return Json::array(); };
  Bridge bridge(std::move(o));
  auto port = bridge.listen(0);
  ASSERT_TRUE(port);
  // Three states that stop() has to deal with: nothing sent, a header cut short, and a request
  // inside its handler.
  RawConnection idle(*port), partial(*port), busy(*port);
  ASSERT_TRUE(partial.send("GET /health HTTP/1.1\r\n"));
  ASSERT_TRUE(busy.send("GET /shopping.json HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  while (!entered) std::this_thread::yield();
  // Runs on its own thread because stop() may wait for the busy handler, and that handler ends
  // only when this thread sets `release`.
  std::thread stopper([&] { bridge.stop(); });
  // Checked before `release` is set, so these two connections must be closed while the handler is
  // still running.
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_TRUE(partial.closed_by_peer());
  release = true;
  stopper.join();
  EXPECT_TRUE(busy.closed_by_peer());
  // Status 0 is not an HTTP status; it is what the helper gives when nobody answers on the port.
  EXPECT_EQ(get(*port, "/health").status, 0);
}

#ifndef _WIN32
TEST(FeedServer, ServesAgainOnceExhaustedDescriptorsAreReleased) {
  RYX_SKIP_WHEN_THE_CHECKER_NEEDS_DESCRIPTORS();
  uint16_t port = 0;
  auto bridge = serving({}, &port);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int highest = ryx::test::highest_open_descriptor();
  // Both ends of every connection live here: room for some 260 of them, then none.
  rlimit low = saved;
  // New descriptors take the lowest free number, which must stay below the soft limit. This leaves
  // at most 519 free numbers above the highest one in use. The hard limit is untouched, so the old
  // value can be put back.
  low.rlim_cur = static_cast<rlim_t>(highest + 520);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  ryx::test::HeldSockets held;
  // 2,000 is far more than fits, so connecting ends at the limit and not at the requested count.
  held.connect_up_to(port, 2000);
  const std::size_t connected = held.fds.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server meets the limit
  // The sockets are closed before the limit is raised, so descriptors become free even under the
  // low limit. The count was read earlier, while the sockets were still held.
  held.release();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_GT(connected, 200u);
  EXPECT_EQ(get(port, "/health").status, 200);
}

// With no room for another thread (an address-space limit leaves none for its stack), a request
// that needs a new worker is answered 503; once there is room again, it is served.
TEST(FeedServer, AThreadThatCannotBeMadeAnswers503AndTheServerLives) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(RYX_SANITIZE_UNDEFINED)
  GTEST_SKIP() << "a sanitizer's own reservations leave no address-space limit to set";
#else
  uint16_t port = 0;
  auto bridge = serving({}, &port);
  // Both connections are opened before the limit is lowered, so under the limit only the request
  // itself has to be dealt with.
  RawConnection before(port), after(port);
  ASSERT_TRUE(before.connected() && after.connected());
  // The C library keeps the stacks of ended threads for new ones; threads that stay take them all.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::vector<std::thread> holders;
  for (int i = 0; i < 16; ++i)
    holders.emplace_back([&] {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return done; });
    });
  // The first number in statm is the size of the whole address space in pages, which is the
  // quantity RLIMIT_AS restricts.
  long pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
  }
  ASSERT_GT(pages, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit low = saved;
  // Less than one thread stack above what is mapped now.
  low.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
  // With 100,000 pages of 4096 bytes mapped, the limit would be 409,600,000 + 2,097,152 =
  // 411,697,152 bytes. Mapping a stack larger than the 2 MiB left over then fails, and so does
  // making the thread.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &low), 0);
  // The outcome is only stored here and is checked after the limit is restored and the holders are
  // joined. An ASSERT in between would return with joinable threads, and destroying those ends the
  // process.
  const bool sent = before.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const test::Reply refused = before.read_reply();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  {
    std::lock_guard lk(mu);
    done = true;
  }
  cv.notify_all();
  for (auto& t : holders) t.join();
  ASSERT_TRUE(sent);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, R"({"error": "server busy"})");
  // Uses the connection that sat idle through the shortage, so it shows both that the connection
  // survived and that a worker can be made again.
  ASSERT_TRUE(after.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(after.read_reply().status, 200);
#endif
}
#endif

// ---- the process's server -----------------------------------------------------------------

// Listeners holding `n` consecutive ports from a free base, as another program would.
struct HeldPorts {
  // Declared before the acceptors so that it outlives them. It is never run: a listening socket
  // holds its port without anyone accepting.
  boost::asio::io_context ioc;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> held;
  int base = 0;
  // Asks the system for a free port, then tries to listen on it and the n - 1 ports after it. If
  // one of them is taken, it starts over from another base, up to 50 times. `held` ends up with
  // all n listeners or empty, so tests check it before using `base`.
  explicit HeldPorts(int n) {
    using boost::asio::ip::tcp;
    for (int attempt = 0; attempt < 50 && held.empty(); ++attempt) {
      tcp::acceptor probe(ioc, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
      base = probe.local_endpoint().port();
      // The probe has to let go of the port, or the first bind below would find it in use.
      probe.close();
      // Keeps the held ports and the range the server will scan after them within valid port
      // numbers.
      if (base + n + PORT_SCAN > 65535) continue;
      for (int i = 0; i < n; ++i) {
        auto a = std::make_unique<tcp::acceptor>(ioc);
        boost::system::error_code ec;
        a->open(tcp::v4(), ec);
        if (!ec)
          a->bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), static_cast<uint16_t>(base + i)),
                  ec);
        if (!ec) a->listen(16, ec);
        if (ec) {
          // Drops a partial run, which also keeps the outer loop going, since that loop stops once
          // `held` is not empty.
          held.clear();
          break;
        }
        held.push_back(std::move(a));
      }
    }
  }
};

class FeedStart : public ::testing::Test {
 protected:
  // The lambda is called on the spot, so the options can be filled in before Feed is constructed
  // from them.
  Feed feed{[] {
    BridgeOptions o;
    o.icon_host = "icons.example";
    return o;
  }()};
  std::optional<int> start(FeedMethods methods, const Json& port) {
    return feed.start(std::move(methods), port);
  }
  std::optional<int> port() const { return feed.port(); }
  void stop() { feed.stop(); }
};

TEST_F(FeedStart, ATakenPortMovesTheServerToTheNext) {
  HeldPorts taken(1);
  ASSERT_FALSE(taken.held.empty());
  auto bound = start({}, taken.base);
  ASSERT_TRUE(bound);
  // The scan covers `base` up to `base + PORT_SCAN - 1`. The first is held, so the answer must lie
  // strictly between the two bounds.
  EXPECT_GT(*bound, taken.base);
  EXPECT_LT(*bound, taken.base + PORT_SCAN);
  EXPECT_EQ(port(), bound);
  // No bridge object: the feeds say so, the rest is served.
  EXPECT_EQ(get(static_cast<uint16_t>(*bound), "/shopping.json").status, 503);
  EXPECT_EQ(get(static_cast<uint16_t>(*bound), "/health").status, 200);
  // Running already: the same port, nothing changes.
  EXPECT_EQ(start({}, 1), bound);
  stop();
  EXPECT_FALSE(port());
}

TEST_F(FeedStart, AllEightPortsTakenLeaveTheFeedOff) {
  HeldPorts taken(PORT_SCAN);
  ASSERT_FALSE(taken.held.empty());
  // The port is given as text here. Digits in a string are accepted, so the result is an empty
  // optional and not the exception that "eighty" causes.
  EXPECT_FALSE(start({}, std::to_string(taken.base)));
  EXPECT_FALSE(port());
}

TEST_F(FeedStart, ThePortMustReadAsAWholeNumber) {
  EXPECT_THROW(start({}, "eighty"), std::invalid_argument);
  EXPECT_THROW(start({}, Json::array()), std::invalid_argument);
  // A rejected port leaves the feed stopped, not half started.
  EXPECT_FALSE(port());
}

TEST_F(FeedStart, TheConsoleLineSaysWhenTheWantedPortWasTaken) {
  HeldPorts taken(1);
  ASSERT_FALSE(taken.held.empty());
  const std::string line = start_at_startup(feed, {}, true, taken.base);
  ASSERT_TRUE(port());
  EXPECT_EQ(line, "iCUE feed listening on http://127.0.0.1:" + std::to_string(*port()) + " (" +
                      std::to_string(taken.base) + " was in use)");
  // Copied before stop(), after which port() is empty.
  const int moved = *port();
  stop();
  // The port it moved to is free again: asked for, it is taken without a note.
  EXPECT_EQ(start_at_startup(feed, {}, true, moved),
            "iCUE feed listening on http://127.0.0.1:" + std::to_string(moved));
}

TEST_F(FeedStart, TheConsoleLineOfAFeedTurnedOffOrMisconfigured) {
  // When the feed is turned off the port is not judged: null gives an empty line and no error.
  EXPECT_EQ(start_at_startup(feed, {}, false, nullptr), "");
  EXPECT_FALSE(port());
  // start() throws for this value, but start_at_startup turns the failure into a line for the
  // console, so a bad setting does not stop the caller.
  EXPECT_EQ(start_at_startup(feed, {}, true, "eighty"),
            "iCUE feed not started: port is not a number: eighty");
  HeldPorts taken(PORT_SCAN);
  ASSERT_FALSE(taken.held.empty());
  EXPECT_EQ(start_at_startup(feed, {}, true, taken.base),
            "iCUE feed not started: no free port from " + std::to_string(taken.base));
}

TEST(FeedWidgetDir, TheEnvironmentNamesTheFolder) {
  {
    ryx::test::ScopedEnv env("RYX_WIDGET_DIR", "some-widget");
    EXPECT_EQ(widget_dir(), std::filesystem::path("some-widget"));
  }
  ryx::test::ScopedEnv unset("RYX_WIDGET_DIR", std::nullopt);
  // With the variable unset, the default path ends in `icue` followed by WIDGET_DIR_NAME.
  EXPECT_EQ(widget_dir().filename(), WIDGET_DIR_NAME);
  EXPECT_EQ(widget_dir().parent_path().filename(), "icue");
}

}  // namespace
}  // namespace ryx::icue_bridge
