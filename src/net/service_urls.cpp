/*
 * Turns service settings into base addresses, asking resolve_service_base for the override or the
 * built-in default at each call. The market and feedback addresses are finished with a slash. The
 * icon setting gets more work: it is taken apart into scheme, host and port, which
 * IconOrigin::base() joins again.
 */
#include "net/service_urls.h"

#include "core/text.h"
#include "net/url.h"
#include "ryx/build_config.h"

namespace ryx::net {

std::string dump_base_url() { return resolve_service_base("RYX_DUMP_BASE", build::kDumpBase); }
std::string dev_url() { return resolve_service_base("RYX_DEV_URL", build::kDevUrl); }
// The slash is added without a look at the text, so having just one depends on
// resolve_service_base returning none at the end.
std::string market_base_url() { return resolve_service_base("RYX_MARKET_BASE", build::kMarketBase) + "/"; }
namespace {
bool loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}
}  // namespace

std::string IconOrigin::base() const {
  // A colon is taken as the sign of an IPv6 literal, which needs its brackets back before a port
  // can follow: "::1" with port 8080 becomes "[::1]:8080".
  const bool bracket = host.find(':') != std::string::npos;
  std::string out = scheme + "://" + (bracket ? "[" + host + "]" : host);
  if (port_given) out += ":" + std::to_string(port);
  return out;
}

IconOrigin icon_origin(std::string_view setting) {
  std::string text(trim_ascii(setting));
  bool plain = false;
  if (const size_t scheme_end = text.find("://"); scheme_end != std::string::npos) {
    plain = lower_ascii(std::string_view(text).substr(0, scheme_end)) == "http";
    text = text.substr(scheme_end + 3);
  }
  IconOrigin origin{"https", "", 443, false};
  // The URL splitter reads the host and port; a trailing path in the setting is ignored.
  if (auto parts = split_url("http://" + text)) {
    origin.host = lower_ascii(parts->host);
    const size_t host_end = text.find_first_of("/?#");
    const std::string authority = text.substr(0, host_end);
    // split_url fills in a default port, so the text itself must show whether one was written:
    // "[::1]" ends in a bracket and counts as none.
    origin.port_given = authority.rfind(':') != std::string::npos && authority.back() != ']';
    if (plain && loopback_host(origin.host)) origin.scheme = "http";
    origin.port = origin.port_given ? parts->port : (origin.scheme == "http" ? 80 : 443);
  } else {
    origin.host = lower_ascii(text);
  }
  return origin;
}

IconOrigin icon_origin() { return icon_origin(resolve_service_base("RYX_ICON_HOST", build::kIconHost)); }
std::string wiki_api_url() { return resolve_service_base("RYX_WIKI_API", build::kWikiApi); }
std::string wiki_domain() { return resolve_service_base("RYX_WIKI_DOMAIN", build::kWikiDomain); }
std::string feedback_url() {
  // The board is the base URL itself, so it keeps a path: at least "/".
  std::string url = resolve_service_base("RYX_FEEDBACK_URL", build::kFeedbackUrl);
  size_t scheme_end = url.find("://");
  // Starting past "://" keeps the scheme's own slashes from passing for a path.
  size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  if (url.find('/', host_start) == std::string::npos) url += '/';
  return url;
}
std::string manifest_url() { return resolve_service_base("RYX_MANIFEST_URL", build::kManifestUrl); }
std::string github_api_base() { return resolve_service_base("RYX_GITHUB_API", build::kGithubApi); }
std::string data_site_base() { return resolve_service_base("RYX_DATA_SITE", build::kDataSite); }

}  // namespace ryx::net
