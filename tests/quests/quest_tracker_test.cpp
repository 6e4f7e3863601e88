/*
 * Drives the quest tracker against a config store, an event loop and scripted dialogs, and checks
 * what it stores, saves and reports. The tracker fetches its records through a callback, so a test
 * swaps the data by assigning the fixture's pointer. Status lines, changed ids and clearings
 * arrive through callbacks that write into fixture members, which the tests compare after a call.
 * A dialog's answer has to be queued before the call that asks, and the loop run afterwards to
 * deliver it. The index over the records is also tested alone, on small hand-built graphs and one
 * very long chain.
 */
#include "quests/quest_tracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/test_dirs.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/views/sim_views.h"

namespace ryx {
namespace {

using Json = nlohmann::ordered_json;
using Ids = std::set<std::string>;

// Records as the quest view gives them: each with the ids and names of its direct prerequisites.
std::shared_ptr<const Json> records(
    std::initializer_list<std::pair<const char*, std::vector<const char*>>> quests) {
  // Names are derived from ids: {"A", {"B"}} gives a record named "Quest A" that requires {"id":
  // "B", "name": "Quest B"}. A prerequisite does not need a record of its own, which is how the
  // tests make unknown ids.
  Json out = Json::array();
  for (const auto& [id, reqs] : quests) {
    Json r = Json::array();
    for (const char* req : reqs) r.push_back({{"id", req}, {"name", std::string("Quest ") + req}});
    out.push_back({{"id", id}, {"name", std::string("Quest ") + id}, {"requires", r}});
  }
  return std::make_shared<const Json>(std::move(out));
}

// The tracker is constructed from the loop, the store and the dialogs, and members are built from
// top to bottom, so it has to stay below them.
class QuestTrackerTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  platform::sim::SimSecretBox box;
  config::ConfigStore cfg{config::ConfigPaths::under(tmp.path()), box};
  ManualClock clock;
  EventLoop loop{clock};
  sim::SimDialogs dialogs;
  std::vector<std::string> lines;
  std::vector<Ids> changes;
  int cleared = 0;
  // A chain: finishing A reaches C only through B.
  std::shared_ptr<const Json> quests = records({{"A", {"B"}}, {"B", {"C"}}, {"C", {}}});
  // The last callback returns whatever quests points to at the time of the call, so assigning that
  // member is enough to give the tracker new records.
  QuestTracker tracker{loop, cfg, StatusLine{[this](const std::string& t) { lines.push_back(t); }, {}},
                       dialogs, [this] { return quests; }};

