// The Linux backends beyond the shared contracts: folders, files and modes on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/native.h"
#include "platform/os.h"
#include "platform/x11/x11_backends.h"
#include "test_support.h"

// Handed to posix_spawn below, so the child shell gets the same environment as this program.
extern char** environ;

namespace fs = std::filesystem;

namespace ryx::test {
namespace {

using namespace platform::x11;
using platform::LockOutcome;
using platform::MessageIcon;

// Uses lstat so that a link is judged itself and not through its target. The mask drops the file
// type and keeps the permission bits with setuid, setgid and sticky. When the file is missing the
// expectation fails and the result is 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the next line of a test runs. An existing file is overwritten, but missing parent folders are
// not made.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// ---- instance lock -------------------------------------------------------------------------

TEST(X11InstanceLock, UsesTheRuntimeFolderWhenSet) {
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  auto lock = platform::make_native_instance_lock();
  ASSERT_EQ(lock->acquire("RyxHelper_SingleInstance_v1"), LockOutcome::kAcquired);
  EXPECT_TRUE(fs::exists(runtime / "RyxHelper_SingleInstance_v1.lock"));
}

TEST(X11InstanceLock, FallbackFolderIsCreatedPrivate) {
  TempDir tmp;
  ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
  const fs::path dir = default_lock_dir(tmp.path());
  // The user id in the name gives each user a folder of their own when several share one temporary
  // folder.
  EXPECT_EQ(dir, tmp / ("ryxhelper-" + std::to_string(::getuid())));
  EXPECT_EQ(mode_of(dir), 0700u);
  X11InstanceLock lock(dir);
  EXPECT_EQ(lock.acquire("RyxHelper"), LockOutcome::kAcquired);
  // Both lock objects live in this process, and the second is still refused. A lock owned by the
  // process as a whole, such as a classic fcntl record lock, would let it in.
  EXPECT_EQ(X11InstanceLock(dir).acquire("RyxHelper"), LockOutcome::kAlreadyRunning);
}

TEST(X11InstanceLock, FallbackFolderThatIsNotOursIsRefused) {
  TempDir tmp;
  ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
  const fs::path dir = tmp / ("ryxhelper-" + std::to_string(::getuid()));

  // Someone put a link there, to steer our lock file elsewhere.
  fs::create_directory(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", dir);
  // An empty path is how default_lock_dir says that it refuses the folder. A lock given that path
  // then fails, which callers can tell from another copy already running.
  EXPECT_EQ(default_lock_dir(tmp.path()), fs::path());
  EXPECT_EQ(X11InstanceLock(default_lock_dir(tmp.path())).acquire("RyxHelper"), LockOutcome::kFailed);
  // Removes only the link and leaves its target, so that a real folder can take the same name.
  fs::remove(dir);

  // A folder of our own with loose permissions is only tightened.
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all);
  EXPECT_EQ(default_lock_dir(tmp.path()), dir);
  EXPECT_EQ(mode_of(dir), 0700u);

  // Everything above has been checked by now. Only the part about a foreign owner is left out for
  // an ordinary user.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  // The mode is already 0700 from the step before, so the owner is the only thing left that can
  // cause the refusal.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  EXPECT_EQ(default_lock_dir(tmp.path()), fs::path());
}

TEST(X11InstanceLock, ChildProcessesDoNotInheritTheLock) {
  TempDir runtime;
  // Held by pointer so that it can be released at a chosen moment, while the child is still
  // running.
  auto lock = std::make_unique<X11InstanceLock>(runtime.path());
  ASSERT_EQ(lock->acquire("RyxHelper"), LockOutcome::kAcquired);

  // A child that lives on (the program starts games and browsers) while we exit.
  int pipe_fds[2];
  // With O_CLOEXEC the child keeps neither of the original pipe ends. If it held the write end
  // itself, its read would never see the end of input and the wait at the end would hang.
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not carry the close-on-exec flag, so the read end stays open in the
  // child as its standard input.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  // The shell blocks in read until the write end is closed, which keeps it alive across the
  // release of the lock.
  const char* argv[] = {"sh", "-c", "read line", nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);

  lock.reset();
  // The child is still waiting here. Had it inherited the lock's descriptor, a lock tied to the
  // open file would still be held and this would report a running copy.
  EXPECT_EQ(X11InstanceLock(runtime.path()).acquire("RyxHelper"), LockOutcome::kAcquired);

  ::close(pipe_fds[1]);
  // Closing the write end ended the child's read, so the shell exits. Waiting for it collects the
  // process and leaves no zombie behind.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// ---- autostart -----------------------------------------------------------------------------

std::string exec_line_for(const std::string& exe) {
  TempDir dir;
  X11Autostart entry("RyxHelper", exe, dir.path());
  EXPECT_TRUE(entry.set(true).ok());
  std::ifstream in(entry.entry_path());
  std::string line;
  // Reads line by line, so a raw line break in the path would cut the Exec line short and the
  // comparison would fail. The first line that starts with the key is returned.
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) == 0) return line;
  }
  return "(no Exec line)";
}

