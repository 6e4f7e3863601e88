// The bridge's game-data, quest and shopping-list operations against the whole engine.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gamedata/fixture_source.h"
#include "net/service_urls.h"
#include "shell/api_fixture.h"
#include "shell/map_link.h"

namespace ryx::shell {
namespace {

// Adds a dump source fed from fixture files, and ways to wait for the engine thread and to read
// settings from memory or from disk.
class DataApi : public LiveApi {
 protected:
  // Shared with the source: the bridge's load thread may outlive the test's objects.
  std::shared_ptr<testing::FixtureSource> fixture =
      std::make_shared<testing::FixtureSource>(testing::veldran_fixture("views"));

  // Follows the engine's app pointer, so it is for use after start().
  RyxHelperApp& app() { return *engine.app(); }
  RyxHelperApp& start_with_data() {
    // The source is set before start(), so the first load already reads the fixture. The lambda
    // holds its own copy of the shared pointer.
    services.dump_source = [f = fixture](std::string_view m, std::string_view n) { return f->fetch(m, n); };
    RyxHelperApp& a = start();
    // An idle queue alone does not prove that data arrived, since it is idle after a failed load
    // too; hence the check that the hideout view has content.
    wait_on_engine(
        [&] { return a.data._queued() == 0 && a.data._load_active() == 0 && !a.data.hide_data()->empty(); });
    return a;
  }
  // Waits for an engine-thread condition (each look is a round trip to the engine thread).
  void wait_on_engine(const std::function<bool()>& done) {
    // The condition is evaluated on the engine thread, and its result is read here after the round
    // trip ends. There is no time limit, so done has to be something that is sure to come true.
    for (bool ok = false; !ok; std::this_thread::yield()) on_engine([&] { ok = done(); });
  }
  // A missing key reads as null, which a test cannot tell from a stored null.
  Json cfg_value(const char* key) {
    Json snap = app().cfg.snapshot();
    return snap.contains(key) ? snap[key] : Json();
  }
  // The same lookup in the config file, to show that a change was saved and not just held in
  // memory.
  Json saved_value(const char* key) {
    Json file = Json::parse(testing::read_text(services.paths.config_path));
    return file.contains(key) ? file[key] : Json();
  }
};

// A dump service whose items answer the dump cache refuses: the dashboard and the status line
// say so, the item card stops waiting, callers in the back-off do not fetch again, and a retry
// after the repair loads the data and fills the views that had failed.
TEST_F(DataApi, AFailedLoadIsShownBacksOffAndARetryLoadsTheViews) {
  // The load thread calls the source while the test thread flips broken and reads the counter, so
  // both are atomic.
  struct Service {
    testing::FixtureSource fixture{testing::veldran_fixture("views")};
    std::atomic<bool> broken{true};
    std::atomic<int> item_fetches{0};
  };
  // The source lambda captures this pointer by value, which keeps the service alive for as long as
  // the source may be called.
  auto service = std::make_shared<Service>();
  services.dump_source = [service](std::string_view m,
                                   std::string_view n) -> Result<veldran_data::DumpPayload> {
    // Only the items dump fails; other requests go through to the fixture. The counter goes up
    // before the refusal, so failed fetches count as well.
    if (n == "items") {
      ++service->item_fetches;
      if (service->broken) return Result<veldran_data::DumpPayload>::failure("items dump has no items table");
    }
    return service->fixture.fetch(m, n);
  };
  RyxHelperApp& a = start();
  // Waits just for the queue to go idle: waiting for view content would never end here, because
  // the load fails.
  wait_on_engine([&] { return a.data._queued() == 0 && a.data._load_active() == 0; });
  const std::string why = "items dump has no items table";
  EXPECT_EQ(a.vd->load_error(), why);
  EXPECT_EQ(service->item_fetches.load(), 1) << "the five views share one failed load";

  const Json failed_card = {{"loading", false}, {"error", why}};
  // Asked three times to show that the answer stays the same and that asking starts no new fetch;
  // the counter is checked below.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call("market_item", {"crate", "Crate"}), failed_card);
  // Calling the loader directly does not get round the back-off either.
  a.vd->_load_vd_bg();
  EXPECT_EQ(service->item_fetches.load(), 1) << "within the back-off nobody fetches again";
  Json state = call("get_state");
  EXPECT_EQ(state["data_error"], why);
  EXPECT_EQ(state["status"], std::string(STATUS_DATA_FAILED) + why);
  EXPECT_TRUE(call("get_maps").empty());

  service->broken = false;
  // True means that a retry was started. It runs in the background, so the card asked for next has
  // lost its error although the data may not be there yet.
  EXPECT_EQ(call("data_retry"), true);
  EXPECT_FALSE(call("market_item", {"crate", "Crate"}).contains("error")) << "loading until the retry ends";
  // Two views are awaited because the retry has to fill those that failed, not merely fetch the
  // dump again.
  wait_on_engine([&] { return !a.data.maps_data()->empty() && !a.data.hide_data()->empty(); });
  // One refused fetch and one good one.
  EXPECT_EQ(service->item_fetches.load(), 2);
  state = call("get_state");
  EXPECT_EQ(state["data_error"], nullptr);
  EXPECT_EQ(state["status"], STATUS_DATA_LOADED);
  EXPECT_FALSE(call("get_bosses").empty());
  EXPECT_FALSE(call("market_item", {"crate", "Crate"}).contains("error"));
  EXPECT_EQ(call("data_retry"), false) << "nothing to retry once loaded";
}

// start() is not called in this test. The answers keep a form that the page can read without a
// special case: empty lists, false, or an object with empty parts. The shopping list says that it
// is loading.
TEST_F(DataApi, BeforeTheEngineIsReadyTheDataOperationsGiveTheirEmptyAnswers) {
  EXPECT_EQ(call("get_data_source"), (Json{{"pve", false}, {"has_key", false}, {"own_key", false}}));
  EXPECT_EQ(call("set_data_source", {true, "key"}), Json());
  EXPECT_EQ(call("get_ammo"), (Json{{"rows", Json::array()}, {"pins", Json::array()}}));
  EXPECT_EQ(call("ammo_toggle_pin", {"5.56x45mm"}), Json::array());
  for (const char* op : {"get_bosses", "get_maps", "get_hideout"}) EXPECT_EQ(call(op), Json::array()) << op;
  EXPECT_EQ(call("get_quests"), (Json{{"quests", Json::array()}, {"unlocks", Json::object()}}));
  EXPECT_EQ(call("quest_fav_toggle", {"t1"}), false);
  EXPECT_EQ(call("quest_set_status", {"t1", "done"}), Json());
  EXPECT_EQ(call("get_shopping_list"), (Json{{"loading", true}}));
  EXPECT_FALSE(std::filesystem::exists(services.paths.config_path)) << "nothing was stored";
}

// The arguments are the PvE switch and then the key, and both may be left out. A null switch
// leaves the mode alone, and a blank key leaves the stored key alone.
TEST_F(DataApi, SetDataSourceStoresWhatIsGivenSwitchesTheModeAndAlwaysSaves) {
  start();
  // A key of spaces stays stored, and readers see no key.
  ASSERT_TRUE(app().cfg.change([](Json& cfg) { cfg["veldran_api_key"] = "   "; }));
  EXPECT_EQ(call("get_data_source"), (Json{{"pve", false}, {"has_key", false}, {"own_key", false}}));
  // The key is trimmed before it is stored: "  secret-key  " becomes "secret-key".
  EXPECT_EQ(call("set_data_source", {nullptr, "  secret-key  "}), Json());
  EXPECT_EQ(cfg_value("veldran_api_key"), "secret-key");
  EXPECT_EQ(app().vd->mode(), MODE_REGULAR) << "no pve given: mode untouched";
  EXPECT_EQ(call("get_data_source"), (Json{{"pve", false}, {"has_key", true}, {"own_key", true}}));

  call("set_data_source", {true, "   "});
  EXPECT_EQ(cfg_value("veldran_pve"), true);
  EXPECT_EQ(cfg_value("veldran_api_key"), "secret-key") << "a blank key keeps the stored one";
  EXPECT_EQ(app().vd->mode(), MODE_PVE);
  EXPECT_EQ(saved_value("veldran_pve"), true);
  EXPECT_EQ(call("get_data_source"), (Json{{"pve", true}, {"has_key", true}, {"own_key", true}}));

  // With the file removed, its return is proof of a save, even though a call without arguments has
  // nothing to change.
  std::filesystem::remove(services.paths.config_path);
  call("set_data_source");
  EXPECT_TRUE(std::filesystem::exists(services.paths.config_path)) << "saved even with nothing changed";
  EXPECT_EQ(app().vd->mode(), MODE_PVE);

  // With one argument the key counts as not given, and the mode goes back to regular in the
  // running engine and in the file.
  call("set_data_source", {false});
  EXPECT_EQ(app().vd->mode(), MODE_REGULAR);
  EXPECT_EQ(saved_value("veldran_pve"), false);
}

TEST_F(DataApi, SetDataSourceDropsTheFavouritesRowsSoPricesAreFetchedAgain) {
  start();
  ASSERT_TRUE(app().cfg.change([](Json& cfg) { cfg["favorites"] = Json::parse(R"([{"name": "Alpha"}])"); }));
  ASSERT_EQ(call("get_favorites").size(), 1u);
  // Changes the favourites in the store, past the bridge operations, so the kept rows do not
  // notice: the next call still gives one row.
  ASSERT_TRUE(app().cfg.change(
      [](Json& cfg) { cfg["favorites"] = Json::parse(R"([{"name": "Alpha"}, {"name": "Beta"}])"); }));
  ASSERT_EQ(call("get_favorites").size(), 1u) << "the rows are kept for a while";
  // Setting the source drops the kept rows, so the following call builds them anew and finds both
  // names.
  call("set_data_source", {true});
  EXPECT_EQ(call("get_favorites").size(), 2u);
}

TEST_F(DataApi, TheViewsAreTheLoadQueuesAndPinsToggle) {
  RyxHelperApp& a = start_with_data();
  // The bridge must hand out the same content that the load queue holds. Two empty views would
  // also be equal, so ammo and bosses are checked for content below.
  EXPECT_EQ(call("get_maps"), *a.data.maps_data());
  EXPECT_EQ(call("get_bosses"), *a.data.boss_data());
  EXPECT_EQ(call("get_hideout"), *a.data.hide_data());
  Json ammo = call("get_ammo");
  EXPECT_EQ(ammo["rows"], *a.data.ammo_data());
  EXPECT_FALSE(ammo["rows"].empty());
  EXPECT_FALSE(call("get_bosses").empty());
  EXPECT_EQ(ammo["pins"], Json::array());

  // Pins keep the order in which they were set, and each toggle returns the new list: the first
  // calibre, then both, then the second alone once the first is toggled again, then none.
  EXPECT_EQ(call("ammo_toggle_pin", {"5.56x45mm"}), Json::array({"5.56x45mm"}));
  EXPECT_EQ(call("ammo_toggle_pin", {"7.62x39mm"}), Json::array({"5.56x45mm", "7.62x39mm"}));
  EXPECT_EQ(saved_value("ammo_pinned_cals"), Json::array({"5.56x45mm", "7.62x39mm"}));
  EXPECT_EQ(call("ammo_toggle_pin", {"5.56x45mm"}), Json::array({"7.62x39mm"}));
  EXPECT_EQ(saved_value("ammo_pinned_cals"), Json::array({"7.62x39mm"}));
  EXPECT_EQ(call("ammo_toggle_pin", {"7.62x39mm"}), Json::array());
  EXPECT_EQ(saved_value("ammo_pinned_cals"), Json::array()) << "twice is back to the start";
  // An empty calibre is ignored and adds no pin.
  EXPECT_EQ(call("ammo_toggle_pin", {""}), Json::array());
  EXPECT_EQ(call("get_ammo")["pins"], Json::array());
}

// Characters other than letters, digits and hyphens are dropped before the name goes into the
// address, so "../../evil?x=1#y" shrinks to "evilx1y" and cannot add path steps or a query. What
// remains is percent-encoded byte by byte in UTF-8: an accented e, bytes C3 A9, becomes "%C3%A9".
// If nothing remains, nothing is opened.
TEST_F(DataApi, OpenMapKeepsLettersOfAnyScriptDigitsAndHyphens) {
  const std::string site = net::data_site_base() + "/map/";
  struct Case {
    const char* name;
    const char* path;  // nullptr: nothing opened
  } cases[] = {
      {"north-quarry", "north-quarry"},
      {"north/quarry 2", "northquarry2"},
      {"../../evil?x=1#y", "evilx1y"},
      {"\xD0\xA0\xD0\xB0\xD0\xB7\xD0\xB2\xD1\x8F\xD0\xB7\xD0\xBA\xD0\xB0",
       "%D0%A0%D0%B0%D0%B7%D0%B2%D1%8F%D0%B7%D0%BA%D0%B0"},
      {"\xE6\xA3\xAE\xE6\x9E\x97-2\xE3\x80\x82", "%E6%A3%AE%E6%9E%97-2"},  // CJK full stop dropped
      {"caf\xC3\xA9\xC2\xA0!", "caf%C3%A9"},                               // no-break space dropped
      {"\xFF\xFEmap", "map"},                                              // broken UTF-8 dropped
      {"/ ,.!", nullptr},
      {"", nullptr},
      {"\xE3\x80\x80\xE3\x80\x81", nullptr},  // ideographic space and comma
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The opener keeps the addresses of earlier cases, so a case is judged by the growth of the
    // list. The call itself returns null either way.
    const size_t before = opener.opened().size();
    EXPECT_EQ(call("open_map", {c.name}), Json());
    auto opened = opener.opened();
    if (c.path) {
      ASSERT_EQ(opened.size(), before + 1);
      EXPECT_EQ(opened.back(), site + c.path);
    } else {
      EXPECT_EQ(opened.size(), before);
    }
  }
  // The filter returns plain UTF-8; percent-encoding is a later step. The bytes D9 A3 are the
  // Arabic-Indic digit three.
  EXPECT_EQ(_map_name_chars("a-\xD9\xA3_"), "a-\xD9\xA3") << "other scripts' digits stay; underscores go";
}

// C is required by both B and D, D is not a prerequisite of A, and one requirement of D has no id.
// Some records also lack trader or kappa, so the tests cover fields that are null or absent.
Json quest_records() {
  return Json::parse(R"([
    {"id": "A", "name": "Alpha", "trader": "Medic", "kappa": true, "requires": [{"id": "B", "name": "Bravo"}]},
    {"id": "B", "name": "Bravo", "trader": null, "requires": [{"id": "C", "name": "Charlie"}]},
    {"id": "C", "name": "Charlie", "requires": []},
    {"id": "D", "name": "Delta", "requires": [{"id": "C", "name": "Charlie"}, {"name": "no id"}]}])");
}

// Setting a status is posted to the engine thread, so the test follows it with an empty
// on_engine() call, which returns after the posted work has run. Without it, get_quests could
// still show the old status.
TEST_F(DataApi, QuestsCarryStatusStarsAndUnlocksAndTrackingIsPostedToTheEngine) {
  RyxHelperApp& a = start_with_data();
  // Puts the four records in place of the loaded ones, on the engine thread, where the load's own
  // result would arrive.
  on_engine([&] { a.data._quest_loaded(quest_records(), std::nullopt); });
  EXPECT_EQ(call("quest_fav_toggle", {"C"}), true);
  EXPECT_EQ(call("quest_fav_toggle", {""}), false);
  call("quest_set_status", {"A", "done"});
  on_engine([] {});
  Json got = call("get_quests");
  ASSERT_EQ(got.size(), 1u) << "only quests once ready";
  Json quests = got["quests"];
  ASSERT_EQ(quests.size(), 4u);
  // The three added fields follow those of the record, and ordered_json compares their order too.
  // No quest requires A, so it unlocks nothing.
  EXPECT_EQ(quests[0], Json::parse(R"({"id": "A", "name": "Alpha", "trader": "Medic", "kappa": true,
    "requires": [{"id": "B", "name": "Bravo"}], "status": "done", "fav": false, "unlocks": []})"));
  // B was not set by the test; it became done as a prerequisite of A.
  EXPECT_EQ(quests[1]["status"], "done");
  EXPECT_EQ(quests[1]["unlocks"], Json::parse(R"([{"id": "A", "name": "Alpha"}])"));
  EXPECT_EQ(quests[2]["fav"], true);
  // Unlocks come in record order. The requirement of D that has no id does not disturb the result.
  EXPECT_EQ(quests[2]["unlocks"],
            Json::parse(R"([{"id": "B", "name": "Bravo"}, {"id": "D", "name": "Delta"}])"));
  // D requires C, but A does not depend on D, so its status stays null.
  EXPECT_EQ(quests[3]["status"], nullptr);
  EXPECT_FALSE(a.data.quest_data()->at(0).contains("status")) << "copies, not the engine's records";

  // Just the exact words "active" and "done" are stored. Other values, a number included, clear
  // the entry. "Done", the empty string and null each follow a stored status, so there is
  // something for them to clear.
  struct Case {
    Json status;
    Json stored;  // null: cleared
  } cases[] = {{"active", "active"}, {"Done", nullptr},  {"done", "done"},    {"", nullptr},
               {"active", "active"}, {nullptr, nullptr}, {"ACTIVE", nullptr}, {5, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.dump());
    call("quest_set_status", {"D", c.status});
    on_engine([] {});
    EXPECT_EQ(call("get_quests")["quests"][3]["status"], c.stored);
  }
  // An empty id must not create an entry under an empty key.
  call("quest_set_status", {"", "done"});
  on_engine([] {});
  EXPECT_FALSE(cfg_value("quest_status").contains(""));
}

// The operation has two kinds of answer: an object with "loading" until the quest needs are there,
// and from then on an array, which may be empty.
TEST_F(DataApi, TheShoppingListAnswersLoadingUntilTheNeedsArriveThenSumsTheActiveQuests) {
  RyxHelperApp& a = start_with_data();
  EXPECT_EQ(call("get_shopping_list"), (Json{{"loading", true}})) << "even with no active quest";
  wait_on_engine([&] { return a.data.quest_needs_state() == QUEST_NEEDS_DONE; });
  // The needs have arrived, but no quest is active, so the list is empty instead of loading.
  EXPECT_EQ(call("get_shopping_list"), Json::array());

  auto needs = a.data.quest_needs();
  auto records = a.data.quest_data();
  ASSERT_FALSE(needs->empty());
  // Every quest active: each need counted once per entry, the rows sorted by count then name.
  ASSERT_TRUE(a.cfg.change([&](Json& cfg) {
    Json status = Json::object();
    // Statuses are keyed by quest id, taken from the loaded records so that the test does not
    // depend on particular fixture ids.
    for (const auto& q : *records) status[q["id"].get<std::string>()] = "active";
    cfg["quest_status"] = status;
  }));
  auto vd = a.vd->_get_vd();
  Json rows = call("get_shopping_list");
  ASSERT_FALSE(rows.empty());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    SCOPED_TRACE(row.dump());
    long long total = 0;
    bool fir = false;
    // Works out the expected row from the needs themselves. Every loaded quest is active, so each
    // entry of the item counts towards the total, and one found-in-raid entry sets the flag.
    for (const auto& e : *needs->find(row["id"].get<std::string>())) {
      total += e.count.get<long long>();
      fir = fir || e.fir;
    }
    EXPECT_EQ(row["count"], total);
    EXPECT_EQ(row["fir"], fir);
    EXPECT_EQ(row["name"], vd->item_name(row["id"].get<std::string>()));
    // Larger counts come first; names decide only between equal counts.
    if (i > 0) {
      const Json& prev = rows[i - 1];
      EXPECT_TRUE(prev["count"] > row["count"] ||
                  (prev["count"] == row["count"] && prev["name"] <= row["name"]));
    }
  }
  // The id has no record and therefore no name to look needs up by, so the list is empty although
  // a quest is marked active.
  ASSERT_TRUE(a.cfg.change([](Json& cfg) { cfg["quest_status"] = {{"ghost", "active"}}; }));
  EXPECT_EQ(call("get_shopping_list"), Json::array());
}

