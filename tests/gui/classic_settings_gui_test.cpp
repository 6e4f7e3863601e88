// The Settings tab driven as a user would: the cycle slots and the gate box.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <fstream>

#include "classic_gui_fixture.h"
#include "core/settings.h"
#include "host/widgets/classic/tabs.h"

namespace ryx::host {
namespace {

using config::Json;

class ClassicSettingsGui : public ClassicGuiTest {
 protected:
  std::unique_ptr<QWidget> tab;
  void SetUp() override {
    ClassicGuiTest::SetUp();
    tab.reset(make_settings_tab(host->context()));
    settle();
  }
  void TearDown() override {
    tab.reset();
    ClassicGuiTest::TearDown();
  }
  Json saved() const {
    std::ifstream in(sim.paths().config_path);
    return Json::parse(in);
  }
  QWidget* slots_holder() const { return tab->findChild<QWidget*>(QStringLiteral("abSlots")); }
  int remove_buttons() const {
    int n = 0;
    for (auto* b : slots_holder()->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8("✕")) ++n;
    return n;
  }
  QPushButton* button(const QString& text) const {
    for (auto* b : tab->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }
  QCheckBox* check(const QString& prefix) const {
    for (auto* c : tab->findChildren<QCheckBox*>())
      if (c->text().startsWith(prefix)) return c;
    return nullptr;
  }
};

TEST_F(ClassicSettingsGui, RemoveButtonsShowOnlyAboveTwoSlotsAndRemovingSaves) {
  model->settings.ab_slots_var.set({"Day", "Night"});
  settle();
  EXPECT_EQ(remove_buttons(), 0);
  button(QStringLiteral("+ Add preset"))->click();
  settle();
  EXPECT_EQ(slots_holder()->findChildren<QComboBox*>().size(), 3u);
  EXPECT_EQ(remove_buttons(), 3);

  for (auto* b : slots_holder()->findChildren<QPushButton*>())
    if (b->text() == QString::fromUtf8("✕")) {
      b->click();  // the first slot's
      break;
    }
  settle();
  EXPECT_EQ(remove_buttons(), 0);
  EXPECT_EQ(model->settings.ab_slots_var.get(), (std::vector<std::string>{"Night", ""}));
  EXPECT_EQ(saved()[config::keys::AB_LIST], Json::array({"Night"}));
}

TEST_F(ClassicSettingsGui, TickingTheGateBoxStoresTheEditedGameField) {
  auto* games = tab->findChild<QLineEdit*>(QStringLiteral("gameExes"));
  ASSERT_NE(games, nullptr);
  games->setText(QString());
  games->insert(QStringLiteral("hunt.exe, ,other.exe,"));  // typed, not saved
  settle();
  check(QStringLiteral("Only fire hotkeys"))->click();
  settle();
  EXPECT_EQ(saved()[config::keys::GAME_EXES], Json::array({"hunt.exe", "other.exe"}));
  EXPECT_EQ(saved()[config::keys::GATE_HOTKEYS_IN_GAME],
            check(QStringLiteral("Only fire hotkeys"))->isChecked());
  EXPECT_EQ(app->status_var.get(), "// gaming settings saved");
}

TEST_F(ClassicSettingsGui, TheFadeSliderSavesWhileDraggedAndTheKeyIsMasked) {
  QSlider* fade = nullptr;
  for (auto* s : tab->findChildren<QSlider*>())
    if (s->maximum() == 800) fade = s;
  ASSERT_NE(fade, nullptr);
  for (int v : {120, 640}) {
    fade->setValue(v);
    settle();
    EXPECT_EQ(saved()[config::keys::FADE_MS], v);
  }
  EXPECT_EQ(model->settings.fade_label_var.get(), "640 ms");

  auto* key = tab->findChild<QLineEdit*>(QStringLiteral("marketKey"));
  ASSERT_NE(key, nullptr);
  key->setText(QStringLiteral("abc"));
  EXPECT_EQ(key->displayText(), QString::fromUtf8("•••"));
}

}  // namespace
}  // namespace ryx::host
