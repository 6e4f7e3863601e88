#include "feed/icon_relay.h"

#include "core/text.h"
#include "net/service_urls.h"
#include "net/url.h"

namespace ryx::icue_bridge {

namespace {
constexpr std::chrono::milliseconds ICON_TIMEOUT{15'000};
}

std::optional<IconEntry> IconCache::find(const std::string& url) const {
  std::lock_guard lk(mu_);
  auto it = entries_.find(url);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void IconCache::store(const std::string& url, IconEntry entry) {
  std::lock_guard lk(mu_);
  if (entries_.size() >= ICON_CACHE_MAX) entries_.clear();
  entries_[url] = std::move(entry);
}

std::size_t IconCache::size() const {
  std::lock_guard lk(mu_);
  return entries_.size();
}

IconResult relay_icon(const std::string& u, const std::string& icon_host, net::HttpClient* client,
                      IconCache& cache) {
  const net::IconOrigin origin = net::icon_origin(icon_host);
  auto parts = net::split_url(u);
  const std::string prefix = origin.scheme + "://";
  if (!parts || origin.host.empty() || parts->scheme != origin.scheme || parts->host != origin.host ||
      (origin.port_given && parts->port != origin.port) ||
      lower_ascii(std::string_view(u).substr(0, prefix.size())) != prefix)
    return IconResult{400, "only " + origin.base() + " icons", {}};
  if (auto hit = cache.find(u)) return IconResult{200, {}, std::move(*hit)};
  if (!client) return IconResult{502, "fetch failed: no HTTP client", {}};
  net::HttpRequest req;
  // Rebuilt from the checked parts, so the client cannot read the host differently.
  const int default_port = origin.scheme == "http" ? 80 : 443;
  const std::string host = parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
  req.url = prefix + host + (parts->port != default_port ? ":" + std::to_string(parts->port) : "") +
            parts->path_query;
  req.headers = {{"User-Agent", "RyxHelper-iCUE"}};
  req.total_timeout = ICON_TIMEOUT;
  // A redirect could lead anywhere: the 3xx answer itself is a failure.
  req.max_redirects = 0;
  req.max_body_bytes = ICON_MAX_BYTES;
  Result<net::HttpResponse> got = [&]() -> Result<net::HttpResponse> {
    try {
      return client->fetch(req);
    } catch (const std::exception& e) {
      return Result<net::HttpResponse>::failure(e.what());
    }
  }();
  if (!got) return IconResult{502, "fetch failed: " + got.error(), {}};
  const std::string* type = got->header("Content-Type");
  IconEntry entry{type && !type->empty() ? *type : std::string("image/webp"), std::move(got.value().body)};
  cache.store(u, entry);
  return IconResult{200, {}, std::move(entry)};
}

}  // namespace ryx::icue_bridge
