// The harness binary over real loopback HTTP: the bridge's operations, the /sim endpoints, the
// pages, and its start-up and shutdown as a process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/harness_client.h"
#include "core/test_dirs.h"
#include "net/descriptor_limits.h"

namespace ryx::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Bounds on a real process; no test waits for them unless something is broken.
constexpr auto kStartBound = 60s;
constexpr auto kWaitBound = 20s;

const char* const kReady = "harness listening on http://127.0.0.1:";

// A running harness process with its own settings and page folders. Every test checks port first,
// because it stays 0 when the process did not start or its first line was not the expected one.
class Harness {
 public:
  explicit Harness(std::map<std::string, std::optional<std::string>> env = {}) {
    // emplace keeps an entry that is already there, so a test that passes its own APPDATA or
    // RYX_UI_DIR wins over these folders.
    env.emplace("APPDATA", (appdata.path()).string());
    env.emplace("RYX_UI_DIR", (ui.path()).string());
    // Port 0 lets the system pick a free port, so tests can run side by side; the real number is
    // read from the ready line.
    child = std::make_unique<ChildProcess>(RYX_HARNESS_BIN, std::vector<std::string>{"--port", "0"}, env);
    // rfind with position 0 matches only at the start of the line. The digits after the prefix are
    // the port: a line ending in ":40123" gives 40123.
    if (auto line = child->read_line(kStartBound); line && line->rfind(kReady, 0) == 0)
      port = static_cast<unsigned short>(std::stoi(line->substr(std::strlen(kReady))));
  }

  HttpReply post(const std::string& target, const std::string& body = {}) const {
    return http_call(port, "POST", target, body);
  }
  HttpReply get(const std::string& target) const { return http_call(port, "GET", target); }
  // A request without an answer leaves an empty body, which makes the parse throw and fails the
  // test.
  Json state() const { return Json::parse(get("/sim/state").body); }

