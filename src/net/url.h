#pragma once
// The small amount of URL handling the HTTP backends need.
#include <optional>
#include <string>
#include <string_view>

namespace ryx::net {

struct UrlParts {
  std::string scheme;      // "http" or "https", lower case
  std::string host;        // without brackets for IPv6 literals
  int port = 0;            // explicit or the scheme's default
  std::string path_query;  // "/" when empty; the fragment is dropped
};

// Splits an absolute http(s) URL; nothing for other schemes, user info, or a bad port.
std::optional<UrlParts> split_url(std::string_view url);

// The absolute URL a Location header points to, relative to the URL that answered with it.
// Nothing when the result is not an http(s) URL.
std::optional<std::string> resolve_location(std::string_view base_url, std::string_view location);

// Percent-encodes the bytes of UTF-8 text: ASCII letters and digits and the characters of `keep`
// stay as they are, every other byte becomes %XX (upper-case hex).
std::string percent_encode(std::string_view text, std::string_view keep);

}  // namespace ryx::net
