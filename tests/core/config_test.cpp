/*
 * Tests the configuration from raw text to disk and back: loading with its fallbacks, repair and
 * migration of older files, the exact text written, the protection of the market key, and the
 * store that threads share. Most tests write a file into a scratch folder, read it through
 * load_config(), read_config_file() or a ConfigStore, and compare the resulting map or the bytes
 * on disk. The key is plain in memory and protected in the file, so reading and writing both go
 * through a KeyProtector. A store leaves an unreadable file in place while loading and puts it
 * aside at the first save. Tests that change environment variables are built on POSIX systems
 * only.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/config_store.h"
#include "platform/sim/sim_platform.h"
#include "test_dirs.h"

namespace ryx::config {
namespace {

using ryx::testing::read_text;
using ryx::testing::TempDir;
using ryx::testing::write_text;

// A preset without a name counts as "?", so positions in the result still match positions in the
// file.
std::vector<std::string> preset_names(const Json& cfg) {
  std::vector<std::string> names;
  for (const auto& p : cfg["presets"]) names.push_back(p.value("name", "?"));
  return names;
}

// The order of the members matters: paths is built from tmp, and keys works through box, so both
// must be declared after what they use. A test that changes box, for example to make protection
// fail, changes what keys does.
class ConfigTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ConfigPaths paths = ConfigPaths::under(tmp.path());
  platform::sim::SimSecretBox box;
  KeyProtector keys{box};

  LoadResult load() { return load_config(paths, keys); }
  // Runs the repair step alone, with no file and no key protection, so a result here comes from
  // _sanitize() and not from loading.
  Json sanitized(const std::string& text) {
    Json cfg = Json::parse(text);
    return _sanitize(cfg);
  }
};

// Loading an empty folder yields a complete configuration but creates no file; writing it is left
// to the caller.
TEST_F(ConfigTest, FreshConfigurationHas25PresetsAndIsNotSavedUntilAsked) {
  LoadResult r = load();
  EXPECT_EQ(r.source, ConfigSource::kFresh);
  EXPECT_FALSE(std::filesystem::exists(paths.config_path));
  auto names = preset_names(r.cfg);
  ASSERT_EQ(names.size(), 25u);
  // The first six names are pinned in order, the others by samples at both ends of the list.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
            (std::vector<std::string>{"Default", "Veldran Normal", "Veldran Dark", "Day", "Night", "Movie"}));
  EXPECT_EQ(names[6], "Ryx - Brassmoor");
  EXPECT_EQ(names[7], "Ryx - Brassmoor Night");
  EXPECT_EQ(names[23], "Ryx - Stonewake Night");
  EXPECT_EQ(names[24], "Ryx - Vireo");
  EXPECT_EQ(r.cfg["ab_list"], Json::array({"Veldran Normal", "Veldran Dark"}));
  // A fresh configuration counts as migrated already, so the migration does not touch its list or
  // presets at a later load.
  EXPECT_EQ(r.cfg["migr_veldran_cycle"], true);
  // Fresh configurations come with this hotkey, while an older file that lacks the key gets an
  // empty one; see OldFileHotkeysStayUnset in the table below.
  EXPECT_EQ(r.cfg["cycle_hotkey"], "ctrl+alt+space");
  EXPECT_EQ(r.cfg[kApiKeyField], default_market_key());
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty one matches at every position
// and the loop would not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The whole text of a fresh configuration once saved. The golden file leaves the build's own
// settings (manifest URL, default key in its protected form) as placeholders.
TEST_F(ConfigTest, FreshConfigurationFileMatchesTheGoldenText) {
  ASSERT_TRUE(save_config_to(paths.config_path, fresh_config(), keys).ok());
  std::string golden = read_text(std::filesystem::path(RYX_TEST_DATA_DIR) / "config" / "fresh_config.json");
  replace_all(golden, "@MANIFEST_URL@", default_manifest_url());
  // The comparison holds only if protecting the default key a second time gives the same text that
  // the save above wrote.
  replace_all(golden, "@API_KEY@", keys.protect(default_market_key()).value());
  EXPECT_EQ(read_text(paths.config_path), golden);
}

// The sample holds what a rewrite could easily alter: a key the program does not know, nested
// values, characters inside and outside the basic Unicode plane, and a number in exponent form.
TEST_F(ConfigTest, WrittenReadAndWrittenAgainIsByteIdentical) {
  Json cfg = fresh_config();
  cfg["unknown_future_key"] = {{"nested", Json::array({1, 2.5, "\u00e9\u4e2d\U0001F600"})}, {"z", 1e-7}};
  cfg[kApiKeyField] = "UserKey123";
  ASSERT_TRUE(save_config_to(paths.config_path, cfg, keys).ok());
  std::string first = read_text(paths.config_path);

  KeyProtector other_keys{box};  // a later run of the program: no memory of the last blob
  auto again = read_config_file(paths.config_path, other_keys);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value()[kApiKeyField], "UserKey123");
  EXPECT_EQ(again.value()["unknown_future_key"], cfg["unknown_future_key"]);
  // Equal bytes cover the protected key as well, so a different protector must write it just as
  // the first one did.
  ASSERT_TRUE(save_config_to(paths.config_path, again.value(), other_keys).ok());
  EXPECT_EQ(read_text(paths.config_path), first);
}

// Pins the text form: 1.0 stays a fraction and 0 a whole number, keys keep their order ("b" before
// "a"), and text outside ASCII is escaped, the emoji as a surrogate pair. Empty containers stay on
// one line, and no newline follows the last brace.
TEST_F(ConfigTest, FileFormatKeepsNumberFormsOrderAndEscapes) {
  Json cfg = Json::parse(
      R"({"b": 1.0, "a": 0, "c": 0.1, "d": -0.05, "e": 1.22, "s": "caf\u00e9 \ud83d\ude00", "l": [], "o": {}})");
  auto text = to_json_text(cfg);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n  \"b\": 1.0,\n  \"a\": 0,\n  \"c\": 0.1,\n  \"d\": -0.05,\n  \"e\": 1.22,\n"
            "  \"s\": \"caf\\u00e9 \\ud83d\\ude00\",\n  \"l\": [],\n  \"o\": {}\n}");
}

// One row feeds input to the repair step and looks at a single key of the result. Several rows may
// share an input to check different keys of it.
struct SanitizeCase {
  // Also becomes the name of the generated test, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  const char* input;
  const char* key;
  const char* expected;  // JSON of the value; "missing": absent; "@manifest", "@key": the build defaults
  // GoogleTest finds this by argument lookup and prints the row's name instead of the raw bytes of
  // the struct.
  friend void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }
};

class SanitizeTable : public ConfigTest, public ::testing::WithParamInterface<SanitizeCase> {};

TEST_P(SanitizeTable, RepairsAsDocumented) {
  const auto& c = GetParam();
  Json cfg = sanitized(c.input);
  // Has to come before the parse below, since "missing" is a marker and not JSON.
  if (std::string(c.expected) == "missing") {
    EXPECT_FALSE(cfg.contains(c.key)) << cfg.dump();
  } else {
    ASSERT_TRUE(cfg.contains(c.key));
    std::string e = c.expected;
    // These defaults depend on the build, so the table can name them but not spell them out.
    Json want = e == "@manifest" ? Json(default_manifest_url())
                : e == "@key"    ? Json(default_market_key())
                                 : Json::parse(e);
    EXPECT_EQ(cfg[c.key], want) << cfg[c.key].dump();
  }
}

// Legacy ab_a and ab_b turn into ab_list without the empty slot, and go away even if a list
// exists. An empty list is filled only while migr_veldran_cycle is unset, so a user who empties it
// later keeps it empty. Wrong types such as "fast" or null stay as they are for most settings, but
// theme and manifest URL are reset. Presets already in the file get their missing fields, though
// not a name; the two that the migration appends lack monitor and lock.
INSTANTIATE_TEST_SUITE_P(
    Config, SanitizeTable,
    ::testing::Values(
        SanitizeCase{"LegacyAbSlotsBecomeTheList", R"({"ab_a": "Night", "ab_b": ""})", "ab_list",
                     R"(["Night"])"},
        SanitizeCase{"LegacyAbSlotARemoved", R"({"ab_a": "Night", "ab_b": ""})", "ab_a", "missing"},
        SanitizeCase{"LegacyAbSlotsRemovedEvenWithList", R"({"ab_list": ["Day"], "ab_b": "x"})", "ab_b",
                     "missing"},
        SanitizeCase{"ExistingListWins", R"({"ab_list": ["Day"], "ab_a": "x"})", "ab_list", R"(["Day"])"},
        SanitizeCase{"EmptyListAfterMigrationStays", R"({"ab_list": [], "migr_veldran_cycle": true})",
                     "ab_list", "[]"},
        SanitizeCase{"EmptyListBeforeMigrationFilled", R"({"ab_list": []})", "ab_list",
                     R"(["Veldran Normal", "Veldran Dark"])"},
        SanitizeCase{"UnknownThemeReset", R"({"theme": "blue"})", "theme", R"("veldran")"},
        SanitizeCase{"LightThemeKept", R"({"theme": "light"})", "theme", R"("light")"},
        SanitizeCase{"NullThemeReset", R"({"theme": null})", "theme", R"("veldran")"},
        SanitizeCase{"EmptyManifestRestored", R"({"update_manifest_url": ""})", "update_manifest_url",
                     "@manifest"},
        SanitizeCase{"NullManifestRestored", R"({"update_manifest_url": null})", "update_manifest_url",
                     "@manifest"},
        SanitizeCase{"EmptyRepoStays", R"({"update_repo": ""})", "update_repo", R"("")"},
        SanitizeCase{"EmptyKeyGetsDefault", R"({"veldran_api_key": ""})", "veldran_api_key", "@key"},
        SanitizeCase{"SpacesKeyStays", R"({"veldran_api_key": "   "})", "veldran_api_key", R"("   ")"},
        SanitizeCase{"OldFileHotkeysStayUnset", R"({})", "cycle_hotkey", R"("")"},
        SanitizeCase{"LegacyGateRead", R"({"nudge_only_in_game": false})", "gate_hotkeys_in_game", "false"},
        SanitizeCase{"LegacyGateKept", R"({"nudge_only_in_game": false})", "nudge_only_in_game", "false"},
        SanitizeCase{"GateDefaultsTrue", R"({})", "gate_hotkeys_in_game", "true"},
        SanitizeCase{"UnknownKeySurvives", R"({"my_key": {"x": [1]}})", "my_key", R"({"x": [1]})"},
        SanitizeCase{"WrongTypeKept", R"({"fade_ms": "fast", "game_exes": null})", "fade_ms", R"("fast")"},
        SanitizeCase{"NullKept", R"({"game_exes": null})", "game_exes", "null"},
        SanitizeCase{"PresetsAdded", R"({})", "presets",
                     R"([{"name": "Veldran Normal", "gamma": 1.1, "brightness": 0.03, "contrast": 1.02,
                         "warmth": 0, "dim": 0, "hotkey": ""},
                        {"name": "Veldran Dark", "gamma": 1.55, "brightness": 0.08, "contrast": 0.95,
                         "warmth": 10, "dim": 0, "hotkey": ""}])"},
        SanitizeCase{"PresetFieldsFilledNameNot",
                     R"({"migr_veldran_cycle": true, "presets": [{"gamma": 2}]})", "presets",
                     R"([{"gamma": 2, "brightness": 0.0, "contrast": 1.0, "warmth": 0.0, "dim": 0.0,
                          "hotkey": "", "monitor": "All monitors", "lock": []}])"}),
    [](const ::testing::TestParamInfo<SanitizeCase>& row) { return std::string(row.param.name); });

// Keys found in the file keep their places, unknown ones included, and the missing ones follow in
// a fixed order. With no presets in the input, the presets and the migration flag come last. A new
// setting must be entered here at the place where the repair adds it.
TEST_F(ConfigTest, MissingKeysAreAddedInTableOrderAfterExistingOnes) {
  Json cfg = sanitized(R"({"zzz": 1, "theme": "dark"})");
  std::vector<std::string> keys_in_order;
  for (auto it = cfg.begin(); it != cfg.end(); ++it) keys_in_order.push_back(it.key());
  std::vector<std::string> expected{"zzz",
                                    "theme",
                                    "apply_on_startup",
                                    "minimize_on_start",
                                    "fade_enabled",
                                    "fade_ms",
                                    "show_osd",
                                    "osd_ms",
                                    "cycle_hotkey",
                                    "reset_hotkey",
                                    "nudge_up_hotkey",
                                    "nudge_down_hotkey",
                                    "nudge_step",
                                    "gate_hotkeys_in_game",
                                    "game_exes",
                                    "overlay_enabled",
                                    "overlay_hotkey",
                                    "update_repo",
                                    "update_manifest_url",
                                    "update_check",
                                    "auto_apply_enabled",
                                    "auto_apply_preset",
                                    "auto_revert_preset",
                                    "gamma_guard",
                                    "gamma_fit_band",
                                    "dim_exclude_capture",
                                    "favorites",
                                    "ammo_pinned_cals",
                                    "quest_status",
                                    "ab_hotkey",
                                    "ab_list",
                                    "quick_enabled",
                                    "quick_hotkey",
                                    "palette_opacity",
                                    "overlay_opacity",
                                    "feedback_voter_id",
                                    "feedback_voted",
                                    "veldran_api_key",
                                    "veldran_pve",
                                    "presets",
                                    "migr_veldran_cycle"};
  EXPECT_EQ(keys_in_order, expected);
}

// The file has one of the two migration presets, so the first load appends just the other. The
// second load starts from the saved result and must not append again.
TEST_F(ConfigTest, MigrationAppendsMissingPresetOnceAcrossLoads) {
  write_text(paths.config_path, R"({"presets": [{"name": "Veldran Normal"}]})");
  LoadResult first = load();
  ASSERT_EQ(first.source, ConfigSource::kCurrent);
  EXPECT_EQ(preset_names(first.cfg), (std::vector<std::string>{"Veldran Normal", "Veldran Dark"}));
  // The appended preset has no monitor or lock until the next load fills them.
  EXPECT_FALSE(first.cfg["presets"][1].contains("monitor"));
  // Puts the appended preset and the migration flag on disk; without this the second load would
  // see the original file and prove nothing about repetition.
  ASSERT_TRUE(save_config_to(paths.config_path, first.cfg, keys).ok());
  LoadResult second = load();
  EXPECT_EQ(preset_names(second.cfg), (std::vector<std::string>{"Veldran Normal", "Veldran Dark"}));
  EXPECT_EQ(second.cfg["presets"][1]["monitor"], ALL_MONITORS);
}

// When the current file cannot be parsed, the old location is read next. Its content replaces the
// current file during the load itself, without a save call; the old file remains, and the broken
// text moves to the .bad name.
TEST_F(ConfigTest, InvalidCurrentFileFallsBackToOldFileWhichOverwritesIt) {
  write_text(paths.config_path, "{not json");
  write_text(paths.old_config_path, R"({"theme": "light", "presets": []})");
  LoadResult r = load();
  EXPECT_EQ(r.source, ConfigSource::kOld);
  EXPECT_EQ(r.cfg["theme"], "light");
  auto reread = read_config_file(paths.config_path, keys);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.value()["theme"], "light");
  EXPECT_TRUE(std::filesystem::exists(paths.old_config_path));
  EXPECT_EQ(read_text(paths.config_path.string() + ".bad"), "{not json");
}

// Each bad current file gives the defaults, and is kept aside at the first save.
TEST_F(ConfigTest, BadCurrentFilesGiveDefaultsAndAreKeptAside) {
  // Ten brackets deeper than the limit allows.
  std::string deep(kMaxJsonDepth + 10, '[');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"truncated", R"({"theme": "dark", "presets": [{"name": "A")"},
      {"not an object", R"(["theme"])"},
      {"preset not an object", R"({"presets": [{"name": "A"}, 7]})"},
      {"nested too deeply", "{\"x\": " + deep},
      {"not UTF-8", "{\"theme\": \"\xff\xfe\"}"},
      // Valid, but past any real configuration: refused unread, and kept like the others.
      {"larger than the limit", "{\"pad\": \"" + std::string(kMaxConfigBytes, ' ') + "\"}"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // The copy left by the previous case must go first: while a .bad file exists it is not
    // overwritten, and the check on it below would read the wrong text.
    std::filesystem::remove(paths.config_path.string() + ".bad");
    write_text(paths.config_path, text);
    config::ConfigStore store(paths, box);
    // A bad file is reported as a fresh start, not as an error, so the caller learns of it through
    // load_notice().
    EXPECT_EQ(store.load(), ConfigSource::kFresh);
    EXPECT_EQ(store.snapshot()["presets"].size(), 25u);
    EXPECT_EQ(read_text(paths.config_path), text);  // untouched until the first save
    auto notice = store.load_notice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->text.find("default settings are in use"), std::string::npos) << notice->text;
    EXPECT_NE(notice->text.find("kept at " + os::path_to_utf8(paths.config_path) + ".bad"), std::string::npos)
        << notice->text;
    if (name == std::string("larger than the limit")) {
      // This case has a reason of its own in the notice, since the text is well-formed and only
      // its size rules it out.
      EXPECT_NE(notice->text.find("more than the 4 MB"), std::string::npos) << notice->text;
    }
    // The first save does both steps: the unreadable text goes to .bad unchanged, and the current
    // path receives a file that can be read again.
    ASSERT_TRUE(store.save().ok());
    EXPECT_EQ(read_text(paths.config_path.string() + ".bad"), text);
    EXPECT_TRUE(read_config_file(paths.config_path, keys).ok());
  }
}

// The copy made first may hold the user's real settings, so a later unreadable file must not take
// its place.
TEST_F(ConfigTest, AnExistingBadCopyIsNotOverwritten) {
  write_text(paths.config_path.string() + ".bad", "first bad");
  write_text(paths.config_path, "second bad");
  config::ConfigStore store(paths, box);
  store.load();
  ASSERT_TRUE(store.save().ok());
  EXPECT_EQ(read_text(paths.config_path.string() + ".bad"), "first bad");
}

// The first bad copy stays; later unreadable files are kept too, the newest few, numbered.
TEST_F(ConfigTest, LaterUnreadableFilesAreKeptInABoundedNumberedSet) {
  const std::string bad = paths.config_path.string() + ".bad";
  write_text(bad, "first bad");
  // Two more than the limit, so the numbered copies 1 and 2 have to be dropped along the way.
  const int files = kMaxNumberedBadCopies + 2;
  for (int i = 1; i <= files; ++i) {
    write_text(paths.config_path, "bad " + std::to_string(i));
    // Started twice without a save in between: the same file is not kept twice.
    for (int start = 0; start < 2; ++start) {
      // A new store stands for a new start of the program.
      config::ConfigStore store(paths, box);
      store.load();
      ASSERT_TRUE(store.load_notice());
      // Both starts must name number i. If the second one, with no save before it, named i + 1,
      // the same file would be counted twice.
      EXPECT_NE(store.load_notice()->status.find("config.json.bad." + std::to_string(i)), std::string::npos)
          << store.load_notice()->status;
      if (start == 1) {
        ASSERT_TRUE(store.save().ok());
      }
    }
  }
  EXPECT_EQ(read_text(bad), "first bad");
  // Name and content are joined, so a copy with the right number but the wrong text also fails the
  // comparison.
  std::set<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(paths.config_dir)) {
    std::string name = e.path().filename().string();
    // The dot at the end of the prefix leaves out the unnumbered first copy, which is checked
    // above.
    if (name.starts_with("config.json.bad.")) kept.insert(name + "=" + read_text(e.path()));
  }
  std::set<std::string> newest;
  // The lowest number expected is files - kMaxNumberedBadCopies + 1, which is 3 whatever the limit
  // is.
  for (int i = files - kMaxNumberedBadCopies + 1; i <= files; ++i)
    newest.insert("config.json.bad." + std::to_string(i) + "=bad " + std::to_string(i));
  EXPECT_EQ(kept, newest);
}

// Saves cut short by a crash leave temporary files; at start those whose writer cannot still be
// writing go, and nothing else of the folder's is touched.
TEST_F(ConfigTest, StartRemovesOnlyAbandonedTemporariesOfTheConfiguration) {
  // Above every system's process id range on Linux, and odd, which no Windows process id is.
  const std::string gone = "2147483645";
  const std::string self = std::to_string(os::current_process_id());
  // removed is the expected outcome after loading; an age of 0 leaves the file with the time it
  // was just written.
  struct Case {
    std::string name;
    bool removed;
    int age_hours = 0;
  };
  // A removable name has a leading dot, the configuration's file name or that of one of its bad
  // copies, ".tmp-", a numeric process id and a suffix. Among the rows that must stay, one has
  // another file's name, one lacks the suffix, one lacks the dot and one has no number for an id.
  std::vector<Case> cases = {
      {".config.json.tmp-" + gone + "-1a2b", true},
      {".config.json.tmp-" + self + "-ff", true},  // an earlier run that had the same id
      {".config.json.bad.tmp-" + gone + "-7", true},
      {".config.json.bad.3.tmp-" + gone + "-7", true},
      {".items_cache.json.tmp-" + gone + "-7", false},  // not the configuration's
      {".config.json.tmp-" + gone, false},              // not our naming
      {"config.json.tmp-" + gone + "-7", false},
      {".config.json.tmp-x-7", false},
  };
#ifndef _WIN32
  // The parent process is running while the test does, so its id stands for a writer that may
  // still be busy. The two files with this id differ in age: the new one stays, the one 25 hours
  // old goes.
  const std::string alive = std::to_string(::getppid());
  cases.push_back({".config.json.tmp-" + alive + "-9", false});
  // The id has been reused since: a save never takes a day.
  cases.push_back({".config.json.tmp-" + alive + "-a", true, 25});
#endif
  for (const auto& c : cases) {
    write_text(paths.config_dir / c.name, "partial");
    if (c.age_hours > 0) {
      // Must follow the write, which sets the time to now.
      std::filesystem::last_write_time(
          paths.config_dir / c.name,
          std::filesystem::file_time_type::clock::now() - std::chrono::hours(c.age_hours));
    }
  }
  // A readable configuration, so the load ends with kCurrent and the leftovers beside it do not
  // affect the result.
  write_text(paths.config_path, R"({"theme": "dark"})");
  config::ConfigStore store(paths, box);
  EXPECT_EQ(store.load(), ConfigSource::kCurrent);
  for (const auto& c : cases) {
    EXPECT_EQ(!std::filesystem::exists(paths.config_dir / c.name), c.removed) << c.name;
  }
}

// A path below a regular file cannot be created, whatever rights the user has, so this also works
// when the tests run as root.
TEST_F(ConfigTest, SaveFailsWhenTheFolderCannotBeCreated) {
  write_text(tmp.path() / "blocker", "a file where the folder should be");
  ConfigPaths blocked = ConfigPaths::under(tmp.path() / "blocker");
  config::ConfigStore store(blocked, box);
  store.reset(fresh_config());
  Status s = store.save();
  EXPECT_FALSE(s.ok());
  // The caller needs a text to show, so a failure without a message is not enough.
  EXPECT_FALSE(s.error().empty());
}

#ifndef _WIN32
// Restores the environment variables a test changes.
class EnvGuard {
 public:
  // Keeps an optional for each name, so a variable that was unset is told apart from one set to an
  // empty string.
  explicit EnvGuard(std::vector<std::string> names) {
    for (auto& n : names) saved_.emplace_back(n, os::get_env(n.c_str()));
  }
  ~EnvGuard() {
    // A variable that had no value is removed again rather than set to "". As a destructor, this
    // also runs when a failed ASSERT leaves the test early.
    for (auto& [n, v] : saved_) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ConfigPathsTest, LinuxLocationFollowsAppdataThenXdgThenHome) {
  // Must be created before the first setenv below, or it would record the test's own values.
  EnvGuard guard({"APPDATA", "XDG_CONFIG_HOME", "HOME"});
  ::setenv("HOME", "/home/ann", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  ::setenv("APPDATA", "/win/roaming", 1);
  // All three variables are set here and APPDATA wins. The steps below take away one source at a
  // time, so each result shows the next in line.
  ConfigPaths p = ConfigPaths::from_environment();
  EXPECT_EQ(p.config_path, "/win/roaming/RyxHelper/config.json");
  // The old file is looked for in a sibling folder under the same base.
  EXPECT_EQ(p.old_config_path, "/win/roaming/ShadeFlip/config.json");
  ::unsetenv("APPDATA");
  EXPECT_EQ(ConfigPaths::from_environment().config_dir, "/xdg/RyxHelper");
  ::setenv("XDG_CONFIG_HOME", "", 1);
  // An empty XDG_CONFIG_HOME counts as unset, and the path falls back to .config below HOME.
  EXPECT_EQ(ConfigPaths::from_environment().config_dir, "/home/ann/.config/RyxHelper");
}

// The release manifest follows RYX_MANIFEST_URL like every other service address: a fresh
// configuration, and a stored empty source, name the override.
TEST(ConfigManifestTest, TheManifestOverrideIsTheDefaultUpdateSource) {
  EnvGuard guard({"RYX_MANIFEST_URL"});
  ::setenv("RYX_MANIFEST_URL", "http://127.0.0.1:9/releases/manifest.json", 1);
  EXPECT_EQ(fresh_config()["update_manifest_url"], "http://127.0.0.1:9/releases/manifest.json");
  // Three ways lead to the default: a fresh map, a stored empty value, and a map that lacks the
  // key. All of them must give the override.
  Json stored = fresh_config();
  stored["update_manifest_url"] = "";
  EXPECT_EQ(_sanitize(stored)["update_manifest_url"], "http://127.0.0.1:9/releases/manifest.json");
  Json missing = Json::object();
  EXPECT_EQ(_sanitize(missing)["update_manifest_url"], "http://127.0.0.1:9/releases/manifest.json");
  ::unsetenv("RYX_MANIFEST_URL");
  // The variable is looked up again at each use and not remembered, so removing it changes the
  // default at once.
  EXPECT_NE(fresh_config()["update_manifest_url"], "http://127.0.0.1:9/releases/manifest.json");
}
#endif

// --- the market key at rest ---

TEST_F(ConfigTest, PlainKeyNeverReachesTheFile) {
  config::ConfigStore store(paths, box);
  store.load();
  // change() saves as part of the call; the files are searched below without a separate save.
  ASSERT_TRUE(store.change([](Json& cfg) { cfg[kApiKeyField] = "SecretUserKey42"; }).ok());
  // Changes another setting, so the file is written again while the key stays as it was. That
  // second write must protect the key too.
  ASSERT_TRUE(store.change([](Json& cfg) { cfg["theme"] = "dark"; }).ok());
  // The text handed out as a backup follows the same rule as the file.
  auto backup = store.to_text();
  ASSERT_TRUE(backup.ok());
  EXPECT_EQ(backup->find("SecretUserKey42"), std::string::npos);
  // Walks the whole scratch folder and not just config.json, so a temporary or extra copy holding
  // the plain key would be found as well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_text(entry.path()).find("SecretUserKey42"), std::string::npos) << entry.path();
    }
  }
  // The quote before the tag shows that the tag opens the stored string, which is how a protected
  // key is told from a plain one.
  EXPECT_NE(read_text(paths.config_path).find(std::string("\"") + kProtectedKeyTag), std::string::npos);
  EXPECT_EQ(store.get_string(kApiKeyField, ""), "SecretUserKey42");
}

// A value without the tag is taken as the key itself, so files with a plain key keep working. The
// plain text leaves the file at the first save, not at the load.
TEST_F(ConfigTest, PlainKeyInAFileIsAcceptedAndProtectedAtTheNextSave) {
  write_text(paths.config_path, R"({"veldran_api_key": "OldPlainKey"})");
  config::ConfigStore store(paths, box);
  store.load();
  EXPECT_EQ(store.get_string(kApiKeyField, ""), "OldPlainKey");
  ASSERT_TRUE(store.save().ok());
  EXPECT_EQ(read_text(paths.config_path).find("OldPlainKey"), std::string::npos);
}

TEST_F(ConfigTest, KeyThatCannotBeOpenedCountsAsEmpty) {
  // A box with another identity, whose output this test's own box cannot open.
  platform::sim::SimSecretBox other_user("someone-else");
  KeyProtector foreign{other_user};
  auto stored = foreign.protect("TheirKey");
  ASSERT_TRUE(stored.ok());
  // Three ways to fail: a well-formed value from another user, a tag followed by text that cannot
  // be decoded, and a tag with nothing after it. Reading the file still succeeds; the key becomes
  // empty, and the repair then fills in the default.
  for (const std::string& value :
       {*stored, std::string(kProtectedKeyTag) + "%%%not base64", std::string(kProtectedKeyTag)}) {
    write_text(paths.config_path, Json{{kApiKeyField, value}}.dump());
    auto cfg = read_config_file(paths.config_path, keys);
    ASSERT_TRUE(cfg.ok());
    EXPECT_EQ(cfg.value()[kApiKeyField], default_market_key()) << value;
  }
}

// Protection has to succeed before the target is touched, so on failure the previous file is still
// there unchanged.
TEST_F(ConfigTest, SaveFailsRatherThanWritingTheKeyInClear) {
  box.set_fail_protect(true);
  Json cfg = fresh_config();
  cfg[kApiKeyField] = "UserKey";
  write_text(paths.config_path, "previous");
  EXPECT_FALSE(save_config_to(paths.config_path, cfg, keys).ok());
  EXPECT_EQ(read_text(paths.config_path), "previous");
}

// --- the store ---

TEST_F(ConfigTest, TypedReadsFallBackOnWrongTypes) {
  config::ConfigStore store(paths, box);
  // Each key holds a value that fits some reads and not others. "s" is 5, so get_int gives 5 but
  // get_string gives the fallback; "n" is the text "1", which is not converted to a number; "b" is
  // "yes", which is neither a bool nor an int.
  store.reset(Json::parse(R"({"b": "yes", "i": 2.9, "n": "1", "s": 5, "ok": true, "num": 3})"));
  EXPECT_TRUE(store.get_bool("b", true));
  EXPECT_FALSE(store.get_bool("missing", false));
  EXPECT_TRUE(store.get_bool("ok", false));
  EXPECT_EQ(store.get_int("i", 7), 2);  // a stored fraction is dropped
  EXPECT_EQ(store.get_int("s", 7), 5);
  EXPECT_EQ(store.get_int("b", 7), 7);
  EXPECT_EQ(store.get_number("n", 0.5), 0.5);
  EXPECT_EQ(store.get_number("num", 0.5), 3.0);
  EXPECT_EQ(store.get_string("s", "d"), "d");
}

// Writers on several threads each change two keys together; readers must never see them differ,
// and the file on disk must always be one whole snapshot.
TEST_F(ConfigTest, ChangesAndSavesFromManyThreadsAreWholeSteps) {
  config::ConfigStore store(paths, box);
  store.reset(fresh_config());
  // The threads only set this flag, and the main thread checks it once after they have ended.
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        // No two changes share a value: with i below 40, writer 2 uses 2000 to 2039. A mix of two
        // changes therefore shows as two different numbers.
        int v = w * 1000 + i;
        // Both keys are set inside one callback because that is the unit readers must see whole;
        // two calls would allow a state in between.
        Status s = store.change([v](Json& cfg) {
          cfg["pair_a"] = v;
          cfg["pair_b"] = v;
        });
        if (!s.ok()) torn = true;
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 400; ++i) {
        // Both values are compared inside one read, since two separate reads could fall on either
        // side of a change. Before the first write both are missing and read as -1, which counts
        // as equal.
        bool same =
            store.read([](const Json& cfg) { return cfg.value("pair_a", -1) == cfg.value("pair_b", -1); });
        if (!same) torn = true;
      }
    });
  }
  // All writers must be done before the file is compared with memory, or a change under way could
  // make them differ.
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
  auto on_disk = read_config_file(paths.config_path, keys);
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(on_disk.value()["pair_a"], on_disk.value()["pair_b"]);
  // Catches saves finishing in the wrong order: if an older snapshot were written after a newer
  // one, the pair on disk would match itself but not the store.
  EXPECT_EQ(on_disk.value()["pair_a"], store.snapshot()["pair_a"]);
}

}  // namespace
}  // namespace ryx::config
