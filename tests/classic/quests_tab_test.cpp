/*
 * Feeds quest records to the app's data as if they had just been delivered, then checks the quest
 * tree, the selection, the relabelled nodes and the detail card that follow. Input goes in through
 * the tab's own calls or through the callbacks of card buttons, which the fixture finds by label.
 * Expected positions and texts rest on six records that the fixture loads before its tests. One
 * test builds the app without them to see the starting state, and another replaces them with a
 * prerequisite cycle.
 */
#include "classic/quests_tab.h"

#include <gtest/gtest.h>

#include <thread>

#include "card_texts.h"
#include "classic_fixture.h"

namespace ryx::testing {
namespace {

using classic::Card;
using classic::CardNode;
using classic::QuestNode;
using classic::testing::has_text;
using classic::testing::texts_of;
using Json = nlohmann::ordered_json;

// Trader and level are taken as Json so that a test can pass nullptr for a quest without one. A
// requirement is named "name of B" rather than "Bravo", which lets a test tell the text stored in
// the requirement from the name of the quest it points to.
Json quest(const std::string& id, const std::string& name, Json trader, Json level,
           std::vector<std::string> reqs = {}) {
  Json r = Json::array();
  for (const auto& q : reqs) r.push_back(Json{{"id", q}, {"name", "name of " + q}});
  return Json{
      {"id", id},       {"name", name},   {"trader", trader}, {"traderImg", nullptr},        {"map", nullptr},
      {"level", level}, {"kappa", false}, {"wiki", nullptr},  {"objectives", Json::array()}, {"requires", r}};
}

// Mechanic: Alpha (L5, needs Bravo), Bravo (L5, needs Charlie), Echo (no level);
// Abbot: Charlie; no trader: Delta. Zulu needs Alpha.
Json quest_records() {
  // Alpha is the one record with objectives, a wiki link and the kappa mark, so the optional parts
  // of the detail card can be checked on it and their absence on Delta.
  Json a = quest("A", "Alpha", "Mechanic", 5, {"B"});
  a["kappa"] = true;
  a["objectives"] = Json::array({"Find 3 bolts"});
  a["traderImg"] = "http://img/mech.png";
  a["wiki"] = "https://wiki.example/Alpha";
  Json e = quest("E", "Echo", "Mechanic", nullptr);
  // This portrait differs from Alpha's so that a test can see which of the two quests gave the
  // Mechanic group its image.
  e["traderImg"] = "http://img/mech-e.png";
  // The records are deliberately out of order by trader, level and name; a tree that kept the
  // delivery order would fail the sorting test.
  return Json::array({quest("C", "Charlie", "Abbot", 2), quest("D", "Delta", nullptr, 1), a,
                      quest("B", "Bravo", "Mechanic", 5, {"C"}), e,
                      quest("Z", "Zulu", "Mechanic", 9, {"A"})});
}

// Holds the helpers shared by the tests below. They read the tab through its observable values and
// press buttons the way a user would, by label.
class QuestsTabTest : public ClassicTest {
 protected:
  classic::QuestsTab& tab() { return classic->quests; }
  void SetUp() override {
    ClassicTest::SetUp();
    // The base set-up must run first because app is used here. The first argument is the delivered
    // value and the second the error, here none.
    app->data._quest_loaded(quest_records(), std::nullopt);
  }
  // Flattens the two-level tree to one list. Quest texts get two extra spaces in front, while a
  // trader's own label starts with one, so " Abbot  (1)" and "  Charlie   L2" show their level in
  // the expected lists.
  static std::vector<std::string> node_texts(const std::vector<QuestNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) {
      out.push_back(n.text);
      for (const auto& c : n.children) out.push_back("  " + c.text);
    }
    return out;
  }
  // Searches depth first and gives the first button with this exact label, or nullptr. The result
  // points into the card passed in, so that card has to stay alive while the pointer is used.
  const CardNode* button(const Card& card, const std::string& label) {
    // A std::function lets the lambda call itself by name for nested nodes.
    std::function<const CardNode*(const classic::CardNodes&)> find =
        [&](const classic::CardNodes& nodes) -> const CardNode* {
      for (const auto& n : nodes) {
        if (n.kind == CardNode::Kind::button && n.text == label) return &n;
        if (const CardNode* c = find(n.children)) return c;
      }
      return nullptr;
    };
    return find(card);
  }
  void click(const std::string& label) {
    // The card is held in a local because the callback may replace the tab's detail card while it
    // runs; the pressed node must not vanish under it.
    const Card card = tab().detail.get();
    const CardNode* b = button(card, label);
    // A failed assert returns from this helper only. The calling test goes on, so its later
    // expectations may fail too; the label in the message names the cause.
    ASSERT_NE(b, nullptr) << label;
    b->on_click();
  }
};

TEST(QuestTabStart, TheTreeShowsItsLoadingNodeAndTheEmptyPane) {
  // Built before any data: the fixture delivers nothing on its own.
  SimServices sim;
  RyxHelperApp app(sim.real_services());
  classic::ClassicApp model(app, {}, {});
  ASSERT_EQ(model.quests.tree.get().size(), 1u);
  EXPECT_EQ(model.quests.tree.get()[0].text, "loading quests...");
  EXPECT_TRUE(has_text(model.quests.detail.get(), "Select a quest."));
}

TEST_F(QuestsTabTest, GroupsSortByTraderThenQuestsByLevelAndName) {
  const auto nodes = tab().tree.get();
  // The quest without a trader is grouped under "?", ahead of Abbot. Inside Mechanic, Echo has no
  // level and comes first without an L part, Alpha and Bravo tie at 5 and fall back to the name,
  // and Zulu with 9 ends the group.
  EXPECT_EQ(node_texts(nodes), (std::vector<std::string>{" ?  (1)", "  Delta   L1", " Abbot  (1)",
                                                         "  Charlie   L2", " Mechanic  (4)", "  Echo",
                                                         "  Alpha   L5", "  Bravo   L5", "  Zulu   L9"}));
  for (const auto& n : nodes) {
    EXPECT_EQ(n.tag, "trader");
    EXPECT_FALSE(n.open);
  }
  // The group's portrait is that of its first quest in the sorted order that has one.
  EXPECT_EQ(nodes[2].image, "http://img/mech-e.png");
  // Echo is child 0, so child 1 is Alpha. The id, not the label, ties a node to its quest, since
  // labels change with the tracking marks.
  EXPECT_EQ(nodes[2].children[1].quest_id, "A");
  // Without a search nothing is picked for the user, and the groups above stay closed.
  EXPECT_EQ(tab().selected.get(), std::nullopt);
}

TEST_F(QuestsTabTest, SearchMatchesTraderNamesOpensGroupsAndShowsTheFirstQuest) {
  // Spaces and upper case must not matter: the text is matched as "ab". None of the quest names
  // contains it, so Charlie is listed purely through its trader Abbot.
  tab().quest_filter("  AB ");
  const auto nodes = tab().tree.get();
  EXPECT_EQ(node_texts(nodes), (std::vector<std::string>{" Abbot  (1)", "  Charlie   L2"}));
  EXPECT_TRUE(nodes[0].open);
  EXPECT_EQ(tab().selected.get(), "C");
  EXPECT_TRUE(has_text(tab().detail.get(), "Charlie"));

  // Emptying the search undoes what it did: the automatic selection is dropped and the groups are
  // closed again.
  tab().quest_filter("");
  EXPECT_EQ(tab().selected.get(), std::nullopt);
  EXPECT_FALSE(tab().tree.get()[0].open);
}

TEST_F(QuestsTabTest, DetailShowsHeadSectionsAndTracking) {
  tab().quest_select("A");
  const Card card = tab().detail.get();
  // The prerequisite shows the name kept in the requirement, "name of B". Zulu appears under
  // UNLOCKS by the reverse lookup, because its own record requires A.
  for (const char* t : {"Alpha", "Mechanic  ·  LL5", "★ Kappa required", "OBJECTIVES", "▸ Find 3 bolts",
                        "REQUIRES", "› name of B", "UNLOCKS", "› Zulu", "Track [off]:", "Active", "Done",
                        "Clear", "Dependency tree", "Open wiki"})
    EXPECT_TRUE(has_text(card, t)) << t;
  // An untracked quest highlights no status button; the tracking test below sees the accent
  // appear.
  EXPECT_FALSE(button(card, "Done")->accent_button);

  // The comma operator finishes the selection before the card is read. Delta has no trader,
  // objectives, requirements or wiki link and no quest needs it, so each optional section has to
  // disappear.
  const Card plain = (tab().quest_select("D"), tab().detail.get());
  EXPECT_TRUE(has_text(plain, "?  ·  LL1"));
  for (const char* t : {"★ Kappa required", "OBJECTIVES", "REQUIRES", "UNLOCKS", "Open wiki"})
    EXPECT_FALSE(has_text(plain, t)) << t;
}

TEST_F(QuestsTabTest, MarkingDoneRelabelsThePrerequisitesAndRedrawsTheQuest) {
  tab().quest_select("A");
  // Alpha needs Bravo and Bravo needs Charlie, so marking Alpha reaches two quests further back.
  // Zulu, which Alpha unlocks, must not be touched.
  click("Done");
  // Keyed by quest id so that the check does not depend on the order in which the nodes are
  // relabelled.
  std::map<std::string, std::pair<std::string, std::string>> labels;
  for (const auto& l : tab().relabelled.get()) labels[l.quest_id] = {l.text, l.tag};
  EXPECT_EQ(labels,
            (std::map<std::string, std::pair<std::string, std::string>>{{"A", {"✓ Alpha   L5", "done"}},
                                                                        {"B", {"✓ Bravo   L5", "done"}},
                                                                        {"C", {"✓ Charlie   L2", "done"}}}));
  EXPECT_EQ(app->status_var.get(), "// marked done + 2 prior quests");
  EXPECT_TRUE(has_text(tab().detail.get(), "Track [done]:"));
  EXPECT_TRUE(button(tab().detail.get(), "Done")->accent_button);
  EXPECT_FALSE(button(tab().detail.get(), "Clear")->accent_button);

  // Going back to active changes Alpha alone; Bravo and Charlie keep their done mark. The size of
  // 1 also shows that the list holds only the latest change and does not pile up.
  click("Active");
  EXPECT_EQ(tab().relabelled.get().size(), 1u);
  EXPECT_EQ(tab().relabelled.get()[0].text, "● Alpha   L5");
  EXPECT_EQ(tab().relabelled.get()[0].tag, "active");

  // A rebuild keeps the marks.
  tab().quest_filter("bravo");
  EXPECT_EQ(tab().tree.get()[0].children[0].text, "✓ Bravo   L5");
  EXPECT_EQ(tab().tree.get()[0].children[0].tag, "done");
}

TEST_F(QuestsTabTest, LinksSelectTreeNodesOrShowFilteredOutQuestsDirectly) {
  tab().quest_select("A");
  // Bravo has a node in the unfiltered tree, so following the link moves the tree's selection
  // along with the card.
  click("› name of B");
  EXPECT_EQ(tab().selected.get(), "B");
  EXPECT_TRUE(has_text(tab().detail.get(), "Bravo"));

  // Only Alpha matches, so it is selected as the first result and replaces Bravo. Zulu now has no
  // node, which sets up the link below.
  tab().quest_filter("alpha");
  ASSERT_EQ(tab().selected.get(), "A");
  click("› Zulu");
  EXPECT_EQ(tab().selected.get(), "A") << "Zulu has no node: the tree keeps its selection";
  // Here the shown quest and the selected node part ways: the card is on Z while the tree stays on
  // A. Code that needs the quest on screen must ask shown_quest(), not selected.
  EXPECT_EQ(tab().shown_quest(), "Z");
  EXPECT_TRUE(has_text(tab().detail.get(), "Zulu"));

  // An id that matches no quest is ignored and leaves the card as it was.
  tab().goto_quest("nobody");
  EXPECT_EQ(tab().shown_quest(), "Z");
}

TEST_F(QuestsTabTest, DependencyTreeFollowsFirstPrerequisitesAndUnlocksAndStaysOn) {
  tab().quest_select("A");
  click("Dependency tree");
  auto texts = texts_of(tab().detail.get());
  // The prerequisites are walked from Alpha back to Bravo and Charlie but printed farthest first,
  // so they read in the order in which they have to be completed.
  EXPECT_EQ(texts, (std::vector<std::string>{"DEPENDENCY TREE", "Alpha", "must complete first ↑",
                                             "  Charlie  L2", "  Bravo  L5", "▸ Alpha", "unlocks ↓",
                                             "    └▶ Zulu  L9", "◂ Back to detail"}));
  // Choosing another quest keeps the dependency view on. From Charlie the unlocks run Bravo,
  // Alpha, Zulu, with four more spaces of indent for each step.
  tab().quest_select("C");
  texts = texts_of(tab().detail.get());
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 3, texts.end()),
            (std::vector<std::string>{"▸ Charlie", "unlocks ↓", "    └▶ Bravo  L5", "        └▶ Alpha  L5",
                                      "            └▶ Zulu  L9", "◂ Back to detail"}));
  click("◂ Back to detail");
  EXPECT_FALSE(tab().dependency_tree_on());
  EXPECT_TRUE(has_text(tab().detail.get(), "Track [off]:"));
}

