/*
 * Pins down how URLs are split, how a redirect's location is resolved against the page that sent
 * it, and how service addresses are read from the environment. Splitting and resolving return an
 * empty result for input they refuse, so each case checks that before reading a value. The service
 * tests set variables through ScopedEnv objects and then compare the trailing slash, which differs
 * between services.
 */
#include "net/url.h"

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "net/service_urls.h"
#include "platform/test_support.h"

namespace {

using ryx::net::resolve_location;
using ryx::net::split_url;

// Scheme and host come back in lower case, the fragment is dropped and IPv6 brackets are removed.
// A missing port becomes 80 for http, and a missing path becomes "/", even before a query. Ports 0
// and 99999 fall outside 1 to 65535.
TEST(Url, SplitsHttpUrlsOnly) {
  auto p = split_url("HTTPS://Example.TEST:8443/a/b?q=1#frag");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scheme, "https");
  EXPECT_EQ(p->host, "example.test");
  EXPECT_EQ(p->port, 8443);
  EXPECT_EQ(p->path_query, "/a/b?q=1");
  auto bare = split_url("http://[::1]?x");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host, "::1");
  EXPECT_EQ(bare->port, 80);
  EXPECT_EQ(bare->path_query, "/?x");
  for (const char* bad : {"ftp://h/x", "file:///etc/passwd", "http://", "http://u:p@h/", "http://h:0/",
                          "http://h:99999/", "http://h:8x/", "//h/x", "h/x"}) {
    EXPECT_FALSE(split_url(bad)) << bad;
  }
}

// Relative results are rebuilt from the split base, so they carry an explicit :80, while a full
// URL passes unchanged and "//" borrows just the scheme. "sib" replaces "page", and surplus ".."
// steps stop at the root.
TEST(Url, ResolvesRedirectLocations) {
  struct Case {
    const char* location;
    const char* expected;  // empty: refused
  } cases[] = {
      {"https://other.test/x", "https://other.test/x"},
      {"//cdn.test/y", "http://cdn.test/y"},
      {"/root?a=1", "http://h.test:80/root?a=1"},
      {"sib", "http://h.test:80/dir/sib"},
      {"../../../up", "http://h.test:80/up"},
      {"./here/", "http://h.test:80/dir/here/"},
      {"?q=2", "http://h.test:80/dir/page?q=2"},
      {"ftp://h.test/f", ""},
      {"javascript:alert(1)", ""},
  };
  for (const auto& c : cases) {
    auto r = resolve_location("http://h.test/dir/page?q=1", c.location);
    if (*c.expected) {
      ASSERT_TRUE(r) << c.location;
      EXPECT_EQ(*r, c.expected) << c.location;
    } else {
      EXPECT_FALSE(r) << c.location;
    }
  }
}

TEST(Url, StatusErrorTextAndServiceBase) {
  EXPECT_EQ(ryx::net::status_error_text(403, ryx::net::standard_reason(403)), "HTTP 403 Forbidden");
  EXPECT_EQ(ryx::net::status_error_text(599, ""), "HTTP 599");
  {
    ryx::test::ScopedEnv env("RYX_TEST_BASE", std::string("http://127.0.0.1:9/dumps//"));
    EXPECT_EQ(ryx::net::resolve_service_base("RYX_TEST_BASE", "https://built.example"),
              "http://127.0.0.1:9/dumps");
  }
  // An empty variable counts as unset, so the built-in address is used, less its trailing slash.
  ryx::test::ScopedEnv empty("RYX_TEST_BASE", std::string());
  EXPECT_EQ(ryx::net::resolve_service_base("RYX_TEST_BASE", "https://built.example/"),
            "https://built.example");
  ryx::test::ScopedEnv unset("RYX_DUMP_BASE", std::nullopt);
  EXPECT_EQ(ryx::net::dump_base_url().rfind("https://", 0), 0u);
}

TEST(Url, TheFeedbackBoardIsTheBaseWithAPathAndTheMarketBaseEndsInASlash) {
  {
    ryx::test::ScopedEnv base("RYX_FEEDBACK_URL", std::string("https://fb.example"));
    EXPECT_EQ(ryx::net::feedback_url(), "https://fb.example/");
  }
  {
    ryx::test::ScopedEnv base("RYX_FEEDBACK_URL", std::string("https://fb.example/board/"));
    EXPECT_EQ(ryx::net::feedback_url(), "https://fb.example/board");
  }
  ryx::test::ScopedEnv market("RYX_MARKET_BASE", std::string("http://127.0.0.1:9/api/v1"));
  EXPECT_EQ(ryx::net::market_base_url(), "http://127.0.0.1:9/api/v1/");
}

}  // namespace
