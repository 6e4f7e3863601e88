#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/fake_http_client.h"
#include "shell/api_fixture.h"

namespace ryx::shell {
namespace {

using net::FakeHttpClient;

constexpr const char* kManifest = "https://updates.test/manifest.json";

class ApiUpdateTest : public LiveApi {
 protected:
  FakeHttpClient http;
  platform::sim::SimLauncher launcher;
  platform::sim::SimTrustCheck trust;
  std::atomic<int64_t> waited_ms{-1};

  // The bridge's wait: recorded, and over once the engine has recorded the check's result (a
  // bounded wait for that event, so the test never depends on timing).
  void configure(ApiServices& a) override {
    a.sleep = [this](std::chrono::milliseconds d) {
      waited_ms = d.count();
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < until && engine.app() &&
             !_settled(engine.app()->status_var.get())) {
        std::this_thread::yield();
      }
    };
  }
  static bool _settled(const std::string& status) {
    return status.rfind("// update v", 0) == 0 || status.rfind("// up to date", 0) == 0 ||
           status.rfind("// update check failed", 0) == 0;
  }
  // A check's worker still holds the fake client when the status already reads settled from an
  // earlier check: it must be done before the client goes.
  void TearDown() override {
    LiveApi::TearDown();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.app() && engine.app()->loop.bg_jobs_running() > 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }
  RyxHelperApp& start_engine() {
    services.http = &http;
    services.update.launcher = &launcher;
    services.update.trust_check = &trust;
    services.update.release_build = false;
    return start();
  }
};

TEST_F(ApiUpdateTest, NotReadyAnswersWithoutAnUpdate) {
  EXPECT_EQ(call("check_update"), (Json{{"update", nullptr}, {"version", "2.1.1"}}));
  EXPECT_EQ(call("install_update"), Json());
  EXPECT_EQ(waited_ms, -1);
}

TEST_F(ApiUpdateTest, CheckWaitsThenReportsTheReleaseAndGetStateShowsIt) {
  http.route(kManifest, FakeHttpClient::reply(200, R"({"version":"v2.3","url":"https://dl.test/a.exe"})"));
  RyxHelperApp& app = start_engine();
  on_engine([&] { EXPECT_TRUE(app.cfg.change([](Json& c) { c["update_manifest_url"] = kManifest; })); });
  EXPECT_EQ(call("check_update"), (Json{{"update", "2.3"}, {"version", "2.1.1"}}));
  EXPECT_EQ(waited_ms, 3500);
  EXPECT_EQ(call("get_state")["update"], "2.3");

  // A failing later check still reports the release found before.
  http.route(kManifest, FakeHttpClient::failure("offline"));
  EXPECT_EQ(call("check_update")["update"], "2.3");
}

TEST_F(ApiUpdateTest, InstallIsPostedToTheEngine) {
  http.route(kManifest, FakeHttpClient::reply(200, R"({"version":"2.3","url":"https://dl.test/a.exe"})"));
  RyxHelperApp& app = start_engine();
  on_engine([&] { EXPECT_TRUE(app.cfg.change([](Json& c) { c["update_manifest_url"] = kManifest; })); });
  ASSERT_EQ(call("check_update")["update"], "2.3");
  EXPECT_EQ(call("install_update"), Json());
  on_engine([] {});
  EXPECT_EQ(launcher.opened_urls().size(), 1u);  // a development build opens the releases page
}

}  // namespace
}  // namespace ryx::shell
