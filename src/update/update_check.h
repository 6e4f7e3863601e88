#pragma once
// Finding a newer release: the version comparison, the release manifest and the repository's
// latest release. Plain functions on any thread; failures are thrown to the caller.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace ryx::update {

inline constexpr std::chrono::milliseconds UPDATE_CHECK_TIMEOUT{8000};
inline constexpr size_t NOTES_MAX_CHARS = 400;
inline constexpr size_t CHECK_MAX_BODY_BYTES = size_t{4} << 20;

// `_update_info`: published whole once complete.
struct ReleaseInfo {
  std::string version;        // without leading "v"/"V"
  std::string url;            // the raw executable
  std::string installer_url;  // https:// only, else empty
  std::string notes;          // stripped, at most NOTES_MAX_CHARS characters
  bool operator==(const ReleaseInfo&) const = default;
};

// One number per dot-separated part: all its digits joined (leading zeros dropped, "0" without
// digits), kept as text so that no part is too long to compare.
using VersionTuple = std::vector<std::string>;
VersionTuple _ver_tuple(std::string_view text);
// Element by element; a tuple that is a prefix of the other is the smaller.
int compare_versions(const VersionTuple& a, const VersionTuple& b);
bool is_newer(std::string_view candidate, std::string_view running);

// The text without leading "v" and "V" characters.
std::string strip_v(std::string_view text);
// The first max_chars characters (code points) of UTF-8 text; bytes that are not UTF-8 count as one.
std::string first_chars(std::string_view text, size_t max_chars);

// The release announced by the manifest at url when it is newer than running; nothing when url is
// empty, a member is missing or the version is not newer.
std::optional<ReleaseInfo> check_update_manifest(net::HttpClient& http, const std::string& url,
                                                 const std::string& running,
                                                 std::chrono::milliseconds timeout = UPDATE_CHECK_TIMEOUT);

// The latest release of repo ("owner/name") on the releases API at api_base, when newer.
std::optional<ReleaseInfo> check_update(net::HttpClient& http, const std::string& api_base,
                                        const std::string& repo, const std::string& running,
                                        std::chrono::milliseconds timeout = UPDATE_CHECK_TIMEOUT);

}  // namespace ryx::update
