// One contract for the platform's HTTP client, run against a loopback server: libcurl natively,
// WinHTTP in the Windows build under Wine, there over HTTPS too through the test PKI's relay.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>

#include "loopback_server.h"
#include "net/native_http_client.h"
#ifdef _WIN32
#include "tls_relay.h"
#endif

namespace {

using namespace std::chrono_literals;
using ryx::net::HttpRequest;
using ryx::test::LoopbackConnection;
using ryx::test::LoopbackRequest;

enum class Transport { kPlain, kTls };

class HttpContract : public ::testing::TestWithParam<Transport> {
 protected:
  ryx::test::LoopbackServer server;
  // The name given here is the default User-Agent; a request that carries its own header replaces
  // it.
  std::unique_ptr<ryx::net::HttpClient> client = ryx::net::make_native_http_client("RyxTest/1");
#ifdef _WIN32
  // Stays empty for plain HTTP, which is how url() tells the two cases apart. Declared after
  // server, so it is destroyed before the server it forwards to.
  std::optional<ryx::test::TlsRelay> relay;

  void SetUp() override {
    if (GetParam() != Transport::kTls) return;
    auto pki = ryx::test::test_pki_dir();
    // Skipping in SetUp also keeps the test body from running, so a case never falls back to plain
    // HTTP under the https name.
    if (!pki) GTEST_SKIP() << "no test PKI (ctest's ryx_test_pki fixture makes one)";
    relay.emplace(*pki, server.port(), "good");
  }
#endif

  // The address of a path on the server, through the relay when the case runs over TLS.
  std::string url(std::string_view path) const {
#ifdef _WIN32
    if (relay) return relay->url(path);
#endif
    return server.url(path);
  }

  // The URL is built through url(), so the same test body runs over either transport. The default
  // time-out keeps a hung exchange from blocking the suite.
  HttpRequest get(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    HttpRequest r;
    r.url = url(path);
    r.total_timeout = timeout;
    return r;
  }
};

// ctest shows the parameter in each case's name.
void PrintTo(Transport transport, std::ostream* out) {
  *out << (transport == Transport::kTls ? "https" : "http");
}

// Supplies the suffix of the generated test name, which must be unique within the suite and made
// of letters, digits or underscores.
std::string transport_name(const ::testing::TestParamInfo<Transport>& param) {
  return param.param == Transport::kTls ? "https" : "http";
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Loopback, HttpContract, ::testing::Values(Transport::kPlain, Transport::kTls),
                         transport_name);
#else
INSTANTIATE_TEST_SUITE_P(Loopback, HttpContract, ::testing::Values(Transport::kPlain), transport_name);
#endif

TEST_P(HttpContract, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
  server.route("/hello", [](const LoopbackRequest&, LoopbackConnection& c) {
    c.respond(200, "hello", {{"X-Answer", "yes"}, {"Content-Type", "text/plain"}});
  });
  // Routing ignores the query, so this reaches /hello, while the recorded target must still carry
  // ?x=1.
  auto r = client->fetch(get("/hello?x=1"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->reason, "OK");
  EXPECT_EQ(r->body, "hello");
  // The server sent X-Answer; asking in lower case shows that lookup ignores the case of header
  // names.
  ASSERT_NE(r->header("x-answer"), nullptr);
  EXPECT_EQ(*r->header("x-answer"), "yes");

  HttpRequest post = get("/hello");
  post.method = "POST";
  // The accented letter makes the body longer in bytes than in characters (ten against nine in
  // UTF-8), so a length counted in characters would cut it short.
  post.body = R"({"q":"é"})";
  post.headers = {{"User-Agent", "RyxHelper"}, {"Content-Type", "application/json"}, {"X-Key", "k1"}};
  ASSERT_TRUE(client->fetch(post).ok());

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/hello?x=1");
  EXPECT_EQ(seen[0].header("user-agent"), "RyxTest/1");
  EXPECT_TRUE(seen[0].body.empty());
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].header("user-agent"), "RyxHelper");
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
  EXPECT_EQ(seen[1].header("x-key"), "k1");
  EXPECT_EQ(seen[1].body, R"({"q":"é"})");
}

