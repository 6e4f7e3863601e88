// The optics view's operations through the dispatch table, against the whole engine on its thread:
// what they store in the map and the file, and what they post onto the engine loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "hotkeys/hotkey_strings.h"
#include "optics/ramp.h"
#include "platform/sim/views/sim_web_windows.h"
#include "shell/api_fixture.h"
#include "shell/web_shell.h"

namespace ryx::shell {
namespace {

using Strings = std::vector<std::string>;

// The helpers look at one change from three sides: the configuration in memory, the file on disk,
// and what the engine thread has done with it. Tests compare them to tell a stored change from a
// saved or an applied one.
class OpticsApi : public LiveApi {
 protected:
  SimWebWindows host;  // before the windows: their follow-ups use it until they are joined
  ShellWindows windows;

  // Called by LiveApi::SetUp before the bridge is built, so the windows are known to it from the
  // start.
  void configure(ApiServices& a) override {
    a.palette = &windows.palette;
    a.overlay = &windows.overlay;
    a.web_windows = &host;
  }

  // Dereferences without a check, so call it only after start().
  RyxHelperApp& app() { return *engine.app(); }
  // Returned by value, so a copy taken before an operation can be compared with the state after
  // it.
  Json live() { return app().cfg.snapshot(); }
  Json preset(const std::string& name) {
    // Kept in a local variable: a loop directly over live()["presets"] would walk through a
    // temporary that is already gone.
    Json cfg = live();
    for (const auto& p : cfg["presets"])
      if (p["name"] == name) return p;
    // Null stands for "no such preset", which the delete test relies on.
    return Json();
  }
  // Keeps the order of the library, so an index shows whether a preset stayed in its place. In the
  // default library Day is at 3 and Night at 4.
  Strings names() {
    Strings out;
    Json cfg = live();
    for (const auto& p : cfg["presets"]) out.push_back(p["name"]);
    return out;
  }
  Json file() {
    auto parsed = config::parse_json(testing::read_text(sim.paths().config_path));
    // EXPECT and a null fallback, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : Json();
  }
  // A mark in memory only: any later save carries it into the file.
  void mark_unsaved() {
    app().cfg.change_unsaved([](Json& c) { c["unsaved_mark"] = true; });
  }
  bool saved_since_mark() {
    // The existence check comes first: file() would report a failure if nothing had been written
    // yet.
    return std::filesystem::exists(sim.paths().config_path) && file().contains("unsaved_mark");
  }
  void set(const char* key, Json value) {
    // A failure leaves only this helper; the calling test goes on.
    ASSERT_TRUE(app().cfg.change([&](Json& c) { c[key] = std::move(value); }));
  }
  // Lets the engine run what the bridge posted (the loop runs posts in order).
  void settle() {
    on_engine([] {});
  }
};

TEST_F(OpticsApi, BeforeTheEngineIsReadyNothingIsStored) {
  struct Case {
    const char* name;
    Json args;
    Json answer;
  };
  const Case cases[] = {
      {"get_optics", Json::array(), nullptr},
      {"optics_live", {1, 0, 1, 0, 0, nullptr}, nullptr},
      {"optics_save", {"Night", {{"name", "Dusk"}}}, {{"ok", false}}},
      {"optics_new", Json::array(), nullptr},
      {"optics_delete", {"Night"}, nullptr},
      {"optics_set_cycle", {Strings{"Night"}}, nullptr},
      {"optics_toggle_cycle", {"Night"}, nullptr},
      {"optics_set_behavior", {"fade_enabled", false}, nullptr},
      {"get_overlay_keys", Json::array(), nullptr},
      {"set_overlay_setting", {"palette_opacity", 0.8}, nullptr},
      {"set_binding", {"ab", "f1"}, nullptr},
  };
  // dispatch() shows the kind of outcome as well as the value, so a failed call cannot pass for a
  // null answer.
  for (const auto& c : cases) {
    auto out = api->dispatch(c.name, c.args);
    EXPECT_EQ(out.kind, Api::Outcome::Kind::kResult) << c.name;
    EXPECT_EQ(out.value, c.answer) << c.name;
  }
  // No file may appear, because a setting accepted now would have nowhere to go.
  EXPECT_FALSE(std::filesystem::exists(sim.paths().config_path));
  // The 0.8 from the table must not reach the window either.
  EXPECT_EQ(windows.palette.opacity(), 1.0);
}

// Every operation of the later subsystems has its answer while the engine starts.
TEST_F(OpticsApi, PendingOperationsGiveTheirNotReadyAnswers) {
  const std::pair<const char*, Json> cases[] = {
      {"get_data_source", {{"pve", false}, {"has_key", false}, {"own_key", false}}},
      {"set_data_source", nullptr},
      {"get_ammo", {{"rows", Json::array()}, {"pins", Json::array()}}},
      {"ammo_toggle_pin", Json::array()},
      {"get_bosses", Json::array()},
      {"get_maps", Json::array()},
      {"get_hideout", Json::array()},
      {"open_map", nullptr},
      {"market_item", nullptr},
      {"get_quests", {{"quests", Json::array()}, {"unlocks", Json::object()}}},
      {"quest_fav_toggle", false},
      {"quest_set_status", nullptr},
      {"get_shopping_list", {{"loading", true}}},
      {"market_query", Json::array()},
      {"get_favorites", Json::array()},
      {"toggle_favorite", false},
      {"icue_items", Json::array()},
      {"icue_quests", Json::array()},
      {"icue_info", {{"port", nullptr}, {"url", nullptr}, {"enabled", false}}},
      {"check_update", {{"update", nullptr}, {"version", "2.1.1"}}},
      {"install_update", nullptr},
      {"feedback_list", {{"items", Json::array()}}},
      {"feedback_create", {{"ok", false}, {"error", "bad request"}}},
      {"feedback_vote", {{"ok", false}}},
  };
  for (const auto& [name, answer] : cases) {
    // The same two arguments go to every operation in the table, fitting or not; each must give
    // its listed result and not a failed call.
    auto out = api->dispatch(name, {"x", 1});
    EXPECT_EQ(out.kind, Api::Outcome::Kind::kResult) << name;
    EXPECT_EQ(out.value, answer) << name;
  }
}

TEST_F(OpticsApi, GetOpticsListsPresetsMonitorsCycleAndSwitches) {
  start();
  // Prepares the awkward cases: a preset with nothing but a name, a cycle list with an unknown
  // name and a number, erased switches and a null preset name. The answer must fill or drop all of
  // them.
  ASSERT_TRUE(app().cfg.change([](Json& c) {
    c["presets"].push_back({{"name", "Sparse"}});
    c["presets"][4]["monitor"] = "\\\\.\\DISPLAY2";
    c["presets"][4]["lock"] = {"gamma"};
    c["ab_list"] = {"Night", "Gone", "Day", 7};
    c.erase("fade_enabled");
    c["show_osd"] = false;
    c.erase("nudge_step");
    c["auto_apply_enabled"] = true;
    c["auto_apply_preset"] = "Night";
    c["auto_revert_preset"] = nullptr;
    c["ab_hotkey"] = "ctrl+alt+q";
  }));
  // The active preset is the name in the editor, which is set on the engine thread.
  on_engine([&] { app().editor.name_var.set("Night"); });

  Json o = call("get_optics");
  ASSERT_EQ(o["presets"].size(), live()["presets"].size());
  // The hotkey comes twice, formatted for display and raw as stored.
  EXPECT_EQ(o["presets"][4], (Json{{"name", "Night"},
                                   {"gamma", 0.85},
                                   {"brightness", -0.05},
                                   {"contrast", 0.97},
                                   {"warmth", 55},
                                   {"dim", 15},
                                   {"hotkey", "Ctrl+Alt+5"},
                                   {"hotkey_raw", "ctrl+alt+5"},
                                   {"monitor", "\\\\.\\DISPLAY2"},
                                   {"lock", {"gamma"}},
                                   {"in_cycle", true}}));
  // The values a preset lacks are filled in for the answer: neutral numbers, "unset" for the
  // hotkey and all monitors.
  EXPECT_EQ(o["presets"].back(), (Json{{"name", "Sparse"},
                                       {"gamma", 1.0},
                                       {"brightness", 0.0},
                                       {"contrast", 1.0},
                                       {"warmth", 0},
                                       {"dim", 0},
                                       {"hotkey", "unset"},
                                       {"hotkey_raw", ""},
                                       {"monitor", "All monitors"},
                                       {"lock", Json::array()},
                                       {"in_cycle", false}}));
  Json monitors = Json::array({{{"id", "All monitors"}, {"label", "All monitors"}}});
  for (auto& [device, label] : list_monitors(sim.displays))
    monitors.push_back({{"id", device}, {"label", label}});
  // The entry for all monitors comes first, then the two displays of the sim platform.
  ASSERT_EQ(monitors.size(), 3u);
  EXPECT_EQ(o["monitors"], monitors);
  // "Gone" names no preset and 7 is not a name, so both drop out while the order of the rest
  // stays.
  EXPECT_EQ(o["cycle"], (Json{"Night", "Day"}));
  EXPECT_EQ(o["active"], "Night");
  // Fade and nudge step were erased above, so true and 0.1 are their defaults; osd shows the
  // stored false.
  EXPECT_EQ(o["behavior"], (Json{{"fade", true},
                                 {"osd", false},
                                 {"nudge_step", 0.1},
                                 {"guard", false},
                                 {"fit_band", true},
                                 {"exclude_capture", false},
                                 {"exclude_capture_available", true}}));
  EXPECT_EQ(o["automation"],
            (Json{{"enabled", true}, {"apply", "Night"}, {"revert", ""}, {"ab_hotkey", "Ctrl+Alt+Q"}}));

  on_engine([&] { app().editor.name_var.set(""); });
  EXPECT_EQ(call("get_optics")["active"], "");
}

TEST_F(OpticsApi, LivePreviewAppliesOnTheEngineThreadAndSavesNothing) {
  start();
  // Lets the work posted during start-up finish, so that it cannot overwrite the preview later.
  settle();
  Json before = live();
  call("optics_live", {1.3, 0.1, 1.2, 20, 10, nullptr});
  // The call only posts the preview, so the applied values may be read once the loop has got past
  // it.
  settle();
  OpticsValues v = app().optics.applied();
  EXPECT_EQ((std::vector<double>{v.gamma, v.brightness, v.contrast, v.warmth, v.dim}),
            (std::vector<double>{1.3, 0.1, 1.2, 20, 10}));
  // The preview must leave the configuration alone, not just the file.
  EXPECT_EQ(live(), before);

  // Values that are not numbers apply nothing; numbers sent as text are numbers.
  call("optics_live", {"abc", 0, 1, 0, 0, ""});
  call("optics_live", {Json::object(), 0, 1, 0, 0});
  // After a text, an object and no arguments at all, the gamma from the first preview, 1.3, must
  // still be applied.
  call("optics_live");
  settle();
  EXPECT_EQ(app().optics.applied().gamma, 1.3);
  call("optics_live", {"0.9", "0", "1", "0", "0", "All monitors"});
  settle();
  EXPECT_EQ(app().optics.applied().gamma, 0.9);
}

TEST_F(OpticsApi, SavingUnderItsOwnNameRoundsTheValuesAndKeepsTheHotkey) {
  start();
  settle();
  // Counted after settling, so that the registrations and refreshes of the start-up are not taken
  // for those of the save.
  int lists = sim.list.refreshes(), trays = sim.tray.menu_refreshes(), removals = sim.hook.removals();
  // Gamma, brightness and contrast are rounded to three places, warmth and dim to one. 0.0625,
  // 1.0625 and 12.25 are exact in binary and lie halfway, and go to the even digit: 0.062, 1.062
  // and 12.2.
  Json data = {
      {"name", " Night "}, {"gamma", 1.23456}, {"brightness", "-0.0625"}, {"contrast", 1.0625},
      {"warmth", 12.34},   {"dim", 12.25},     {"monitor", ""},           {"lock", {"gamma", "contrast"}}};
  EXPECT_EQ(call("optics_save", {"Night", data}), (Json{{"ok", true}}));
  // The page sent no hotkey, so the stored one is carried over; the empty monitor becomes "All
  // monitors".
  Json expected = {{"name", "Night"},
                   {"gamma", 1.235},
                   {"brightness", -0.062},
                   {"contrast", 1.062},
                   {"warmth", 12.3},
                   {"dim", 12.2},
                   {"hotkey", "ctrl+alt+5"},
                   {"monitor", "All monitors"},
                   {"lock", {"gamma", "contrast"}}};
  // Compared member by member, so further members of the stored preset do not matter.
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    EXPECT_EQ(preset("Night")[it.key()], it.value()) << it.key();
  }
  EXPECT_EQ(file()["presets"][4], preset("Night"));
  EXPECT_EQ(names()[4], "Night") << "stays in its place";
  // Registering hotkeys and refreshing list and tray happen on the engine loop, after the save has
  // answered.
  settle();
  EXPECT_GT(sim.hook.removals(), removals) << "hotkeys registered again";
  EXPECT_GT(sim.list.refreshes(), lists);
  EXPECT_GT(sim.tray.menu_refreshes(), trays);

