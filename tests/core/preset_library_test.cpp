/*
 * Checks the operations on the preset library: create, duplicate, delete, save, export, import,
 * the map pack, and the shared remove and update steps. A test selects a preset through the
 * editor, calls the library, and then compares the configuration in memory, the saved file, the
 * selection and the status line. Operations that ask something finish later: the reply is queued
 * in the simulated dialogs first, and the result appears only after answer() has run. Without a
 * queued reply a question counts as declined. The deletion and rename rules decide which other
 * configuration keys follow the change.
 */
#include "core/preset_library.h"

#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"

namespace ryx {
namespace {

using config::Json;
using testing::AppTest;

class PresetLibraryTest : public AppTest {
 protected:
  PresetLibrary& lib() { return app->library; }
  PresetEditor& ed() { return app->editor; }
  // The name must exist, because index_of gives -1 for an unknown one.
  void pick(const std::string& name) { ed().view_selected(index_of(name)); }
  // The path is the same on each call, so an import has to be answered before the next text is
  // written.
  std::filesystem::path write_import(const std::string& text) {
    auto p = sim.tmp.path() / "import.json";
    testing::write_text(p, text);
    return p;
  }
};

TEST_F(PresetLibraryTest, UniqueNameTakesTheSmallestFreeNumber) {
  ASSERT_TRUE(app->cfg.change([](Json& cfg) {
    cfg["presets"] =
        Json::array({config::make_preset({{"name", "Preset"}}), config::make_preset({{"name", "Preset 3"}})});
  }));
  // Numbering starts at 2 and takes the first gap: with Preset and Preset 3 present, the result is
  // Preset 2, not Preset 4.
  EXPECT_EQ(lib()._unique_name("Preset"), "Preset 2");
  EXPECT_EQ(lib()._unique_name("Other"), "Other");
  EXPECT_EQ(lib()._unique_name("preset"), "preset");  // names compare exactly
  EXPECT_TRUE(lib()._find_preset("Preset 3"));
  EXPECT_FALSE(lib()._find_preset("preset 3"));
}

TEST_F(PresetLibraryTest, NewAppendsDefaultsSavesAndSelectsIt) {
  lib().new_preset();
  lib().new_preset();
  auto n = names();
  EXPECT_EQ(n[n.size() - 2], "New Preset");
  EXPECT_EQ(n.back(), "New Preset 2");
  EXPECT_EQ(ed()._selected_index(), static_cast<int>(n.size()) - 1);
  EXPECT_EQ(ed().name_var.get(), "New Preset 2");
  // Apart from its name, the new entry equals what make_preset fills in by default.
  EXPECT_EQ(presets().back(), config::make_preset({{"name", "New Preset 2"}}));
  EXPECT_NE(file_text().find("New Preset 2"), std::string::npos);
  // Two creations, two refreshes: the tray menu is refreshed once per new preset.
  EXPECT_EQ(sim.tray.menu_refreshes(), 2);
}

TEST_F(PresetLibraryTest, DuplicateInsertsACopyWithoutHotkeyDirectlyAfter) {
  pick("Night");
  lib().duplicate_preset();
  int night = index_of("Night");
  EXPECT_EQ(names()[night + 1], "Night copy");
  // The copy gives up the hotkey, so one key combination does not end up on two presets.
  EXPECT_EQ(presets()[night + 1]["hotkey"], "");
  EXPECT_EQ(presets()[night + 1]["gamma"], presets()[night]["gamma"]);
  EXPECT_EQ(ed()._selected_index(), night + 1);
  // The first copy is selected now, so Night has to be picked again; otherwise the copy itself
  // would be duplicated.
  pick("Night");
  lib().duplicate_preset();
  // The newer copy goes directly behind Night and pushes the older one from night + 1 to night +
  // 2.
  EXPECT_EQ(names()[night + 1], "Night copy 2");
  EXPECT_EQ(names()[night + 2], "Night copy");
  // With nothing selected there is no source to copy, and the call leaves the list as it is.
  ed().clear_selection();
  size_t before = names().size();
  lib().duplicate_preset();
  EXPECT_EQ(names().size(), before);
}

TEST_F(PresetLibraryTest, DeleteAsksThenClearsTheStartupPresetButNotTheAbList) {
  ASSERT_TRUE(app->cfg.change([](Json& cfg) { cfg["apply_on_startup"] = "Veldran Dark"; }));
  pick("Veldran Dark");
  lib().delete_preset();  // the script answers no
  answer();
  ASSERT_EQ(sim.dialogs.shown().back().title, "Delete");
  EXPECT_EQ(sim.dialogs.shown().back().text, "Delete preset 'Veldran Dark'?");
  EXPECT_NE(index_of("Veldran Dark"), -1);

  // Read before the deletion so that the check below can show exactly one further hotkey
  // registration.
  int registrations = sim.hotkeys.registrations();
  sim.dialogs.push_yes_no(true);
  lib().delete_preset();
  EXPECT_NE(index_of("Veldran Dark"), -1);  // not before the answer arrives
  answer();
  EXPECT_EQ(index_of("Veldran Dark"), -1);
  Json cfg = app->cfg.snapshot();
  EXPECT_TRUE(cfg["apply_on_startup"].is_null());
  // The cycle list keeps the deleted name; on this path only the startup key is cleared.
  EXPECT_EQ(cfg["ab_list"], Json::array({"Veldran Normal", "Veldran Dark"}));
  EXPECT_EQ(sim.hotkeys.registrations(), registrations + 1);
  EXPECT_EQ(ed()._selected_index(), 2);  // the same index, now the next preset
  EXPECT_EQ(ed().name_var.get(), "Day");
}

TEST_F(PresetLibraryTest, AnAnswerForAPresetThatMovedMeanwhileChangesNothing) {
  ASSERT_TRUE(app->cfg.change([](Json& cfg) { cfg["apply_on_startup"] = "Veldran Dark"; }));
  pick("Veldran Dark");
  sim.dialogs.push_yes_no(true);
  lib().delete_preset();
  // Removing the first entry while the question is open moves Veldran Dark from index 2 to index
  // 1. Index 2 now holds Day, so a yes that trusted the old index would delete the wrong preset.
  ASSERT_TRUE(app->cfg.change([](Json& cfg) { cfg["presets"].erase(cfg["presets"].begin()); }));
  // Taken after the erase, so the comparison covers only what the late answer does.
  Json before = app->cfg.snapshot();
  answer();
  EXPECT_EQ(app->cfg.snapshot(), before);
}

TEST_F(PresetLibraryTest, DeletingTheLastEntrySelectsTheNewLast) {
  ed().view_selected(static_cast<int>(names().size()) - 1);
  sim.dialogs.push_yes_no(true);
  lib().delete_preset();
  answer();
  // The old index is past the end after the deletion: with 25 presets, index 24 is gone and the
  // selection moves to 23.
  EXPECT_EQ(ed()._selected_index(), static_cast<int>(names().size()) - 1);
  EXPECT_EQ(ed().name_var.get(), names().back());
}

TEST_F(PresetLibraryTest, SaveWritesRoundedEditorValues) {
  pick("Day");
  ed().live_preview_var.set(false);
  ed().name_var.set("  Dusk  ");
  ed().gamma_var.set(1.23456);
  ed().brightness_var.set(0.0625);  // an exact binary tie: to the even digit, 0.062
  ed().contrast_var.set(0.1875);    // an exact tie: 0.188
  ed().warmth_var.set(12.25);       // 12.2
  ed().dim_var.set(0.75);           // 0.8
  // The hotkey is trimmed and put in lower case on saving, while the name is only trimmed and
  // keeps its capital.
  ed().hotkey_var.set("  Ctrl+Alt+D ");
  // The boxes are ticked contrast first, yet the saved list reads gamma, contrast: its order is
  // fixed and does not follow the clicks.
  ed().lock_contrast_var.set(true);
  ed().lock_gamma_var.set(true);
  ed().startup_var.set(true);
  lib().save_current();
  Json p = presets()[index_of("Dusk")];
  EXPECT_EQ(p["gamma"], 1.235);
  EXPECT_EQ(p["brightness"], 0.062);
  EXPECT_EQ(p["contrast"], 0.188);
  EXPECT_EQ(p["warmth"], 12.2);
  EXPECT_EQ(p["dim"], 0.8);
  EXPECT_EQ(p["hotkey"], "ctrl+alt+d");
  EXPECT_EQ(p["monitor"], "All monitors");
  EXPECT_EQ(p["lock"], Json::array({"gamma", "contrast"}));
  EXPECT_EQ(app->cfg.snapshot()["apply_on_startup"], "Dusk");
  EXPECT_EQ(app->status_var.get(), "Saved 'Dusk'");

  // Unticking the startup box clears the key only when it named this preset.
  ed().startup_var.set(false);
  // The key holds Dusk, the name of the preset being saved, so this save resets it to null.
  lib().save_current();
  EXPECT_TRUE(app->cfg.snapshot()["apply_on_startup"].is_null());
}

TEST_F(PresetLibraryTest, SaveRefusesTheNameOfAnotherPreset) {
  pick("Day");
  std::string before = file_text();
  ed().name_var.set("Night");
  lib().save_current();
  ASSERT_FALSE(sim.dialogs.shown().empty());
  EXPECT_EQ(sim.dialogs.shown().back().title, "Name in use");
  EXPECT_EQ(sim.dialogs.shown().back().text, "A preset named 'Night' exists.");
  EXPECT_NE(index_of("Day"), -1);
  // The refusal comes before anything is written, so the file stays identical to the text read
  // above.
  EXPECT_EQ(file_text(), before);

  ed().name_var.set("Day");  // its own name is no clash
  lib().save_current();
  EXPECT_EQ(app->status_var.get(), "Saved 'Day'");
}

TEST_F(PresetLibraryTest, EmptyNameSavesAsUnnamedOrClashes) {
  pick("Day");
  ed().name_var.set("   ");
  // A name of blanks is empty once trimmed and is stored as Unnamed.
  lib().save_current();
  EXPECT_NE(index_of("Unnamed"), -1);
  pick("Night");
  ed().name_var.set("");
  // Unnamed is taken by the save above. Saving does not number a clashing name as creating or
  // importing does; it refuses.
  lib().save_current();
  EXPECT_EQ(sim.dialogs.shown().back().text, "A preset named 'Unnamed' exists.");
}

TEST_F(PresetLibraryTest, SaveWithoutSelectionCreatesANewEntryFirst) {
  ed().clear_selection();
  size_t before = names().size();
  // The new entry becomes the selection before the save proper, so the saved name is the one that
  // creation gave it.
  lib().save_current();
  EXPECT_EQ(names().size(), before + 1);
  EXPECT_EQ(names().back(), "New Preset");
  EXPECT_EQ(app->status_var.get(), "Saved 'New Preset'");
}

TEST_F(PresetLibraryTest, SaveDoesNotCarryARenameIntoTheAbList) {
  pick("Veldran Dark");
  ed().name_var.set("Dark 2");
  lib().save_current();
  // The list still says Veldran Dark although the preset is now called Dark 2; the update rule for
  // every reference, tested further down, behaves differently.
  EXPECT_EQ(app->cfg.snapshot()["ab_list"], Json::array({"Veldran Normal", "Veldran Dark"}));
}

TEST_F(PresetLibraryTest, ExportWritesTheWholeLibrary) {
  auto out = sim.tmp.path() / "out" / "mine.json";
  sim.dialogs.push_file(out);
  lib().export_presets();
  answer();
  auto shown = sim.dialogs.shown().back();
  EXPECT_EQ(shown.kind, "save_file");
  EXPECT_EQ(shown.options.default_extension, ".json");
  EXPECT_EQ(shown.options.initial_file, "gamma_presets.json");
  EXPECT_EQ(shown.options.filters, (std::vector<std::pair<std::string, std::string>>{{"JSON", "*.json"}}));
  Json doc = Json::parse(testing::read_text(out));
  // The file is an object whose single member holds the list, one of the forms that import
  // accepts.
  EXPECT_EQ(doc, Json({{"presets", presets()}}));
  EXPECT_EQ(app->status_var.get(), "Exported 25 presets");

  // A marker text: had the cancelled export reported anything, it would be overwritten.
  app->status_var.set("x");
  lib().export_presets();  // cancelled
  answer();
  EXPECT_EQ(app->status_var.get(), "x");
}

TEST_F(PresetLibraryTest, ImportAddsNumberedCopiesWithoutHotkeysAndIgnoresExtraMembers) {
  // The records cover a taken name with a hotkey and an unknown member, a taken name with few
  // values, and a record with no name, which is called Imported.
  sim.dialogs.push_file(write_import(R"([{"name": "Day", "gamma": 1.3, "hotkey": "f1", "colour": "red"},
                                         {"name": "Night", "dim": 40}, {"gamma": 2.0}])"));
  lib().import_presets();
  answer();
  auto n = names();
  ASSERT_EQ(n.size(), 28u);
  EXPECT_EQ(std::vector<std::string>(n.end() - 3, n.end()),
            (std::vector<std::string>{"Day 2", "Night 2", "Imported"}));
  // The 25 existing presets keep indexes 0 to 24, so the imported ones sit at 25, 26 and 27, and
  // the last of them ends up selected.
  Json day2 = presets()[25];
  EXPECT_EQ(day2["gamma"], 1.3);
  EXPECT_EQ(day2["hotkey"], "");
  EXPECT_FALSE(day2.contains("colour"));
  EXPECT_EQ(presets()[26]["dim"], 40);
  EXPECT_EQ(app->status_var.get(), "Imported 3 presets");
  EXPECT_EQ(ed()._selected_index(), 27);
  EXPECT_NE(file_text().find("Night 2"), std::string::npos);
}

TEST_F(PresetLibraryTest, ImportAcceptsThePresetsMemberAndAnEmptyObject) {
  sim.dialogs.push_file(write_import(R"({"presets": [{"name": "Solo"}]})"));
  lib().import_presets();
  answer();
  EXPECT_EQ(names().back(), "Solo");
  // An empty object counts as an empty library and is no error, unlike the object with a foreign
  // member in the next test.
  sim.dialogs.push_file(write_import("{}"));
  lib().import_presets();
  answer();
  EXPECT_EQ(app->status_var.get(), "Imported 0 presets");
}

TEST_F(PresetLibraryTest, BadImportFilesShowTheReasonAndChangeNothing) {
  // The second case starts with a valid record. Its name must not appear either, so the whole file
  // has to be checked before the first preset is added.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "{nope"},
      {"record not an object", R"([{"name": "Fine"}, 3])"},
      {"object of non-records", R"({"a": 1})"},
      {"presets not a list", R"({"presets": 5})"},
      {"scalar", R"("hello")"},
  };
  std::string before = file_text();
  size_t count = names().size();
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    sim.dialogs.push_file(write_import(text));
    lib().import_presets();
    answer();
    auto shown = sim.dialogs.shown().back();
    EXPECT_EQ(shown.kind, "error");
    EXPECT_EQ(shown.title, "Import failed");
    EXPECT_FALSE(shown.text.empty());
    EXPECT_EQ(names().size(), count);
    EXPECT_EQ(file_text(), before);
  }
  // A file that cannot be opened is reported under the same title as one with bad content.
  sim.dialogs.push_file(sim.tmp.path() / "missing.json");
  lib().import_presets();
  answer();
  EXPECT_EQ(sim.dialogs.shown().back().title, "Import failed");
}

