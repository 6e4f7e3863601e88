#pragma once
// The icon relay: item icons fetched over https from the icon host only, kept in memory.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "net/http_client.h"

namespace ryx::icue_bridge {

inline constexpr std::size_t ICON_CACHE_MAX = 400;
inline constexpr std::size_t ICON_MAX_BYTES = std::size_t{8} << 20;

struct IconEntry {
  std::string content_type;
  std::string bytes;
};

// URL text -> icon. Emptied whole when it would grow past its bound; never otherwise.
class IconCache {
 public:
  std::optional<IconEntry> find(const std::string& url) const;
  void store(const std::string& url, IconEntry entry);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, IconEntry> entries_;
};

struct IconResult {
  int status = 200;   // 200, 400 or 502
  std::string error;  // the {"error"} text when not 200
  IconEntry entry;
};

// `u`: the decoded query value. Only URLs of the icon origin that `icon_host` names
// (net::icon_origin: https, or plain http for a loopback stand-in) are fetched, on its port when it
// names one, with no redirect followed and the body bounded; a failed fetch caches nothing.
IconResult relay_icon(const std::string& u, const std::string& icon_host, net::HttpClient* client,
                      IconCache& cache);

}  // namespace ryx::icue_bridge