TEST_F(DataApi, ThePaletteFindsItemsInTheIndexAndQuestsByName) {
  RyxHelperApp& a = start_with_data();
  Json index = Json::array(), quests = Json::array();
  // Ten of each, more than the palette returns, so the limits of 8 items and 5 quests show.
  for (int i = 0; i < 10; ++i) {
    index.push_back(
        {{"id", "box" + std::to_string(i)}, {"name", "Ammo box " + std::to_string(i)}, {"short", "AB"}});
    // Kappa is 1 on the first quest and null on the others; the palette must turn these into true
    // and false.
    quests.push_back({{"id", "q" + std::to_string(i)},
                      {"name", "Ammo run " + std::to_string(i)},
                      {"trader", "Medic"},
                      {"kappa", i == 0 ? Json(1) : Json()}});
  }
  on_engine([&] {
    a.data._item_index_loaded(index, std::nullopt);
    a.data._quest_loaded(quests, std::nullopt);
  });
  // Posted to the engine thread, so the empty on_engine() call below waits for it before the query
  // reads the status.
  call("quest_set_status", {"q0", "active"});
  on_engine([] {});
  // White space around the query and its case are ignored. All ten items and ten quests match
  // "ammo", and the first ones in record order are kept.
  Json got = call("palette_query", {"  AMMO  "});
  ASSERT_EQ(got["items"].size(), 8u);
  EXPECT_EQ(got["items"][0]["id"], "box0");
  EXPECT_EQ(got["items"][0]["name"], "Ammo box 0");
  ASSERT_EQ(got["quests"].size(), 5u);
  EXPECT_EQ(
      got["quests"][0],
      (Json{
          {"id", "q0"}, {"name", "Ammo run 0"}, {"trader", "Medic"}, {"kappa", true}, {"status", "active"}}));
  EXPECT_EQ(got["quests"][4]["id"], "q4");
  EXPECT_EQ(got["quests"][4]["kappa"], false);

  // "ab" matches the short name "AB" whatever its case, and no quest name contains it.
  Json exact = call("palette_query", {"ab"});
  EXPECT_EQ(exact["items"].size(), 8u) << "short-name hits";
  EXPECT_TRUE(exact["quests"].empty());
  // A single letter finds nothing, although every name here starts with it: one character is too
  // short a query, while the two of "ab" are enough.
  Json one = call("palette_query", {"a"});
  EXPECT_TRUE(one["items"].empty());
  EXPECT_TRUE(one["quests"].empty());
}

}  // namespace
}  // namespace ryx::shell