  // Polls the state until pred holds; false once the bound has passed.
  template <class Pred>
  bool state_becomes(Pred pred) const {
    const auto until = std::chrono::steady_clock::now() + kWaitBound;
    while (std::chrono::steady_clock::now() < until) {
      if (pred(state())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Members are destroyed in reverse order, so the child is killed and reaped before the folders
  // it uses go away. Keep child declared after both.
  testing::TempDir appdata;
  testing::TempDir ui;
  std::unique_ptr<ChildProcess> child;
  unsigned short port = 0;
};

TEST(HarnessProcess, OperationsAnswerThroughTheBridge) {
  Harness h;
  ASSERT_NE(h.port, 0);
  HttpReply state = h.post("/api/get_state");
  ASSERT_EQ(state.status, 200);
  EXPECT_EQ(Json::parse(state.body)["version"], "2.1.1");
  // An empty body and an empty argument list are both accepted for an operation without arguments.
  EXPECT_EQ(h.post("/api/get_state", "[]").status, 200);

  // Names with a leading underscore get the same answer as names that do not exist, so the reply
  // does not tell them apart.
  for (const char* name : {"/api/_app", "/api/_post", "/api/nope", "/api/"}) {
    HttpReply r = h.post(name, "[]");
    EXPECT_EQ(r.status, 404) << name;
    EXPECT_EQ(Json::parse(r.body), (Json{{"error", "unknown operation"}})) << name;
  }
  // Arguments must be a JSON array: an object, a string and null are valid JSON but still refused,
  // as are the two unfinished arrays.
  for (const char* body : {"{}", "[1,", "\"x\"", "null", "[[[[[[[["}) {
    HttpReply r = h.post("/api/get_state", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_TRUE(Json::parse(r.body).contains("error")) << body;
  }
  // An operation that raises comes back as 500 with its text.
  HttpReply failed = h.post("/api/optics_save", R"(["Default", {"gamma": "x"}])");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(Json::parse(failed.body), (Json{{"error", "gamma is not a number"}}));
  EXPECT_EQ(h.get("/api/get_state").status, 405);
}

// Sends a state-changing request under many headers and checks that the refused ones had no
// effect. The same body is accepted at the end, which shows that the headers, not the body, caused
// the refusals.
TEST(HarnessProcess, OnlyItsOwnPagesMayCallIt) {
  Harness h;
  ASSERT_NE(h.port, 0);
  const std::string own = "127.0.0.1:" + std::to_string(h.port);
  const std::string change = R"([true, "ForeignKey000001"])";
  const Json before = Json::parse(h.post("/api/get_data_source").body);
  // The change sets pve to true, so it must start as false for the comparison with before to mean
  // anything.
  ASSERT_EQ(before["pve"], false);
  struct Case {
    std::map<std::string, std::string> headers;
    int status;
  };
  // Each case alters one field and keeps the defaults of http_call for the others, so the status
  // can be traced to that field.
  const Case cases[] = {
      {{{"Host", "attacker.example:" + std::to_string(h.port)}}, 403},  // a rebound name
      {{{"Host", "127.0.0.1"}}, 403},                                   // no port: not a page of ours
      {{{"Host", "127.0.0.1:" + std::to_string(h.port + 1)}}, 403},
      {{{"Host", ""}}, 403},
      {{{"Origin", "http://attacker.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://127.0.0.1:" + std::to_string(h.port + 1)}}, 403},
      {{{"Content-Type", "text/plain"}}, 415},  // what a cross-origin form or beacon sends
      {{{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
      {{{"Content-Type", ""}}, 415},
  };
  for (const auto& c : cases) {
    // If /sim/quit were let through once, the process would end and the requests after it would
    // report status 0.
    for (const char* target : {"/api/set_data_source", "/sim/quit"}) {
      HttpReply r = http_call(h.port, "POST", target, change, c.headers);
      EXPECT_EQ(r.status, c.status) << target << " " << c.headers.begin()->first << ": "
                                    << c.headers.begin()->second;
    }
  }
  // A foreign Host reads nothing either.
  EXPECT_EQ(http_call(h.port, "GET", "/sim/state", {}, {{"Host", "attacker.example"}}).status, 403);
  EXPECT_EQ(Json::parse(h.post("/api/get_data_source").body), before);

  // Its own names and origins, and JSON with parameters, are served.
  for (const std::string& host :
       {"localhost:" + std::to_string(h.port), "[::1]:" + std::to_string(h.port), own}) {
    HttpReply r = http_call(
        h.port, "POST", "/api/get_state", {},
        {{"Host", host}, {"Origin", "http://" + host}, {"Content-Type", "application/json; charset=utf-8"}});
    EXPECT_EQ(r.status, 200) << host;
  }
  ASSERT_EQ(h.post("/api/set_data_source", change).status, 200);
  EXPECT_EQ(Json::parse(h.post("/api/get_data_source").body)["pve"], true);
}

TEST(HarnessProcess, ForegroundAndHotkeysDriveTheEngine) {
  Harness h;
  ASSERT_NE(h.port, 0);
  Json before = h.state();
  EXPECT_EQ(before["foreground"], "");
  // The fresh configuration's bindings, in their stored form.
  std::vector<std::string> hotkeys = before["hotkeys"];
  for (const char* expected : {"ctrl+alt+0", "ctrl+alt+3", "scan:78", "f10"})
    EXPECT_NE(std::find(hotkeys.begin(), hotkeys.end(), expected), hotkeys.end()) << expected;
  EXPECT_EQ(before["palette"], (Json{{"visible", false}, {"alpha", 255}}));

  // The hotkeys act only while the game has focus.
  ASSERT_EQ(h.post("/sim/foreground", R"({"exe": "C:\\Games\\VeldranGame.exe"})").status, 200);
  EXPECT_EQ(h.state()["foreground"], "C:\\Games\\VeldranGame.exe");
  ASSERT_EQ(h.post("/sim/hotkey", R"({"combo": "ctrl+alt+0"})").status, 200);
  EXPECT_TRUE(h.state_becomes([](const Json& s) { return s["status"] == "Display reset to default"; }));
  ASSERT_EQ(h.post("/sim/hotkey", R"({"combo": "ctrl+alt+3"})").status, 200);
  EXPECT_TRUE(h.state_becomes([](const Json& s) {
    // An unchanged ramp holds i * 257 at index i, which spreads 0..255 over 0..65535; index 128 is
    // then 32896, and any other value shows that the preset was applied.
    const auto& ramp = s["ramps"]["\\\\.\\DISPLAY1"]["r"];
    return s["ramp_writes"].get<int>() > 0 && ramp.size() == 256 && ramp[128] != 128 * 257;
  }));
  // The quick-search key reaches the web palette.
  ASSERT_EQ(h.post("/sim/hotkey", R"({"combo": "f10"})").status, 200);
  EXPECT_TRUE(h.state_becomes([](const Json& s) { return s["palette"]["visible"] == true; }));

  // Nothing is bound to this combination or to scancode 1, hence 404; scancode 78 is bound as
  // "scan:78".
  EXPECT_EQ(h.post("/sim/hotkey", R"({"combo": "ctrl+alt+9"})").status, 404);
  EXPECT_EQ(h.post("/sim/hotkey", R"({"scancode": 1})").status, 404);
  EXPECT_EQ(h.post("/sim/hotkey", R"({"scancode": 78})").status, 200);
}

TEST(HarnessProcess, SimEndpointsRefuseBadRequests) {
  Harness h;
  ASSERT_NE(h.port, 0);
  // The bodies cover text that is not JSON, JSON that is not an object, a missing field and a
  // field of the wrong type.
  const std::pair<const char*, const char*> cases[] = {
      {"/sim/foreground", "not json"},
      {"/sim/foreground", "[]"},
      {"/sim/foreground", R"({"exe": 5})"},
      {"/sim/hotkey", "{}"},
      {"/sim/hotkey", R"({"scancode": "78"})"},
      {"/sim/tasklist", R"({"output": null})"},
      {"/sim/dialog", R"({"save": 3})"},
      {"/sim/confirm", R"({"answer": "yes"})"},
      {"/sim/confirm", "{}"},
  };
  for (const auto& [target, body] : cases) {
    HttpReply r = h.post(target, body);
    EXPECT_EQ(r.status, 400) << target << " " << body;
    // With exceptions turned off, a reply that is not JSON parses to a discarded value; contains
    // is then false and the check fails with its message instead of throwing.
    EXPECT_TRUE(Json::parse(r.body, nullptr, false).contains("error")) << target << " " << body;
  }
  EXPECT_EQ(h.post("/sim/tasklist", R"({"output": "\"VeldranGame.exe\",\"42\"\n"})").status, 200);
  // null is accepted for a dialog path, unlike the number refused above.
  EXPECT_EQ(h.post("/sim/dialog", R"({"save": "/tmp/x.json", "open": null})").status, 200);
  EXPECT_EQ(h.post("/sim/confirm", R"({"answer": true})").status, 200);
  EXPECT_EQ(h.get("/sim/quit").status, 405);
  EXPECT_EQ(h.post("/sim/nothing").status, 404);
  // Still serving after all of it.
  EXPECT_EQ(h.post("/api/get_state").status, 200);
}

TEST(HarnessProcess, ServesPagesAndNothingOutsideTheirFolder) {
  Harness h;
  ASSERT_NE(h.port, 0);
  // The folder was empty when the process started, so these pages must be found at request time.
  std::filesystem::create_directories(h.ui.path() / "css");
  std::ofstream(h.ui.path() / "app.html") << "<!doctype html><p>app</p>";
  std::ofstream(h.ui.path() / "css" / "app.css") << "p{}";
  // The word "outside" is the marker searched for in the replies below; the link gives this file a
  // name within the page folder.
  std::ofstream(h.appdata.path() / "secret.txt") << "outside";
  std::filesystem::create_symlink(h.appdata.path() / "secret.txt", h.ui.path() / "link.txt");

  HttpReply page = h.get("/ui/app.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><p>app</p>");
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  // The query is not part of the file name: this must find css/app.css.
  HttpReply css = h.get("/ui/css/app.css?v=2");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.content_type, "text/css; charset=utf-8");

  // Covers parent steps in plain and encoded form, an encoded backslash and null byte, absolute
  // paths, a link leading out, a folder, a missing file and a malformed escape. Either 400 or 404
  // will do, but no file content may appear.
  for (const char* target :
       {"/ui/../CMakeLists.txt", "/ui/%2e%2e/CMakeLists.txt", "/ui/..%2fCMakeLists.txt",
        "/ui/css/..%2f..%2fCMakeLists.txt", "/ui/..%5cCMakeLists.txt", "/ui/app.html%00.css",
        "/ui/%2Fetc%2Fpasswd", "/ui//etc/passwd", "/ui/link.txt", "/ui/css", "/ui/missing.html", "/ui/%zz"}) {
    HttpReply r = h.get(target);
    EXPECT_TRUE(r.status == 400 || r.status == 404) << target << " -> " << r.status;
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << target;
    EXPECT_EQ(r.body.find("cmake_minimum_required"), std::string::npos) << target;
  }
}

TEST(HarnessProcess, IdleAnswersAndQuitEndsTheProcess) {
  Harness h;
  ASSERT_NE(h.port, 0);
  HttpReply idle = h.get("/sim/idle");
  ASSERT_EQ(idle.status, 200);
  EXPECT_TRUE(Json::parse(idle.body)["idle"].is_boolean());
  // With nothing asked of it, the engine is idle between its periodic polls.
  const auto until = std::chrono::steady_clock::now() + kWaitBound;
  bool seen_idle = false;
  while (!seen_idle && std::chrono::steady_clock::now() < until) {
    // A single request may fall into one of the polls, so it asks until it has seen idle once.
    seen_idle = Json::parse(h.get("/sim/idle").body)["idle"] == true;
    if (!seen_idle) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(seen_idle);

  HttpReply quit = h.post("/sim/quit");
  EXPECT_EQ(quit.status, 200);
  // Passes only on a normal exit with status 0; running past the bound gives an empty optional and
  // death by a signal gives -1, and neither equals 0.
  EXPECT_EQ(h.child->wait_exit(kWaitBound), 0);
}

TEST(HarnessProcess, ScriptedDisplaysAreEnumeratedAndARefusingOneKeepsItsRamp) {
  std::map<std::string, std::optional<std::string>> env;
  env["RYX_SIM_DISPLAYS"] = R"([{"name": "A", "x": 0, "y": 0, "w": 1920, "h": 1080},
                               {"name": "B", "x": 1920, "y": 0, "w": 1280, "h": 1024, "accepts": false}])";
  Harness h(env);
  ASSERT_NE(h.port, 0);
  ASSERT_EQ(h.post("/sim/foreground", R"({"exe": "C:\\Games\\VeldranGame.exe"})").status, 200);
  ASSERT_EQ(h.post("/sim/hotkey", R"({"combo": "ctrl+alt+3"})").status, 200);
  // Waiting for A first shows that the hotkey has been carried out, so B's unchanged 32896 below
  // is not just a matter of being too early.
  ASSERT_TRUE(h.state_becomes([](const Json& s) { return s["ramps"]["A"]["g"][128] != 128 * 257; }));
  Json s = h.state();
  EXPECT_EQ(s["ramps"]["B"]["g"][128], 128 * 257);
  // The on-screen display must appear on B as well, although B refuses the ramp.
  EXPECT_TRUE(
      h.state_becomes([](const Json& st) { return st["osd"].contains("B") && st["osd"].contains("A"); }));
}

TEST(HarnessProcess, ServesAgainOnceExhaustedDescriptorsAreReleased) {
  RYX_SKIP_WHEN_THE_CHECKER_NEEDS_DESCRIPTORS();
  if (!room_for_descriptors(4096)) GTEST_SKIP() << "descriptor limit too low for 1,300 sockets";
  Harness h;
  ASSERT_NE(h.port, 0);
  const rlimit low{1024, 1024};
  // Lowered from outside once the process is up, so only the harness is limited; this process
  // still needs 1300 sockets of its own.
  ASSERT_EQ(prlimit(h.child->pid(), RLIMIT_NOFILE, &low, nullptr), 0);
  // More connections than the harness has descriptors: the rest wait in the listen queue while
  // its accepts fail.
  HeldSockets held;
  held.connect_up_to(h.port, 1300);
  // A connection is complete for the client before the server accepts it, so all 1300 can succeed
  // against a limit of 1024.
  ASSERT_EQ(held.fds.size(), 1300u);
  std::this_thread::sleep_for(300ms);
  held.release();
  EXPECT_EQ(h.get("/sim/state").status, 200);
  EXPECT_EQ(h.post("/api/get_state").status, 200);
}

// Uses ChildProcess directly, as only the exit status matters and no ready line is expected. The
// scripts are broken JSON, an object in place of the list, and a width that is not a number.
TEST(HarnessProcess, BadDisplayScriptEndsWithStatus2) {
  for (const char* script : {"[{", R"({"name": "A"})", R"([{"w": "wide"}])"}) {
    testing::TempDir appdata;
    ChildProcess child(RYX_HARNESS_BIN, {"--port", "0"},
                       {{"APPDATA", appdata.path().string()}, {"RYX_SIM_DISPLAYS", script}});
    EXPECT_EQ(child.wait_exit(kWaitBound), 2) << script;
  }
}

}  // namespace
}  // namespace ryx::test