TEST_P(HttpContract, StatusOutsideTwoHundredsIsAnErrorButExchangeKeepsTheBody) {
  struct Case {
    int status;
    // The expected fetch error; an empty string marks a status that fetch must accept.
    const char* text;
  } cases[] = {{403, "HTTP 403 Forbidden"},
               {404, "HTTP 404 Not Found"},
               {500, "HTTP 500 Internal Server Error"},
               {429, "HTTP 429 Too Many Requests"},
               {204, ""},
               {299, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::string path = "/status/" + std::to_string(c.status);
    // The handler keeps a reference to c, which works because cases outlives every request made in
    // this test.
    server.route(path, [&c](const LoopbackRequest&, LoopbackConnection& conn) {
      // A 204 answer may not carry a body, so none is sent or expected for it.
      conn.respond(c.status, c.status == 204 ? "" : "details");
    });
    auto fetched = client->fetch(get(path));
    EXPECT_EQ(fetched.ok(), *c.text == '\0');
    if (!fetched.ok()) {
      EXPECT_EQ(fetched.error(), c.text);
    }
    // The same path again through exchange, which reports success for any status here and so lets
    // the caller read the body of an error answer.
    auto exchanged = client->exchange(get(path));
    ASSERT_TRUE(exchanged.ok()) << exchanged.error();
    EXPECT_EQ(exchanged->status, c.status);
    EXPECT_EQ(exchanged->body, c.status == 204 ? "" : "details");
  }
}

TEST_P(HttpContract, FollowsRedirectsUpToTheLimit) {
  // /hop/N answers with a relative redirect to /hop/N-1; /hop/0 is the destination.
  for (int n = 0; n <= 4; ++n) {
    server.route("/hop/" + std::to_string(n), [n](const LoopbackRequest&, LoopbackConnection& c) {
      if (n == 0) {
        c.respond(200, "landed");
      } else {
        // Odd hops use 302 and even ones 301, so both codes are followed in one chain. Hop 1 sends
        // the bare "0", which resolves against /hop/1 to /hop/0; the others send a path from the
        // root.
        c.respond(n % 2 ? 302 : 301, "", {{"Location", n == 1 ? "0" : "/hop/" + std::to_string(n - 1)}});
      }
    });
  }
  server.route("/absolute", [this](const LoopbackRequest&, LoopbackConnection& c) {
    // Built with url() rather than server.url(), so that under TLS the absolute target leads back
    // through the relay and keeps the https scheme.
    c.respond(307, "", {{"Location", url("/hop/0")}});
  });
  server.route("/see-other", [](const LoopbackRequest&, LoopbackConnection& c) {
    c.respond(303, "", {{"Location", "/hop/0"}});
  });

  HttpRequest r = get("/hop/3");
  // The chain 3, 2, 1, 0 takes exactly three redirects, so the limit itself is still allowed;
  // /hop/4 below needs a fourth and must fail.
  r.max_redirects = 3;
  auto landed = client->fetch(r);
  ASSERT_TRUE(landed.ok()) << landed.error();
  EXPECT_EQ(landed->body, "landed");

  r = get("/hop/4");
  r.max_redirects = 3;
  auto too_many = client->fetch(r);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error(), ryx::net::kErrTooManyRedirects);

  r = get("/hop/2");
  // Zero means redirects are not followed, which is not an error: the 301 itself comes back. It
  // takes exchange to see it, since fetch would turn that status into a failure.
  r.max_redirects = 0;
  auto unfollowed = client->exchange(r);
  ASSERT_TRUE(unfollowed.ok()) << unfollowed.error();
  EXPECT_EQ(unfollowed->status, 301);
  ASSERT_NE(unfollowed->header("location"), nullptr);
  EXPECT_EQ(*unfollowed->header("location"), "/hop/1");

  ASSERT_TRUE(client->fetch(get("/absolute")).ok());

  // 303 turns a POST into a GET without a body.
  std::size_t before = server.requests().size();
  r = get("/see-other");
  r.method = "POST";
  r.body = "form";
  auto other = client->fetch(r);
  ASSERT_TRUE(other.ok()) << other.error();
  auto seen = server.requests();
  // Two more requests: the POST to /see-other and the follow-up to /hop/0, which is the last one
  // recorded.
  ASSERT_EQ(seen.size(), before + 2);
  EXPECT_EQ(seen.back().method, "GET");
  EXPECT_TRUE(seen.back().body.empty());
}

