/*
 * Pins down how release versions are compared and how the two update sources, a manifest and a
 * repository's latest release, are read, with a fake HTTP client in place of the network. The
 * source tests pass 2.1.1 as the running version and look at the returned release or at the
 * requests the fake recorded. An empty result means no usable newer release, while a manifest that
 * can't be fetched or parsed throws std::runtime_error.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include "net/fake_http_client.h"

namespace ryx::update {
namespace {

using net::FakeHttpClient;

struct TupleCase {
  const char* name;
  const char* text;
  VersionTuple tuple;
};

// Text is split at dots and the digits of each part are joined, so "3-beta4" gives 34; a part
// without digits counts as 0. Parts stay digit strings without leading zeros, because the 23-digit
// one wouldn't fit a 64-bit integer.
TEST(VerTuple, PartsJoinTheirDigits) {
  const TupleCase cases[] = {
      {"plain", "2.1.1", {"2", "1", "1"}},
      {"leading_v", "v2.10", {"2", "10"}},
      {"many_v", "vVv3", {"3"}},
      {"suffix_digits_join", "1.2.3-beta4", {"1", "2", "34"}},
      {"empty", "", {"0"}},
      {"part_without_digits", "1.x.2", {"1", "0", "2"}},
      {"leading_zeros", "01.002", {"1", "2"}},
      {"trailing_dot", "2.", {"2", "0"}},
      {"huge_part", "99999999999999999999999.1", {"99999999999999999999999", "1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(_ver_tuple(c.text), c.tuple) << c.name;
}

TEST(VerTuple, NewerOnlyWhenGreater) {
  struct {
    const char* candidate;
    bool newer;
  } cases[] = {{"2.1.1", false},
               {"v2.1.1", false},
               {"2.1.0", false},
               {"2.1", false},
               {"2.1.1.0", true},
               {"2.1.2", true},
               {"V2.1.2", true},
               {"2.10", true},
               {"1.99.99", false},
               {"", false},
               {"garbage", false},
               {"3", true},
               {"2.1.1-rc9", true},  // digits of the last part join: 19 > 1
               {"99999999999999999999999", true}};
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.candidate, "2.1.1"), c.newer) << c.candidate;
}

TEST(FirstChars, CountsCodePointsNotBytes) {
  EXPECT_EQ(first_chars("abc", 2), "ab");
  // Each character takes two bytes here, so a limit of two keeps four bytes; counting bytes would
  // keep just one character.
  EXPECT_EQ(first_chars("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");
  EXPECT_EQ(first_chars("\xe2\x82\xac", 5), "\xe2\x82\xac");
}

constexpr const char* kManifest = "https://updates.test/manifest.json";

// Feeds one manifest body through a client of its own, so no queued answer carries over from one
// case to the next.
std::optional<ReleaseInfo> manifest_answer(const std::string& body, int status = 200) {
  FakeHttpClient http;
  http.push(FakeHttpClient::reply(status, body));
  return check_update_manifest(http, kManifest, "2.1.1");
}

TEST(CheckUpdateManifest, SendsTheHeadersAndTimeOut) {
  FakeHttpClient http;
  // The offered version equals the running one, so nothing is returned, but the request is still
  // recorded for the checks below.
  http.push(FakeHttpClient::reply(200, R"({"version":"2.1.1","url":"https://x/a.exe"})"));
  EXPECT_FALSE(check_update_manifest(http, kManifest, "2.1.1"));
  auto reqs = http.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].url, kManifest);
  EXPECT_EQ(reqs[0].total_timeout, std::chrono::milliseconds(8000));
  EXPECT_EQ(*net::find_header(reqs[0].headers, "User-Agent"), "RyxHelper");
  EXPECT_EQ(*net::find_header(reqs[0].headers, "Cache-Control"), "no-cache");
  EXPECT_EQ(*net::find_header(reqs[0].headers, "Pragma"), "no-cache");
}

TEST(CheckUpdateManifest, NewerReleaseIsReadWhole) {
  // The notes are trimmed before they are cut to 400 characters: cutting first would spend two on
  // the leading spaces and leave 398 n's.
  std::string notes(1000, 'n');
  auto info = manifest_answer(R"({"version":"v2.1.2","url":"https://x/new.exe",
      "installer_url":"HTTPS://x/setup.exe","notes":"  )" +
                              notes + R"(  "})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "2.1.2");
  EXPECT_EQ(info->url, "https://x/new.exe");
  EXPECT_EQ(info->installer_url, "HTTPS://x/setup.exe");
  EXPECT_EQ(info->notes, std::string(400, 'n'));
}

// A missing or empty url falls back to exe. An installer_url that isn't HTTPS is blanked without
// rejecting the release, but an installer_url alone isn't enough, and a version given as the
// number 2.2 counts as no version.
TEST(CheckUpdateManifest, MembersAndTheirFallbacks) {
  auto exe = manifest_answer(R"({"version":"2.2","exe":"https://x/old-name.exe"})");
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->url, "https://x/old-name.exe");
  auto empty_url = manifest_answer(R"({"version":"2.2","url":"","exe":"https://x/e.exe"})");
  ASSERT_TRUE(empty_url);
  EXPECT_EQ(empty_url->url, "https://x/e.exe");
  auto http_installer =
      manifest_answer(R"({"version":"2.2","url":"https://x/a.exe","installer_url":"http://x/s.exe"})");
  ASSERT_TRUE(http_installer);
  EXPECT_EQ(http_installer->installer_url, "");
  EXPECT_EQ(http_installer->url, "https://x/a.exe");
  EXPECT_EQ(manifest_answer(R"({"version":"2.2","installer_url":"https://x/s.exe"})"), std::nullopt);
  EXPECT_EQ(manifest_answer(R"({"url":"https://x/a.exe"})"), std::nullopt);
  EXPECT_EQ(manifest_answer(R"({"version":2.2,"url":"https://x/a.exe"})"), std::nullopt);
  EXPECT_EQ(manifest_answer(R"({"version":"2.1.0","url":"https://x/a.exe"})"), std::nullopt);
}

// A broken answer must be told apart from "no update", so it throws. The client's own error text
// comes through unchanged, which lets a caller show it.
TEST(CheckUpdateManifest, FailuresAreThrown) {
  EXPECT_THROW(manifest_answer("<html>not json</html>"), std::runtime_error);
  EXPECT_THROW(manifest_answer(R"(["version","2.2"])"), std::runtime_error);
  EXPECT_THROW(manifest_answer("{}", 500), std::runtime_error);
  FakeHttpClient offline;
  offline.push(FakeHttpClient::failure("could not connect"));
  try {
    check_update_manifest(offline, kManifest, "2.1.1");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "could not connect");
  }
}

TEST(CheckUpdateManifest, EmptyUrlAsksNothing) {
  FakeHttpClient http;
  EXPECT_FALSE(check_update_manifest(http, "", "2.1.1"));
  EXPECT_EQ(http.request_count(), 0u);
}

// The first asset whose name ends in .exe, in either case, is taken: notes.txt is skipped and
// other.exe is passed over. No installer_url is filled in from this source, and the release body
// is trimmed into the notes.
TEST(CheckUpdateRepo, LatestReleaseWithAnExeAsset) {
  FakeHttpClient http;
  http.push(FakeHttpClient::reply(200, R"({"tag_name":"v2.2.0","body":"  fixes\n",
      "assets":[{"name":"notes.txt","browser_download_url":"https://x/n.txt"},
                {"name":"RyxHelper.EXE","browser_download_url":"https://x/r.exe"},
                {"name":"other.exe","browser_download_url":"https://x/o.exe"}]})"));
  auto info = check_update(http, "https://api.test", "owner/name", "2.1.1");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (ReleaseInfo{"2.2.0", "https://x/r.exe", "", "fixes"}));
  auto reqs = http.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].url, "https://api.test/repos/owner/name/releases/latest");
  EXPECT_EQ(*net::find_header(reqs[0].headers, "Accept"), "application/vnd.github+json");
  EXPECT_EQ(*net::find_header(reqs[0].headers, "User-Agent"), "RyxHelper");
}

// The bodies lack, in turn, an .exe asset, a tag, a version above the running one, and an asset
// list. They return nothing rather than throw, and an empty repository name sends no request.
TEST(CheckUpdateRepo, NoExeOrNoTagOrNotNewerIsNoUpdate) {
  const char* bodies[] = {
      R"({"tag_name":"v9","assets":[{"name":"a.zip","browser_download_url":"https://x/a.zip"}]})",
      R"({"assets":[{"name":"a.exe","browser_download_url":"https://x/a.exe"}]})",
      R"({"tag_name":"2.1.1","assets":[{"name":"a.exe","browser_download_url":"https://x/a.exe"}]})",
      R"({"tag_name":"v9"})",
  };
  for (const char* body : bodies) {
    FakeHttpClient http;
    http.push(FakeHttpClient::reply(200, body));
    EXPECT_FALSE(check_update(http, "https://api.test", "o/n", "2.1.1")) << body;
  }
  FakeHttpClient http;
  EXPECT_FALSE(check_update(http, "https://api.test", "", "2.1.1"));
  EXPECT_EQ(http.request_count(), 0u);
}

}  // namespace
}  // namespace ryx::update
