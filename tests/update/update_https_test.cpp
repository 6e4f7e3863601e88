// The HTTPS rules against a real TLS server and the real client, the Ed25519 check of the Linux
// build, and the restart script run by the real launcher.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/app_fixture.h"
#include "https_test_server.h"
#include "net/native_http_client.h"
#include "platform/x11/x11_backends.h"
#include "update/updater.h"

namespace ryx::update {
namespace {

using testing::TempDir;

// sodium_bin2hex also writes a terminating NUL, so the buffer holds 2n + 1 characters and the last
// is dropped: a 32-byte key gives 65, then 64.
std::string hex(const unsigned char* data, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, n);
  out.pop_back();
  return out;
}

// Member order matters: the server writes its certificates into certs, and the client reads the CA
// file the server made. The app is declared last, so it is destroyed before the services it holds
// pointers to.
class UpdateHttpsTest : public ::testing::Test {
 protected:
  TempDir certs;
  test::HttpsTestServer server{certs.path()};
  std::unique_ptr<net::HttpClient> http = net::make_native_http_client("RyxHelper", server.ca_file());
  unsigned char pk[crypto_sign_PUBLICKEYBYTES] = {};
  unsigned char sk[crypto_sign_SECRETKEYBYTES] = {};
  std::unique_ptr<platform::x11::Ed25519TrustCheck> trust;
  testing::SimServices sim;
  platform::sim::SimLauncher launcher;
  TempDir install;
  std::unique_ptr<RyxHelperApp> app;

  void SetUp() override {
    // sodium_init returns 1 when the library is already initialised, as in the second test of a
    // run, so only a negative result is a failure.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    trust = std::make_unique<platform::x11::Ed25519TrustCheck>(hex(pk, sizeof pk));
  }
  // Returns the raw 64-byte signature, not hex; this is what the server hands out as the .sig
  // file.
  std::string sign(const std::string& content) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(content.data()), content.size(), sk);
    return sig;
  }
  // The configuration file must be written before the app is built, since the app starts from it.
  // The automatic check is off so that the one request for the manifest comes from announce, and
  // release_build is on so that do_update downloads instead of opening a web page.
  void start(const std::string& manifest_url) {
    std::filesystem::create_directories(sim.paths().config_path.parent_path());
    std::ofstream(sim.paths().config_path)
        << config::Json{{"update_manifest_url", manifest_url}, {"update_check", false}}.dump();
    AppServices s = sim.services();
    s.http = http.get();
    s.update.trust_check = trust.get();
    s.update.launcher = &launcher;
    s.update.exe_path = install.path() / "RyxHelper";
    s.update.release_build = true;
    app = std::make_unique<RyxHelperApp>(s);
  }
  // The loop's clock is simulated but the jobs run on real threads, so each turn moves the clock
  // by one poll interval and yields. The body runs at least once, which also delivers a job that
  // has already finished.
  void settle() {
    do {
      app->loop.advance(sim.clock, kBgPollMs);
      std::this_thread::yield();
    } while (app->loop.bg_jobs_running() > 0);
  }
  // A release announced over HTTPS whose executable is at exe_path on the server.
  void announce(const std::string& exe_path) {
    server.route("/manifest.json",
                 {200, R"({"version":"2.5","url":")" + server.url(exe_path) + R"("})", {}, false});
    start(server.url("/manifest.json"));
    app->updates._check_update(true);
    settle();
    ASSERT_EQ(app->updates.update_version(), "2.5");
  }
  std::string status() const { return app->status_var.get(); }
  bool new_file_exists() const { return std::filesystem::exists(install.path() / NEW_EXE_FILE_NAME); }
};

// The detached signature is fetched from the executable's URL with .sig appended, and the file is
// started through the restart script, not directly.
TEST_F(UpdateHttpsTest, SignedDownloadOverHttpsIsVerifiedAndHandedOver) {
  server.route("/RyxHelper", {200, "new program", {}, false});
  server.route("/RyxHelper.sig", {200, sign("new program"), {}, false});
  announce("/RyxHelper");
  app->updates.do_update();
  settle();
  EXPECT_EQ(status(), "// installing update...");
  EXPECT_EQ(testing::read_text(install.path() / NEW_EXE_FILE_NAME), "new program");
  ASSERT_EQ(launcher.started().size(), 1u);
  EXPECT_EQ(launcher.started()[0].program, install.path() / SHELL_SCRIPT_NAME);
}

