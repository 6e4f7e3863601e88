#include "net/service_urls.h"

#include "ryx/build_config.h"

namespace ryx::net {

std::string dump_base_url() { return resolve_service_base("RYX_DUMP_BASE", build::kDumpBase); }
std::string dev_url() { return resolve_service_base("RYX_DEV_URL", build::kDevUrl); }
std::string market_base_url() { return resolve_service_base("RYX_MARKET_BASE", build::kMarketBase) + "/"; }
std::string icon_host() { return resolve_service_base("RYX_ICON_HOST", build::kIconHost); }
std::string wiki_api_url() { return resolve_service_base("RYX_WIKI_API", build::kWikiApi); }
std::string wiki_domain() { return resolve_service_base("RYX_WIKI_DOMAIN", build::kWikiDomain); }
std::string feedback_url() {
  // The board is the base URL itself, so it keeps a path: at least "/".
  std::string url = resolve_service_base("RYX_FEEDBACK_URL", build::kFeedbackUrl);
  size_t scheme_end = url.find("://");
  size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  if (url.find('/', host_start) == std::string::npos) url += '/';
  return url;
}
std::string manifest_url() { return resolve_service_base("RYX_MANIFEST_URL", build::kManifestUrl); }
std::string github_api_base() { return resolve_service_base("RYX_GITHUB_API", build::kGithubApi); }
std::string data_site_base() { return resolve_service_base("RYX_DATA_SITE", build::kDataSite); }

}  // namespace ryx::net
