#pragma once
// The quest guide: the "Guide" or "Walkthrough" section of a quest's wiki article as plain text,
// fetched through the wiki's action API on demand and kept a week in "wiki_guides.json".
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/http_client.h"
#include "quests/wikitext.h"

namespace ryx::quests {

// A cache entry younger than this (in seconds) is answered without asking the wiki.
inline constexpr double GUIDE_TTL_S = 604800.0;
inline constexpr std::chrono::milliseconds kGuideTimeout{20'000};
inline constexpr const char* kGuideCacheFile = "wiki_guides.json";
// The product's site, named in the User-Agent as the wiki's operators ask of API clients.
inline constexpr const char* kProductSite = "https://ryx-helper.example";

// "RyxHelper/2.0 (+<product site>)".
std::string guide_user_agent();

// The article title of a wiki link: the last path segment (trailing "/" ignored), percent-decoded.
// Nothing unless the link is an https URL whose host is `wiki_domain` or one of its sub-domains
// and the title is not empty; only such links lead to a request.
std::optional<std::string> _guide_title(std::string_view wiki, std::string_view wiki_domain);

// `url` with the query `params` appended, form-encoded (space as "+"), in the order given.
std::string _form_url(std::string_view url,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> params);

// Seconds since the Unix epoch, with fractions.
using UnixClock = std::function<double()>;
double unix_now();

class QuestGuide {
 public:
  // `config_dir` holds the cache file. The wiki's API endpoint and domain default to the service
  // settings (net::wiki_api_url(), net::wiki_domain()).
  QuestGuide(net::HttpClient& client, std::filesystem::path config_dir, UnixClock now = unix_now,
             std::string api_url = {}, std::string wiki_domain = {});

  // {"text": string or null, "url": wiki} and "error": true when the wiki could not be asked.
  // Blocks for up to two requests; safe to call from several threads at once.
  nlohmann::ordered_json get_quest_guide(std::string_view wiki);

  const std::filesystem::path& cache_path() const { return cache_path_; }

 private:
  struct Fetched {
    bool ok = false;
    std::optional<std::string> text;
  };
  Fetched _fetch(const std::string& title);
  nlohmann::ordered_json _read_cache() const;

  net::HttpClient& client_;
  std::filesystem::path cache_path_;
  UnixClock now_;
  std::string api_url_;
  std::string wiki_domain_;
  // Held for each read of the cache file and for each read-change-write, never across a request.
  std::mutex cache_mutex_;
};

}  // namespace ryx::quests
