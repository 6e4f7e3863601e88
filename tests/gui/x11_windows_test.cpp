// The windows against a real X server: the program starts a virtual display of its own (Xvfb, no
// window manager) before Qt connects to it, and the cases skip, saying why, when none can run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/app_fixture.h"
#include "host/widgets/banner_window.h"
#include "host/widgets/dimmer_window.h"
#include "host/widgets/input_shape.h"
#include "host/widgets/tray.h"
#include "host/widgets/widget_views.h"

namespace {

std::string skip_reason;  // empty: the display runs

// Waits for the server's socket: a bounded wait for the server to come up, not a timing. The
// server must be ours and still running: one that lost the display number to another has exited.
bool wait_for_socket(int display, pid_t pid) {
  const std::filesystem::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    if (std::filesystem::exists(socket)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A helper program (the server, a tray) that ends with this process however it ends, a crash
// included, and writes nowhere: one left behind holding ctest's output would keep ctest waiting.
pid_t spawn_quiet(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

void end(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Display numbers :51 to :54 are this suite's; one already taken is passed over. ctest runs the
// cases as parallel processes: they take turns through a lock held for the whole run.
pid_t start_xvfb() {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (xvfb.isEmpty()) {
    skip_reason = "Xvfb is not installed";
    return -1;
  }
  const int turn = open("/tmp/ryx-gui-x11-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (turn < 0 || flock(turn, LOCK_EX) != 0) {
    skip_reason = "the suite's lock file cannot be taken";
    return -1;
  }
  for (int display = 51; display <= 54; ++display) {
    if (std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) continue;
    const std::string name = ":" + std::to_string(display);
    const pid_t pid =
        spawn_quiet({xvfb.toStdString(), name, "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    if (pid < 0) continue;
    if (wait_for_socket(display, pid)) {
      setenv("DISPLAY", name.c_str(), 1);
      return pid;
    }
    end(pid);
  }
  skip_reason = "no virtual display could be started on :51 to :54";
  return -1;
}

#define REQUIRE_DISPLAY() \
  if (!skip_reason.empty()) GTEST_SKIP() << skip_reason

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(InputShapeX11, AnEmptyInputRegionIsSetAndReadBack) {
  REQUIRE_DISPLAY();
  auto shape = ryx::host::InputShape::for_gui_display();
  ASSERT_TRUE(shape);
  auto* window = new QWidget;
  window->resize(200, 100);
  const auto id = static_cast<uintptr_t>(window->winId());
  EXPECT_EQ(shape->input_rectangles(id), 1) << "an ordinary window takes input over its whole area";
  EXPECT_TRUE(shape->make_input_transparent(id));
  EXPECT_EQ(shape->input_rectangles(id), 0);
  window->show();
  settle();
  EXPECT_EQ(shape->input_rectangles(id), 0) << "mapping keeps the region";

  // A window that is gone is an error the server reports: refused, never confirmed.
  const uintptr_t gone = id;
  delete window;
  settle();
  EXPECT_FALSE(shape->make_input_transparent(gone));
  EXPECT_EQ(shape->input_rectangles(gone), std::nullopt);
}

TEST(InputShapeX11, DimmerIsShownOnlyOnceConfirmedAndLetsClicksThrough) {
  REQUIRE_DISPLAY();
  ryx::host::WidgetViews views;
  auto& dimmer = views.dimmer();
  // A control window below that takes input.
  QWidget below;
  int presses = 0;
  struct Catcher : QObject {
    int* presses;
    explicit Catcher(int* p) : presses(p) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) ++*presses;
      return false;
    }
  } catcher(&presses);
  below.installEventFilter(&catcher);
  below.setGeometry(100, 100, 400, 300);
  below.show();
  settle();

  ASSERT_TRUE(dimmer.create({0, 0, 1280, 800}));
  ASSERT_TRUE(dimmer.apply_click_through());
  dimmer.set_opacity(0.25);
  dimmer.show_on_top();
  settle();
  EXPECT_TRUE(dimmer.widget().isVisible());
  EXPECT_EQ(dimmer.widget().geometry(), QRect(0, 0, 1280, 800));
  auto shape = ryx::host::InputShape::for_gui_display();
  EXPECT_EQ(shape->input_rectangles(dimmer.native_window()), 0);

  const QString xdotool = QStandardPaths::findExecutable("xdotool");
  if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed: the click itself is not tried";
  ASSERT_EQ(QProcess::execute(xdotool, {"mousemove", "300", "250", "click", "1"}), 0);
  QElapsedTimer waited;
  waited.start();
  while (presses == 0 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(presses, 1) << "the click under the dimmer reaches the window below";
}

TEST(InputShapeX11, BannersTakeNoInput) {
  REQUIRE_DISPLAY();
  auto shape = ryx::host::InputShape::for_gui_display();
  ryx::host::QtBannerWindowFactory factory(shape.get());
  auto banner = factory.make_banner();
  banner->set_text("GAMMA 1.20");
  banner->move(40, 40);
  banner->show_on_top();
  banner->apply_minimal_click_through();
  settle();
  auto* widget = static_cast<ryx::host::QtBannerWindow&>(*banner).widget();
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(shape->input_rectangles(static_cast<uintptr_t>(widget->winId())), 0);
}

// With a tray running, the icon shows the engine's menu once the views are bound, and "Quit"
// reaches the engine, which takes the icon down.
TEST(TrayX11, TheIconCarriesTheEngineMenuAndQuitTakesItDown) {
  REQUIRE_DISPLAY();
  const QString trayer = QStandardPaths::findExecutable("trayer");
  if (trayer.isEmpty()) GTEST_SKIP() << "trayer is not installed";
  const pid_t tray = spawn_quiet({trayer.toStdString()});
  // A bounded wait for the tray to claim its selection.
  QElapsedTimer waited;
  waited.start();
  while (!QSystemTrayIcon::isSystemTrayAvailable() && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  ryx::testing::SimServices sim;
  ryx::host::WidgetViews views;
  ASSERT_TRUE(views.tray_available());
  ryx::AppServices s = sim.real_services();
  views.fill(s);
  auto app = std::make_unique<ryx::RyxHelperApp>(s);
  views.bind(*app);
  auto settle_both = [&] {
    for (int i = 0; i < 4; ++i) {
      settle();
      (void)app->loop.run_due();
    }
  };
  settle_both();
  auto& icon_owner = views.tray();
  ASSERT_NE(icon_owner.icon(), nullptr);
  EXPECT_TRUE(icon_owner.icon()->isVisible());
  EXPECT_EQ(icon_owner.icon()->toolTip(), QString("Ryx Helper ") + ryx::V2_VERSION);
  const auto actions = icon_owner.menu().actions();
  ASSERT_FALSE(actions.isEmpty());
  EXPECT_EQ(actions.front()->text(), "Open Ryx Helper");
  EXPECT_EQ(actions.back()->text(), "Quit");

  actions.back()->trigger();
  settle_both();
  EXPECT_EQ(icon_owner.icon(), nullptr);
  EXPECT_TRUE(app->loop.ended());
  views.unbind();
  end(tray);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const pid_t xvfb = start_xvfb();
  int result = 0;
  if (xvfb > 0) {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  } else {
    result = RUN_ALL_TESTS();
  }
  if (xvfb > 0) end(xvfb);
  return result;
}
