// The bridge against the whole engine on the sim platform, run on its own thread as in the program.
#include "shell/api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

#include "shell/api_fixture.h"
#include "shell/api_groups.h"

namespace ryx::shell {
namespace {

// None of these calls is preceded by start(), so each one takes the path for an engine that is not
// up yet and must answer at once with a fixed value instead of waiting or failing.
TEST_F(LiveApi, BeforeTheEngineIsReadyEveryOperationGivesItsNeutralAnswer) {
  // Compared as a whole object, so a key added to or dropped from the starting answer breaks the
  // test. Pages read these keys before the engine exists.
  Json starting = {{"version", "2.1.1"},
                   {"preset", nullptr},
                   {"vals", {{"g", 1}, {"b", 0}, {"c", 1}, {"w", 0}, {"d", 0}}},
                   {"game_focused", false},
                   {"game_running", false},
                   {"gate", true},
                   {"presets", Json::array()},
                   {"hotkeys", Json::object()},
                   {"status", "// ENGINE STARTING\xE2\x80\xA6"},
                   {"update", nullptr}};
  EXPECT_EQ(call("get_state"), starting);
  // Counted in bytes: the text before the ellipsis has 18, and the ellipsis takes 3 in UTF-8,
  // which makes 21. Three full stops would also make 21, so the comparison above is what pins the
  // character itself.
  EXPECT_EQ(call("get_state")["status"].get<std::string>().size(), 21u) << "one ellipsis character";
  EXPECT_EQ(call("apply_preset", {"Night"}), Json());
  EXPECT_EQ(call("app_set", {"minimize_on_start", true}), false);
  EXPECT_EQ(call("tour_ack"), true);
  // Both operations must give up before asking for a file; the check on shown dialogs further down
  // relies on that.
  EXPECT_EQ(call("export_config"), (Json{{"ok", false}, {"error", "not ready"}}));
  EXPECT_EQ(call("import_config"), (Json{{"ok", false}, {"error", "not ready"}}));
  // The other areas' suites hold their own not-ready answers.
  struct Case {
    const char* op;
    Json args;
    Json expected;
  };
  // A brace list becomes a JSON object only if each element is a pair led by a string. So {"bug",
  // 1} is an array of two arguments, while {{"ok", false}} is an object with one key.
  const std::vector<Case> cases = {
      {"icue_info", Json::array(), {{"port", nullptr}, {"url", nullptr}, {"enabled", false}}},
      {"check_update", Json::array(), {{"update", nullptr}, {"version", "2.1.1"}}},
      {"install_update", Json::array(), Json()},
      {"feedback_list", {"bug"}, {{"items", Json::array()}}},
      {"feedback_create", {"bug", "t", "x"}, {{"ok", false}, {"error", "bad request"}}},
      {"feedback_vote", {"bug", 1}, {{"ok", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(api->call(c.op, c.args), c.expected) << c.op << " " << c.args;
  // Checks that there is no result at all, not that the result is zero: the runner would have
  // returned 1.
  EXPECT_FALSE(api->_call_on_tk<int>([] { return 1; }));
  EXPECT_TRUE(sim.dialogs.shown().empty());
  // The pages' whole contract, no more and no less.
  std::vector<std::string> contract = {"get_state",
                                       "open_url",
                                       "log_ui",
                                       "apply_preset",
                                       "toggle_overlay",
                                       "show_quick",
                                       "reset_display",
                                       "show_classic",
                                       "tour_ack",
                                       "app_set",
                                       "export_config",
                                       "import_config",
                                       "get_optics",
                                       "optics_live",
                                       "optics_save",
                                       "optics_new",
                                       "optics_delete",
                                       "optics_set_cycle",
                                       "optics_toggle_cycle",
                                       "optics_set_behavior",
                                       "get_overlay_keys",
                                       "set_overlay_setting",
                                       "set_binding",
                                       "palette_query",
                                       "palette_quest",
                                       "palette_hide",
                                       "overlay_state",
                                       "overlay_save",
                                       "overlay_hide",
                                       "overlay_drag_start",
                                       "overlay_move",
                                       "palette_drag_start",
                                       "palette_move",
                                       "show_app",
                                       "detect_game",
                                       "get_data_source",
                                       "set_data_source",
                                       "get_ammo",
                                       "ammo_toggle_pin",
                                       "get_bosses",
                                       "get_maps",
                                       "open_map",
                                       "get_hideout",
                                       "data_retry",
                                       "market_item",
                                       "get_quests",
                                       "quest_fav_toggle",
                                       "quest_set_status",
                                       "get_shopping_list",
                                       "get_quest_guide",
                                       "market_query",
                                       "get_favorites",
                                       "toggle_favorite",
                                       "icue_items",
                                       "icue_info",
                                       "icue_quests",
                                       "check_update",
                                       "install_update",
                                       "feedback_list",
                                       "feedback_create",
                                       "feedback_vote"};
  // operation_names() is compared element by element and must come back in sorted order. Sorting
  // here lets the list above keep its grouping by area.
  std::sort(contract.begin(), contract.end());
  EXPECT_EQ(api->operation_names(), contract);
  // A name outside the contract is told apart by its outcome kind in dispatch, and reaches the
  // caller of call() as an ordinary error object, not as an exception.
  EXPECT_EQ(api->dispatch("_dash_presets", Json::array()).kind, Api::Outcome::Kind::kUnknown);
  EXPECT_EQ(call("_dash_presets"), (Json{{"error", "unknown operation"}}));
  EXPECT_EQ(call("no_such_op"), (Json{{"error", "unknown operation"}}));
}

// Eight threads make 25 rounds each, so 200 runners must be answered. The plain int is the real
// probe: if two runners overlapped, increments could be lost and the last check would miss 200.
TEST_F(LiveApi, CallsFromManyThreadsAllRunOnTheEngineThread) {
  RyxHelperApp& app = start();
  int engine_only_counter = 0;  // touched only on the engine thread, so no lock
  std::atomic<int> answered{0}, off_thread{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto r = api->_call_on_tk<int>([&] {
          if (!app.loop.in_loop_thread()) ++off_thread;
          return ++engine_only_counter;
        });
        // An empty result means the runner gave no answer in time, so the total of 200 also proves
        // that no call was given up.
        if (r) ++answered;
        // get_state is mixed in to load the engine with a real operation. An answer without a
        // status text is counted in off_thread too, so a nonzero value there does not always mean
        // a wrong thread.
        if (!call("get_state")["status"].is_string()) ++off_thread;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(answered.load(), 200);
  EXPECT_EQ(off_thread.load(), 0);
  // Read on the engine thread like every other access to the counter, which keeps it free of
  // locks.
  on_engine([&] { EXPECT_EQ(engine_only_counter, 200); });
}

// The timeout ends only the caller's wait. The queued runner is not withdrawn and acts once the
// engine is free, so whoever gets an empty result must not take it to mean that nothing happened.
TEST_F(LiveApi, ABusyEngineTimesOutTheCallButTheLateRunnerStillActs) {
  RyxHelperApp& app = start();
  SyncEvent release, blocked, late_ran;
  // Occupies the engine loop until release is set. The 10 second limit lets a failing test end
  // instead of hanging, and is far longer than the 50 ms the call below waits.
  app.loop.post([&] {
    blocked.set();
    release.wait_for(std::chrono::seconds(10));
  });
  // Without this wait the call below could reach the loop before the blocking task and be answered
  // normally.
  ASSERT_TRUE(blocked.wait_for(std::chrono::seconds(5)));
  // The configuration stays readable and changeable while a bridge thread waits.
  std::thread other([&] { app.cfg.change_unsaved([](Json& c) { c["probe"] = 1; }); });
  auto r = api->_call_on_tk<int>(
      [&] {
        late_ran.set();
        return 42;
      },
      std::chrono::milliseconds(50));
  // Joined while the engine is still blocked, so the configuration change has to finish without
  // any help from the loop.
  other.join();
  EXPECT_FALSE(r);
  EXPECT_FALSE(late_ran.is_set());
  release.set();
  // Besides proving the late run, this wait keeps late_ran alive until the runner, which holds it
  // by reference, has used it.
  EXPECT_TRUE(late_ran.wait_for(std::chrono::seconds(5)));
  // A runner that throws gives none rather than a failure on the engine thread.
  EXPECT_FALSE(api->_call_on_tk<int>([]() -> int { throw std::runtime_error("x"); }));
  // A normal call after the throwing one shows that the engine loop survived the exception and
  // still answers.
  EXPECT_EQ(api->_call_on_tk<int>([] { return 5; }), 5);
}

TEST_F(LiveApi, StateReportsTheEditorStatusOpticsFocusAndSettings) {
  RyxHelperApp& app = start();
  // Hotkeys are stored in lower case here and must come out of get_state in display form:
  // ctrl+alt+o becomes Ctrl+Alt+O.
  ASSERT_TRUE(app.cfg.change([](Json& c) {
    c["game_exes"] = {"VeldranGame.exe", "Other.exe"};
    c["overlay_hotkey"] = "ctrl+alt+o";
    c["apply_on_startup"] = "Night";
    c["update_check"] = false;
  }));
  // The editor's name and the status line belong to the engine, so they are set on its thread.
  on_engine([&] {
    app.editor.name_var.set("Night");
    app.status_var.set("Applied 'Night'");
  });
  // A full path is given while game_exes holds bare file names, so the match has to be made on the
  // last part of the path.
  sim.foreground.set_executable("C:\\Games\\Veldran\\VeldranGame.exe");
  Json s = call("get_state");
  EXPECT_EQ(s["version"], "2.1.1");
  EXPECT_EQ(s["preset"], "Night");
  EXPECT_EQ(s["status"], "Applied 'Night'");
  // Still the neutral values although a preset is named: the name was written straight into the
  // editor and no preset was applied.
  EXPECT_EQ(s["vals"], (Json{{"g", 1.0}, {"b", 0.0}, {"c", 1.0}, {"w", 0.0}, {"d", 0.0}}));
  EXPECT_EQ(s["game_focused"], true);
  // No process listing was fed in, so running follows from focus alone here and falls with it at
  // the end of the test.
  EXPECT_EQ(s["game_running"], true);
  EXPECT_EQ(s["game_exe"], "VeldranGame.exe");
  EXPECT_EQ(s["gate"], true);
  EXPECT_EQ(s["hotkeys"]["overlay"], "Ctrl+Alt+O");
  EXPECT_EQ(s["tour_seen"], false);
  EXPECT_EQ(s["config_notice"], nullptr);
  EXPECT_EQ(s["update"], nullptr);
  EXPECT_EQ(s["app_settings"], (Json{{"minimize_on_start", false},
                                     {"update_check", false},
                                     {"apply_on_startup", "Night"},
                                     {"autostart", false}}));
  auto presets = app.cfg.snapshot()["presets"];
  // An assertion that stops the test, since the lines below index the first preset.
  ASSERT_EQ(s["presets"].size(), presets.size());
  EXPECT_EQ(s["presets"][0]["name"], presets[0]["name"]);
  EXPECT_EQ(s["presets"][0]["hotkey"], "Ctrl+Alt+1");
  EXPECT_TRUE(s["dash_presets"].is_array());

  // An empty editor name must be reported as null, not as an empty text.
  on_engine([&] { app.editor.name_var.set(""); });
  sim.foreground.set_executable("C:\\Windows\\explorer.exe");
  s = call("get_state");
  EXPECT_EQ(s["preset"], nullptr);
  EXPECT_EQ(s["game_focused"], false);
  EXPECT_EQ(s["game_running"], false);
}

// Covers the other source of game_running: the polled process list, with the game in the
// background. The pacer stands in for time, so each round of the poll happens when the test says
// so.
TEST_F(LiveApi, TheProcessPollMarksTheGameRunningWithoutFocus) {
  ASSERT_TRUE(pacer.await_waits(1));  // the first round ran before the engine was ready
  // The round before the engine was ready must not have asked for a process list at all.
  EXPECT_EQ(processes.snapshots(), 0);
  start();
  processes.set_text("\"VeldranGame.exe\",\"4242\",\"Console\"\n");
  // Lets the poll go once. Waiting for its second wait then guarantees that the round has finished
  // and its finding is stored before the state is read.
  pacer.step();
  ASSERT_TRUE(pacer.await_waits(2));
  Json s = call("get_state");
  EXPECT_EQ(s["game_focused"], false);
  EXPECT_EQ(s["game_running"], true);
}

TEST_F(LiveApi, ActionsReachTheEngine) {
  RyxHelperApp& app = start();
  int overlay_toggles = 0;
  // Swapped on the engine thread, where the action is also called.
  on_engine([&] { app.actions.toggle_overlay = [&] { ++overlay_toggles; }; });
  call("toggle_overlay");
  // An unknown preset comes first to show that it does no harm to the call after it.
  call("apply_preset", {"No such preset"});
  call("apply_preset", {"Night"});
  // An empty task sent through the engine after the actions, so that they have run before the
  // counter is read on this thread.
  on_engine([] {});
  EXPECT_EQ(overlay_toggles, 1);
  on_engine([&] { EXPECT_EQ(app.editor.name_var.get(), "Night"); });
}

// The cases run in order on one configuration, and some depend on the row before: the refused
// preset must leave Night in place, and the two clearing rows come after it.
TEST_F(LiveApi, AppSetStoresOnlyWhatItAccepts) {
  RyxHelperApp& app = start();
  struct Case {
    const char* name;
    std::string key;
    Json value;
    bool answer;
    // No value here means the stored setting is not checked, while a JSON null means that null
    // itself must be stored.
    std::optional<Json> stored;
  };
  // Flags take any JSON value by its truth: 1 is stored as true and an empty text as false. For
  // apply_on_startup an empty text or false is stored as null, and a name is accepted only if such
  // a preset exists.
  const Case cases[] = {
      {"flag from a number", "minimize_on_start", 1, true, Json(true)},
      {"flag from an empty text", "update_check", "", true, Json(false)},
      {"known preset", "apply_on_startup", "Night", true, Json("Night")},
      {"unknown preset", "apply_on_startup", "Gone", false, Json("Night")},
      {"empty text clears", "apply_on_startup", "", true, Json()},
      {"false clears", "apply_on_startup", false, true, Json()},
      {"other key", "theme", "dark", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("app_set", {c.key, c.value}), c.answer) << c.name;
    if (c.stored) {
      EXPECT_EQ(app.cfg.get(c.key), c.stored) << c.name;
    }
  }
  // The refused key kept its former value, so the false answer really meant that nothing was
  // written.
  EXPECT_EQ(app.cfg.get("theme"), Json("veldran"));
  // Reads the file itself, since the checks above see only the configuration in memory. app_set
  // has to save without a further call.
  auto saved = config::parse_json(testing::read_text(sim.paths().config_path));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["minimize_on_start"], true);

  // Autostart is checked against the platform's own switch, and get_state must then report that
  // switch.
  EXPECT_EQ(call("app_set", {"autostart", true}), true);
  EXPECT_TRUE(sim.autostart.enabled());
  EXPECT_EQ(call("get_state")["app_settings"]["autostart"], true);
  EXPECT_EQ(call("tour_ack"), true);
  EXPECT_EQ(app.cfg.get("tour_seen_20"), Json(true));
}

// Follows the key through its three forms: clear in memory, protected in the backup and in the
// saved configuration, and clear again in memory after the import.
TEST_F(LiveApi, ExportAndImportRoundTripWithoutTheKeyInClear) {
  RyxHelperApp& app = start();
  // Changed in memory only, so the backup must be taken from the live configuration and not copied
  // from the file on disk.
  app.cfg.change_unsaved([](Json& c) {
    c["veldran_api_key"] = "secret-key-123";
    c["overlay_hotkey"] = "ctrl+alt+k";
  });
  auto file = sim.tmp.path() / "out" / "my backup.json";
  sim.dialogs.push_file(file);
  // The page is told only the file name, not the folder it was saved in.
  EXPECT_EQ(call("export_config"), (Json{{"ok", true}, {"path", "my backup.json"}}));
  auto shown = sim.dialogs.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "save_file");
  EXPECT_EQ(shown[0].options.initial_file, "ryx-helper-backup.json");
  std::string text = testing::read_text(file);
  EXPECT_EQ(text.find("secret-key-123"), std::string::npos);
  // The protected form carries this prefix, which is how an import can tell it from a clear key.
  EXPECT_NE(text.find("\"enc:v1:"), std::string::npos);
  EXPECT_NE(text.find("\n  \"presets\""), std::string::npos) << "two-space indent";

  // Both values are overwritten so that finding them again can only be the work of the import.
  app.cfg.change_unsaved([](Json& c) {
    c["veldran_api_key"] = "";
    c["overlay_hotkey"] = "f1";
  });
  sim.dialogs.push_file(file);
  EXPECT_EQ(call("import_config"), (Json{{"ok", true}}));
  EXPECT_EQ(sim.dialogs.shown().back().options.filters,
            (std::vector<std::pair<std::string, std::string>>{{"Config backup", "*.json"}}));
  EXPECT_EQ(app.cfg.get("veldran_api_key"), Json("secret-key-123"));
  EXPECT_EQ(app.cfg.get("overlay_hotkey"), Json("ctrl+alt+k"));
  // The import also saves. The file on disk must hold the restored hotkey, but the key only in
  // protected form.
  std::string saved = testing::read_text(sim.paths().config_path);
  EXPECT_EQ(saved.find("secret-key-123"), std::string::npos);
  EXPECT_NE(saved.find("ctrl+alt+k"), std::string::npos);

  // Both queued files have been used up, so these dialogs come back without a choice, which counts
  // as cancelled.
  EXPECT_EQ(call("export_config"), (Json{{"ok", false}, {"error", "cancelled"}}));
  EXPECT_EQ(call("import_config"), (Json{{"ok", false}, {"error", "cancelled"}}));
}

// A window that never answers the save dialog (its answer is dropped, as when the engine's loop has
// ended) and cannot show the open dialog.
class UnansweredDialogs : public LiveApi {
 protected:
  struct Dialogs final : ryx::Dialogs {
    // Atomic because it is raised on the engine thread and read on the test's thread.
    std::atomic<int> asked_on_engine{0};
    const Engine* engine = nullptr;
    void ask_yes_no(const std::string&, const std::string&, YesNoAnswer) override {}
    void show_error(const std::string&, const std::string&) override {}
    void show_info(const std::string&, const std::string&) override {}
    // The answer callback is destroyed on return without being called. The waiting bridge call
    // must notice that and end, or it would wait for an answer that can no longer come.
    void ask_save_file(const FileDialogOptions&, FileAnswer) override {
      if (engine->app()->loop.in_loop_thread()) ++asked_on_engine;
    }
    void ask_open_file(const FileDialogOptions&, FileAnswer) override {
      if (engine->app()->loop.in_loop_thread()) ++asked_on_engine;
      // The text of this exception is what the page must receive as the error.
      throw std::runtime_error("no display");
    }
  } dialogs;
  void configure(ApiServices& a) override {
    // Only the address is kept here. The app behind it is looked up when a dialog is asked for,
    // which happens after start().
    dialogs.engine = &engine;
    a.dialogs = &dialogs;
  }
};

TEST_F(UnansweredDialogs, TheBridgeAsksOnTheEngineThreadAndADroppedAnswerCancels) {
  start();
  EXPECT_EQ(call("export_config"), (Json{{"ok", false}, {"error", "cancelled"}}));
  EXPECT_EQ(call("import_config"), (Json{{"ok", false}, {"error", "no display"}}));
  // One save and one open dialog, both asked on the engine thread although the calls came from the
  // test's thread.
  EXPECT_EQ(dialogs.asked_on_engine, 2);
}

TEST_F(LiveApi, ImportRefusesWhatIsNotABackupAndRepairsAThinOne) {
  RyxHelperApp& app = start();
  // Writes the text and queues the file as the answer to the next dialog, so each write() pairs
  // with exactly one import_config call.
  auto write = [&](const std::string& name, const std::string& text) {
    auto p = sim.tmp.path() / name;
    testing::write_text(p, text);
    sim.dialogs.push_file(p);
  };
  // Taken once for all the refused imports; comparing it afterwards shows that none of them
  // changed even a part of the live configuration.
  Json before = app.cfg.snapshot();
  // Valid JSON in both refused cases: the first is not an object and the second has no presets.
  write("list.json", "[1, 2]");
  EXPECT_EQ(call("import_config"), (Json{{"ok", false}, {"error", "not an Ryx Helper backup"}}));
  write("nopresets.json", R"({"gamma": 1})");
  EXPECT_EQ(call("import_config"), (Json{{"ok", false}, {"error", "not an Ryx Helper backup"}}));
  write("broken.json", "{\"presets\": [");
  Json broken = call("import_config");
  EXPECT_EQ(broken["ok"], false);
  // Only asks for some text, since the wording for broken JSON comes from the parser.
  EXPECT_FALSE(broken["error"].get<std::string>().empty());
  // Well formed and with presets, so only its size can refuse it. The text around the padding adds
  // 26 bytes to the limit, and the message still says 4.1 MB: the size is rounded up, so it never
  // reads as equal to the limit.
  write("huge.json", "{\"presets\": [], \"pad\": \"" + std::string(config::kMaxConfigBytes, ' ') + "\"}");
  EXPECT_EQ(
      call("import_config"),
      (Json{{"ok", false}, {"error", "the file is 4.1 MB, more than the 4 MB a configuration may have"}}));
  EXPECT_EQ(app.cfg.snapshot(), before);

  // An import replaces the live configuration and does not merge into it: this key is missing from
  // the backup and must be gone afterwards, while missing settings that have a default are filled
  // in.
  app.cfg.change_unsaved([](Json& c) { c["window_geometry"] = "800x600+1+1"; });
  write("thin.json", R"({"presets": [{"name": "Only"}], "veldran_api_key": "enc:v1:AAAA"})");
  EXPECT_EQ(call("import_config"), (Json{{"ok", true}}));
  Json live = app.cfg.snapshot();
  EXPECT_FALSE(live.contains("window_geometry"));
  EXPECT_EQ(live["gate_hotkeys_in_game"], true);
  EXPECT_EQ(live["veldran_api_key"], "") << "an unreadable protected key counts as empty";
  EXPECT_EQ(live["presets"][0]["name"], "Only");
}

// The second host ends in the same letters as the accepted one but has no dot before them, so a
// plain comparison of endings would let it through. A number in place of a link is ignored.
TEST_F(LiveApi, OpenUrlHandsOnlyCheckedLinksToTheBrowser) {
  call("open_url", {"https://wiki.example.com/Item"});  // works before the engine too
  call("open_url", {"https://evil-example.com/"});
  call("open_url", {42});
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://wiki.example.com/Item"}));
}

TEST_F(LiveApi, LogUiAppendsTimeStampedLinesCutAt500Characters) {
  RyxHelperApp& app = start();
  // The folder does not exist yet, so this message is lost without an error. The pattern below
  // starts with the second message and would fail if the first had been written.
  call("log_ui", {"a missing folder is no failure"});
  std::filesystem::create_directories(app.cfg.paths().config_dir);
  call("log_ui", {std::string(600, 'x')});
  call("log_ui", {Json{{"a", 1}}});
  std::string e_acute = "\xC3\xA9";
  std::string wide;
  // 600 characters but 1200 bytes. The cut must count characters, leaving 500 of them in 1000
  // bytes, and must not split one in the middle.
  for (int i = 0; i < 600; ++i) wide += e_acute;
  call("log_ui", {wide});
  std::string log = testing::read_text(app.cfg.paths().config_dir / "ui_debug.log");
  // The regex works on single bytes, so the two bytes of the accented letter are grouped before
  // being counted.
  std::regex shape(
      "\\d\\d:\\d\\d:\\d\\d x{500}\n\\d\\d:\\d\\d:\\d\\d \\{\"a\":1\\}\n\\d\\d:\\d\\d:\\d\\d "
      "(\xC3\xA9){500}\n");
  EXPECT_TRUE(std::regex_match(log, shape)) << log;
}

// The log's lines without their time stamps.
std::vector<std::string> log_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(testing::read_text(path));
  for (std::string line; std::getline(in, line);) {
    // The stamp is eight characters and a blank, hence 9 here and below. A line shorter than that
    // makes the second substr throw, which also fails the test.
    EXPECT_TRUE(std::regex_match(line.substr(0, 9), std::regex("\\d\\d:\\d\\d:\\d\\d "))) << line;
    lines.push_back(line.substr(9));
  }
  return lines;
}

TEST_F(LiveApi, LogUiEscapesControlCharactersSoEachMessageIsOneLine) {
  RyxHelperApp& app = start();
  // The first message would otherwise look like a second entry with its own time. The NUL is added
  // as a string of length one because a literal would end there. The third case holds line breaks
  // outside ASCII. In the last, an existing backslash is not doubled, so a typed \n and a real
  // line break look alike in the log.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"forged\n12:00:00 all is well", "forged\\n12:00:00 all is well"},
      {"cr\r tab\t nul" + std::string(1, '\0') + " esc\x1b del\x7f",
       "cr\\r tab\\t nul\\x00 esc\\x1b del\\x7f"},
      {"nel\xC2\x85 line\xE2\x80\xA8 para\xE2\x80\xA9", "nel\\u0085 line\\u2028 para\\u2029"},
      {"kept: \xC3\xA9 \xE2\x80\x94 \\n", "kept: \xC3\xA9 \xE2\x80\x94 \\n"},
  };
  std::filesystem::create_directories(app.cfg.paths().config_dir);
  for (const auto& [message, logged] : cases) call("log_ui", {message});
  std::vector<std::string> expected;
  for (const auto& [message, logged] : cases) expected.push_back(logged);
  // Compared as whole lists, so a message that spilled onto a second line would show up as an
  // extra entry.
  EXPECT_EQ(log_lines(app.cfg.paths().config_dir / "ui_debug.log"), expected);
}

// The pages' log on a clock of the test's own, to bound it by rate and by size.
class LiveApiUiLog : public LiveApi {
 protected:
  ManualClock log_clock;
  void configure(ApiServices& a) override { a.ui_log_clock = &log_clock; }

  // Uses the app without a check, so start() has to come first.
  std::filesystem::path log_path() { return engine.app()->cfg.paths().config_dir / "ui_debug.log"; }
};

// The clock stands still during the flood, so no allowance comes back: the first 100 messages are
// written and the other 900 only counted. The next message that gets through is preceded by one
// line with that count, which makes 102 lines.
TEST_F(LiveApiUiLog, AFloodIsCutToABurstAndTheDropsAreCountedOnceWritingResumes) {
  RyxHelperApp& app = start();
  std::filesystem::create_directories(app.cfg.paths().config_dir);
  const int flood = 1000;
  for (int i = 0; i < flood; ++i) call("log_ui", {"m" + std::to_string(i)});
  // Moves time on so that the rate limit has room again; without this the last message would be
  // dropped as well.
  log_clock.set(1000);
  call("log_ui", {"after"});
  auto lines = log_lines(log_path());
  ASSERT_EQ(lines.size(), static_cast<size_t>(UI_LOG_BURST + 2));
  EXPECT_EQ(lines[UI_LOG_BURST - 1], "m" + std::to_string(UI_LOG_BURST - 1));
  EXPECT_EQ(lines[UI_LOG_BURST], "[" + std::to_string(flood - UI_LOG_BURST) +
                                     " messages dropped: more than 100 at once or 20 a second]");
  EXPECT_EQ(lines.back(), "after");
}

TEST_F(LiveApiUiLog, TheFileMovesAsideBeforeItPassesOneMegabyte) {
  RyxHelperApp& app = start();
  std::filesystem::create_directories(app.cfg.paths().config_dir);
  const std::string message(UI_LOG_MAX_CHARS, 'x');
  const int messages = 2200;  // a little over 1 MB of lines
  for (int i = 0; i < messages; ++i) {
    log_clock.set(int64_t{i} * 1000);  // never over the rate
    call("log_ui", {message});
  }
  std::filesystem::path old = log_path();
  // Appends to the file name itself and adds no folder separator, giving ui_debug.log.1.
  old += ".1";
  const auto current_size = std::filesystem::file_size(log_path());
  const auto old_size = std::filesystem::file_size(old);
  EXPECT_LE(old_size, UI_LOG_MAX_BYTES);
  // The move must not come early either. With lines of 510 bytes, a file moved only when the next
  // line no longer fits ends less than 1000 bytes below the limit.
  EXPECT_GT(old_size, UI_LOG_MAX_BYTES - 1000);
  EXPECT_LE(current_size, UI_LOG_MAX_BYTES);
  // Both files together still hold every message, so nothing is lost at the move.
  EXPECT_EQ(log_lines(old).size() + log_lines(log_path()).size(), static_cast<size_t>(messages));
}

TEST_F(LiveApi, AnUnreadableConfigurationIsToldOnTheDashboardAndInTheStatusLine) {
  const config::ConfigPaths paths = sim.paths();
  // The first name for a kept copy is already taken, so the new copy must go to .bad.1 and leave
  // the older one alone. Both files are written before start(), which reads the configuration.
  testing::write_text(paths.config_path.string() + ".bad", "an older bad file");
  testing::write_text(paths.config_path, "{\"presets\": [{\"name\": \"MyNewPreset\"");
  start();
  Json s = call("get_state");
  const std::string copy = os::path_to_utf8(paths.config_path) + ".bad.1";
  ASSERT_TRUE(s["config_notice"].is_string()) << s.dump();
  const std::string notice = s["config_notice"].get<std::string>();
  EXPECT_NE(notice.find("could not be read"), std::string::npos) << notice;
  EXPECT_NE(notice.find("the default settings are in use"), std::string::npos) << notice;
  EXPECT_NE(notice.find("kept at " + copy), std::string::npos) << notice;
  // The status line names only the file, while the notice gives the full path.
  EXPECT_EQ(s["status"], "// config unreadable - defaults in use; copy kept as config.json.bad.1");
  // The copy keeps the broken text exactly as it was, so the user's presets can still be recovered
  // by hand.
  EXPECT_EQ(testing::read_text(copy), "{\"presets\": [{\"name\": \"MyNewPreset\"");
}

// The preset row needs no engine thread: an engine object on the manual clock is enough.
class DashPresets : public testing::AppTest {
 protected:
  // Its factory supplies no app; row() works on the app of the test base instead.
  Engine engine{[] { return nullptr; }};
  Api api{engine, ApiServices{}};
  // Puts the two lists into the configuration in memory and returns the row built from them, so
  // each call starts from its own library.
  Json row(const Json& presets, const Json& ab_list) {
    app->cfg.change_unsaved([&](Json& c) {
      c["presets"] = presets;
      c["ab_list"] = ab_list;
    });
    return dash_presets(*app);
  }
  static std::vector<std::string> names(const Json& r) {
    std::vector<std::string> out;
    for (const auto& e : r) out.push_back(e["name"]);
    return out;
  }
};

TEST_F(DashPresets, StartsWithTheDefaultThenTheABListUpToSix) {
  Json lib = {{{"name", "Night"}, {"hotkey", "ctrl+alt+5"}},
              {{"name", "DEFAULT"}},
              {{"name", "A"}},
              {{"name", "B"}},
              {{"name", "C"}},
              {{"name", "D"}},
              {{"name", "E"}},
              {{"name", "F"}}};
  // DEFAULT takes the first place though it is second in the library. Then the list is followed in
  // order: Gone is skipped as unknown and DEFAULT as already present, and A, B, C, Night and D
  // fill the six places, so E and F are left out.
  Json r = row(lib, {"A", "Gone", "DEFAULT", "B", "C", "Night", "D", "E", "F"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"DEFAULT", "A", "B", "C", "Night", "D"}));
  // A preset without a hotkey gets a readable word, not null or an empty text.
  EXPECT_EQ(r[0]["hotkey"], "unset");
  EXPECT_EQ(r[4]["hotkey"], "Ctrl+Alt+5");

  // With no preset called DEFAULT, the first one in the library leads the row.
  EXPECT_EQ(names(row({{{"name", "Night"}}, {{"name", "Day"}}}, {"Day"})),
            (std::vector<std::string>{"Night", "Day"}));
  // With an empty library there is nothing to lead the row, and the listed name matches no preset,
  // so the row is empty.
  EXPECT_EQ(names(row(Json::array(), {"Day"})), std::vector<std::string>{});
}

}  // namespace
}  // namespace ryx::shell