  // Missing members take their defaults.
  EXPECT_EQ(call("optics_save", {"Night", {{"name", "Night"}}}), (Json{{"ok", true}}));
  // Gamma falls back to 1.0 instead of keeping 1.235: a save replaces the values and does not
  // merge them. The hotkey is the exception.
  EXPECT_EQ(preset("Night")["gamma"], 1.0);
  EXPECT_EQ(preset("Night")["warmth"], 0.0);
  EXPECT_EQ(preset("Night")["lock"], Json::array());
  EXPECT_EQ(preset("Night")["hotkey"], "ctrl+alt+5");
}

TEST_F(OpticsApi, ARenameFollowsIntoTheCycleListAutoApplyAndStartup) {
  start();
  set("ab_list", {"Night", "Day", "Night"});
  set("auto_apply_preset", "Night");
  set("auto_revert_preset", "Night");
  set("apply_on_startup", "Night");
  // The new name is trimmed before it is stored and before the references are changed.
  EXPECT_EQ(call("optics_save", {"Night", {{"name", "  Dusk "}, {"gamma", 0.9}}}), (Json{{"ok", true}}));
  // Memory and file are both checked, so the rename and all its references must arrive in the same
  // save.
  for (const Json& cfg : {live(), file()}) {
    // Night stood in the cycle twice; both places are renamed and the order is kept.
    EXPECT_EQ(cfg["ab_list"], (Json{"Dusk", "Day", "Dusk"}));
    EXPECT_EQ(cfg["auto_apply_preset"], "Dusk");
    EXPECT_EQ(cfg["auto_revert_preset"], "Dusk");
    EXPECT_EQ(cfg["apply_on_startup"], "Dusk");
    EXPECT_EQ(cfg["presets"][4]["name"], "Dusk");
    EXPECT_EQ(cfg["presets"][4]["hotkey"], "ctrl+alt+5");
  }
  // An empty name becomes "Unnamed"; other references stay where they are.
  EXPECT_EQ(call("optics_save", {"Day", {{"name", "   "}}}), (Json{{"ok", true}}));
  EXPECT_EQ(names()[3], "Unnamed");
  // This time only the reference to Day changes; the earlier Dusk entries stay.
  EXPECT_EQ(live()["ab_list"], (Json{"Dusk", "Unnamed", "Dusk"}));
  EXPECT_EQ(live()["auto_apply_preset"], "Dusk");
}

TEST_F(OpticsApi, ACollisionOrAnUnknownPresetChangesNothing) {
  start();
  // With the mark set, even a save that changed nothing else would show up in the file.
  mark_unsaved();
  Json before = live();
  // Night may keep its own name but not take that of Day, and the gamma sent along is dropped with
  // the rename.
  EXPECT_EQ(call("optics_save", {"Night", {{"name", "Day"}, {"gamma", 2}}}),
            (Json{{"ok", false}, {"error", "name already in use"}}));
  EXPECT_EQ(call("optics_save", {"Nobody", {{"name", "Fresh"}}}),
            (Json{{"ok", false}, {"error", "preset not found"}}));
  // A first argument that is not a text finds no preset and gives a normal answer, unlike bad data
  // in the second argument, which fails the call.
  EXPECT_EQ(call("optics_save", {42, {{"name", "Fresh"}}}),
            (Json{{"ok", false}, {"error", "preset not found"}}));
  // A collision is checked before the lookup.
  EXPECT_EQ(call("optics_save", {"Nobody", {{"name", "Day"}}}),
            (Json{{"ok", false}, {"error", "name already in use"}}));
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(saved_since_mark());
}

// A bad argument fails the call towards the page before anything changes: not even a rename is
// left behind in memory.
TEST_F(OpticsApi, BadSaveDataFailsTheCallAndChangesNothing) {
  start();
  set("ab_list", {"Night"});
  mark_unsaved();
  Json before = live();
  // Most rows pair a valid new name with one bad value, so a rename carried out before the numbers
  // were checked would be noticed. A flag does not count as a number, and an explicit null is not
  // the same as a missing member.
  const Json bad[] = {
      {"Night", {{"name", "Dusk"}, {"gamma", "bright"}}},
      {"Night", {{"name", "Dusk"}, {"gamma", 1}, {"dim", nullptr}}},
      {"Night", {{"name", "Dusk"}, {"brightness", Json::object()}}},
      {"Night", {{"name", "Dusk"}, {"contrast", true}}},
      {"Night", {{"name", "Dusk"}, {"warmth", {1, 2}}}},
      {"Night", {{"name", 5}}},
      {"Night", nullptr},
      {"Night", "Dusk"},
      {"Night"},
      Json::array(),
  };
  for (const auto& args : bad) {
    auto out = api->dispatch("optics_save", args);
    EXPECT_EQ(out.kind, Api::Outcome::Kind::kFailed) << args.dump();
    // The failure has to carry an error text for the page.
    EXPECT_TRUE(out.value.contains("error")) << args.dump();
  }
  // Covers the cycle list too, which still has to say Night and not Dusk.
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(saved_since_mark());
}

// A save that fails after a library step is the page's answer: an error result for a save, a
// failed call for the others. The change stays in memory for the next save to write.
TEST_F(OpticsApi, AFailedSaveIsTheAnswerAndTheChangeStaysInMemory) {
  // Set before start(), so that a save during start-up fails as well and the last check can expect
  // no file at all.
  sim.secret_box.set_fail_protect(true);  // the market key cannot be protected: no save succeeds
  start();
  Json saved = call("optics_save", {"Night", {{"name", "Late"}}});
  EXPECT_EQ(saved["ok"], false);
  EXPECT_FALSE(saved.value("error", "").empty());
  // The save was refused on disk, yet the rename is already in memory.
  EXPECT_EQ(preset("Late")["name"], "Late");

  // Creating and deleting have no field for an error in their answers, so the call itself fails.
  EXPECT_EQ(api->dispatch("optics_new", Json::array()).kind, Api::Outcome::Kind::kFailed);
  EXPECT_EQ(preset("Preset")["name"], "Preset");
  EXPECT_EQ(api->dispatch("optics_delete", Json::array({"Day"})).kind, Api::Outcome::Kind::kFailed);
  EXPECT_TRUE(preset("Day").is_null());
  // Three changes were made in memory and none was written.
  EXPECT_FALSE(std::filesystem::exists(sim.paths().config_path));
}

TEST_F(OpticsApi, NewPresetsTakeTheFirstFreeNameAndDeletingDropsThemFromTheCycle) {
  start();
  settle();
  size_t library = names().size();
  // The plain name is tried first, and numbering starts at 2.
  EXPECT_EQ(call("optics_new"), "Preset");
  EXPECT_EQ(call("optics_new"), "Preset 2");
  Json fresh = preset("Preset 2");
  // Compared with a preset from make_preset, so a new one must have the library's complete set of
  // members and not just those listed here.
  EXPECT_EQ(fresh, config::make_preset({{"name", "Preset 2"},
                                        {"gamma", 1.0},
                                        {"brightness", 0.0},
                                        {"contrast", 1.0},
                                        {"warmth", 0},
                                        {"dim", 0},
                                        {"hotkey", ""}}));
  EXPECT_EQ(names().back(), "Preset 2");
  EXPECT_EQ(file()["presets"].size(), library + 2);
  // The preset list is rebuilt on the engine loop, so it is read after settling.
  settle();
  EXPECT_EQ(sim.list.entries().size(), library + 2) << "the preset list was rebuilt";

  set("ab_list", {"Preset", "Night", "Preset"});
  set("apply_on_startup", "Preset");
  int removals = sim.hook.removals();
  EXPECT_EQ(call("optics_delete", {"Preset"}), Json());
  Strings left = names();
  EXPECT_EQ(std::count(left.begin(), left.end(), "Preset"), 0);
  // Both entries named Preset are gone, not just the first.
  EXPECT_EQ(file()["ab_list"], (Json{"Night"}));
  EXPECT_EQ(file()["apply_on_startup"], "Preset") << "a stale name simply finds nothing later";
  settle();
  EXPECT_GT(sim.hook.removals(), removals);
  EXPECT_EQ(sim.list.entries().size(), library + 1);
  // Preset is free again and is taken before a higher number, although Preset 2 still exists.
  EXPECT_EQ(call("optics_new"), "Preset");

  // A name that is not a text deletes nothing, not even a preset named "".
  ASSERT_TRUE(app().cfg.change([](Json& c) { c["presets"].push_back({{"name", ""}}); }));
  size_t count = names().size();
  call("optics_delete", {nullptr});
  call("optics_delete");
  call("optics_delete", {Json::object()});
  EXPECT_EQ(names().size(), count);
}

TEST_F(OpticsApi, CycleListEdits) {
  start();
  // The given order is stored as it is; "Gone" names no preset and is left out.
  call("optics_set_cycle", {Strings{"Movie", "Gone", "Night", "Day"}});
  EXPECT_EQ(file()["ab_list"], (Json{"Movie", "Night", "Day"}));
  // The inner braces make one argument, a list. Its number and null are skipped and the names
  // around them kept.
  call("optics_set_cycle", {{"Day", 3, nullptr, "Movie"}});
  EXPECT_EQ(live()["ab_list"], (Json{"Day", "Movie"}));

  // A name that is not in the list goes to the end; the second call takes it out again.
  call("optics_toggle_cycle", {"Night"});
  EXPECT_EQ(file()["ab_list"], (Json{"Day", "Movie", "Night"}));
  call("optics_toggle_cycle", {"Night"});
  EXPECT_EQ(file()["ab_list"], (Json{"Day", "Movie"}));
  call("optics_toggle_cycle", {"Nobody"});
  EXPECT_EQ(live()["ab_list"], (Json{"Day", "Movie", "Nobody"})) << "appended whether or not it exists";
  // Removes the unknown name again, so that the checks below start from Day and Movie.
  call("optics_toggle_cycle", {"Nobody"});

  // Arguments of the wrong type change nothing; only an absent list empties it.
  mark_unsaved();
  call("optics_toggle_cycle");
  call("optics_toggle_cycle", {7});
  // A single text is not taken as a list of one.
  call("optics_set_cycle", {"Day"});
  call("optics_set_cycle", {{{"Day", 1}}});
  EXPECT_EQ(live()["ab_list"], (Json{"Day", "Movie"}));
  EXPECT_FALSE(saved_since_mark());
  // No argument at all empties the list and saves it, unlike the wrong types above.
  call("optics_set_cycle");
  EXPECT_EQ(file()["ab_list"], Json::array());
}

TEST_F(OpticsApi, BehaviourSwitchesAcceptOnlyTheirKeysAndValues) {
  start();
  struct Case {
    const char* name;
    Json args;
    const char* key;
    Json stored;
  };
  // The rows build on each other: a refused value expects what an earlier row stored, such as 0.05
  // for the nudge step, so their order matters. Any text that is not empty counts as true, "no"
  // included. fade_ms is a stored key but not one that can be set here.
  const Case cases[] = {
      {"truth of zero", {"fade_enabled", 0}, "fade_enabled", false},
      {"truth of a text", {"show_osd", "no"}, "show_osd", true},
      {"truth of null", {"auto_apply_enabled", nullptr}, "auto_apply_enabled", false},
      {"number", {"nudge_step", 0.25}, "nudge_step", 0.25},
      {"number as text", {"nudge_step", " 0.05 "}, "nudge_step", 0.05},
      {"not a number", {"nudge_step", "fast"}, "nudge_step", 0.05},
      {"flag is no number", {"nudge_step", true}, "nudge_step", 0.05},
      {"preset name", {"auto_apply_preset", "Night"}, "auto_apply_preset", "Night"},
      {"null is empty", {"auto_revert_preset", nullptr}, "auto_revert_preset", ""},
      {"a number's text", {"auto_revert_preset", 3}, "auto_revert_preset", "3"},
      {"an object is no text", {"auto_apply_preset", {{"a", 1}}}, "auto_apply_preset", "Night"},
      {"guard", {"gamma_guard", 1}, "gamma_guard", true},
      {"fit band", {"gamma_fit_band", false}, "gamma_fit_band", false},
      {"capture", {"dim_exclude_capture", true}, "dim_exclude_capture", true},
      {"unknown key", {"fade_ms", 10}, "fade_ms", 250},
      {"missing value", {"show_osd"}, "show_osd", true},
      {"key not a text", {5, true}, "show_osd", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api->dispatch("optics_set_behavior", c.args).value, Json()) << c.name;
    // The key is checked after refused values too, where the earlier one must still be in place.
    EXPECT_EQ(live()[c.key], c.stored) << c.name;
    EXPECT_EQ(file()[c.key], c.stored) << c.name;
  }
}

TEST_F(OpticsApi, OverlayKeysListEveryBindingPresetsFirst) {
  start();
  // Bare has no hotkey member and reset has an empty one; both must be shown as "unset". The
  // erased opacity and overlay switch must come back as 1.0 and true.
  ASSERT_TRUE(app().cfg.change([](Json& c) {
    c["presets"] = {{{"name", "Night"}, {"hotkey", "ctrl+alt+5"}}, {{"name", "Bare"}}};
    c["game_exes"] = {"VeldranGame.exe", "Other.exe"};
    c.erase("palette_opacity");
    c["overlay_opacity"] = 0.8;
    c.erase("overlay_enabled");
    c["gate_hotkeys_in_game"] = false;
    c["reset_hotkey"] = "";
  }));
  Json k = call("get_overlay_keys");
  EXPECT_EQ(k["overlay_enabled"], true);
  EXPECT_EQ(k["gate"], false);
  // The list of programs is given to the page as one text, joined with a comma and a blank.
  EXPECT_EQ(k["game_exes"], "VeldranGame.exe, Other.exe");
  EXPECT_EQ(k["palette_opacity"], 1.0);
  EXPECT_EQ(k["overlay_opacity"], 0.8);
  // Presets come first in library order, then seven fixed bindings. The comparison is of whole
  // arrays, so the order is part of what is checked.
  Json expected = {
      {{"id", "preset:Night"}, {"label", "Preset: Night"}, {"hotkey", "Ctrl+Alt+5"}},
      {{"id", "preset:Bare"}, {"label", "Preset: Bare"}, {"hotkey", "unset"}},
      {{"id", "cycle"}, {"label", "Cycle all presets"}, {"hotkey", "Ctrl+Alt+Space"}},
      {{"id", "reset"}, {"label", "Reset display"}, {"hotkey", "unset"}},
      {{"id", "nudge_up"}, {"label", "Nudge gamma up"}, {"hotkey", _fmt_hotkey(std::string_view("num+"))}},
      {{"id", "nudge_down"},
       {"label", "Nudge gamma down"},
       {"hotkey", _fmt_hotkey(std::string_view("num-"))}},
      {{"id", "ab"}, {"label", "Quick-switch gamma"}, {"hotkey", "F9"}},
      {{"id", "quick"}, {"label", "Quick search"}, {"hotkey", "F10"}},
      {{"id", "overlay"}, {"label", "Gamma overlay"}, {"hotkey", "F8"}},
  };
  EXPECT_EQ(k["bindings"], expected);
}

TEST_F(OpticsApi, OverlaySettingsStoreSaveAndRegisterAgain) {
  start();
  // Both windows must exist, because the test goes on to look at the transparency of the window
  // itself.
  ASSERT_TRUE(windows.palette.create(*api, host));
  ASSERT_TRUE(windows.overlay.create(*api, host));
  struct Case {
    const char* name;
    Json args;
    const char* key;
    Json stored;
  };
  // Opacity is held between 0.7 and 1.0, so 0.5 becomes 0.7 and 1.3 becomes 1.0. Refused rows
  // expect the value an earlier row stored. The page's name "gate" is stored under the key
  // gate_hotkeys_in_game.
  const Case cases[] = {
      {"below the range", {"palette_opacity", 0.5}, "palette_opacity", 0.7},
      {"above the range", {"palette_opacity", 1.3}, "palette_opacity", 1.0},
      {"inside", {"overlay_opacity", "0.85"}, "overlay_opacity", 0.85},
      {"not a number", {"overlay_opacity", "dim"}, "overlay_opacity", 0.85},
      {"null is no number", {"overlay_opacity", nullptr}, "overlay_opacity", 0.85},
      {"split and trimmed", {"game_exes", " a.exe , ,B.exe,"}, "game_exes", {"a.exe", "B.exe"}},
      {"a list is no text", {"game_exes", {"c.exe"}}, "game_exes", {"a.exe", "B.exe"}},
      {"truth", {"overlay_enabled", 0}, "overlay_enabled", false},
      {"gate", {"gate", "yes"}, "gate_hotkeys_in_game", true},
      {"missing value", {"overlay_enabled"}, "overlay_enabled", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api->dispatch("set_overlay_setting", c.args).value, Json()) << c.name;
    EXPECT_EQ(live()[c.key], c.stored) << c.name;
    EXPECT_EQ(file()[c.key], c.stored) << c.name;
  }
  // The windows take the clamped value at once.
  EXPECT_EQ(windows.palette.opacity(), 1.0);
  EXPECT_EQ(windows.overlay.opacity(), 0.85);
  // 0.85 of 255 is 216.75, and the fraction is cut off, not rounded.
  EXPECT_EQ(host.window_titled("Ryx Overlay")->alpha, 216);
  call("set_overlay_setting", {"palette_opacity", 0.5});
  // 0.5 is raised to 0.7 first; 0.7 of 255 is 178.5, again cut off.
  EXPECT_EQ(host.window_titled("Ryx Search")->alpha, 178);

  // The registrations caused by the table must be over before they are counted.
  settle();
  mark_unsaved();
  int removals = sim.hook.removals();
  call("set_overlay_setting", {"theme", "dark"});
  // The configuration's own key is not accepted, although "gate" is stored under it: only the
  // page's names work.
  call("set_overlay_setting", {"gate_hotkeys_in_game", false});
  settle();
  EXPECT_FALSE(saved_since_mark());
  EXPECT_EQ(sim.hook.removals(), removals) << "nothing changed, nothing registered";
  EXPECT_EQ(live()["theme"], "veldran");

  // The registration follows the switch.
  auto registered = [&](const std::string& combination) {
    // The registration is posted onto the loop, so the hook is asked after settling.
    settle();
    auto reg = sim.hook.registered();
    return std::count(reg.begin(), reg.end(), combination);
  };
  // F8 is the overlay's hotkey, and it is registered just while the overlay is switched on.
  call("set_overlay_setting", {"overlay_enabled", true});
  EXPECT_EQ(registered("f8"), 1);
  call("set_overlay_setting", {"overlay_enabled", false});
  EXPECT_EQ(registered("f8"), 0);
}

TEST_F(OpticsApi, SetBindingStoresTheTrimmedLowerCaseHotkey) {
  start();
  // Trimmed and put into lower case, so the stored text has the form the registered hotkeys have
  // below.
  call("set_binding", {"preset:Night", " Ctrl+Alt+7 "});
  EXPECT_EQ(preset("Night")["hotkey"], "ctrl+alt+7");
  // An empty text is a valid value and removes the hotkey; the null below does the same.
  call("set_binding", {"ab", ""});
  EXPECT_EQ(file()["ab_hotkey"], "");
  EXPECT_EQ(file()["presets"][4]["hotkey"], "ctrl+alt+7");
  call("set_binding", {"overlay", nullptr});
  EXPECT_EQ(live()["overlay_hotkey"], "");
  call("set_binding", {"quick", "F11"});
  EXPECT_EQ(live()["quick_hotkey"], "f11");
  call("set_binding", {"cycle", "f11"});  // the same hotkey twice is allowed
  EXPECT_EQ(live()["cycle_hotkey"], "f11");
  settle();
  auto reg = sim.hook.registered();
  EXPECT_NE(std::find(reg.begin(), reg.end(), "ctrl+alt+7"), reg.end());
  // Once for the quick search and once for the cycle.
  EXPECT_EQ(std::count(reg.begin(), reg.end(), "f11"), 2);
  // F9 belonged to the quick-switch binding, which was cleared above.
  EXPECT_EQ(std::count(reg.begin(), reg.end(), "f9"), 0);

  // Unknown targets and values that are not texts change and save nothing.
  mark_unsaved();
  Json before = live();
  // Preset names must match in case, and a binding goes by its id, "ab", not by its configuration
  // key. A missing value is ignored here, whereas an explicit null clears the hotkey.
  const Json ignored[] = {{"preset:Nobody", "f2"},
                          {"preset:night", "f2"},
                          {"ab_hotkey", "f2"},
                          {"bogus", "f2"},
                          {"quick", 7},
                          {"quick", {"f2"}},
                          {"quick"},
                          {7, "f2"},
                          Json::array()};
  for (const auto& args : ignored) EXPECT_EQ(api->call("set_binding", args), Json()) << args.dump();
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(saved_since_mark());
}

}  // namespace
}  // namespace ryx::shell
