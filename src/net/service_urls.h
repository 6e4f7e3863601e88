#pragma once
// Base URLs of the outside services: a build-time default that an environment variable of the
// same name replaces at run time (tests, demos, self-hosting).
#include <string>
#include <string_view>

#include "core/service_override.h"

namespace ryx::net {

using ryx::resolve_service_base;

// RYX_DUMP_BASE: the game-data dump service.
std::string dump_base_url();
// RYX_DEV_URL: the game-data service's GraphQL endpoint.
std::string dev_url();
// RYX_MARKET_BASE: the market-price service, with its one trailing slash (paths are appended).
std::string market_base_url();
// RYX_ICON_HOST: where item icons come from. Always https, except that a setting of "http://" and a loopback
// host (127.0.0.1, localhost, [::1]) keeps plain HTTP: a local stand-in of the icon host, which
// nothing off the machine can sit between. Any other scheme in the setting is dropped.
struct IconOrigin {
  std::string scheme;  // "https", or "http" for a loopback host
  std::string host;    // lower case, without brackets, no port
  int port = 443;      // explicit or the scheme's default
  bool port_given = false;
  // scheme://host[:port], the base of an icon URL.
  std::string base() const;
};
IconOrigin icon_origin(std::string_view setting);
// icon_origin(RYX_ICON_HOST or the built-in icon host).
IconOrigin icon_origin();
// RYX_WIKI_API: the wiki's api.php URL.
std::string wiki_api_url();
// RYX_WIKI_DOMAIN: the wiki's host name.
std::string wiki_domain();
// RYX_FEEDBACK_URL: the feedback board service; "/" when the setting names no path.
std::string feedback_url();
// RYX_MANIFEST_URL: the default release manifest (a fresh configuration's `update_manifest_url`).
std::string manifest_url();
// RYX_GITHUB_API: the releases REST API base.
std::string github_api_base();
// RYX_DATA_SITE: the game-data web site (interactive maps).
std::string data_site_base();

}  // namespace ryx::net