TEST_F(PresetLibraryTest, MapPackAsksThenAddsNumberedCopies) {
  lib().load_veldran_pack();
  answer();
  auto q = sim.dialogs.shown().back();
  EXPECT_EQ(q.title, "Veldran map pack");
  EXPECT_EQ(
      q.text,
      "Add 19 Ryx map presets?\n\nThese are starting points - tune gamma per map to taste. Your existing "
      "presets are kept.");
  // No reply was queued for the first question, so it counts as declined and the list keeps its 25
  // entries.
  EXPECT_EQ(names().size(), 25u);
  sim.dialogs.push_yes_no(true);
  lib().load_veldran_pack();
  answer();
  auto n = names();
  // 25 presets plus the 19 of the pack make 44, so the pack fills indexes 25 to 43. Its names are
  // already in the library, hence the 2 at the end of each name checked here.
  ASSERT_EQ(n.size(), 44u);
  EXPECT_EQ(n[25], "Ryx - Brassmoor 2");
  EXPECT_EQ(n[43], "Ryx - Vireo 2");
  EXPECT_EQ(presets()[26], config::make_preset({{"name", "Ryx - Brassmoor Night 2"},
                                                {"gamma", 1.75},
                                                {"brightness", 0.12},
                                                {"contrast", 1.22},
                                                {"warmth", 0}}));
  EXPECT_EQ(app->status_var.get(), "// loaded 19 Ryx map presets");
}

