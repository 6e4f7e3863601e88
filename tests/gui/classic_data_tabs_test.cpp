// The classic data tabs' widgets on Qt's offscreen platform over a real classic model: typing a
// filter lists the matching rows, picking a row draws its card, the quest tree follows the model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "classic/classic_app.h"
#include "core/app_fixture.h"
#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/classic_images.h"
#include "host/widgets/classic/tabs.h"
#include "host/widgets/engine_port.h"

namespace ryx::host {
namespace {

using Json = nlohmann::ordered_json;

// Drives single classic data tabs, each built without a window, over a real engine and model. A
// test puts a tab into `tab`, hands JSON rows straight to the engine's loaded handlers, and reads
// back what the list, tree and card show. One thread serves both Qt and the engine loop, so
// settle() has to run between a change on one side and a check on the other. The tabs are made
// from ctx, which is built from port, images and model, so the tab is destroyed before any of
// them.
class ClassicDataTabs : public ::testing::Test {
 protected:
  testing::SimServices sim;
  std::unique_ptr<RyxHelperApp> app;
  std::unique_ptr<classic::ClassicApp> model;
  EnginePort port;
  ClassicImages images;
  std::unique_ptr<ClassicContext> ctx;
  std::unique_ptr<QWidget> tab;

  void SetUp() override {
    app = std::make_unique<RyxHelperApp>(sim.real_services());
    model = std::make_unique<classic::ClassicApp>(*app, classic::ClassicOptions{}, classic::ClassicViews{});
    port.bind(*app);
    ctx = std::make_unique<ClassicContext>(ClassicContext{port, images, model.get()});
  }
  void TearDown() override {
    tab.reset();
    port.unbind();
  }
  void settle() {
    // The two queues feed each other: work done for Qt can post to the engine loop and the other
    // way round. Four rounds let such a chain run out; a longer one would still be pending when
    // the check comes.
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      (void)app->loop.run_due();
    }
  }
  template <class W>
  W* child(const char* name) {
    // The search covers all descendants by object name and class, so these names are part of what
    // the tab has to keep. A miss is recorded as a failure and null is returned.
    W* w = tab->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QStringList rows() {
    QStringList out;
    auto* list = child<QListWidget>("list");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
};

TEST_F(ClassicDataTabs, TypingAnAmmoFilterListsTheMatchingRowsAndAPickDrawsItsCard) {
  tab.reset(make_ammo_tab(*ctx));
  settle();
  // Before any data the list is not empty: it holds one placeholder line, which the loaded rows
  // replace.
  EXPECT_EQ(rows(), QStringList{QStringLiteral("loading ammo...")});
  app->data._ammo_loaded(
      Json::array({Json{{"name", "M855"}, {"caliber", "5.56x45mm"}, {"pen", 31}, {"damage", 54}},
                   Json{{"name", "PS"}, {"caliber", "7.62x39mm"}, {"pen", 35}, {"damage", 57}},
                   Json{{"name", "M995"}, {"caliber", "5.56x45mm"}, {"pen", 53}, {"damage", 49}}}),
      std::nullopt);
  settle();
  EXPECT_EQ(rows().size(), 3);

  // setText() emits textChanged but not textEdited, so the tab has to react to the former for this
  // to filter.
  child<QLineEdit>("filter")->setText(QStringLiteral("5.56"));
  settle();
  // "5.56" is found in the caliber of M855 and M995, while PS with 7.62x39mm drops out. The
  // columns are padded with spaces, so the spaces count in this comparison.
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("5.56x45mm     M855           P31 D 54"),
                                 QStringLiteral("5.56x45mm     M995           P53 D 49")}));
  // Nothing was picked yet: filtering itself selects the first match, and the card follows that
  // selection.
  EXPECT_EQ(child<QListWidget>("list")->currentRow(), 0);
  EXPECT_TRUE(child<CardView>("card")->texts().contains(QStringLiteral("M855")));

  child<QListWidget>("list")->setCurrentRow(1);
  settle();
  const QStringList card = child<CardView>("card")->texts();
  EXPECT_TRUE(card.contains(QStringLiteral("M995")));
  EXPECT_TRUE(
      card.contains(QStringLiteral("Reliably pierces up to class 5    ·  green reliable · amber chance")));
}

