// The classic window on Qt's offscreen platform with a real engine on the sim platform. The test
// thread is the GUI thread and the engine thread: settle() runs what the widgets queued, then what
// they posted to the engine loop.
#include "host/widgets/classic/classic_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidget>
#include <QWheelEvent>
#include <memory>

#include "classic/classic_app.h"
#include "classic_gui_fixture.h"
#include "core/app_fixture.h"
#include "host/widgets/classic/classic_host.h"
#include "host/widgets/classic/optics_tab_view.h"
#include "host/widgets/classic/scrollable.h"
#include "host/widgets/stand_ins.h"
#include "host/widgets/widget_views.h"

namespace ryx::host {
namespace {

// Drives the whole classic window: its tabs and status line, closing with and without a tray, the
// optics and home tabs, key recording and the wheel. The fixture does not build in SetUp(); each
// test calls build() first, because the tray option and the keyboard hook have to be chosen before
// the engine and the model exist. After that a test changes one side, widget or engine, and reads
// the other once settle() has run.
class ClassicWindowTest : public ClassicGuiTest {
 protected:
  // SetUp() runs after the constructor and reads this flag, so here is the place to turn the
  // automatic build off.
  ClassicWindowTest() { build_at_set_up = false; }
  void build(bool tray, bool hook = true) {
    classic::ClassicOptions options;
    options.tray_available = tray;
    // This build() hides the one of the base class, so the call has to name the class. The lambda
    // changes the services before the engine is made from them, so the engine starts without a
    // hook.
    ClassicGuiTest::build(options, [hook](AppServices& s) {
      if (!hook) s.keyboard_hook = nullptr;
    });
  }
  ClassicWindow& window() { return *host->window(); }
  template <class T>
  T* find(const char* name) {
    T* w = window().findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void close_window() {
    // Sending the event only runs the window's own handler. Unlike close(), it does not hide the
    // window afterwards, so any hiding the tests see was done by the program.
    QCloseEvent close;
    QCoreApplication::sendEvent(&window(), &close);
    settle();
  }
};

TEST_F(ClassicWindowTest, TitleTabsAndFirstStatus) {
  build(true);
  EXPECT_EQ(window().windowTitle(), QStringLiteral("Ryx Helper v2.1.1"));
  EXPECT_EQ(window().size(), QSize(970, 640));
  EXPECT_EQ(window().minimumSize(), QSize(860, 580));
  QStringList tabs;
  for (int i = 0; i < window().tabs()->count(); ++i) tabs << window().tabs()->tabText(i);
  EXPECT_EQ(tabs,
            (QStringList{"  ⌂  HOME  ", "  ☀  OPTICS  ", "  ₽  MARKET  ", "  ⚑  MAPS  ", "  ☠  BOSSES  ",
                         "  ➤  AMMO  ", "  ☰  QUESTS  ", "  ⚒  HIDEOUT  ", "  ⚙  SETTINGS  "}));
  EXPECT_EQ(find<QLabel>(CLASSIC_TITLE_NAME)->text(), QStringLiteral("RYX HELPER"));
  EXPECT_EQ(find<QLabel>(CLASSIC_SUBTITLE_NAME)->text(), QStringLiteral("// FREE RYX COMPANION"));
  EXPECT_EQ(window().status_label()->text(), QStringLiteral("// READY"));
  // The label follows the engine's status text and is not just set once at the start.
  app->status_var.set("// something else");
  settle();
  EXPECT_EQ(window().status_label()->text(), QStringLiteral("// something else"));
}

TEST_F(ClassicWindowTest, WithoutTheHookTheStatusBarStartsWithTheNotice) {
  build(true, false);
  EXPECT_EQ(window().status_label()->text().toStdString(), classic::STATUS_NO_KEYBOARD_HOOK);
}

TEST_F(ClassicWindowTest, ClosingHidesToTheTray) {
  build(true);
  window().show();
  close_window();
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(window().status_label()->text().toStdString(), classic::STATUS_IN_TRAY);
  // With a tray, closing only hides the window: the engine loop goes on, so the window can be
  // shown again.
  EXPECT_FALSE(app->loop.ended());
  app->actions.show_window();
  settle();
  EXPECT_TRUE(window().isVisible()) << "the tray's open item brings it back";
}

TEST_F(ClassicWindowTest, ClosingWithoutATrayQuitsTheEngine) {
  build(false);
  window().show();
  close_window();
  // Without a tray there would be no way back to a hidden window, so the same event ends the
  // engine loop.
  EXPECT_TRUE(app->loop.ended());
  EXPECT_FALSE(window().isVisible()) << "the root window's end hides it";
}

TEST_F(ClassicWindowTest, SlidersAndEditorValuesFollowEachOther) {
  build(true);
  auto* gamma = find<QSlider>("optics_gamma");
  auto* bright = find<QSlider>("optics_brightness");
  auto* dim = find<QSlider>("optics_dim");
  // Gamma and brightness are kept in hundredths on the sliders: 40 to 280 is 0.40 to 2.80, and -50
  // is -0.50.
  EXPECT_EQ(gamma->minimum(), 40);
  EXPECT_EQ(gamma->maximum(), 280);
  EXPECT_EQ(bright->minimum(), -50);

  gamma->setValue(150);
  settle();
  EXPECT_DOUBLE_EQ(app->editor.gamma_var.get(), 1.5);
  EXPECT_EQ(find<QLabel>("optics_gamma_value")->text(), QStringLiteral("1.50"));

  app->editor.brightness_var.set(0.0);
  app->editor.dim_var.set(35.0);
  settle();
  // The dim slider holds hundredths of a percent, so 35.0 becomes 3500 while the label shows the
  // whole percent.
  EXPECT_EQ(dim->value(), 3500);
  EXPECT_EQ(find<QLabel>("optics_dim_value")->text(), QStringLiteral("35%"));
  EXPECT_EQ(find<QLabel>("optics_brightness_value")->text(), QStringLiteral("+0.00"));

  // Linked: moving gamma scales brightness too, and that shows on its slider.
  app->editor.brightness_var.set(0.2);
  // The locks go on after brightness is set, so setting it does not move gamma. The values linked
  // here are gamma 1.5 and brightness 0.2.
  app->editor.lock_gamma_var.set(true);
  app->editor.lock_brightness_var.set(true);
  settle();
  gamma->setValue(75);  // half of 1.5
  settle();
  // Gamma goes from 1.5 to 0.75, a factor of 0.5, so brightness goes from 0.2 to 0.1 and its
  // slider to 10. The scaling is floating point, hence the tolerance.
  EXPECT_NEAR(app->editor.brightness_var.get(), 0.1, 1e-9);
  EXPECT_EQ(bright->value(), 10);
}

TEST_F(ClassicWindowTest, PresetListMirrorsEntriesAndPicksLoadTheEditor) {
  build(true);
  auto* tree = find<QTreeWidget>(OPTICS_TREE_NAME);
  ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(app->editor.entries().size()));
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Default"));
  EXPECT_EQ(tree->topLevelItem(0)->text(1), QStringLiteral("ctrl+alt+1")) << "stored form, unformatted";
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
  // Both directions are checked: a pick in the tree loads entry 4 into the editor, and the
  // editor's select(2) then moves the tree's current item.
  tree->setCurrentItem(tree->topLevelItem(4));
  settle();
  EXPECT_EQ(app->editor.name_var.get(), "Night");
  EXPECT_EQ(app->editor._selected_index(), std::optional<int>(4));
  app->editor.select(2);
  settle();
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(2));
}

TEST_F(ClassicWindowTest, HomeTabShowsTheBannerAndThePresetButtons) {
  build(true);
  auto* banner = find<QWidget>("home_update");
  // isHidden() tells whether the banner itself was hidden. isVisible() would be false in any case,
  // because this test never shows the window.
  EXPECT_TRUE(banner->isHidden()) << "no release known";
  views.update_view().show_update_banner(std::string("2.2.0"));
  settle();
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(find<QLabel>("home_update_text")->text(), QStringLiteral("\u2b07 Update available: v2.2.0"));
  EXPECT_EQ(find<QPushButton>("home_update_install")->text(), QStringLiteral("Install now"));

  // The preset buttons share one object name, one button for each entry. The button at index 4 is
  // Night, as in the optics list.
  const auto buttons = window().findChildren<QPushButton*>(QStringLiteral("home_preset_button"));
  ASSERT_EQ(buttons.size(), static_cast<qsizetype>(app->editor.entries().size()));
  EXPECT_EQ(buttons[4]->text(), QStringLiteral("Night"));
  // The hotkey is formatted for reading here, while the preset list shows the stored form in lower
  // case.
  EXPECT_EQ(find<QPushButton>("home_quick_0")->text(), QStringLiteral("Reset (Ctrl+Alt+0)"));
}

TEST_F(ClassicWindowTest, RecordingTakesTheEntrysKeys) {
  build(true);
  auto* entry = find<QLineEdit>("optics_hotkey");
  find<QPushButton>("optics_record")->click();
  settle();
  EXPECT_EQ(find<QPushButton>("optics_record")->text(), QStringLiteral("Press..."));
  struct Key {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
  };
  // The plus comes from the keypad, so it is recorded as "num+" and the combo reads "ctrl+num+".
  for (const Key& k : {Key{QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier},
                       Key{QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier}}) {
    QKeyEvent e(k.type, k.key, k.mods);
    QCoreApplication::sendEvent(entry, &e);
  }
  settle();
  EXPECT_EQ(app->editor.hotkey_var.get(), "ctrl+num+");
  EXPECT_EQ(entry->text(), QStringLiteral("ctrl+num+")) << "the entry shows it, typed nothing itself";
  EXPECT_EQ(find<QPushButton>("optics_record")->text(), QStringLiteral("Record"));
  // An ordinary key after the recording is added to the text in the entry, which shows that the
  // recorder has let go of it.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(entry, &typed);
  settle();
  EXPECT_EQ(app->editor.hotkey_var.get(), "ctrl+num+a") << "after recording the entry types again";
}

TEST_F(ClassicWindowTest, TypingIsNotUndoneByItsOwnEchoes) {
  build(true);
  auto* name = find<QLineEdit>("optics_name");
  // setText() does not emit textEdited, so the test emits it by hand to act as a typed letter.
  name->setText(QStringLiteral("N"));
  emit name->textEdited(name->text());
  (void)app->loop.run_due();  // the engine takes "N"; its echo waits for the GUI
  name->setText(QStringLiteral("Ni"));
  emit name->textEdited(name->text());
  // Only Qt's side runs here, not the engine loop. The echo of "N" therefore arrives when the
  // entry already holds "Ni" and the engine has not yet seen that.
  QCoreApplication::processEvents();
  EXPECT_EQ(name->text(), QStringLiteral("Ni")) << "the echo of N arrived while Ni was typed";
  settle();
  EXPECT_EQ(app->editor.name_var.get(), "Ni");
  // Ignoring its own echoes must not make the entry deaf: a change that starts in the engine still
  // replaces the text.
  app->editor.name_var.set("From the engine");
  settle();
  EXPECT_EQ(name->text(), QStringLiteral("From the engine"));
}

TEST_F(ClassicWindowTest, TheWheelScrollsWholeNotches) {
  // One notch is 120. The sign turns round, because rolling up means a smaller scroll bar value,
  // and the division cuts toward zero, so -119 gives 0. These calls need no window and come before
  // build().
  EXPECT_EQ(ClassicScrollArea::wheel_units(120), -1);
  EXPECT_EQ(ClassicScrollArea::wheel_units(-240), 2);
  EXPECT_EQ(ClassicScrollArea::wheel_units(-119), 0) << "part of a notch moves nothing";
  build(true);
  // The window has to be shown so that its layout runs and the scroll bar gets its range.
  window().show();
  settle();
  auto* area = qobject_cast<ClassicScrollArea*>(window().tabs()->widget(0));
  ASSERT_NE(area, nullptr);
  QScrollBar* bar = area->verticalScrollBar();
  // With a shorter range the bar would stop at its end, and the value checked below would not show
  // the number of notches.
  ASSERT_GT(bar->maximum(), 2 * bar->singleStep()) << "the Home tab is taller than the window";
  const QPointF at(20, 20);
  // An angle of -240 is two notches down. It goes to the viewport, where Qt delivers wheel events
  // for a scroll area.
  QWheelEvent down(at, area->viewport()->mapToGlobal(at), {}, {0, -240}, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(area->viewport(), &down);
  // Two notches move exactly two single steps, without the system's lines-per-notch setting that
  // Qt's own wheel handling multiplies in.
  EXPECT_EQ(bar->value(), 2 * bar->singleStep());
}

}  // namespace
}  // namespace ryx::host
