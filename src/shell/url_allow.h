#pragma once
// Which links the pages may open: http(s) URLs whose host is on an allow-list or below one of its
// entries.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ryx::shell {

// The hosts the dashboard links to: the game-data service, the game's wiki, the market service, the
// product's site and the donation page.
const std::vector<std::string>& default_url_hosts();

// The URL to hand to the browser, re-serialised from what was checked (scheme and host lower-cased,
// user information dropped), or nothing when it is refused.
std::optional<std::string> checked_url(std::string_view url, const std::vector<std::string>& hosts);

// A page of our own widget feed: http on 127.0.0.1 at exactly the feed's port (the diagnostics page
// the widgets section links to); re-serialised as above, or nothing.
std::optional<std::string> checked_feed_url(std::string_view url, int feed_port);

}  // namespace ryx::shell
