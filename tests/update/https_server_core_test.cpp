// The loopback server core over TLS: a request is answered through the core, and a client that
// never finishes its handshake is dropped at the read time-out while others are served.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "core/app_fixture.h"
#include "https_test_server.h"
#include "net/native_http_client.h"
#include "net/server_core.h"
#include "net/server_tls.h"

namespace ryx::net {
namespace {

using namespace std::chrono_literals;

// A TCP connection to the server that says what it is told and nothing more.
class StalledClient {
 public:
  StalledClient(uint16_t port, std::string_view first_bytes) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 ::send(fd_, first_bytes.data(), first_bytes.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(first_bytes.size());
  }
  ~StalledClient() { ::close(fd_); }
  StalledClient(const StalledClient&) = delete;
  StalledClient& operator=(const StalledClient&) = delete;
  bool connected() const { return connected_; }
  // True once the server has closed the connection, waiting at most `bound`.
  bool closed_within(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    char byte;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = ::recv(fd_, &byte, 1, 0);
      if (n <= 0) return true;  // an end or a reset
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(HttpsServerCore, AStalledHandshakeIsDroppedAtTheReadTimeoutWhileOthersAreServed) {
  testing::TempDir certs;
  test::write_test_certificates(certs.path());
  LoopbackOptions o;
  o.limits.read_timeout = 600ms;
  std::string error;
  o.transport = tls_transport(certs.path() / "server.pem", certs.path() / "server.key", &error);
  ASSERT_TRUE(o.transport) << error;
  LoopbackServer* self = nullptr;
  std::atomic<std::size_t> open_while_serving{0};
  LoopbackServer server(
      [&](const ServerRequest& r) {
        open_while_serving = self->open_connections();
        return ServerResponse{200, {}, "served " + r.target};
      },
      std::move(o));
  self = &server;
  auto port = server.start(0);
  ASSERT_TRUE(port);

  // One says nothing, one stops inside its first TLS record.
  StalledClient silent(*port, "");
  StalledClient partial(*port, std::string_view("\x16\x03\x01\x00", 4));
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(partial.connected());

  auto client = make_native_http_client("RyxHelper", certs.path() / "ca.pem");
  HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(*port) + "/x";
  auto answer = client->fetch(request);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
  EXPECT_EQ(answer.value().body, "served /x");
  EXPECT_EQ(open_while_serving.load(), 3u);  // both stalled clients were still waiting

  EXPECT_TRUE(silent.closed_within(10s));
  EXPECT_TRUE(partial.closed_within(10s));
}

TEST(HttpsServerCore, UnloadableCertificatesAreReported) {
  testing::TempDir certs;
  test::write_test_certificates(certs.path());
  const auto dir = certs.path();
  struct Case {
    const char* name;
    std::filesystem::path chain, key;
  };
  const Case cases[] = {
      {"missing_chain", dir / "none.pem", dir / "server.key"},
      {"missing_key", dir / "server.pem", dir / "none.key"},
      {"key_of_another_certificate", dir / "server.pem", dir / "ca.key"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(tls_transport(c.chain, c.key, &error), nullptr) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
}  // namespace ryx::net