  void SetUp() override {
    cfg.load();
    dialogs.answer_on(loop);
    // One entry is added per notification, so the size of changes counts the calls and back()
    // holds the ids of the latest one.
    tracker.on_status_changed = [this](const std::string&, const Ids& ids) { changes.push_back(ids); };
    tracker.on_cleared = [this] { ++cleared; };
  }
  // Reads the store's state in memory, while saved_status() parses the config file. Comparing the
  // two shows that a change also reached the disk.
  Json status() const { return cfg.snapshot()["quest_status"]; }
  Json saved_status() const {
    auto text = testing::read_text(cfg.paths().config_path);
    return Json::parse(text)["quest_status"];
  }
};

// Done spreads down the chain A, B, C and writes all three as done; setting active or clearing
// touches just the quest that was named.
TEST_F(QuestTrackerTest, DoneMarksThePrerequisitesActiveAndClearTouchOnlyTheQuest) {
  tracker._set_quest_status("A", QUEST_DONE);
  EXPECT_EQ(status(), (Json{{"A", "done"}, {"B", "done"}, {"C", "done"}}));
  EXPECT_EQ(saved_status(), status());
  // The count leaves out the quest itself: three ids changed, two of them prerequisites.
  EXPECT_EQ(lines, std::vector<std::string>{"// marked done + 2 prior quests"});
  EXPECT_EQ(changes.back(), (Ids{"A", "B", "C"}));

  tracker._set_quest_status("B", QUEST_ACTIVE);
  EXPECT_EQ(status(), (Json{{"A", "done"}, {"B", "active"}, {"C", "done"}}));
  EXPECT_EQ(changes.back(), Ids{"B"});

  tracker._set_quest_status("A", std::nullopt);
  EXPECT_EQ(status(), (Json{{"B", "active"}, {"C", "done"}}));
  EXPECT_EQ(saved_status(), status());
  EXPECT_EQ(changes.back(), Ids{"A"});
  tracker._set_quest_status("A", std::nullopt);  // no entry: no error
  tracker._set_quest_status("", QUEST_DONE);     // nothing
  // The two calls just above add one notification between them: clearing a quest without an entry
  // still reports, an empty id does not.
  EXPECT_EQ(changes.size(), 4u);
  EXPECT_EQ(lines.size(), 1u) << "no status line for active or clearing";

  // Done over an active prerequisite overwrites it.
  tracker._set_quest_status("A", QUEST_DONE);
  EXPECT_EQ(status()["B"], "done");
}

// The number in the status line is that of the prerequisites found, whether or not their status
// changes. In the cycle A, B, A the walk comes back to A, but A is the quest being marked and is
// not counted, so the line says 1.
TEST_F(QuestTrackerTest, TheDoneStatusLineCountsEveryPrerequisite) {
  struct Case {
    const char* what;
    std::shared_ptr<const Json> data;
    // The stored statuses before the call; after holds the complete set expected once it returns.
    // An empty lines means that no status line may appear.
    Json before;
    const char* qid;
    Json after;
    std::vector<std::string> lines;
  } cases[] = {
      {"prerequisite already done",
       records({{"A", {"B"}}, {"B", {}}}),
       Json{{"B", "done"}},
       "A",
       Json{{"B", "done"}, {"A", "done"}},
       {"// marked done + 1 prior quests"}},
      {"a cycle",
       records({{"A", {"B"}}, {"B", {"A"}}}),
       Json::object(),
       "A",
       Json{{"A", "done"}, {"B", "done"}},
       {"// marked done + 1 prior quests"}},
      {"no prerequisites", records({{"A", {}}}), Json::object(), "A", Json{{"A", "done"}}, {}},
      {"unknown to the data", records({{"A", {}}}), Json::object(), "ghost", Json{{"ghost", "done"}}, {}},
      {"an unknown prerequisite",
       records({{"A", {"X"}}}),
       Json::object(),
       "A",
       Json{{"A", "done"}, {"X", "done"}},
       {"// marked done + 1 prior quests"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    quests = c.data;
    lines.clear();
    // Goes straight to the store, so the starting state owes nothing to the tracker's own rules.
    ASSERT_TRUE(cfg.change([&](Json& m) { m["quest_status"] = c.before; }));
    tracker._set_quest_status(c.qid, QUEST_DONE);
    // Compared key by key because objects of ordered_json are equal only if their entries are in
    // the same order, which is not the point here. The size check below then rules out extra
    // entries.
    for (auto it = c.after.begin(); it != c.after.end(); ++it) EXPECT_EQ(status()[it.key()], it.value());
    EXPECT_EQ(status().size(), c.after.size());
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(QuestIndex, AncestorsWalkEveryPathOnceCollectUnknownIdsAndSurviveCycles) {
  auto data = records({{"A", {"B", "C"}},
                       {"B", {"D"}},
                       {"C", {"D", "X"}},
                       {"D", {}},
                       {"E", {"F"}},
                       {"F", {"E"}},
                       {"G", {""}}});
  QuestIndex index(data);
  // D is reached through both B and C but collected once. X has no record and is still collected,
  // since B's and C's requirements are enough to know it.
  EXPECT_EQ(index._quest_ancestors("A"), (Ids{"B", "C", "D", "X"}));
  EXPECT_EQ(index._quest_ancestors("E"), (Ids{"E", "F"})) << "a cycle back to the quest collects it";
  EXPECT_EQ(index._quest_ancestors("D"), Ids{});
  EXPECT_EQ(index._quest_ancestors("G"), Ids{}) << "empty ids are skipped";
  EXPECT_EQ(index._quest_ancestors("nobody"), Ids{});

  // A chain far deeper than a recursive walk's stack would survive.
  Json chain = Json::array();
  const int depth = 50000;
  // Quest i requires quest i + 1. The last one, 49999, requires 50000, which has no record but
  // counts, so the walk from "0" finds the ids 1 to 50000, exactly depth of them.
  for (int i = 0; i < depth; ++i)
    chain.push_back(
        {{"id", std::to_string(i)}, {"requires", Json::array({Json{{"id", std::to_string(i + 1)}}})}});
  EXPECT_EQ(QuestIndex(std::make_shared<const Json>(std::move(chain)))._quest_ancestors("0").size(),
            static_cast<size_t>(depth));

  // The opposite direction: the quests that require D directly, in record order. A needs D only by
  // way of B and C and is not listed.
  EXPECT_EQ(QuestIndex(data).unlocks_for_pages()["D"],
            Json::parse(R"([{"id":"B","name":"Quest B"},{"id":"C","name":"Quest C"}])"));
  // Null records behave like an empty list.
  EXPECT_EQ(QuestIndex(nullptr)._quest_ancestors("A"), Ids{});
}

TEST_F(QuestTrackerTest, TheIndexFollowsReplacedRecords) {
  EXPECT_NE(tracker.index()->by_id("A"), nullptr);
  auto first = tracker.index();
  // While the records stay the same, asking again gives the same index back instead of a new one.
  EXPECT_EQ(tracker.index(), first);
  quests = records({{"Z", {}}});
  EXPECT_EQ(tracker.index()->by_id("A"), nullptr);
  EXPECT_NE(tracker.index()->by_id("Z"), nullptr);
}

TEST_F(QuestTrackerTest, ClearingAsksWithTheCountAndOnlyYesClears) {
  tracker._clear_quest_tracking();
  EXPECT_EQ(lines, std::vector<std::string>{"// no quest tracking to clear"});
  // With nothing tracked the user gets a status line and is not asked.
  EXPECT_TRUE(dialogs.shown().empty());

  // The id "unknown" has no record, yet it counts towards the 3 in the question and is cleared
  // with the others.
  ASSERT_TRUE(cfg.change([](Json& m) {
    m["quest_status"] = {{"A", "active"}, {"B", "done"}, {"unknown", "done"}};
  }));
  lines.clear();
  // The answer must be waiting before the question is asked; the loop run after the call delivers
  // it.
  dialogs.push_yes_no(false);
  tracker._clear_quest_tracking();
  (void)loop.run_due();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].kind, "yes_no");
  EXPECT_EQ(dialogs.shown()[0].title, "Clear tracking");
  EXPECT_EQ(dialogs.shown()[0].text, "Clear active/done status on all 3 tracked quests?");
  EXPECT_EQ(status().size(), 3u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(cleared, 0);

  dialogs.push_yes_no(true);
  tracker._clear_quest_tracking();
  // The answer comes through the loop: nothing is cleared before it runs.
  EXPECT_EQ(status().size(), 3u);
  (void)loop.run_due();
  // Clearing leaves an empty object under the key, in memory and in the file.
  EXPECT_EQ(status(), Json::object());
  EXPECT_EQ(saved_status(), Json::object());
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"// quest tracking cleared"});
}

// The return value tells whether the quest is starred after the call. The list keeps the order of
// starring: A, B becomes B when A is removed, then B, A when A is starred again.
TEST_F(QuestTrackerTest, StarringAgainMovesAQuestToTheEnd) {
  EXPECT_FALSE(cfg.snapshot().contains("quest_favorites"));
  EXPECT_TRUE(tracker.toggle_favorite("A"));
  EXPECT_TRUE(tracker.toggle_favorite("B"));
  EXPECT_FALSE(tracker.toggle_favorite("A"));
  EXPECT_EQ(cfg.snapshot()["quest_favorites"], Json::array({"B"}));
  EXPECT_TRUE(tracker.toggle_favorite("A"));
  EXPECT_EQ(cfg.snapshot()["quest_favorites"], Json::array({"B", "A"}));
  EXPECT_EQ(Json::parse(testing::read_text(cfg.paths().config_path))["quest_favorites"],
            Json::array({"B", "A"}));
}

}  // namespace
}  // namespace ryx