TEST_F(QuestsTabTest, DependencyTreeCycleAndDepthLimit) {
  // P1 <- P2 <- ... <- P6 (each unlocks the next); P1 and Q require each other.
  Json records = Json::array({quest("P1", "P1", "T", nullptr, {"Q"}), quest("Q", "Q", "T", nullptr, {"P1"})});
  // P2 to P6 lie one to five steps below P1. P6 is therefore the first that the depth limit drops,
  // and the expected list ends that branch at P5.
  for (int i = 2; i <= 6; ++i)
    records.push_back(
        quest("P" + std::to_string(i), "P" + std::to_string(i), "T", nullptr, {"P" + std::to_string(i - 1)}));
  // A second delivery replaces the six fixture records.
  app->data._quest_loaded(records, std::nullopt);
  // Turned on before a quest is chosen, so the selection below draws the dependency view at once.
  tab().toggle_quest_tree();
  tab().quest_select("P1");
  const auto texts = texts_of(tab().detail.get());
  EXPECT_EQ(
      std::vector<std::string>(texts.begin() + 2, texts.end()),
      (std::vector<std::string>{// the chain's far end closes the cycle
                                "must complete first ↑", "  P1", "  Q", "▸ P1", "unlocks ↓",
                                // under Q, P1 comes again but Q does not; depth 5 is cut
                                "    └▶ Q", "        └▶ P1", "            └▶ P2", "                └▶ P3",
                                // each direct unlock starts afresh
                                "    └▶ P2", "        └▶ P3", "            └▶ P4", "                └▶ P5",
                                "◂ Back to detail"}));
}

