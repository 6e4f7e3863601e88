/*
 * Asks a release source for its newest version and returns it only when it is above the running
 * one. Both checks build a request, fetch and parse it through one helper, pick out the version
 * and the download URL, and compare versions as lists of digit texts. An empty source, missing
 * members or a version that is not newer give nothing; a failed fetch, a body that is not JSON or
 * a document that is not an object throws.
 */
#include "update/update_check.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/text.h"

namespace ryx::update {

using Json = nlohmann::json;

// "v1.02.x" gives "1", "2", "0". The result has at least one element, since even an empty text
// yields one empty part and thus "0".
VersionTuple _ver_tuple(std::string_view text) {
  std::string rest = strip_v(text);
  VersionTuple out;
  size_t start = 0;
  while (true) {
    size_t dot = rest.find('.', start);
    std::string_view part =
        std::string_view(rest).substr(start, dot == std::string::npos ? dot : dot - start);
    std::string digits;
    for (char c : part) {
      if (c < '0' || c > '9') continue;
      if (digits.empty() && c == '0') continue;
      digits += c;
    }
    out.push_back(digits.empty() ? "0" : digits);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

int compare_versions(const VersionTuple& a, const VersionTuple& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Leading zeros are gone, so the longer digit text is the larger number: "10" beats "9". At
    // equal length, text order is number order.
    if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool is_newer(std::string_view candidate, std::string_view running) {
  return compare_versions(_ver_tuple(candidate), _ver_tuple(running)) > 0;
}

std::string strip_v(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == 'v' || text[i] == 'V')) ++i;
  return std::string(text.substr(i));
}

std::string first_chars(std::string_view text, size_t max_chars) {
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < max_chars; ++n) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the sequence length: 110 means 2 bytes, 1110 means 3 and 11110
    // means 4.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // The walk stops at the first byte that is not a continuation, so a cut-off sequence counts as
    // one character and does not swallow the next one. "aéb" cut to 2 characters keeps 3 bytes.
    size_t j = 1;
    while (j < len && i + j < text.size() && (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80) ++j;
    i += j;
  }
  return std::string(text.substr(0, i));
}

namespace {

Json _get_json(net::HttpClient& http, net::HttpRequest request) {
  request.max_body_bytes = CHECK_MAX_BODY_BYTES;
  auto response = http.fetch(request);
  if (!response) throw std::runtime_error(response.error());
  try {
    return Json::parse(response->body);
  } catch (const std::exception&) {
    throw std::runtime_error("response is not JSON");
  }
}

// A member's text; the empty text when it is missing, null or not text.
std::string _text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string _notes(const Json& obj, const char* key) {
  // Trimmed before cutting, so leading blanks do not use up the 400 characters.
  return first_chars(trim_ascii(_text(obj, key)), NOTES_MAX_CHARS);
}

bool _starts_with_https(std::string_view url) { return lower_ascii(url.substr(0, 8)) == "https://"; }

}  // namespace

std::optional<ReleaseInfo> check_update_manifest(net::HttpClient& http, const std::string& url,
                                                 const std::string& running,
                                                 std::chrono::milliseconds timeout) {
  if (url.empty()) return std::nullopt;
  net::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", "RyxHelper"}, {"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
  request.total_timeout = timeout;
  Json doc = _get_json(http, request);
  if (!doc.is_object()) throw std::runtime_error("manifest is not a JSON object");
  std::string version = _text(doc, "version");
  std::string exe = _text(doc, "url");
  if (exe.empty()) exe = _text(doc, "exe");
  if (version.empty() || exe.empty() || !is_newer(version, running)) return std::nullopt;
  std::string installer = _text(doc, "installer_url");
  // An empty installer URL makes Updater::do_update fall back to the plain executable.
  if (!_starts_with_https(installer)) installer.clear();
  return ReleaseInfo{strip_v(version), exe, installer, _notes(doc, "notes")};
}

std::optional<ReleaseInfo> check_update(net::HttpClient& http, const std::string& api_base,
                                        const std::string& repo, const std::string& running,
                                        std::chrono::milliseconds timeout) {
  if (repo.empty()) return std::nullopt;
  net::HttpRequest request;
  request.url = api_base + "/repos/" + repo + "/releases/latest";
  request.headers = {{"User-Agent", "RyxHelper"}, {"Accept", "application/vnd.github+json"}};
  request.total_timeout = timeout;
  Json doc = _get_json(http, request);
  if (!doc.is_object()) throw std::runtime_error("release is not a JSON object");
  std::string tag = _text(doc, "tag_name");
  std::string exe;
  auto assets = doc.find("assets");
  if (assets != doc.end() && assets->is_array()) {
    for (const auto& asset : *assets) {
      if (!asset.is_object()) continue;
      std::string name = lower_ascii(_text(asset, "name"));
      // The size test keeps the subtraction from wrapping around for names under 4 characters.
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
        exe = _text(asset, "browser_download_url");
        break;
      }
    }
  }
  if (tag.empty() || exe.empty() || !is_newer(tag, running)) return std::nullopt;
  return ReleaseInfo{strip_v(tag), exe, {}, _notes(doc, "body")};
}

}  // namespace ryx::update
