// The WebEngine host on the offscreen platform: the page bridge's answers and their delivery on the
// GUI thread, the palette's native operations through the real windows (drags by totals, opacity,
// calls from other threads), and a page that cannot be loaded.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <QApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "host/web/bridge_object.h"
#include "host/web/qt_web_windows.h"
#include "shell/api.h"
#include "shell/palette.h"

namespace ryx::host {
namespace {

namespace fs = std::filesystem;

// A "ui" folder with one page that does nothing.
class UiFolder {
 public:
  // The process id keeps cases that run as parallel processes out of each other's folder.
  UiFolder()
      : dir_(fs::temp_directory_path() /
             ("ryx-host-web-" + std::to_string(QCoreApplication::applicationPid()))) {
    fs::create_directories(dir_);
    // The temporary stream is closed at the end of the statement, so the page is complete on disk
    // before a window loads it.
    std::ofstream(dir_ / "palette.html") << "<!doctype html><title>p</title><body>palette</body>";
  }
  ~UiFolder() {
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

// Processes the GUI thread's events until pred holds or 5 s have passed.
template <class P>
bool settle(P pred) {
  // The condition is tested before any event is processed, so one that already holds returns at
  // once and says nothing about work still queued. It runs on the calling thread, between batches
  // of events.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HostWeb : public ::testing::Test {
 protected:
  Engine engine{[] { return nullptr; }};  // never started: the bridge answers "not ready"
  // Built from the engine, so it must stay declared after it.
  shell::Api api{engine, {}};
};

TEST_F(HostWeb, BridgeAnswersNameTheFailureAndNeverThrow) {
  struct Case {
    const char* name;
    const char* op;
    const char* args;
    bool ok;
    const char* error;  // nullptr: a result
  };
  const Case cases[] = {
      {"not_ready_answer", "palette_query", "[\"ab\"]", true, nullptr},
      {"blank_args_are_none", "palette_hide", "  ", true, nullptr},
      {"args_not_json", "palette_hide", "[1,", false, "arguments are not a JSON array"},
      {"args_not_an_array", "palette_hide", "{\"a\":1}", false, "arguments are not a JSON array"},
      {"unknown_operation", "no_such_thing", "[]", false, nullptr},
      {"private_operation", "_app", "[]", false, "unknown operation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BridgeAnswer answer = answer_call(api, c.op, c.args);
    EXPECT_EQ(answer.ok, c.ok);
    // Failures must be valid JSON as well: a parse error throws and fails the case.
    const auto value = shell::Json::parse(answer.json);
    if (!c.ok) {
      ASSERT_TRUE(value.contains("error"));
      // The unknown operation's row has no expected text: it must fail with an error, whatever the
      // wording.
      if (c.error) {
        EXPECT_EQ(value["error"], c.error);
      }
    }
  }
  EXPECT_EQ(shell::Json::parse(answer_call(api, "palette_query", "[\"ab\"]").json),
            (shell::Json{{"presets", shell::Json::array()}, {"items", shell::Json::array()}}));
}

TEST_F(HostWeb, ResultsArriveOnTheGuiThreadForEachCall) {
  // Declared before the bridge that uses them, so the bridge is destroyed first.
  BridgeWorkers workers;
  BridgeObject bridge(api, workers);
  std::map<int, bool> ok;
  bool on_gui = true;
  // Connected without a context object, the lambda runs in whichever thread emits the signal, so
  // the check sees the real delivery thread. Results are kept by id because the two calls may
  // finish in either order.
  QObject::connect(&bridge, &BridgeObject::result, [&](int id, bool success, const QString&) {
    if (QThread::currentThread() != qApp->thread()) on_gui = false;
    ok[id] = success;
  });
  bridge.call(7, "palette_hide", "[]");
  bridge.call(8, "nope", "[]");
  ASSERT_TRUE(settle([&] { return ok.size() == 2; }));
  EXPECT_TRUE(on_gui);
  EXPECT_EQ(ok, (std::map<int, bool>{{7, true}, {8, false}}));
}

TEST_F(HostWeb, AnAnswerAfterTheObjectIsGoneIsDropped) {
  BridgeWorkers workers;
  auto* bridge = new BridgeObject(api, workers);
  bridge->call(1, "palette_hide", "[]");
  // No events are processed between the call and the delete, so an answer queued for the GUI
  // thread cannot have been delivered yet.
  delete bridge;
  // Nothing to observe but that the late answer does not reach the deleted object.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  (void)settle([&] { return std::chrono::steady_clock::now() > until; });
}

// The order of the members matters: the page folder and the reports exist before the host that
// uses them, and the palette is destroyed before its host.
class PaletteOnQt : public HostWeb {
 protected:
  UiFolder ui;
  std::vector<std::string> reports;
  QtWebWindows host{ui.path(), QtWebWindows::Hooks{[this](const std::string& t) { reports.push_back(t); },
                                                   [] { return false; }}};
  shell::Palette palette;  // "Ryx Search", palette.html, 560 x 660

  void SetUp() override {
    // Pauses in the palette's follow-up work take no time in these cases.
    palette.set_sleeper([](std::chrono::milliseconds) {});
    ASSERT_TRUE(palette.create(api, host).has_value());
  }
  // Follow-up work may still use the window, so it has to finish while the host and the palette
  // exist.
  void TearDown() override { palette.wait_follow_ups(); }
  WebView* view() { return host.view(*palette.window()); }
};

TEST_F(PaletteOnQt, IsCreatedHiddenFramelessOnTopAndFoundByTitle) {
  ASSERT_NE(view(), nullptr);
  EXPECT_FALSE(view()->isVisible());
  EXPECT_TRUE(view()->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(view()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(view()->size(), QSize(560, 660));
  EXPECT_EQ(host.find_window("Ryx Search"), static_cast<shell::NativeHandle>(view()->winId()));
  // One letter short: titles must match in full, not by prefix.
  EXPECT_FALSE(host.find_window("Ryx Searc").has_value());
}

TEST_F(PaletteOnQt, DragsAreMeasuredFromWhereTheDragBegan) {
  palette.show();
  ASSERT_TRUE(settle([&] { return view()->isVisible(); }));
  view()->move(100, 50);  // as the window manager would
  // The drag starts from the origin the host reports, so the move must have arrived there first.
  ASSERT_TRUE(settle([&] { return host.window_origin(*host.find_window("Ryx Search"))->x == 100; }));
  palette.drag_start();
  palette.move(10, 5);
  // Offsets are totals since the drag began, not steps: x is 100 + 30.7, cut to 130. Adding the
  // earlier 10 would give 140.
  palette.move(30.7, -20.2);
  // Whole parts of the sums: 50 - 20.2 is 29.8, so 29.
  ASSERT_TRUE(settle([&] { return view()->pos() == QPoint(130, 29); }))
      << view()->pos().x() << "," << view()->pos().y();
  // A new drag starts from where the window is now.
  palette.drag_start();
  palette.move(1, 1);
  // One more than the last position on both axes; had the first drag's origin been kept, it would
  // be (101, 51).
  EXPECT_TRUE(settle([&] { return view()->pos() == QPoint(131, 30); }));
}

TEST_F(PaletteOnQt, OpacityBecomesTheWindowsOpacityAndIsReappliedOnShow) {
  palette.set_opacity(0.7);
  // 0.7 * 255 = 178.5 is cut to 178.
  EXPECT_NEAR(view()->windowOpacity(), 178 / 255.0, 0.01);
  // Overwrites the opacity behind the palette's back, so only a fresh application on show can
  // bring it back.
  view()->setWindowOpacity(1.0);
  palette.show();
  palette.wait_follow_ups();
  ASSERT_TRUE(settle([&] { return view()->isVisible(); }));
  EXPECT_TRUE(settle([&] { return std::abs(view()->windowOpacity() - 178 / 255.0) < 0.01; }));
  // Shown see-through without a compositor: said once.
  EXPECT_EQ(reports, std::vector<std::string>{STATUS_NO_COMPOSITOR});
}

TEST_F(PaletteOnQt, CallsFromOtherThreadsReachTheWindow) {
  // The GUI thread is blocked in join() and handles no events, so toggle() must return without
  // waiting for it. The window changes only once settle() runs; waiting for that lets the second
  // toggle find it visible.
  std::thread([&] { palette.toggle(); }).join();
  EXPECT_TRUE(settle([&] { return view()->isVisible(); }));
  std::thread([&] { palette.toggle(); }).join();
  EXPECT_TRUE(settle([&] { return !view()->isVisible(); }));
}

TEST_F(PaletteOnQt, APageThatIsMissingIsReportedAndExplained) {
  shell::Palette overlay(shell::OVERLAY_TITLE, shell::OVERLAY_PAGE, 380, 500);
  // Creation succeeds although the folder holds only palette.html: the failed load comes later,
  // through the report hook.
  ASSERT_TRUE(overlay.create(api, host).has_value());
  ASSERT_TRUE(settle([&] { return !reports.empty(); }));
  EXPECT_EQ(reports.front(), "// The page overlay.html could not be loaded");
}

TEST_F(PaletteOnQt, EveryCallFailsOnceTheWindowsAreDestroyed) {
  // Taken while the window exists, so that the calls below use a handle that was once valid. They
  // must return a failure instead of touching a destroyed window.
  const auto handle = host.find_window("Ryx Search");
  ASSERT_TRUE(handle.has_value());
  host.destroy_all();
  EXPECT_FALSE(host.any_window());
  EXPECT_FALSE(host.show(*palette.window()).ok());
  EXPECT_FALSE(host.move_window(*handle, 1, 1).ok());
  EXPECT_FALSE(host.find_window("Ryx Search").has_value());
  EXPECT_TRUE(host.windows().empty());
}

}  // namespace
}  // namespace ryx::host

int main(int argc, char** argv) {
  // Qt picks its platform when the application object is built, so this must come first. A
  // platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifndef _WIN32
  // The web engine refuses its sandbox to root (containers, CI).
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
#endif
  // Qt requires this attribute to be set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Qt takes its own arguments out of argc and argv first, leaving the rest for GoogleTest. The
  // object lives until main returns, so it outlasts the cases.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
