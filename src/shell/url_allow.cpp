#include "shell/url_allow.h"

#include <algorithm>
#include <boost/url.hpp>

#include "core/text.h"

namespace ryx::shell {

const std::vector<std::string>& default_url_hosts() {
  static const std::vector<std::string> hosts = {
      // The game-data service's site, the game's wiki, the market service's site, the product's site
      // and the donation page's site: placeholders of the build until the real hosts are set.
      "data.ryx-helper.example", "wiki.veldran.example",      "market.ryx-helper.example",
      "ryx-helper.example",      "donate.ryx-helper.example",
  };
  return hosts;
}

namespace {

// Only plain DNS names: a percent-escape could decode to a dot or a slash that the browser reads
// differently from this check.
bool _plain_host_name(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

bool _allowed(const std::string& host, const std::vector<std::string>& hosts) {
  for (const auto& entry : hosts) {
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (host.size() > entry.size() + 1 && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> checked_url(std::string_view url, const std::vector<std::string>& hosts) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  boost::urls::url u(*parsed);
  std::string scheme = lower_ascii(u.scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (u.host_type() != boost::urls::host_type::name) return std::nullopt;
  std::string host = lower_ascii(u.encoded_host());
  if (!_plain_host_name(host) || !_allowed(host, hosts)) return std::nullopt;
  u.remove_userinfo();
  u.set_scheme(scheme);
  u.set_encoded_host(host);
  return std::string(u.buffer());
}

std::optional<std::string> checked_feed_url(std::string_view url, int feed_port) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || feed_port <= 0) return std::nullopt;
  boost::urls::url u(*parsed);
  if (lower_ascii(u.scheme()) != "http") return std::nullopt;
  if (u.host_type() != boost::urls::host_type::ipv4 || u.encoded_host() != "127.0.0.1") return std::nullopt;
  if (!u.has_port() || u.port_number() != feed_port) return std::nullopt;
  u.remove_userinfo();
  u.set_scheme("http");
  return std::string(u.buffer());
}

}  // namespace ryx::shell