TEST_F(QuestsTabTest, ClearingTrackingAsksThenRebuildsAndEmptiesThePane) {
  tab().quest_select("A");
  click("Done");
  // The answer is queued before the question is asked, so the dialog finds it waiting.
  sim.dialogs.push_yes_no(true);
  tab().clear_tracking();
  run();
  EXPECT_EQ(app->status_var.get(), "// quest tracking cleared");
  EXPECT_EQ(texts_of(tab().detail.get()), std::vector<std::string>{"Select a quest."});
  // The filter is empty, so index 2 is Mechanic and child 1 Alpha, as in the sorting test. The
  // check mark in front of its name has to be gone.
  EXPECT_EQ(tab().tree.get()[2].children[1].text, "Alpha   L5");
}

TEST_F(QuestsTabTest, ShoppingListHintsWaitsForNeedsAndStopsWhenAQuestIsPicked) {
  // With nothing tracked the list gives a hint and does not wait for item needs.
  tab().show_shopping_list();
  EXPECT_EQ(
      texts_of(tab().detail.get()),
      (std::vector<std::string>{
          "SHOPPING LIST", "Open a quest and hit 'Active' to track it. Its hand-in items show up here."}));

  app->quests._set_quest_status("A", "active");
  // No quest record has this id. It still counts in "2 active quests" below, because the figure
  // comes from the stored statuses.
  app->quests._set_quest_status("ghost", "active");
  tab().show_shopping_list();
  EXPECT_TRUE(has_text(tab().detail.get(), "loading item needs…"));
  // The engine has no game data here: the needs load fails and comes out empty.
  for (int i = 0; i < 500 && !app->data.quest_needs_done(); ++i) {
    advance(10);
    std::this_thread::yield();
  }
  ASSERT_TRUE(app->data.quest_needs_done());
  // The waiting list looks again after this interval, so the finished load shows only once that
  // time has passed.
  advance(classic::SHOPPING_RETRY_MS);
  EXPECT_EQ(texts_of(tab().detail.get()),
            (std::vector<std::string>{"SHOPPING LIST", "2 active quests  ·  0 items",
                                      "No hand-in items for your active quests."}));

  // Picking a quest has to end the list's waiting. Two more intervals go by to prove that a late
  // retry does not draw over Bravo's card.
  tab().quest_select("B");
  advance(classic::SHOPPING_RETRY_MS * 2);
  EXPECT_TRUE(has_text(tab().detail.get(), "Bravo"));
  EXPECT_FALSE(tab().shopping().showing());
}

}  // namespace
}  // namespace ryx::testing
