// The widget host's views on Qt's offscreen platform, driven by a real engine object on the sim
// platform. The test thread is both the GUI thread and the engine thread: settle() runs what the
// views queued for Qt, then what they posted back to the engine loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QMessageBox>
#include <optional>

#include "core/app_fixture.h"
#include "host/widgets/banner_window.h"
#include "host/widgets/dialogs.h"
#include "host/widgets/dimmer_window.h"
#include "host/widgets/images.h"
#include "host/widgets/reticle.h"
#include "host/widgets/tray.h"
#include "host/widgets/widget_views.h"

namespace ryx::host {
namespace {

using config::Json;

// Qt keeps a window's opacity as an 8-bit alpha.
constexpr double ALPHA_STEP = 1.0 / 255;

// Members are destroyed in reverse order: the app goes before the views bound to it, and the views
// before the simulated services.
class WidgetHost : public ::testing::Test {
 protected:
  testing::SimServices sim;
  WidgetViews views;
  std::unique_ptr<RyxHelperApp> app;

  // The views must be in the services before the app is built from them, and binding needs the
  // finished app. The closing settle() lets each case start with the queued start-up work done.
  void SetUp() override {
    AppServices s = sim.real_services();
    views.fill(s);
    app = std::make_unique<RyxHelperApp>(s);
    views.bind(*app);
    settle();
  }
  // Unbinding comes first, so the answers that rejecting a dialog would give are dropped. The
  // QApplication outlives the case, so a dialog left open would turn up in the next one.
  void TearDown() override {
    views.unbind();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
  }
  // Several rounds, because an engine task may queue more work for Qt and the reverse. The count
  // is fixed: a chain needing more than four round trips would be left unfinished. The simulated
  // clock is not moved here.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      (void)app->loop.run_due();
    }
  }
  // Timed steps such as fades run on the simulated clock and cost no real time. The pass through
  // Qt's events afterwards lets the windows catch up.
  void advance(int64_t ms) {
    app->loop.advance(sim.clock, ms);
    QCoreApplication::processEvents();
  }
  // Qt promises no order for top-level widgets, so sorting by x makes index 0 the leftmost
  // display's banner. Hidden banners are included, and the pointers are not owned by the caller.
  static std::vector<BannerWidget*> banners() {
    std::vector<BannerWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = dynamic_cast<BannerWidget*>(w)) out.push_back(b);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    return out;
  }
};

TEST(Reticle, PixelsOfTheSight) {
  const QImage image = _tray_image();
  ASSERT_EQ(image.size(), QSize(64, 64));
  EXPECT_FALSE(image.hasAlphaChannel());
  const QRgb bg = qRgb(20, 21, 15);
  const QRgb gold = qRgb(194, 168, 104);
  struct Row {
    const char* name;
    int x, y;
    QRgb colour;
  };
  // The points come in pairs on both sides of an edge, so a shift of one pixel fails. For the dot
  // around (32, 32) with radius 3, (34, 34) is inside as 4 + 4 = 8 is at most 9, while (35, 35)
  // gives 18 and is outside. Column 34 lies just right of the vertical bar, so gold at (34, 13)
  // can only be the ring.
  const Row rows[] = {
      {"corner", 0, 0, bg},
      {"dot centre", 32, 32, gold},
      {"dot edge at radius 3", 35, 32, gold},
      {"dot diagonal edge", 34, 34, gold},
      {"outside the dot diagonally", 35, 35, bg},
      {"gap between dot and bar", 32, 26, bg},
      {"bar end nearest the centre", 32, 25, gold},
      {"bar end farthest out", 32, 6, gold},
      {"beyond the bar", 32, 5, bg},
      {"bar's first column", 30, 10, gold},
      {"bar's last column", 33, 10, gold},
      {"left of the bar", 29, 10, bg},
      {"right of the bar", 34, 10, bg},
      {"right bar", 58, 31, gold},
      {"beyond the right bar", 59, 31, bg},
      {"ring on the diagonal, inside", 43, 43, gold},
      {"ring on the diagonal, outside", 45, 45, gold},
      {"inside the ring", 42, 42, bg},
      {"outside the ring", 46, 46, bg},
      {"ring's bounding box, top", 34, 13, gold},
      {"above the ring's bounding box", 34, 12, bg},
  };
  for (const auto& r : rows) EXPECT_EQ(image.pixel(r.x, r.y), r.colour) << r.name;
}