// The library steps both front ends share, with the rule each front end names.
TEST_F(PresetLibraryTest, DeleteRulesForgetTheNameWhereTheirFrontEndShowsIt) {
  // The last two members are the values expected after the deletion, not the starting ones.
  struct Case {
    const char* label;
    OnDelete rule;
    Json ab_list;
    Json startup;
  };
  // Clearing the startup key leaves the cycle list whole, duplicates included. Dropping from the
  // cycle removes both Night entries and leaves Day, but keeps the startup name.
  const Case cases[] = {
      {"classic editor", OnDelete::kClearStartup, Json::array({"Night", "Day", "Night"}), nullptr},
      {"pages", OnDelete::kDropFromCycle, Json::array({"Day"}), "Night"},
  };
  for (const auto& c : cases) {
    // The previous round deleted Night, so each round begins again from a fresh configuration.
    app->cfg.reset(config::fresh_config());
    ASSERT_TRUE(app->cfg.change([](Json& cfg) {
      cfg["ab_list"] = Json::array({"Night", "Day", "Night"});
      cfg["apply_on_startup"] = "Night";
      cfg["auto_apply_preset"] = "Night";
    }));
    // One rule is exercised through the index and the other through the name, so both ways of
    // removing are covered.
    LibraryChange removed = c.rule == OnDelete::kClearStartup ? lib().remove_at(index_of("Night"), c.rule)
                                                              : lib().remove_named("Night", c.rule);
    EXPECT_TRUE(removed.changed && removed.saved) << c.label;
    EXPECT_EQ(removed.name, "Night") << c.label;
    // Parsed from the file rather than from memory, which also shows that the removal was saved.
    Json cfg = Json::parse(file_text());
    EXPECT_EQ(index_of("Night"), -1) << c.label;
    EXPECT_EQ(cfg["ab_list"], c.ab_list) << c.label;
    EXPECT_EQ(cfg["apply_on_startup"], c.startup) << c.label;
    EXPECT_EQ(cfg["auto_apply_preset"], "Night") << c.label << ": auto-apply keeps the name either way";
  }
  // An index past the end is reported as no change.
  EXPECT_FALSE(lib().remove_at(99, OnDelete::kClearStartup).changed);
}