TEST_F(UpdateHttpsTest, RefusedDownloadsLeaveNothingAndStartNothing) {
  struct Case {
    const char* name;
    test::HttpsAnswer exe;
    test::HttpsAnswer sig;
    std::string status;
  };
  const std::string body = "new program";
  // The truncated and redirected cases carry a valid signature, so the refusal can come only from
  // the transfer itself. The redirect shows that the HTTPS rule also applies to the Location a
  // server sends back.
  const Case cases[] = {
      {"wrong_signature",
       {200, body, {}, false},
       {200, sign("other program"), {}, false},
       "// download failed: signature does not match the publisher's key"},
      {"truncated",
       {200, body, {}, true},
       {200, sign(body), {}, false},
       "// download failed: truncated response"},
      {"redirect_to_http",
       {302, "", {{"Location", "http://127.0.0.1:9/RyxHelper"}}, false},
       {200, sign(body), {}, false},
       "// download failed: not an HTTPS URL"},
      {"missing_signature",
       {200, body, {}, false},
       {404, "", {}, false},
       "// download failed: signature: HTTP 404 Not Found"},
  };
  // One announcement serves the whole table: the URL stays the same and each case swaps the
  // answers behind it.
  announce("/RyxHelper");
  for (const auto& c : cases) {
    server.route("/RyxHelper", c.exe);
    server.route("/RyxHelper.sig", c.sig);
    app->updates.do_update();
    settle();
    // The prefix "// download failed: " is 20 characters long, and the reason after it is cut to
    // FAILURE_TEXT_CHARS.
    EXPECT_EQ(status(), first_chars(c.status, 20 + FAILURE_TEXT_CHARS)) << c.name;
    EXPECT_FALSE(new_file_exists()) << c.name;
  }
  EXPECT_TRUE(launcher.started().empty());
}

TEST_F(UpdateHttpsTest, ServerOutsideTheTrustedCaIsRefused) {
  // Built without a CA file, this client doesn't know the test CA, so the fetch must fail even
  // though the server is up.
  auto system_trust = net::make_native_http_client("RyxHelper");
  net::HttpRequest request;
  request.url = server.url("/manifest.json");
  auto r = system_trust->fetch(request);
  EXPECT_FALSE(r.ok());
}

// Covers an empty key, a key that isn't hex, a signature of the wrong length, and finally a key
// and signature of the right lengths (64 hex digits, 64 bytes) that don't belong together.
TEST(Ed25519TrustCheck, KeyAndSignatureShapes) {
  TempDir dir;
  const auto file = dir.path() / "f";
  std::ofstream(file) << "data";
  EXPECT_FALSE(platform::x11::Ed25519TrustCheck("").verify(file, std::string(64, 's')));
  EXPECT_FALSE(platform::x11::Ed25519TrustCheck("zz").verify(file, std::string(64, 's')));
  EXPECT_FALSE(platform::x11::Ed25519TrustCheck(std::string(64, 'a')).verify(file, "short"));
  EXPECT_FALSE(platform::x11::Ed25519TrustCheck(std::string(64, 'a')).verify(file, std::string(64, 's')));
}

// The script really replaces the executable and starts the new one once the old process is gone.
TEST(RestartScriptRun, ReplacesTheExecutableAndStartsIt) {
  TempDir dir;
  const auto exe = dir.path() / "Ryx Helper";
  const auto marker = dir.path() / "started";
  std::ofstream(exe) << "old";
  // The new "executable" is a shell script that writes its marker to a relative path, so the
  // marker lands in dir only if the restart script changed there first.
  std::ofstream(dir.path() / NEW_EXE_FILE_NAME) << "#!/bin/sh\necho started > started\n";
  std::filesystem::permissions(dir.path() / NEW_EXE_FILE_NAME, std::filesystem::perms::owner_all);
  // The child must be reaped before its pid goes into the script: kill -0 still succeeds on a
  // zombie, and the script would wait for it without end.
  pid_t old = ::fork();
  if (old == 0) ::_exit(0);  // the "old process", already ended once reaped
  ::waitpid(old, nullptr, 0);
  const auto script = dir.path() / SHELL_SCRIPT_NAME;
  std::ofstream(script) << shell_restart_script(dir.path(), "Ryx Helper", old);
  platform::x11::X11Launcher launcher;
  ASSERT_TRUE(launcher.start_script(script, dir.path(), {}));
  // The script runs in a process of its own: wait (bounded) for what it leaves behind.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for both signs, because the new program runs in the background while the script deletes
  // itself, and either can finish first.
  while (std::chrono::steady_clock::now() < until &&
         (!std::filesystem::exists(marker) || std::filesystem::exists(script))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(script));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / NEW_EXE_FILE_NAME));
  EXPECT_NE(testing::read_text(exe).find("echo started"), std::string::npos);
}

}  // namespace
}  // namespace ryx::update