// The pixmap may come back in another pixel format. Converting it to RGB888 leaves only the pixels
// to decide the comparison.
TEST_F(WidgetHost, TheReticleIsTheWindowsIcon) {
  const QImage icon =
      QApplication::windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(icon, _tray_image());
}

// Builds the source bytes in memory with Qt's own writers, so no image files are needed. A format
// Qt cannot write is reported as a failure, but the function still returns.
std::string encoded(QSize size, const char* format) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes.toStdString();
}

TEST(Images, DecodedAsRgbaAndShrunkToFitWithoutEnlarging) {
  // Stops the case here, since without the plugin the WebP row could not be tested.
  ASSERT_TRUE(images_decodable()) << "the WebP plugin is missing";
  const struct {
    const char* name;
    QSize source;
    const char* format;
    QSize fit;
    QSize result;
  } rows[] = {
      {"wide WebP into a square", {200, 100}, "webp", {72, 72}, {72, 36}},
      {"tall PNG into a square", {50, 100}, "png", {22, 22}, {11, 22}},
      {"small JPEG is not enlarged", {10, 8}, "jpeg", {72, 72}, {10, 8}},
      {"exact fit stays", {48, 48}, "png", {48, 48}, {48, 48}},
  };
  // The smaller of the two ratios sets the scale: 200 x 100 into 72 x 72 gives 0.36, so 72 x 36. A
  // ratio above 1, as for 10 x 8, leaves the size alone.
  for (const auto& r : rows) {
    const QImage image = decode_image(encoded(r.source, r.format), r.fit);
    EXPECT_EQ(image.size(), r.result) << r.name;
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888) << r.name;
  }
  // Bytes that are no image, or no bytes, give a null image that the caller can test for.
  EXPECT_TRUE(decode_image("<html>not found</html>", {72, 72}).isNull());
  EXPECT_TRUE(decode_image("", {72, 72}).isNull());
}

TEST_F(WidgetHost, TrayMenuShowsTheEngineMenuAndPicksRunOnTheEngineLoop) {
  // The second preset has no hotkey, so its entry must show the bare name without parentheses.
  ASSERT_TRUE(app->cfg.change([](Json& c) {
    c["presets"] = Json::array({{{"name", "Default"}, {"hotkey", "ctrl+alt+1"}}, {{"name", "Raw"}}});
  }));
  views.tray().refresh_menu();
  settle();
  QMenu& menu = views.tray().menu();
  std::vector<std::string> texts;
  for (QAction* a : menu.actions()) texts.push_back(a->isSeparator() ? "---" : a->text().toStdString());
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Open Ryx Helper", "---", "Default  (ctrl+alt+1)", "Raw", "---",
                                      "Quick Search", "Gamma Overlay", "Reset Display", "---", "Quit"}));
  ASSERT_NE(menu.defaultAction(), nullptr);
  EXPECT_EQ(menu.defaultAction()->text(), "Open Ryx Helper");

  int quick = 0;
  // Replaced after the menu was built: the pick must look the action up when it runs, not keep a
  // copy from building time.
  app->actions.show_quick = [&] { ++quick; };
  // Separators count as actions: index 5 is "Quick Search", after the opening entry, a separator,
  // two presets and another separator.
  menu.actions()[5]->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(quick, 0) << "the pick only posts to the engine";
  (void)app->loop.run_due();
  EXPECT_EQ(quick, 1);

  // A changed library rebuilds the menu.
  ASSERT_TRUE(app->cfg.change([](Json& c) { c["presets"] = Json::array(); }));
  views.tray().refresh_menu();
  settle();
  // Ten entries less the two presets. The menu reference taken before the rebuild is still the one
  // in use.
  EXPECT_EQ(menu.actions().size(), 8);
}