TEST_F(PresetLibraryTest, DeletingFromThePagesLeavesAMistypedCycleListAlone) {
  // A null in place of the list must survive both a deletion and a rename; neither turns it into
  // an empty list.
  ASSERT_TRUE(app->cfg.change([](Json& cfg) { cfg["ab_list"] = nullptr; }));
  ASSERT_TRUE(lib().remove_named("Night", OnDelete::kDropFromCycle).saved);
  EXPECT_TRUE(app->cfg.snapshot()["ab_list"].is_null());
  ASSERT_TRUE(lib().update_named("Day", "Dawn", Json::object(), OnRename::kEveryReference).saved);
  EXPECT_TRUE(app->cfg.snapshot()["ab_list"].is_null()) << "a rename has no list to follow into";
}

TEST_F(PresetLibraryTest, RenameRulesCarryTheNameOnlyForThePages) {
  for (OnRename rule : {OnRename::kNoReferences, OnRename::kEveryReference}) {
    app->cfg.reset(config::fresh_config());
    ASSERT_TRUE(app->cfg.change([](Json& cfg) {
      cfg["ab_list"] = Json::array({"Night", "Day"});
      cfg["apply_on_startup"] = "Night";
      cfg["auto_apply_preset"] = "Night";
      cfg["auto_revert_preset"] = "Night";
    }));
    // The name and the values change in one step: gamma becomes 0.9 under either rule, and only
    // the references differ.
    LibraryChange renamed = lib().update_named("Night", "Late", Json{{"gamma", 0.9}}, rule);
    ASSERT_TRUE(renamed.changed && renamed.saved);
    Json cfg = app->cfg.snapshot();
    EXPECT_EQ(presets()[index_of("Late")]["gamma"], 0.9);
    Json expected = rule == OnRename::kEveryReference ? Json("Late") : Json("Night");
    EXPECT_EQ(cfg["ab_list"][0], expected);
    for (const char* key : {"apply_on_startup", "auto_apply_preset", "auto_revert_preset"})
      EXPECT_EQ(cfg[key], expected) << key;
  }
  // The last round left the preset as Late beside Day, so this rename meets a taken name. A
  // refusal is returned as text in the result.
  EXPECT_EQ(lib().update_named("Late", "Day", Json::object(), OnRename::kEveryReference).refused,
            "name already in use");
  EXPECT_EQ(lib().update_named("Gone", "Other", Json::object(), OnRename::kEveryReference).refused,
            "preset not found");
}