TEST_P(HttpContract, BodyLimitAppliesAfterDecompression) {
  // One repeated byte shrinks to a few hundred bytes under gzip. The 1024 limit below is therefore
  // larger than what travels but far smaller than the decoded text, and only a limit on decoded
  // bytes refuses it.
  const std::string text(256 * 1024, 'a');
  server.route("/plain", [&text](const LoopbackRequest&, LoopbackConnection& c) { c.respond(200, text); });
  server.route("/gzip", [&text](const LoopbackRequest& req, LoopbackConnection& c) {
    // A client that does not offer gzip gets the text unpacked, which would pass the cases without
    // any decoding; the loop at the end rules that out.
    if (req.header("accept-encoding").find("gzip") == std::string::npos) {
      c.respond(200, text);
    } else {
      c.respond(200, ryx::test::gzip(text), {{"Content-Encoding", "gzip"}});
    }
  });
  struct Case {
    const char* path;
    std::size_t limit;
    bool ok;
  } cases[] = {{"/plain", text.size(), true},
               {"/plain", text.size() - 1, false},
               {"/gzip", text.size(), true},
               {"/gzip", text.size() - 1, false},
               {"/gzip", 1024, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
    HttpRequest r = get(c.path);
    r.max_body_bytes = c.limit;
    auto answer = client->fetch(r);
    // The message picks its text by outcome, because error() is only meaningful on a failed
    // result.
    ASSERT_EQ(answer.ok(), c.ok) << (answer.ok() ? "" : answer.error());
    if (c.ok) {
      EXPECT_EQ(answer->body, text);
    } else {
      EXPECT_EQ(answer.error(), ryx::net::kErrTooLarge);
    }
  }
  // Both backends ask for gzip, so the compressed cases above really were decoded.
  for (const auto& seen : server.requests()) {
    EXPECT_NE(seen.header("accept-encoding").find("gzip"), std::string::npos) << seen.target;
  }
}

// The deadline bounds the whole exchange: a server that never answers, and one that trickles
// bytes fast enough to satisfy any per-read time-out, both end at the deadline.
TEST_P(HttpContract, TotalDeadlineHoldsAgainstStallsAndTrickles) {
  // Far longer than the client's deadline, yet it ends early when the server stops, so teardown
  // does not wait out the minute.
  server.route("/stall", [](const LoopbackRequest&, LoopbackConnection& c) { c.wait_for_stop(60s); });
  server.route("/trickle", [](const LoopbackRequest&, LoopbackConnection& c) {
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n")) return;
    // One byte every 100 ms: about 15 of the promised 100000 have arrived at the 1500 ms deadline,
    // and the full body would take close to three hours.
    while (!c.wait_for_stop(100ms)) {
      if (!c.send("x")) return;
    }
  });
  for (const char* path : {"/stall", "/trickle"}) {
    SCOPED_TRACE(path);
    auto start = std::chrono::steady_clock::now();
    auto r = client->fetch(get(path, 1500ms));
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ryx::net::kErrTimedOut);
    // Generous upper bound: only a deadline that is not enforced runs this long.
    EXPECT_LT(elapsed, 8s);
  }
}

