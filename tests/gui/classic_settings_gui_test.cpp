// The Settings tab driven as a user would: the cycle slots and the gate box.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <fstream>

#include "classic_gui_fixture.h"
#include "core/settings.h"
#include "host/widgets/classic/hotkey_row.h"
#include "host/widgets/classic/tabs.h"

namespace ryx::host {
namespace {

using config::Json;

// Drives a Settings tab built apart from the window, on the host's context. The engine, host and
// model come first and the tab after them; on the way down the tab goes first, because it uses
// that context. Tests click or type, let it settle, and then read the model or the config file on
// disk. Many widgets are found by their caption, so a changed caption can break a test here.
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
    // The file is read anew on each call, so a check through saved() shows that a value was
    // written and not just held in memory. A missing or broken file makes the parse throw, which
    // fails the test.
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
    // The first button with exactly this caption is taken; null means there is none.
    for (auto* b : tab->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }
  QCheckBox* check(const QString& prefix) const {
    // The start of the caption is enough, so the rest of its wording can change freely.
    for (auto* c : tab->findChildren<QCheckBox*>())
      if (c->text().startsWith(prefix)) return c;
    return nullptr;
  }
};

TEST_F(ClassicSettingsGui, RemoveButtonsShowOnlyAboveTwoSlotsAndRemovingSaves) {
  // Two slots are the lower limit, so neither can be removed. The third slot added below gives all
  // three a remove button.
  model->settings.ab_slots_var.set({"Day", "Night"});
  settle();
  EXPECT_EQ(remove_buttons(), 0);
  button(QStringLiteral("+ Add preset"))->click();
  settle();
  EXPECT_EQ(slots_holder()->findChildren<QComboBox*>().size(), 3u);
  EXPECT_EQ(remove_buttons(), 3);

  for (auto* b : slots_holder()->findChildren<QPushButton*>())
    if (b->text() == QString::fromUtf8("✕")) {
      // The click changes the slots and may delete buttons that are still in this list, so the
      // loop must not go on after it.
      b->click();  // the first slot's
      break;
    }
  settle();
  EXPECT_EQ(remove_buttons(), 0);
  // Day, Night and the new empty slot lose the first one, which leaves two and hides the remove
  // buttons again. The empty slot stays in the model but is left out of the saved list.
  EXPECT_EQ(model->settings.ab_slots_var.get(), (std::vector<std::string>{"Night", ""}));
  EXPECT_EQ(saved()[config::keys::AB_LIST], Json::array({"Night"}));
}

TEST_F(ClassicSettingsGui, TickingTheGateBoxStoresTheEditedGameField) {
  auto* games = tab->findChild<QLineEdit*>(QStringLiteral("gameExes"));
  ASSERT_NE(games, nullptr);
  games->setText(QString());
  games->insert(QStringLiteral("hunt.exe, ,other.exe,"));  // typed, not saved
  settle();
  // Ticking the box also saves the text in the game field, although that text was never saved on
  // its own.
  check(QStringLiteral("Only fire hotkeys"))->click();
  settle();
  // The text splits at its commas into four parts; the blank one and the empty one after the last
  // comma are dropped.
  EXPECT_EQ(saved()[config::keys::GAME_EXES], Json::array({"hunt.exe", "other.exe"}));
  // Compared with the box and not with a fixed value, so the check holds whichever way the box
  // started.
  EXPECT_EQ(saved()[config::keys::GATE_HOTKEYS_IN_GAME],
            check(QStringLiteral("Only fire hotkeys"))->isChecked());
  EXPECT_EQ(app->status_var.get(), "// gaming settings saved");
}

TEST_F(ClassicSettingsGui, TheFadeSliderSavesWhileDraggedAndTheKeyIsMasked) {
  QSlider* fade = nullptr;
  // The fade slider is told apart by its maximum of 800. The last match wins, so no other slider
  // on the tab may have the same maximum.
  for (auto* s : tab->findChildren<QSlider*>())
    if (s->maximum() == 800) fade = s;
  ASSERT_NE(fade, nullptr);
  // setValue() never emits sliderReleased, so each value reaches the file only if the tab saves on
  // every change.
  for (int v : {120, 640}) {
    fade->setValue(v);
    settle();
    EXPECT_EQ(saved()[config::keys::FADE_MS], v);
  }
  EXPECT_EQ(model->settings.fade_label_var.get(), "640 ms");

  auto* key = tab->findChild<QLineEdit*>(QStringLiteral("marketKey"));
  ASSERT_NE(key, nullptr);
  key->setText(QStringLiteral("abc"));
  // displayText() is what the field draws, one mask character for each letter; text() would still
  // give "abc".
  EXPECT_EQ(key->displayText(), QString::fromUtf8("•••"));
}

// The offscreen platform has no native windows to keep out of captures: the box is off and
// says why, while the other gamma boxes save at once.
TEST_F(ClassicSettingsGui, TheGammaBoxesSaveAtOnceAndTheCaptureBoxSaysWhenItCannotWork) {
  // One click each: the guard starts off and is saved as true, the fit starts on and is saved as
  // false.
  check(QStringLiteral("Guard the gamma"))->click();
  check(QStringLiteral("Fit a preset"))->click();
  settle();
  EXPECT_EQ(saved()[config::keys::GAMMA_GUARD], true);
  EXPECT_EQ(saved()[config::keys::GAMMA_FIT_BAND], false);
  EXPECT_FALSE(check(QStringLiteral("Keep the dimmer"))->isEnabled());
  int notes = 0;
  for (auto* l : tab->findChildren<QLabel*>())
    if (l->text().startsWith(QStringLiteral("Not available here"))) ++notes;
  // Exactly one note is expected, so the other boxes must not carry it.
  EXPECT_EQ(notes, 1);
}

TEST_F(ClassicSettingsGui, RecordTakesTheNextComboIntoTheRowsField) {
  QPushButton* record = nullptr;
  QLineEdit* field = nullptr;
  for (auto* row : tab->findChildren<QWidget*>()) {
    // Only direct children are searched. Otherwise each container around the row would match
    // through the nested label, and the button and field could come from another row.
    auto* label = row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    if (label && label->text() == QStringLiteral("Cycle presets")) {
      record = row->findChild<QPushButton*>();
      field = row->findChild<QLineEdit*>();
    }
  }
  ASSERT_TRUE(record && field);
  record->click();
  settle();
  EXPECT_EQ(record->text(), QString::fromLatin1(RECORD_BUTTON_ACTIVE));
  auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(field, &e);
    settle();
  };
  // Ctrl and Alt pressed alone do not end the recording. F9 does, and the combo is written with
  // the modifiers in front.
  send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  send(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
  send(QEvent::KeyPress, Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(model->settings.cycle_hotkey.text.get(), "ctrl+alt+f9");
  EXPECT_EQ(field->text(), QStringLiteral("ctrl+alt+f9"));
  EXPECT_EQ(record->text(), QString::fromLatin1(RECORD_BUTTON_IDLE));
  // Not saved until Save.
  EXPECT_NE(app->cfg.get_string(config::keys::CYCLE_HOTKEY, ""), "ctrl+alt+f9");
}

// The rows show where the names differ from Qt's: Shift leaves "a" in lower case, the keypad gives
// plus and minus names of their own, its Enter is the same as Return, and a key without a name
// gives an empty string.
TEST(HotkeyRowKeys, QtKeysBecomeTheToolkitNamesTheRecorderReads) {
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    const char* keysym;
  } rows[] = {
      {Qt::Key_A, Qt::ShiftModifier, "a"},
      {Qt::Key_5, Qt::NoModifier, "5"},
      {Qt::Key_Minus, Qt::NoModifier, "-"},
      {Qt::Key_Plus, Qt::KeypadModifier, "KP_Add"},
      {Qt::Key_Minus, Qt::KeypadModifier, "KP_Subtract"},
      {Qt::Key_F12, Qt::NoModifier, "F12"},
      {Qt::Key_PageUp, Qt::NoModifier, "Prior"},
      {Qt::Key_Enter, Qt::KeypadModifier, "Return"},
      {Qt::Key_Control, Qt::ControlModifier, "Control_L"},
      {Qt::Key_Escape, Qt::NoModifier, "Escape"},
      {Qt::Key_MediaPlay, Qt::NoModifier, ""},
  };
  for (const auto& r : rows) {
    const QKeyEvent e(QEvent::KeyPress, r.key, r.mods);
    EXPECT_EQ(keysym_of(e), r.keysym) << r.keysym;
  }
  const QKeyEvent both(QEvent::KeyPress, Qt::Key_A,
                       Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  // Alt is held as well but adds nothing to the state; only Ctrl and Shift have a bit here.
  EXPECT_EQ(key_state_of(both), KEY_STATE_CONTROL | KEY_STATE_SHIFT);
}

}  // namespace
}  // namespace ryx::host