// The two layers traced: the path /opt/a"b becomes a\"b by quoting and a\\"b by the string
// escapes. A single backslash in a path becomes two by quoting and then four.
TEST(X11Autostart, ExecQuotesAndEscapesThePath) {
  struct Case {
    const char* name;
    std::string exe;
    std::string exec_line;
  };
  // Quoting escapes " ` $ \ with a backslash, then the string escapes double every backslash.
  const Case cases[] = {
      {"plain", "/usr/bin/ryx-helper", R"(Exec="/usr/bin/ryx-helper")"},
      {"space", "/opt/Ryx Helper/ryx", R"(Exec="/opt/Ryx Helper/ryx")"},
      {"quote", "/opt/a\"b", R"(Exec="/opt/a\\"b")"},
      {"dollar and backtick", "/opt/$HOME`id`", R"(Exec="/opt/\\$HOME\\`id\\`")"},
      {"backslash", "/opt/a\\b", R"(Exec="/opt/a\\\\b")"},
      {"percent", "/opt/100%/ryx", R"(Exec="/opt/100%%/ryx")"},
      {"newline", "/opt/a\nb", R"(Exec="/opt/a\nb")"},
      {"utf8", "/home/zo\xc3\xab/ryx", "Exec=\"/home/zo\xc3\xab/ryx\""},
  };
  // A percent sign is doubled because it starts a field code in an Exec line. A line break is
  // written as a backslash and the letter n, which only the string escapes add, so that backslash
  // is not doubled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exec_line_for(c.exe), c.exec_line);
  }
}

TEST(X11Autostart, EntryGoesToTheConfigFolderOfTheEnvironment) {
  TempDir dir;
  {
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ASSERT_TRUE(platform::make_native_autostart("RyxHelper", "/usr/bin/ryx")->set(true).ok());
    EXPECT_TRUE(fs::exists(dir / "config" / "autostart" / "RyxHelper.desktop"));
  }
  // An unset variable and a relative path are treated alike: both lead to .config in the home
  // folder.
  for (std::optional<std::string> unusable :
       {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    ScopedEnv config("XDG_CONFIG_HOME", unusable);
    ScopedEnv home("HOME", (dir / "home").string());
    ASSERT_TRUE(platform::make_native_autostart("RyxHelper", "/usr/bin/ryx")->set(true).ok());
    EXPECT_TRUE(fs::exists(dir / "home" / ".config" / "autostart" / "RyxHelper.desktop"));
    // Cleared so that the second round cannot pass on the entry that the first one left.
    fs::remove_all(dir / "home");
  }
}

TEST(X11Autostart, OnlyAnEntryTheSessionWouldStartCountsAsOn) {
  struct Case {
    const char* name;
    std::string content;
    bool enabled;
  };
  // A complete entry that counts as on. Two of the cases below add a single line to it, so that
  // line alone must turn the answer around.
  const std::string ok = "[Desktop Entry]\nType=Application\nName=RyxHelper\nExec=\"/usr/bin/ryx\"\n";
  const Case cases[] = {
      {"ours", ok, true},
      {"crlf and comments",
       "# made by hand\r\n[Desktop Entry]\r\nType = Application\r\nExec=/usr/bin/ryx\r\n", true},
      {"hidden by the desktop", ok + "Hidden=true\n", false},
      {"switched off in GNOME", ok + "X-GNOME-Autostart-enabled=false\n", false},
      {"no command", "[Desktop Entry]\nType=Application\nName=RyxHelper\n", false},
      {"a link", "[Desktop Entry]\nType=Link\nURL=https://example.org\nExec=/usr/bin/ryx\n", false},
      {"keys in another group", "[Desktop Action x]\nType=Application\nExec=/usr/bin/ryx\n", false},
      {"empty file", "", false},
  };
  TempDir dir;
  // One object serves all cases while the file changes under it, so enabled() has to read the file
  // afresh at each call.
  X11Autostart entry("RyxHelper", "/usr/bin/ryx", dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(entry.entry_path(), c.content);
    EXPECT_EQ(entry.enabled(), c.enabled);
  }
}

// ---- secret box ----------------------------------------------------------------------------

TEST(X11SecretBox, KeyIsMadeOnFirstProtectAsAPrivateFile) {
  TempDir dir;
  const fs::path key = dir / "keys" / X11SecretBox::kKeyFileName;
  X11SecretBox box(dir / "keys");
  // 64 bytes are more than the 24 of the nonce and 16 of the tag, so the blob is not refused for
  // being too short. There is no key to open it with, and none may be made for that.
  EXPECT_FALSE(box.unprotect(std::string(64, 'x')).ok());
  EXPECT_FALSE(fs::exists(key)) << "opening needs no new key";

  auto first = box.protect("RyxSecretKey1234");
  auto second = box.protect("RyxSecretKey1234");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(fs::file_size(key), 32u);
  // 24 bytes of nonce, 16 of authentication tag and 16 of text make 56. The text itself does not
  // grow.
  EXPECT_EQ(first->size(), crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + 16);
  EXPECT_NE(*first, *second) << "each blob needs a fresh nonce";
  // The key must be the only file in the folder, so a temporary file left over from making it
  // would show up here.
  EXPECT_EQ(list_dir(dir / "keys"), std::vector<std::string>{X11SecretBox::kKeyFileName});
}

TEST(X11SecretBox, UnsafeOrDamagedKeyFilesAreRefused) {
  struct Case {
    const char* name;
    size_t size;
    fs::perms perms;
  };
  const Case cases[] = {
      {"readable by group", 32, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"readable by others", 32, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read},
      {"writable by others", 32, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write},
      {"too short", 31, fs::perms::owner_read | fs::perms::owner_write},
      {"too long", 33, fs::perms::owner_read | fs::perms::owner_write},
  };
  // Each round starts from a good key that protect has just made and then spoils one thing: the
  // modes 0640, 0604 and 0602, or a size one byte below or above 32.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto blob = X11SecretBox(dir.path()).protect("RyxSecretKey1234");
    ASSERT_TRUE(blob.ok());
    const fs::path key = dir / X11SecretBox::kKeyFileName;
    // For 33 the file is extended with a zero byte, for 31 the last byte is cut off, and for 32
    // nothing changes.
    fs::resize_file(key, c.size);
    fs::permissions(key, c.perms);
    // A new box, so it has to take the key from the changed file and cannot use one that the first
    // box may still hold.
    X11SecretBox box(dir.path());
    EXPECT_FALSE(box.protect("x").ok());
    auto opened = box.unprotect(*blob);
    ASSERT_FALSE(opened.ok());
    // The message has to name the key file, so that a user can see which file stands in the way.
    EXPECT_NE(opened.error().find(X11SecretBox::kKeyFileName), std::string::npos) << opened.error();
  }
  TempDir dir;
  fs::create_directory(dir / "real");
  // The target has the right size and, after the next line, the right mode. The link is then the
  // only possible reason for the refusal.
  write_text(dir / "real" / "k", std::string(32, 'k'));
  fs::permissions(dir / "real" / "k", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir / "real" / "k", dir / X11SecretBox::kKeyFileName);
  EXPECT_FALSE(X11SecretBox(dir.path()).protect("x").ok()) << "a link in place of the key";
}

