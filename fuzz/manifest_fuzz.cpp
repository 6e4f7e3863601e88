// An update manifest or release answer as a hostile or broken update host may send it: reading
// it must never crash, and whatever it announces keeps the rules the installer relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "net/fake_http_client.h"
#include "update/update_check.h"

namespace {

constexpr const char* kRunning = "2.4.0";

void check(const std::optional<ryx::update::ReleaseInfo>& info) {
  if (!info) return;
  if (info->version.empty() || info->url.empty() || !ryx::update::is_newer(info->version, kRunning))
    std::abort();
  if (info->version[0] == 'v' || info->version[0] == 'V') std::abort();
  if (!info->installer_url.empty()) {
    // Any letter case of the scheme is accepted; nothing but https is.
    std::string scheme = info->installer_url.substr(0, 8);
    for (char& c : scheme) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (scheme != "https://") std::abort();
  }
  if (ryx::update::first_chars(info->notes, ryx::update::NOTES_MAX_CHARS) != info->notes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  ryx::net::FakeHttpClient http;
  http.route("https://updates.test/manifest.json", ryx::net::FakeHttpClient::reply(200, body));
  http.route("https://api.test/repos/o/r/releases/latest", ryx::net::FakeHttpClient::reply(200, body));
  try {
    check(ryx::update::check_update_manifest(http, "https://updates.test/manifest.json", kRunning));
  } catch (const std::runtime_error&) {
  }
  try {
    check(ryx::update::check_update(http, "https://api.test", "o/r", kRunning));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