TEST_F(WidgetHost, BannersArePlacedSizedAndFadedAsTheEngineDrivesThem) {
  sim.displays.set_outputs({{{"LEFT", "Sim", true}, platform::DisplayRect{-1280, 0, 1280, 1024}},
                            {{"MAIN", "Sim", true}, platform::DisplayRect{0, 0, 1920, 1080}}});
  app->optics.show_osd("Veldran Normal");
  settle();
  auto shown = banners();
  ASSERT_EQ(shown.size(), 2u);
  // The size is measured on the upper-case text, because that is what the banner draws.
  const QSize size = banner_size("VELDRAN NORMAL");
  // Centred, the sum truncated toward zero: on the display left of the primary one that is not
  // the integer division's rounding.
  const QPoint expected[] = {{static_cast<int>(-1280 + (1280 - size.width()) / 2.0), 112},
                             {static_cast<int>((1920 - size.width()) / 2.0), 118}};
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i]->text(), "VELDRAN NORMAL");
    EXPECT_EQ(shown[i]->size(), size);
    EXPECT_EQ(shown[i]->sizeHint(), size);
    // With an odd gap the two roundings differ by a pixel: a width of 301 leaves 979, and -1280 +
    // 489.5 = -790.5 truncates to -790, while integer division would give -791.
    EXPECT_EQ(shown[i]->pos(), expected[i]);
    EXPECT_TRUE(shown[i]->isVisible());
    // The tolerance is needed because 0.18 * 255 = 45.9 has to be stored as a whole number; 45 and
    // 46 are both within one step.
    EXPECT_NEAR(shown[i]->windowOpacity(), 0.18, ALPHA_STEP);
  }
  // Frame in accent, panel inside, whatever the classic theme.
  const QImage pixels = shown[1]->grab().toImage();
  // grab() paints the widget itself without the window's opacity, so the colours are exact even at
  // the start of the fade.
  EXPECT_EQ(pixels.pixel(0, 0), qRgb(0xc2, 0xa8, 0x68));
  EXPECT_EQ(pixels.pixel(1, size.height() / 2), qRgb(0xc2, 0xa8, 0x68));
  EXPECT_EQ(pixels.pixel(3, 3), qRgb(0x15, 0x16, 0x0f));

  advance(100);
  EXPECT_NEAR(shown[1]->windowOpacity(), 0.92, ALPHA_STEP);
  // A shorter text on one display: narrower, centred again, restarting the fade.
  app->optics.show_osd("Test", "MAIN");
  settle();
  const QSize small = banner_size("TEST");
  EXPECT_LT(small.width(), size.width());
  EXPECT_EQ(small.height(), size.height());
  // The pointers from the first call still serve: the banner is resized in place, not replaced.
  // Plain integer division is enough for x on the next line, since the value is positive there.
  EXPECT_EQ(shown[1]->size(), small);
  EXPECT_EQ(shown[1]->x(), (1920 - small.width()) / 2);
  EXPECT_NEAR(shown[1]->windowOpacity(), 0.18, ALPHA_STEP);
  // Naming one display leaves the other banner's fade untouched.
  EXPECT_NEAR(shown[0]->windowOpacity(), 0.92, ALPHA_STEP);

  advance(1600);
  EXPECT_FALSE(shown[0]->isVisible());
  EXPECT_FALSE(shown[1]->isVisible());
}

TEST_F(WidgetHost, OpacityReachesTheWindows) {
  QtDimmerWindow& dimmer = views.dimmer();
  auto banner = views.banners().make_banner();
  // Small values matter here: 0.006 * 255 is 1.53, so it lands within a step of the lowest alphas
  // and must not jump to opaque.
  for (double opacity : {0.0, 0.006, 0.25, 0.9}) {
    dimmer.set_opacity(opacity);
    banner->set_opacity(opacity);
    settle();
    EXPECT_NEAR(dimmer.widget().windowOpacity(), opacity, ALPHA_STEP) << opacity;
    // The factory returns the engine's interface; the Qt window behind it is reached only by the
    // cast.
    EXPECT_NEAR(static_cast<QtBannerWindow&>(*banner).widget()->windowOpacity(), opacity, ALPHA_STEP)
        << opacity;
  }
}