TEST_P(HttpContract, IncompleteAnswersAndUnreachableServersFail) {
  server.route("/short", [](const LoopbackRequest&, LoopbackConnection& c) {
    // Ten body bytes where the header promises 100.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly ten b");
  });
  server.route("/short-chunked", [](const LoopbackRequest&, LoopbackConnection& c) {
    // The one chunk is whole (hex a is ten bytes), but the zero-length chunk that ends a chunked
    // body never comes.
    c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\na\r\nonly ten b\r\n");
  });
  server.route("/no-answer", [](const LoopbackRequest&, LoopbackConnection&) {});
  for (const char* path : {"/short", "/short-chunked", "/no-answer"}) {
#ifdef _WIN32
    // WinHTTP hands over a chunked body cut off by a closed connection as if it were complete,
    // and shows callers no chunk framing to check; JSON readers still catch the cut.
    if (std::string(path) == "/short-chunked") continue;
#endif
    auto r = client->fetch(get(path));
    EXPECT_FALSE(r.ok()) << path << " gave " << (r.ok() ? r->body : "");
  }

  HttpRequest closed;
  // Built by hand instead of with get(), since it must miss the server and, under TLS, the relay
  // too.
  closed.url = "http://127.0.0.1:" + std::to_string(ryx::test::unused_loopback_port()) + "/x";
  closed.total_timeout = 10s;
  auto refused = client->fetch(closed);
  ASSERT_FALSE(refused.ok());
  // A refused connection must be reported as its own failure, not left to run into the deadline.
  EXPECT_NE(refused.error(), ryx::net::kErrTimedOut);

  // An unsupported scheme, text without a scheme and an empty string must all give the same error.
  for (const char* bad : {"ftp://127.0.0.1/x", "not a url", ""}) {
    HttpRequest r;
    r.url = bad;
    r.total_timeout = 5s;
    auto answer = client->fetch(r);
    ASSERT_FALSE(answer.ok()) << bad;
    EXPECT_EQ(answer.error(), ryx::net::kErrBadUrl) << bad;
  }
}

#ifdef _WIN32
// The client checks the server: a certificate from a root the machine does not trust, or one
// for another host, fails the exchange before any request is sent.
TEST(HttpsTrust, OnlyATrustedCertificateForTheHostIsAccepted) {
  auto pki = ryx::test::test_pki_dir();
  if (!pki) GTEST_SKIP() << "no test PKI (ctest's ryx_test_pki fixture makes one)";
  ryx::test::LoopbackServer server;
  server.route("/hello", [](const LoopbackRequest&, LoopbackConnection& c) { c.respond(200, "hello"); });
  auto client = ryx::net::make_native_http_client("RyxTest/1");
  struct Case {
    const char* certificate;
    bool ok;
  } cases[] = {{"good", true}, {"untrusted", false}, {"wrong-host", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate);
    // A new relay for each certificate, all in front of the same server, so that the request count
    // at the end covers the three cases together.
    ryx::test::TlsRelay relay(*pki, server.port(), c.certificate);
    HttpRequest r;
    r.url = relay.url("/hello");
    r.total_timeout = 10s;
    r.https_only = true;
    auto answer = client->fetch(r);
    ASSERT_EQ(answer.ok(), c.ok) << (answer.ok() ? answer->body : answer.error());
    if (c.ok) {
      EXPECT_EQ(answer->body, "hello");
    } else {
      // An unknown root and a wrong host name give the same text; callers cannot tell them apart
      // by it.
      EXPECT_EQ(answer.error(), "secure connection failed");
    }
  }
  // Only the "good" case got through; the other two stopped at the handshake, so the server saw
  // one request out of three attempts.
  EXPECT_EQ(server.requests().size(), 1u);
}
#endif

}  // namespace
