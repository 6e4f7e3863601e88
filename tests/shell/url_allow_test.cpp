/*
 * Decides by tables of addresses which links may be opened and in what form. Both functions return
 * the address to open, or nothing for a refusal, and the result can differ from the input. One
 * compares the host with a list, the other accepts a single local address on a given port.
 */
#include "shell/url_allow.h"

#include <gtest/gtest.h>

namespace ryx::shell {
namespace {

// A host matches if it equals a listed name or ends with a dot and that name. So "fr.wiki.test"
// passes through "wiki.test", while "evil-example.com" only shares the ending. User info goes,
// scheme and host become lower case, and the path keeps its case.
TEST(CheckedUrl, OpensOnlyHttpLinksToListedHostsAndTheirSubdomains) {
  const std::vector<std::string> hosts = {"example.com", "wiki.test"};
  struct Case {
    const char* name;
    const char* url;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"exact host", "https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      {"sub-domain", "https://fr.wiki.test/Page_1", "https://fr.wiki.test/Page_1"},
      {"plain http with port", "http://example.com:8080/", "http://example.com:8080/"},
      {"case is folded", "HTTPS://Example.COM/X", "https://example.com/X"},
      {"user info is dropped", "https://me:pw@example.com/", "https://example.com/"},
      {"prefix glued to the name", "https://evil-example.com/", std::nullopt},
      {"glued without a dash", "https://badexample.com/", std::nullopt},
      {"listed name as a sub-domain of another", "https://example.com.evil.net/", std::nullopt},
      {"user info naming the listed host", "https://example.com@evil.net/", std::nullopt},
      {"backslash trick", "https://evil.net\\@example.com/", std::nullopt},
      {"percent-encoded host", "https://example%2Ecom/", std::nullopt},
      {"percent-encoded slash", "https://evil.net%2F.example.com/", std::nullopt},
      {"javascript scheme", "javascript://example.com/%0Aalert(1)", std::nullopt},
      {"file scheme", "file://example.com/etc/passwd", std::nullopt},
      {"no host", "https:///path", std::nullopt},
      {"no authority", "https:example.com", std::nullopt},
      {"relative", "//example.com/", std::nullopt},
      {"not a URL", "not a url", std::nullopt},
      {"empty", "", std::nullopt},
      {"IP literal", "http://127.0.0.1/", std::nullopt},
      {"trailing dot", "https://example.com./", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checked_url(c.url, hosts), c.opened) << c.name;
}

TEST(CheckedUrl, DefaultListHasFiveHosts) {
  ASSERT_EQ(default_url_hosts().size(), 5u);
  // Each default entry must come back unchanged, so it has to be a plain lower-case host name.
  for (const auto& h : default_url_hosts())
    EXPECT_EQ(checked_url("https://" + h + "/", default_url_hosts()), "https://" + h + "/");
}

// The host is compared as written, so "localhost" is refused although it usually means the same
// machine.
TEST(CheckedFeedUrl, OnlyTheFeedsOwnLoopbackPort) {
  struct Case {
    const char* name;
    const char* url;
    std::optional<std::string> opened;
  } cases[] = {
      {"diagnostics page", "http://127.0.0.1:8778/diag.html", "http://127.0.0.1:8778/diag.html"},
      {"user info dropped", "http://me@127.0.0.1:8778/", "http://127.0.0.1:8778/"},
      {"another port", "http://127.0.0.1:8779/diag.html", std::nullopt},
      {"no port", "http://127.0.0.1/diag.html", std::nullopt},
      {"https", "https://127.0.0.1:8778/", std::nullopt},
      {"localhost name", "http://localhost:8778/", std::nullopt},
      {"other address", "http://127.0.0.2:8778/", std::nullopt},
      {"look-alike name", "http://127.0.0.1.nip.io:8778/", std::nullopt},
      {"not a URL", "127.0.0.1:8778", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checked_feed_url(c.url, 8778), c.opened) << c.name;
  // Port 0 means there is no feed, so even an address that passed above is refused.
  EXPECT_EQ(checked_feed_url("http://127.0.0.1:8778/", 0), std::nullopt) << "feed off";
}

}  // namespace
}  // namespace ryx::shell
