// The X11 foreground against a private Xvfb without a window manager: the test keeps
// _NET_ACTIVE_WINDOW and the focus itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/x11/x11_backends.h"
#include "test_support.h"
#include "xvfb_server.h"

// POSIX leaves declaring this to the program; Sleeper hands it to posix_spawn so that the child
// gets the test's environment.
extern char** environ;

namespace ryx::test {
namespace {

namespace fs = std::filesystem;
using platform::x11::X11Foreground;

// A process of another executable than the test's, ended with the object.
class Sleeper {
 public:
  Sleeper() {
    char prog[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {prog, seconds, nullptr};
    // posix_spawn returns its error instead of setting errno, and after a failure the pid it was
    // given is unspecified, hence the reset to -1.
    if (::posix_spawn(&pid_, prog, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Sleeper() {
    // The guard matters beyond tidiness: kill() with -1 signals every process the caller may
    // signal, and with 0 its whole process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and reap the same pid a second time, when it may already belong to another
  // process.
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class X11ForegroundOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = shared_xvfb(&why_not_);
    if (server_ == nullptr) GTEST_SKIP() << why_not_;
    x_.emplace(server_->display());
    ASSERT_NE(x_->get(), nullptr);
  }
  std::string why_not_;
  XvfbServer* server_ = nullptr;
  std::optional<XConnection> x_;
};

TEST_F(X11ForegroundOnXvfb, NamesTheActiveWindowsProcessByItsClaimOrByTheServer) {
  Sleeper sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  X11Foreground foreground(server_->display());
  // The test's own connection creates this window, yet it carries the sleeper's pid. Getting
  // sleep's path below therefore shows that the claim wins over the creating client.
  const auto claimed = x_->create_window(sleeper.pid());
  const auto unclaimed = x_->create_window();

  x_->set_active_window(claimed);
  EXPECT_EQ(foreground.foreground_executable(), fs::canonical("/bin/sleep").string());
  // No _NET_WM_PID: the X-Resource extension knows which client made it (this test).
  x_->set_active_window(unclaimed);
  EXPECT_EQ(foreground.foreground_executable(), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(foreground.foreground_pid(), ::getpid());

  // A window manager's "no active window" (the desktop), and an active window that is gone.
  x_->set_focus(claimed);
  // The focus is on the claimed window, so falling back to the focus here would answer with
  // sleep's path. The empty name shows that an active window of 0 is an answer in itself.
  x_->set_active_window(0);
  EXPECT_EQ(foreground.foreground_executable(), "");
  x_->destroy_window(unclaimed);
  x_->set_active_window(unclaimed);
  EXPECT_EQ(foreground.foreground_executable(), "");
}

TEST_F(X11ForegroundOnXvfb, TakingTheForegroundFocusesTheWindowOrTheChildAskedFor) {
  platform::x11::X11ForegroundTaker taker(server_->display());
  const auto game = x_->create_window();
  const auto ours = x_->create_window();
  const auto entry = x_->create_window(std::nullopt, ours);
  x_->set_focus(game);
  taker.take(ours, std::nullopt);
  EXPECT_EQ(x_->focus(), ours);
  // The focus goes back to the game first, so the next check can't pass on what the previous take
  // left behind.
  x_->set_focus(game);
  taker.take(ours, entry);
  EXPECT_EQ(x_->focus(), entry);
  // A window that is gone is swallowed, and the connection stays usable.
  x_->destroy_window(game);
  // Focusing a destroyed window draws an X error, which Xlib's default handler would answer by
  // ending the process.
  taker.take(game, std::nullopt);
  taker.take(ours, std::nullopt);
  EXPECT_EQ(x_->focus(), ours);
}

TEST_F(X11ForegroundOnXvfb, WithoutAnActiveWindowTheFocusedTopLevelWindowCounts) {
  Sleeper sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  X11Foreground foreground(server_->display());
  const auto top = x_->create_window(sleeper.pid());
  // The inner window claims no pid and this test created it, so sleep's path can only come from
  // its parent.
  const auto inner = x_->create_window(std::nullopt, top);
  x_->set_active_window(std::nullopt);

  x_->set_focus(inner);
  EXPECT_EQ(foreground.foreground_executable(), fs::canonical("/bin/sleep").string());
  x_->set_focus(0);
  EXPECT_EQ(foreground.foreground_executable(), "");
}

TEST(X11ForegroundServerLoss, NoServerIsNoNameAndAReturningServerIsUsed) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "on the way back from a lost connection libX11 unlocks the display's lock a second time, "
                  "which ThreadSanitizer reports";
#endif
  EXPECT_EQ(X11Foreground(":65126").foreground_executable(), "");
  std::string why_not;
  auto server = XvfbServer::start_on_a_quiet_number(&why_not);
  if (server == nullptr) GTEST_SKIP() << why_not;
  const int number = server->number();
  X11Foreground foreground(server->display());
  {
    // The block ends this connection before the server stops, since Xlib by default exits the
    // process when a connection in use is lost.
    XConnection x(server->display());
    x.set_active_window(x.create_window());
    EXPECT_EQ(foreground.foreground_pid(), ::getpid());
  }
  server->stop();
  EXPECT_EQ(foreground.foreground_executable(), "");

  // The number must be the same one, because the foreground object made before the stop is used
  // again and knows only that display.
  auto again = XvfbServer::start(&why_not, number);
  if (again == nullptr) GTEST_SKIP() << "display :" << number << " was taken meanwhile: " << why_not;
  XConnection x(again->display());
  // The new server knows nothing of the old one's windows or properties, so both are set up again.
  x.set_active_window(x.create_window());
  EXPECT_EQ(foreground.foreground_pid(), ::getpid());
}

}  // namespace
}  // namespace ryx::test
