// The classic quick search's window on Qt's offscreen platform, driven as a user would (key
// presses in the field, picks in the list) against a real engine on the sim platform. The test
// thread is the GUI thread and the engine thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <chrono>

#include "classic_gui_fixture.h"
#include "core/app_fixture.h"
#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/classic_host.h"
#include "host/widgets/classic/classic_window.h"
#include "host/widgets/classic/quick_search_window.h"
#include "host/widgets/widget_views.h"

namespace ryx::host {
namespace {

using config::Json;

// Drives the quick search window with key presses and list picks, and the market tab's field with
// the same key helper. The set-up writes three presets into the config after the engine is made
// but before the model, so the rows the tests expect do not depend on the default presets. Each
// key() ends with settle(), so the engine has handled one key before the next is sent.
class ClassicQuickWindow : public ClassicGuiTest {
 protected:
  void SetUp() override {
    build({}, {}, [](RyxHelperApp& a) {
      (void)a.cfg.change([](Json& c) {
        c["presets"] = Json::array(
            {Json{{"name", "Bright night"}}, Json{{"name", "Broad day"}}, Json{{"name", "Dusk"}}});
      });
    });
  }
  QuickSearchWindow& window() { return *host->quick_search(); }
  void key(QWidget* target, int k, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    // sendEvent() delivers directly and returns when the event is handled. The target needs no
    // keyboard focus, and the event can live on the stack.
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
    settle();
  }
  void type(const QString& text) {
    // Qt's letter keys follow each other like the letters: 'b' is 1 after 'A' once in upper case,
    // which gives Key_B. This holds for A to Z only.
    for (QChar c : text) key(window().field(), Qt::Key_A + (c.toUpper().unicode() - 'A'), QString(c));
  }
  QStringList rows() {
    QStringList out;
    for (int i = 0; i < window().list()->count(); ++i) out << window().list()->item(i)->text();
    return out;
  }
};

TEST_F(ClassicQuickWindow, TypingReachesTheEngineAndTheListShowsItsRows) {
  app->actions.show_quick();
  settle();
  ASSERT_TRUE(window().isVisible());
  EXPECT_EQ(window().windowTitle(), QString::fromUtf8(QUICK_SEARCH_TITLE));
  EXPECT_TRUE(window().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  type("br");
  EXPECT_EQ(window().field()->text(), "br");
  // Dusk does not match "br" and is left out. The header takes row 0, so the first row that can be
  // selected is 1.
  EXPECT_EQ(rows(), (QStringList{QString::fromUtf8("— PRESETS —"), "  Bright night", "  Broad day"}));
  EXPECT_EQ(window().list()->currentRow(), 1);
  EXPECT_TRUE(window().card()->texts().contains("Bright night"));
  key(window().field(), Qt::Key_Down);
  EXPECT_EQ(window().list()->currentRow(), 2);
  EXPECT_TRUE(window().card()->texts().contains("Broad day"));
  key(window().field(), Qt::Key_Escape);
  // Escape has to close both sides, the window and the model's open flag.
  EXPECT_FALSE(window().isVisible());
  EXPECT_FALSE(model->quick.open.get());
}

TEST_F(ClassicQuickWindow, HeadersAreNeverSelected) {
  app->actions.show_quick();
  settle();
  window().list()->setCurrentRow(2);
  settle();
  EXPECT_EQ(model->quick.list.selected.get(), 2);
  // The list lets the header become current for a moment; the model keeps row 2, and settle() puts
  // the list back on it.
  window().list()->setCurrentRow(0);  // the header
  settle();
  EXPECT_EQ(window().list()->currentRow(), 2);
  // From row 2 the first Up goes to row 1. The second would reach the header at row 0, so the
  // selection stays where it is.
  key(window().field(), Qt::Key_Up);
  key(window().field(), Qt::Key_Up);
  EXPECT_EQ(window().list()->currentRow(), 1);
}

TEST_F(ClassicQuickWindow, TheMarketTabSearchesWhatIsTypedInItsField) {
  auto* field = host->window()->findChild<QLineEdit*>(QStringLiteral("marketField"));
  auto* list = host->window()->findChild<QListWidget*>(QStringLiteral("marketList"));
  ASSERT_NE(field, nullptr);
  ASSERT_NE(list, nullptr);
  // The same mapping counted from 'b', for lower case letters: 'o' is 13 further on, which gives
  // Key_O.
  for (QChar c : QStringLiteral("bo")) key(field, Qt::Key_B + (c.unicode() - 'b'), QString(c));
  // The search waits for a pause in typing. It runs on the sim clock, so moving that clock on
  // starts the search without real waiting.
  app->loop.advance(sim.clock, classic::MARKET_PAUSE_MS);
  settle();
  // This host has no HTTP client: the search fails at once and says so in the list.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline is in real time, so a search that never answers fails the test instead of hanging
  // it. Each pass also moves the engine's clock on by 120 ms.
  while (list->count() != 1 || !list->item(0)->text().startsWith("API error: ")) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << list->count() << " lines";
    app->loop.advance(sim.clock, 120);
    settle();
  }
  // Two letters were typed within one pause, so they make one search and not two.
  EXPECT_EQ(model->market.seq(), 1u);
}

}  // namespace
}  // namespace ryx::host
