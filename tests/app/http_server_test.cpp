// The server's own rules, with small limits: size caps, the header time-out, concurrent
// connections and stopping with connections open.
#include "app/harness/http_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <latch>
#include <system_error>
#include <thread>

#include "app/harness_client.h"

namespace ryx::harness {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Sends raw bytes and reads until the server closes; the status of the first answer (0: none).
int raw_exchange(uint16_t port, const std::string& bytes, std::string* all = nullptr) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  s.connect({asio::ip::address_v4::loopback(), port});
  boost::system::error_code ec;
  asio::write(s, asio::buffer(bytes), ec);
  std::string got;
  char buf[4096];
  for (;;) {
    size_t n = s.read_some(asio::buffer(buf), ec);
    got.append(buf, n);
    if (ec) break;
  }
  if (all) *all = got;
  if (got.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(got.substr(9, 3));
}

HttpServerLimits small_limits() {
  HttpServerLimits l = harness_limits();
  l.header_bytes = 1024;
  l.body_bytes = 64;
  l.read_timeout = std::chrono::milliseconds(300);
  return l;
}

TEST(HttpServer, AnswersAndEnforcesItsLimits) {
  HttpServer server(
      [](const HttpRequest& r) {
        if (r.target == "/boom") throw std::runtime_error("boom");
        return json_response(200, "{\"m\":\"" + r.method + "\",\"n\":" + std::to_string(r.body.size()) + "}");
      },
      small_limits());
  auto port = server.start(0);
  ASSERT_TRUE(port);
  auto ok = test::http_call(*port, "POST", "/x", std::string(64, 'a'));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"m\":\"POST\",\"n\":64}");
  EXPECT_EQ(test::http_call(*port, "POST", "/x", std::string(65, 'a')).status, 413);
  EXPECT_EQ(test::http_call(*port, "GET", "/" + std::string(2000, 'a')).status, 431);
  auto boom = test::http_call(*port, "GET", "/boom");
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(boom.body, "{\"error\": \"boom\"}");
  EXPECT_EQ(raw_exchange(*port, "NOT HTTP AT ALL\r\n\r\n"), 400);
  // A client that never finishes its header is cut off.
  EXPECT_EQ(raw_exchange(*port, "GET / HTTP/1.1\r\nHost: x\r\n"), 0);
}

// An operation that starts a thread of its own meets the same limit as the server's workers: it
// is busy, and the server goes on.
TEST(HttpServer, AThreadThatCannotBeMadeInAHandlerAnswers503) {
  HttpServer server([](const HttpRequest& r) {
    if (r.target == "/spawn")
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return json_response(200, "{}");
  });
  auto port = server.start(0);
  ASSERT_TRUE(port);
  auto busy = test::http_call(*port, "GET", "/spawn");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "{\"error\": \"Service Unavailable\"}");
  EXPECT_EQ(test::http_call(*port, "GET", "/").status, 200);
}

TEST(HttpServer, KeepsConnectionsAliveAndServesThemConcurrently) {
  std::latch both(2);
  HttpServer server([&](const HttpRequest& r) {
    if (r.target == "/wait") {
      both.arrive_and_wait();  // returns only when a second request is in progress too
    }
    return json_response(200, "{}");
  });
  auto port = server.start(0);
  ASSERT_TRUE(port);
  std::thread first([&] { EXPECT_EQ(test::http_call(*port, "GET", "/wait").status, 200); });
  EXPECT_EQ(test::http_call(*port, "GET", "/wait").status, 200);
  first.join();
  std::string all;
  raw_exchange(*port,
               "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
               &all);
  size_t answers = 0;
  for (size_t at = all.find("HTTP/1.1 200"); at != std::string::npos; at = all.find("HTTP/1.1 200", at + 1))
    ++answers;
  EXPECT_EQ(answers, 2u);
}

TEST(HttpServer, StopEndsIdleConnectionsAndRefusesNewOnes) {
  HttpServer server([](const HttpRequest&) { return json_response(200, "{}"); });
  auto port = server.start(0);
  ASSERT_TRUE(port);
  asio::io_context ioc;
  tcp::socket idle(ioc);
  idle.connect({asio::ip::address_v4::loopback(), *port});  // kept open, no request
  std::string req = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  asio::write(idle, asio::buffer(req));
  char buf[512];
  boost::system::error_code ec;
  EXPECT_GT(idle.read_some(asio::buffer(buf), ec), 0u);  // answered, connection kept alive
  server.stop();
  EXPECT_EQ(test::http_call(*port, "GET", "/").status, 0);
  for (;;) {
    idle.read_some(asio::buffer(buf), ec);
    if (ec) break;
  }
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
}

TEST(HttpServer, APortInUseIsReported) {
  HttpServer a([](const HttpRequest&) { return json_response(200, "{}"); });
  auto port = a.start(0);
  ASSERT_TRUE(port);
  HttpServer b([](const HttpRequest&) { return json_response(200, "{}"); });
  std::string error;
  EXPECT_FALSE(b.start(*port, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace ryx::harness
