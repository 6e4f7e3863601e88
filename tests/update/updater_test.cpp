/*
 * Drives the whole update flow of the engine on a simulated clock: a check finds a release,
 * do_update downloads it, the trust check judges the file, and the launcher starts a setup program
 * or a restart script before the engine quits. Network, trust check, launcher and view are fakes
 * that the tests load with answers and then inspect. Downloads and checks run on real worker
 * threads, so a test has to call settle before it reads their outcome. The last tests compare the
 * text of the restart scripts without an engine.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/app_fixture.h"
#include "gamedata/fixture_source.h"
#include "net/fake_http_client.h"

namespace ryx::update {
namespace {

using net::FakeHttpClient;
using testing::TempDir;

constexpr const char* kManifest = "https://updates.test/manifest.json";
constexpr const char* kExeUrl = "https://dl.test/RyxHelper.exe";
constexpr const char* kSetupUrl = "https://dl.test/setup.exe";

// The fakes are declared before app, so the engine, which holds their addresses, is destroyed
// first. A test sets its routes, calls start, and then acts through app->updates.
class UpdaterTest : public ::testing::Test {
 protected:
  testing::SimServices sim;
  FakeHttpClient http;
  platform::sim::SimLauncher launcher;
  platform::sim::SimTrustCheck trust;
  sim::SimUpdateView view;
  TempDir install;
  // Shared with the source: a load thread may outlive the engine.
  std::shared_ptr<testing::FixtureSource> dumps = std::make_shared<testing::FixtureSource>();
  std::unique_ptr<RyxHelperApp> app;

  std::filesystem::path exe_path() const { return install.path() / "Ryx Helper.exe"; }

  // The configuration file the engine starts from, then the engine.
  void start(const config::Json& cfg, bool release = true) {
    std::filesystem::create_directories(sim.paths().config_path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the engine reads it.
    std::ofstream(sim.paths().config_path) << cfg.dump();
    AppServices s = sim.services();
    s.http = &http;
    // Game data that loads: a failed load would put its own text on the status line these tests read.
    s.dump_source = [f = dumps](std::string_view mode, std::string_view name) {
      return f->fetch(mode, name);
    };
    s.update.trust_check = &trust;
    s.update.launcher = &launcher;
    s.update.view = &view;
    s.update.exe_path = exe_path();
    // Decides what do_update does: a release build downloads and installs, while a development run
    // opens the releases page.
    s.update.release_build = release;
    s.update.releases_page_base = "https://releases.test/";
    s.update.github_api_base = "https://api.test";
    app = std::make_unique<RyxHelperApp>(s);
  }
  // Keeps the automatic check off and the repository empty, so the requests a test counts come
  // from its own calls.
  void start_with_manifest(bool release = true) {
    start({{"update_manifest_url", kManifest}, {"update_repo", ""}, {"update_check", false}}, release);
  }
  void advance(int64_t ms) { app->loop.advance(sim.clock, ms); }
  // Runs the loop until every background job has been handed back (the workers are real threads).
  void settle() {
    // Workers finish in real time while the loop moves in simulated time, so each turn advances
    // one poll interval and yields. Running the body first lets a result that is already waiting
    // be handed over.
    do {
      advance(kBgPollMs);
      std::this_thread::yield();
    } while (app->loop.bg_jobs_running() > 0);
  }
  std::string status() const { return app->status_var.get(); }
  size_t requests_to(const std::string& url) const {
    size_t n = 0;
    for (const auto& r : http.requests()) n += r.url == url;
    return n;
  }
  // The engine's data loads ask their own service meanwhile; only these hosts are ours.
  std::vector<net::HttpRequest> update_requests() const {
    std::vector<net::HttpRequest> out;
    for (const auto& r : http.requests()) {
      // Goes by the text of the URL: the hosts used here end in ".test", so dl.test and api.test
      // both count.
      if (r.url.find(".test/") != std::string::npos || r.url.find("updates.") != std::string::npos)
        out.push_back(r);
    }
    return out;
  }
  // Installs the manifest answer, replacing one set earlier, and runs a manual check to its end.
  // The name promises more than a check does: with an older version in the body, no release is
  // found.
  void found(const std::string& manifest_body) {
    http.route(kManifest, FakeHttpClient::reply(200, manifest_body));
    app->updates._check_update(true);
    settle();
  }
};

// The boundary is exact: at 2499 ms nothing has been asked, and one more millisecond starts the
// check.
TEST_F(UpdaterTest, AutomaticCheckIsArmed2500msAfterStart) {
  http.route(kManifest, FakeHttpClient::reply(200, R"({"version":"2.2","url":"https://dl.test/a.exe"})"));
  start({{"update_manifest_url", kManifest}, {"update_repo", ""}, {"update_check", true}});
  advance(2499);
  EXPECT_EQ(requests_to(kManifest), 0u);
  advance(1);
  settle();
  EXPECT_EQ(requests_to(kManifest), 1u);
  EXPECT_EQ(status(), "// update v2.2 available");
  EXPECT_EQ(view.banner(), "2.2");
  // More simulated time passes here, which would bring out a check that armed itself again.
  settle();
  EXPECT_EQ(requests_to(kManifest), 1u);  // once per start
}

// The first configuration has sources but the check is off; the second has it on, but both sources
// are blank. Ten simulated seconds go well past the 2500 ms at which a check would start.
TEST_F(UpdaterTest, AutomaticCheckNotArmedWhenOffOrWithoutSource) {
  const config::Json configs[] = {
      {{"update_manifest_url", kManifest}, {"update_repo", "o/n"}, {"update_check", false}},
      {{"update_manifest_url", "  "}, {"update_repo", " "}, {"update_check", true}},
  };
  for (const auto& cfg : configs) {
    start(cfg);
    advance(10'000);
    settle();
    EXPECT_TRUE(update_requests().empty()) << cfg.dump();
  }
}

TEST_F(UpdaterTest, AutomaticCheckFailureIsSilent) {
  http.route(kManifest, FakeHttpClient::failure("could not connect"));
  start({{"update_manifest_url", kManifest}, {"update_repo", ""}, {"update_check", true}});
  // Taken after the start, because the engine may already have put its own text on the status
  // line.
  const std::string before = status();
  advance(2500);
  settle();
  EXPECT_EQ(requests_to(kManifest), 1u);
  EXPECT_EQ(status(), before);
}

// Walks one engine through the outcomes of a manual check: no source, up to date, failed request,
// unreadable answer. Unlike the automatic check, each of them is reported on the status line.
TEST_F(UpdaterTest, ManualCheckStatuses) {
  // An empty manifest URL is repaired to the default on load; one of spaces is no source.
  start({{"update_manifest_url", "  "}, {"update_repo", ""}, {"update_check", false}});
  app->updates._check_update(true);
  EXPECT_EQ(status(), "// set an update source in Settings first");

  // The spaces around the URL must be trimmed before the request, otherwise the route registered
  // for kManifest would not match.
  ASSERT_TRUE(app->cfg.change(
      [](config::Json& c) { c["update_manifest_url"] = std::string(" ") + kManifest + " "; }));
  http.route(kManifest, FakeHttpClient::reply(200, R"({"version":"2.1.1","url":"https://dl.test/a.exe"})"));
  app->updates._check_update(true);
  // Read before settle: the text is set by the call itself, not by the worker.
  EXPECT_EQ(status(), "// checking for updates...");
  settle();
  EXPECT_EQ(status(), "// up to date (v2.1.1)");
  EXPECT_FALSE(app->updates.update_version());

  // An 80-character reason is cut to 50 so that the status line stays short.
  http.route(kManifest, FakeHttpClient::failure(std::string(80, 'x')));
  app->updates._check_update(true);
  settle();
  EXPECT_EQ(status(), "// update check failed: " + std::string(50, 'x'));

  http.route(kManifest, FakeHttpClient::reply(200, "not json"));
  app->updates._check_update(true);
  settle();
  EXPECT_EQ(status(), "// update check failed: response is not JSON");
}

TEST_F(UpdaterTest, FoundReleaseIsAnnouncedAndKept) {
  start_with_manifest();
  // Counted before the check, since starting the engine may refresh the menu too; only growth
  // after this point says anything.
  const int refreshes = sim.tray.menu_refreshes();
  found(R"({"version":"v2.1.2","url":"https://dl.test/a.exe","notes":"n"})");
  EXPECT_EQ(status(), "// update v2.1.2 available");
  EXPECT_EQ(view.banner(), "2.1.2");
  EXPECT_EQ(view.tray_item(), "Install update v2.1.2");
  EXPECT_GT(sim.tray.menu_refreshes(), refreshes);
  auto info = app->updates._update_info();
  // The first star reaches the optional and the second the release inside it, so the optional has
  // to be checked before the next line.
  ASSERT_TRUE(*info);
  EXPECT_EQ(**info, (ReleaseInfo{"2.1.2", "https://dl.test/a.exe", "", "n"}));

  // A later check that finds nothing, or fails, leaves the release in place.
  found(R"({"version":"2.0","url":"https://dl.test/a.exe"})");
  EXPECT_EQ(app->updates.update_version(), "2.1.2");
  http.route(kManifest, FakeHttpClient::failure("offline"));
  app->updates._check_update(true);
  settle();
  EXPECT_EQ(app->updates.update_version(), "2.1.2");
}

TEST_F(UpdaterTest, ManifestWinsOverRepository) {
  start({{"update_manifest_url", kManifest}, {"update_repo", "o/n"}, {"update_check", false}});
  // Version 2.0 is older than the running 2.1.1, so the manifest offers nothing, and still the
  // repository is not asked: a configured manifest replaces it rather than being tried first.
  found(R"({"version":"2.0","url":"https://dl.test/a.exe"})");
  ASSERT_EQ(update_requests().size(), 1u);
  EXPECT_EQ(update_requests()[0].url, kManifest);

  // The empty URL is set after loading, so the repair to the default does not step in and the
  // repository becomes the source.
  ASSERT_TRUE(app->cfg.change([](config::Json& c) { c["update_manifest_url"] = ""; }));
  http.route(
      "https://api.test/repos/o/n/releases/latest",
      FakeHttpClient::reply(
          200,
          R"({"tag_name":"v3","assets":[{"name":"r.exe","browser_download_url":"https://dl.test/r.exe"}]})"));
  app->updates._check_update(true);
  settle();
  EXPECT_EQ(app->updates.update_version(), "3");
}

// No check has run, so there is no release to install; the call returns without a status, a
// process or a browser page.
TEST_F(UpdaterTest, WithoutReleaseInfoInstallDoesNothing) {
  start_with_manifest();
  const std::string before = status();
  app->updates.do_update();
  EXPECT_EQ(status(), before);
  EXPECT_TRUE(launcher.started().empty());
  EXPECT_TRUE(launcher.opened_urls().empty());
}

TEST_F(UpdaterTest, DevelopmentRunOpensTheReleasesPage) {
  // The spaces around o/n must not end up in the address of the page that is opened.
  start({{"update_manifest_url", kManifest}, {"update_repo", " o/n "}, {"update_check", false}}, false);
  found(R"({"version":"2.2","url":"https://dl.test/a.exe"})");
  app->updates.do_update();
  EXPECT_EQ(status(), "// dev mode: opened releases page");
  EXPECT_EQ(launcher.opened_urls(), std::vector<std::string>{"https://releases.test/o/n/releases/latest"});
  EXPECT_EQ(update_requests().size(), 1u);  // the check only
}

// With both addresses in the manifest the setup program is preferred over the bare executable. It
// goes through the trust check before it is started, and the engine quits only after the start has
// succeeded.
TEST_F(UpdaterTest, SetupProgramIsDownloadedVerifiedStartedAndTheEngineQuits) {
  start_with_manifest();
  found(std::string(R"({"version":"2.2","url":")") + kExeUrl + R"(","installer_url":")" + kSetupUrl +
        R"("})");
  http.route(kSetupUrl, FakeHttpClient::reply(200, "signed setup"));
  // The simulated check accepts files by their content, so this text must equal the body served
  // above.
  trust.trust("signed setup");
  app->updates.do_update();
  EXPECT_EQ(status(), "// downloading v2.2...");
  settle();
  auto reqs = update_requests();
  ASSERT_EQ(reqs.back().url, kSetupUrl);
  // The setup program gets 120 seconds for the whole transfer, twice what the bare executable
  // gets.
  EXPECT_EQ(reqs.back().total_timeout, std::chrono::milliseconds(120'000));
  EXPECT_TRUE(reqs.back().https_only);
  EXPECT_EQ(*net::find_header(reqs.back().headers, "User-Agent"), "RyxHelper");
  const auto setup = install.path() / "RyxHelper_setup_new.exe";
  EXPECT_EQ(testing::read_text(setup), "signed setup");
  ASSERT_EQ(trust.verified(), std::vector<std::filesystem::path>{setup});
  auto started = launcher.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, setup);
  EXPECT_EQ(started[0].args,
            (std::vector<std::string>{"/VERYSILENT", "/NORESTART", "/SUPPRESSMSGBOXES", "/relaunch=1"}));
  EXPECT_EQ(started[0].working_dir, install.path());
  EXPECT_FALSE(started[0].script);
  EXPECT_EQ(status(), "// installing update...");
  // Runs what is already due without moving the clock, so that a quit posted to the loop has
  // happened before the root is checked.
  advance(0);
  EXPECT_TRUE(sim.root.destroyed());
}

// The installer address is plain HTTP and is therefore dropped, which leaves the bare executable.
// A running program is not overwritten directly: the download is stored under its own name and a
// script moves it into place once the engine is gone.
TEST_F(UpdaterTest, RawExecutableIsSwappedInByTheRestartScript) {
  start_with_manifest();
  found(std::string(R"({"version":"2.2","url":")") + kExeUrl +
        R"(","installer_url":"http://dl.test/s.exe"})");
  http.route(kExeUrl, FakeHttpClient::reply(200, "signed exe"));
  trust.trust("signed exe");
  app->updates.do_update();
  settle();
  EXPECT_EQ(update_requests().back().url, kExeUrl);
  EXPECT_EQ(update_requests().back().total_timeout, std::chrono::milliseconds(60'000));
  EXPECT_EQ(testing::read_text(install.path() / "RyxHelper_new.exe"), "signed exe");
  auto started = launcher.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].script);
  EXPECT_EQ(started[0].working_dir, install.path());
#ifdef _WIN32
  EXPECT_EQ(started[0].program, install.path() / "_update.bat");
  // The batch script names no process, so its whole text can be compared; the shell script
  // contains a process id, and so only its move command is looked for.
  EXPECT_EQ(testing::read_text(started[0].program),
            batch_restart_script(install.path(), "Ryx Helper.exe", {}));
#else
  EXPECT_EQ(started[0].program, install.path() / "_update.sh");
  EXPECT_NE(testing::read_text(started[0].program).find("mv -f 'RyxHelper_new.exe' 'Ryx Helper.exe'"),
            std::string::npos);
#endif
  advance(0);
  EXPECT_TRUE(sim.root.destroyed());
}

// One refused download. The flag trusted says whether the test registers the content "x" with the
// trust check; it doesn't describe the answer itself.
struct RefusedCase {
  const char* name;
  std::string url;
  FakeHttpClient::Answer answer;
  bool trusted;
  std::string status;
};

// Each failure must leave the program as it was: no file, no started process, no quit, and
// downloading() back to false. Without that reset the next round would be turned away as already
// in progress.
TEST_F(UpdaterTest, RefusedDownloadsStartNothingAndLeaveNoFile) {
  start_with_manifest();
  const RefusedCase cases[] = {
      {"plain_http", "http://dl.test/a.exe", FakeHttpClient::reply(200, "x"), true,
       "// download failed: not an HTTPS URL"},
      {"offline_cut_to_50", kExeUrl,
       FakeHttpClient::failure("could not connect to the download server at all, ever"), true,
       "// download failed: could not connect to the download server at all, e"},
      {"truncated", kExeUrl, FakeHttpClient::failure("truncated response"), true,
       "// download failed: truncated response"},
      {"server_error", kExeUrl, FakeHttpClient::reply(404, ""), true,
       "// download failed: HTTP 404 Not Found"},
      {"unsigned", kExeUrl, FakeHttpClient::reply(200, "tampered"), false,
       "// download failed: not signed by the publisher"},
  };
  for (const auto& c : cases) {
    // The index is worked out from the element's address, so the rounds announce 9.0 to 9.4, each
    // newer than the running version and carrying the URL of its own case.
    found(R"({"version":"9.)" + std::to_string(&c - cases) + R"(","url":")" + c.url + R"("})");
    http.route(c.url, c.answer);
    if (c.trusted) trust.trust("x");
    app->updates.do_update();
    settle();
    EXPECT_EQ(status(), c.status) << c.name;
    // The unsigned case matters most here: its download succeeds and is checked as a file, so the
    // file has to be removed after the refusal.
    EXPECT_FALSE(std::filesystem::exists(install.path() / "RyxHelper_new.exe")) << c.name;
    EXPECT_TRUE(launcher.started().empty()) << c.name;
    EXPECT_FALSE(app->updates.downloading()) << c.name;
  }
  EXPECT_FALSE(sim.root.destroyed());
  // The plain HTTP address must be refused before a request goes out, not after the answer has
  // come back.
  for (const auto& r : http.requests()) EXPECT_NE(r.url, "http://dl.test/a.exe");
}

TEST_F(UpdaterTest, OversizedDownloadIsRefused) {
  start_with_manifest();
  found(std::string(R"({"version":"2.2","url":")") + kExeUrl + R"("})");
  // One byte above the limit, so an off-by-one in the size check would let it through.
  http.route(kExeUrl, FakeHttpClient::reply(200, std::string(DOWNLOAD_MAX_BYTES + 1, 'x')));
  app->updates.do_update();
  settle();
  EXPECT_EQ(status(), std::string("// download failed: ") + net::kErrTooLarge);
  EXPECT_TRUE(launcher.started().empty());
}

// The stalled answer holds the first download open. Waiting until the fake reports it makes sure
// that the second call arrives during the transfer, not before the worker has sent its request.
TEST_F(UpdaterTest, SecondRequestWhileDownloadingDoesNothing) {
  start_with_manifest();
  found(std::string(R"({"version":"2.2","url":")") + kExeUrl + R"("})");
  http.route(kExeUrl, FakeHttpClient::stalled());
  app->updates.do_update();
  while (http.stalled_count() == 0) std::this_thread::yield();
  app->updates.do_update();
  EXPECT_EQ(status(), "// update download already in progress");
  // Letting go of the held request makes it fail as timed out, which ends the download and allows
  // a new attempt.
  http.release_stalled();
  settle();
  EXPECT_EQ(requests_to(kExeUrl), 1u);
  EXPECT_EQ(status(), "// download failed: timed out");
  // Once it has ended, the update can be tried again.
  http.route(kExeUrl, FakeHttpClient::reply(200, "ok"));
  trust.trust("ok");
  app->updates.do_update();
  settle();
  EXPECT_EQ(launcher.started().size(), 1u);
}

// The download and the trust check succeed and only the start fails. Quitting now would leave the
// user with no running program, so the engine must stay up and show the reason, cut from 60 to 50
// characters.
TEST_F(UpdaterTest, LaunchFailureKeepsTheProgramRunning) {
  start_with_manifest();
  found(std::string(R"({"version":"2.2","url":")") + kExeUrl + R"(","installer_url":")" + kSetupUrl +
        R"("})");
  http.route(kSetupUrl, FakeHttpClient::reply(200, "s"));
  trust.trust("s");
  launcher.set_fail_start(std::string(60, 'e'));
  app->updates.do_update();
  settle();
  EXPECT_EQ(status(), "// update launch failed: " + std::string(50, 'e'));
  // Gives a wrongly posted quit the chance to run; without this step the next check could pass too
  // early.
  advance(0);
  EXPECT_FALSE(sim.root.destroyed());
}

// Windows won't replace an executable that is still running, so the move is retried until the old
// process has ended, with ping used as a pause of about a second. The empty quotes after start are
// the window title; without them the quoted program name would be taken as one.
TEST(RestartScript, BatchLinesEndInCrLfAndQuoteNames) {
  EXPECT_EQ(batch_restart_script("C:\\Users\\Ann Lee\\Ryx", "Ryx Helper.exe", {}),
            "@echo off\r\n"
            "cd /d \"C:\\Users\\Ann Lee\\Ryx\"\r\n"
            ":retry\r\n"
            "move /y \"RyxHelper_new.exe\" \"Ryx Helper.exe\" >nul 2>&1\r\n"
            "if errorlevel 1 ( ping -n 2 127.0.0.1 >nul & goto retry )\r\n"
            "start \"\" \"Ryx Helper.exe\"\r\n"
            "del \"%~f0\"\r\n");
}

TEST(RestartScript, BatchClearsLauncherVariablesAndKeepsOddPathsIntact) {
  // A path outside ASCII needs the switch to UTF-8 before cd reads it; the plain path in the test
  // above gets no chcp line. A percent sign is doubled because cmd would otherwise treat it as the
  // start of a variable. Setting _MEIPASS2 to nothing removes it from the environment that the new
  // program inherits.
  std::string text =
      batch_restart_script(os::path_from_utf8("C:\\J\xc3\xb6rg 100%"), "RyxHelper.exe", {"_MEIPASS2"});
  EXPECT_EQ(text,
            "@echo off\r\n"
            "chcp 65001 >nul\r\n"
            "cd /d \"C:\\J\xc3\xb6rg 100%%\"\r\n"
            "set \"_MEIPASS2=\"\r\n"
            ":retry\r\n"
            "move /y \"RyxHelper_new.exe\" \"RyxHelper.exe\" >nul 2>&1\r\n"
            "if errorlevel 1 ( ping -n 2 127.0.0.1 >nul & goto retry )\r\n"
            "start \"\" \"RyxHelper.exe\"\r\n"
            "del \"%~f0\"\r\n");
}

// A single quote can't be escaped inside single quotes, so it's closed, escaped and reopened: it's
// becomes 'it'\''s'. A failed cd ends the script before it can move files in the wrong folder. The
// script waits for process 4242 to end, starts the new program in the background, and then deletes
// itself.
TEST(RestartScript, ShellScriptQuotesAndWaitsForTheOldProcess) {
  EXPECT_EQ(shell_restart_script("/opt/it's here", "Ryx Helper", 4242),
            "#!/bin/sh\n"
            "cd '/opt/it'\\''s here' || exit 1\n"
            "while kill -0 4242 2>/dev/null; do sleep 1; done\n"
            "until mv -f 'RyxHelper_new.exe' 'Ryx Helper'; do sleep 1; done\n"
            "./'Ryx Helper' </dev/null >/dev/null 2>&1 &\n"
            "rm -f -- \"$0\"\n");
}

}  // namespace
}  // namespace ryx::update