// A failed save ends each button's operation with the failure in the status line; the change
// stays in memory and the list follows it.
TEST_F(PresetLibraryTest, FailedSavesAreReportedInTheStatusLine) {
  sim.secret_box.set_fail_protect(true);  // the market key cannot be protected: every save fails
  auto import_file = write_import(R"([{"name": "Imported one"}])");
  struct Case {
    const char* label;
    std::function<void()> run;
    std::function<bool()> in_memory;
  };
  // The cases share one application and are not reset between rounds, so each starts from the list
  // the earlier ones left in memory. Each run picks what it needs, and in_memory looks for the one
  // name that its operation adds or removes.
  const Case cases[] = {
      {"new", [&] { lib().new_preset(); }, [&] { return index_of("New Preset") != -1; }},
      {"duplicate",
       [&] {
         pick("Night");
         lib().duplicate_preset();
       },
       [&] { return index_of("Night copy") != -1; }},
      {"delete",
       [&] {
         pick("Movie");
         sim.dialogs.push_yes_no(true);
         lib().delete_preset();
       },
       [&] { return index_of("Movie") == -1; }},
      {"save",
       [&] {
         pick("Day");
         ed().name_var.set("Dusk");
         lib().save_current();
       },
       [&] { return index_of("Dusk") != -1; }},
      {"import",
       [&] {
         sim.dialogs.push_file(import_file);
         lib().import_presets();
       },
       [&] { return index_of("Imported one") != -1; }},
      {"map pack",
       [&] {
         sim.dialogs.push_yes_no(true);
         lib().load_veldran_pack();
       },
       [&] { return index_of("Ryx - Vireo 2") != -1; }},
  };
  for (const auto& c : cases) {
    // Emptied first, so that the message of the previous case cannot satisfy the check.
    app->status_var.set("");
    c.run();
    answer();  // the questions answer through the loop
    EXPECT_TRUE(app->status_var.get().starts_with("Could not save the configuration: ")) << c.label;
    EXPECT_TRUE(c.in_memory()) << c.label;
    EXPECT_EQ(ed()._selected_index().has_value(), true) << c.label;
  }
  // Not one of the saves got through, so no configuration file exists, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(sim.paths().config_path));
}

}  // namespace
}  // namespace ryx