TEST_F(ClassicDataTabs, PickingAMapDrawsItsCardAndTheBossTabDrawsTheBody) {
  tab.reset(make_maps_tab(*ctx));
  // Docks has no normalizedName and Yard has one. That is the difference behind the interactive
  // map line, which is missing from the first card and present on the second.
  app->data._maps_loaded(
      Json::array({Json{{"name", "Docks"}, {"bosses", Json::array()}},
                   Json{{"name", "Yard"}, {"normalizedName", "yard"}, {"bosses", Json::array()}}}),
      std::nullopt);
  settle();
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("Docks"), QStringLiteral("Yard")}));
  EXPECT_FALSE(child<CardView>("card")->texts().contains(QStringLiteral("Open interactive map")));
  child<QListWidget>("list")->setCurrentRow(1);
  settle();
  EXPECT_TRUE(child<CardView>("card")->texts().contains(QStringLiteral("Open interactive map")));

  // The new tab is made first and the maps tab is deleted after that, so from here child() finds
  // the boss tab's "card".
  tab.reset(make_bosses_tab(*ctx));
  // The card shows the sum over the body parts: 35 + 85 = 120.
  app->data._boss_loaded(
      Json::array({Json{{"name", "Warden"}, {"health", Json{{"Head", 35}, {"Chest", 85}}}}}), std::nullopt);
  settle();
  EXPECT_TRUE(child<CardView>("card")->texts().contains(QStringLiteral("120 total HP")));
  QWidget* body = nullptr;
  // The body outline is looked up by its size. The minimum size counts as well, because the tab is
  // never shown and a layout may not have given the widget its real size yet.
  for (QWidget* w : tab->findChildren<QWidget*>())
    if (w->size() == QSize(210, 292) || w->minimumSize() == QSize(210, 292)) body = w;
  EXPECT_NE(body, nullptr) << "the body outline is drawn at its canvas size";
}

TEST_F(ClassicDataTabs, TheQuestTreeFollowsSearchSelectionAndStatus) {
  tab.reset(make_quests_tab(*ctx));
  settle();
  // This pointer is used through the whole test, so the tree widget has to stay while its items
  // change. The items are fetched again after each settle().
  auto* tree = child<QTreeWidget>("tree");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("loading quests..."));

  auto quest = [](const char* id, const char* name, const char* trader, Json reqs) {
    return Json{{"id", id}, {"name", name}, {"trader", trader}, {"level", 3}, {"requires", reqs}};
  };
  // Two quests of Mechanic and one of Abbot make two groups. Mechanic comes first in the data but
  // is expected at index 1, after Abbot.
  app->data._quest_loaded(
      Json::array({quest("a", "Alpha", "Mechanic", Json::array({Json{{"id", "b"}, {"name", "Bravo"}}})),
                   quest("b", "Bravo", "Mechanic", Json::array()),
                   quest("c", "Cargo", "Abbot", Json::array())}),
      std::nullopt);
  settle();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral(" Mechanic  (2)"));
  EXPECT_FALSE(tree->topLevelItem(1)->isExpanded());

  // Only Alpha contains "alp", so the Abbot group goes away. The remaining group opens by itself
  // and its quest becomes the current item, which draws the card without a click.
  child<QLineEdit>("filter")->setText(QStringLiteral("alp"));
  settle();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(0));
  EXPECT_TRUE(child<CardView>("card")->texts().contains(QStringLiteral("Alpha")));

  // The button is found by its caption among those on the card.
  for (QPushButton* b : child<CardView>("card")->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Done")) b->click();
  settle();
  // The filter is still "alp", so Alpha is still the first child of the only group. The new status
  // shows as the check mark here and as the track line on the card.
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QString::fromUtf8("✓ Alpha   L3"));
  EXPECT_TRUE(child<CardView>("card")->texts().contains(QStringLiteral("Track [done]:")));

  // The shopping list is drawn on the same card, in place of the selected quest.
  child<QPushButton>("shopping")->click();
  settle();
  EXPECT_TRUE(child<CardView>("card")->texts().contains(QStringLiteral("SHOPPING LIST")));
}

}  // namespace
}  // namespace ryx::host