TEST(X11SecretBox, RacingFirstUsesAgreeOnOneKey) {
  TempDir dir;
  constexpr int kBoxes = 8;
  // Each thread writes only its own element and the vector never changes size, so no lock is
  // needed. A slot that was not filled shows up as a failure.
  std::vector<Result<std::string>> blobs(kBoxes, Result<std::string>::failure("not run"));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kBoxes; ++i) {
    threads.emplace_back([&, i] {
      X11SecretBox box(dir / "keys");
      // The threads wait for each other here, so that all of them call protect at nearly the same
      // time, while neither the folder nor the key exists yet.
      ++ready;
      while (ready < kBoxes) std::this_thread::yield();
      blobs[static_cast<size_t>(i)] = box.protect("value " + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  // This box uses the key that ended up on disk. It opens a blob only if the thread that made it
  // used that same key and not one of its own that was then replaced.
  X11SecretBox later(dir / "keys");
  for (int i = 0; i < kBoxes; ++i) {
    ASSERT_TRUE(blobs[static_cast<size_t>(i)].ok()) << blobs[static_cast<size_t>(i)].error();
    auto plain = later.unprotect(*blobs[static_cast<size_t>(i)]);
    ASSERT_TRUE(plain.ok()) << "box " << i << " used a key of its own";
    EXPECT_EQ(*plain, "value " + std::to_string(i));
  }
  EXPECT_EQ(list_dir(dir / "keys"), std::vector<std::string>{X11SecretBox::kKeyFileName});
}

// ---- message box ---------------------------------------------------------------------------

// Runs fn with standard error going to a file; returns what was written there.
template <class Fn>
std::string capture_stderr(Fn fn) {
  TempDir dir;
  const fs::path file = dir / "stderr";
  // The redirection works on the descriptor and not on a C++ stream, so it also catches what child
  // processes write. The duplicate is needed to put the real standard error back, so fn must
  // return normally.
  int saved = ::dup(STDERR_FILENO);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  fn();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return *os::read_file(file);
}

class X11MessageBox : public ::testing::Test {
 protected:
  // A stand-in for a dialog program: records its arguments (and, for xmessage, its input).
  void fake_tool(const std::string& tool, int exit_code = 0) {
    const fs::path script = bin_ / tool;
    // The test's PATH holds only the fake tools, so the script sets its own to find cat. Each
    // argument is logged on a line of its own, which makes the exact split into arguments visible.
    write_text(script, "#!/bin/sh\nPATH=/usr/bin:/bin\n{ printf '%s\\n' \"$@\"; " +
                           std::string(tool == "xmessage" ? "cat; " : "") + "} > \"" +
                           (log_ / tool).string() + "\"\nexit " + std::to_string(exit_code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string log_of(const std::string& tool) {
    auto r = os::read_file(log_ / tool);
    // A fixed text marks a tool that was never started, as distinct from one that ran and logged
    // something.
    return r.ok() ? *r : "(not run)";
  }

  // Declared before path_, whose initialiser uses bin_. Members go in reverse order, so PATH is
  // restored before the folder it points to is removed.
  TempDir bin_, log_;
  ScopedEnv path_{"PATH", bin_.path().string()};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(X11MessageBox, ZenityIsPreferredAndGetsTheTextLiterally) {
  fake_tool("zenity");
  fake_tool("xmessage");
  ScopedEnv display("DISPLAY", ":99");
  const std::string err = capture_stderr([] {
    EXPECT_TRUE(X11Launcher().message_box("Ryx $(id)", "C:\\path\n<b>x</b>", MessageIcon::kWarning).ok());
  });
  // The $(id) in the title arrives unexpanded, so no shell has touched it. The backslash in the
  // text is doubled while the line break is passed as it is.
  EXPECT_EQ(log_of("zenity"), "--warning\n--no-markup\n--title=Ryx $(id)\n--text=C:\\\\path\n<b>x</b>\n");
  EXPECT_EQ(log_of("xmessage"), "(not run)");
  EXPECT_EQ(err, "");
}

TEST_F(X11MessageBox, XmessageReadsTheTextFromItsInput) {
  fake_tool("xmessage");
  ScopedEnv display("DISPLAY", ":99");
  // The text starts with a dash and would look like an option on the command line. Passing it
  // through standard input avoids that.
  EXPECT_TRUE(X11Launcher().message_box("Ryx Helper", "-already running", MessageIcon::kInformation).ok());
  EXPECT_EQ(log_of("xmessage"),
            "-title\nRyx Helper\n-center\n-buttons\nOK:0\n-default\nOK\n-file\n-\n-already running");
}

TEST_F(X11MessageBox, FallsBackToStandardErrorWhenNoDialogCanShowIt) {
  struct Case {
    const char* name;
    std::optional<std::string> display;
    const char* tool;
    int tool_exit;
  };
  const Case cases[] = {
      {"no display", std::nullopt, "zenity", 0},
      {"no dialog program", ":99", nullptr, 0},
      {"dialog program fails", ":99", "xmessage", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied so that a tool from the case before cannot answer in this one.
    fs::remove_all(bin_.path());
    fs::create_directory(bin_.path());
    if (c.tool != nullptr) fake_tool(c.tool, c.tool_exit);
    ScopedEnv display("DISPLAY", c.display);
    const std::string err = capture_stderr([] {
      EXPECT_TRUE(X11Launcher().message_box("Ryx Helper", "is already running.", MessageIcon::kError).ok());
    });
    // The call reports success in all three cases, because the message did get out. In the first
    // one the fake zenity would work, but without a display it must not be relied on.
    EXPECT_EQ(err, "Ryx Helper: is already running.\n");
  }
}

// ---- os basics on POSIX --------------------------------------------------------------------

TEST(PosixOs, ReplacingAPrivateFileKeepsItPrivate) {
  TempDir dir;
  const fs::path file = dir / "config.json";
  write_text(file, "old");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // A replacement that renames a new file over the old one brings in the new file's mode, so the
  // old mode has to be carried over for this to hold.
  ASSERT_TRUE(os::replace_file_atomically(file, "new").ok());
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(PosixOs, ThreadNamesAreSetAndCutToTheSystemLimit) {
  for (const std::string name : {"engine", "a-name-longer-than-fifteen"}) {
    std::string seen;
    // Runs on a thread of its own so that the test runner keeps its name. The result is read only
    // after the join.
    std::thread([&] {
      os::set_current_thread_name(name.c_str());
      char buf[64] = {};
      ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
      seen = buf;
    }).join();
    // Linux allows 16 bytes with the terminator and rejects a longer name outright, so it has to
    // be cut first: the second name becomes "a-name-longer-t".
    EXPECT_EQ(seen, name.substr(0, 15));
  }
}

}  // namespace
}  // namespace ryx::test