// Without a display that has input shapes (the offscreen platform) click-through is never
// confirmed: the engine refuses the dimmer and the window never maps.
TEST_F(WidgetHost, DimmerStaysHiddenWithoutConfirmedClickThrough) {
  // The refusal is remembered by the window, which is what the direct show further down relies on.
  EXPECT_FALSE(views.dimmer().apply_click_through());
  app->optics.set_dim(Json(40));
  settle();
  EXPECT_EQ(app->status_var.get(), "Dimmer skipped - overlay not click-through (input-safe)");
  EXPECT_FALSE(views.dimmer().widget().isVisible());
  // Even a direct show is refused while the last answer was "not click-through".
  views.dimmer().show_on_top();
  settle();
  EXPECT_FALSE(views.dimmer().widget().isVisible());
}

TEST_F(WidgetHost, QuestionsAreAnsweredThroughTheEngineLoop) {
  const struct {
    const char* name;
    std::function<void(QMessageBox&)> act;
    bool yes;
  } rows[] = {
      {"yes", [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); }, true},
      {"no", [](QMessageBox& b) { b.button(QMessageBox::No)->click(); }, false},
      {"closed", [](QMessageBox& b) { b.reject(); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QString shown;
    // Plays the user as soon as the dialog opens, so it must be registered before the question is
    // asked. It is set anew for each row because it captures that row's locals.
    views.dialogs().on_opened([&](QDialog& d) {
      auto& box = dynamic_cast<QMessageBox&>(d);
      shown = box.windowTitle() + "|" + box.text();
      row.act(box);
    });
    std::optional<bool> answer;
    views.dialogs().ask_yes_no("Delete", "Delete preset 'Night'?", [&](bool yes) { answer = yes; });
    EXPECT_FALSE(answer) << "never inside the call";
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, "Delete|Delete preset 'Night'?");
    EXPECT_FALSE(answer) << "only once the engine loop runs";
    (void)app->loop.run_due();
    // An empty optional equals neither true nor false, so a missing answer fails here too.
    EXPECT_EQ(answer, row.yes);
  }
}

TEST_F(WidgetHost, FileDialogsAnswerWithThePathOrNothing) {
  testing::TempDir dir;
  const FileDialogOptions save{"Export presets", ".json", "gamma_presets.json", {{"JSON", "*.json"}}};
  // Two levels tell two cases apart: the outer one is empty until an answer comes, the inner one
  // is empty when the dialog was cancelled.
  std::optional<std::optional<std::filesystem::path>> answer;
  auto record = [&](std::optional<std::filesystem::path> p) { answer = p; };

  views.dialogs().on_opened([&](QDialog& d) {
    auto& f = dynamic_cast<QFileDialog&>(d);
    EXPECT_EQ(f.windowTitle(), "Export presets");
    EXPECT_EQ(f.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(f.nameFilters(), QStringList{"JSON (*.json)"});
    EXPECT_EQ(f.defaultSuffix(), "json");
    f.setDirectory(QString::fromStdString(dir.path().string()));
    f.selectFile("backup");
    // QFileDialog makes accept() protected. Through the public QDialog one the call still reaches
    // the file dialog's override.
    static_cast<QDialog&>(f).accept();
  });
  views.dialogs().ask_save_file(save, record);
  settle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, dir.path() / "backup.json") << "the default extension is added";

  // Without the reset, the path from the first dialog would pass for an answer to the second.
  answer.reset();
  views.dialogs().on_opened([](QDialog& d) { d.reject(); });
  views.dialogs().ask_open_file({"Import presets", "", "", {{"JSON", "*.json"}}}, record);
  settle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::nullopt) << "cancelled";
}

TEST_F(WidgetHost, AnswersAfterUnbindAreDropped) {
  views.dialogs().on_opened([](QDialog& d) { d.accept(); });
  // Unbinding before the question means the dialog may still be answered but has no engine to
  // answer to. TearDown unbinds again, so a second call must stay harmless.
  views.unbind();
  bool called = false;
  views.dialogs().ask_yes_no("t", "x", [&](bool) { called = true; });
  settle();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace ryx::host
