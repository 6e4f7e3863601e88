// The /proc process list in the shape the process poll searches, and the executables it names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "platform/native.h"
#include "platform/x11/x11_backends.h"
#include "test_support.h"

namespace ryx::test {
namespace {

namespace fs = std::filesystem;
using platform::x11::process_executable;
using platform::x11::X11ProcessList;

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(X11ProcessList, ListsThisProcessInTheCsvShape) {
  auto list = platform::make_native_process_list();
  ASSERT_NE(list, nullptr);
  auto snapshot = list->snapshot(8000);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  const std::string own = fs::canonical("/proc/self/exe").filename().string();
  const std::regex line("^\"" + own + "\",\"" + std::to_string(::getpid()) +
                        "\",\"Console\",\"1\",\"[1-9][0-9]{0,2}(,[0-9]{3})* K\"$");
  const auto lines = sorted_lines(snapshot.value());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return std::regex_match(l, line);
  })) << snapshot.value().substr(0, 2000);
  EXPECT_GT(lines.size(), 1u);
}

// A /proc of made-up processes.
class FakeProc {
 public:
  // exe: the link's target, or nothing for a process whose executable cannot be read.
  void add(int pid, std::optional<std::string> exe, const std::string& comm, const std::string& status = "",
           const std::string& cmdline = "") {
    const fs::path dir = dir_ / std::to_string(pid);
    fs::create_directories(dir);
    if (exe) fs::create_symlink(*exe, dir / "exe");
    std::ofstream(dir / "comm") << comm << "\n";
    std::ofstream(dir / "status") << "Name:\t" << comm << "\n" << status;
    if (!cmdline.empty()) std::ofstream(dir / "cmdline", std::ios::binary) << cmdline;
  }
  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

TEST(X11ProcessList, NamesEachProcessByItsExecutableAsTasklistWould) {
  using namespace std::string_literals;
  FakeProc proc;
  proc.add(1, "/usr/lib/systemd/systemd", "systemd", "VmRSS:\t   12345 kB\n");
  proc.add(42, "/opt/game/bin/VeldranGame.exe (deleted)", "VeldranGame.exe", "VmRSS:\t1234567 kB\n");
  // Wine's loader, running a Windows program that it shows as the first argument.
  proc.add(77, "/usr/lib/wine/wine64-preloader", "VeldranGame.exe", "VmRSS:\t 999 kB\n",
           "C:\\Games\\Veldran\\VeldranGame.EXE\0-windowed\0"s);
  proc.add(78, "/usr/lib/wine/wine64-preloader", "wine64-preloade", "", "wine64\0--version\0"s);
  // A kernel thread (no executable, no memory), and a name that would break the line.
  proc.add(2, std::nullopt, "kworker/0:1");
  proc.add(9, "/tmp/odd \"name\"\nx", "odd");
  fs::create_directories(proc / "self");
  std::ofstream(proc / "uptime") << "1.0 1.0\n";

  auto snapshot = X11ProcessList(proc.path()).snapshot(8000);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(sorted_lines(snapshot.value()),
            (std::vector<std::string>{
                "\"VeldranGame.EXE\",\"77\",\"Console\",\"1\",\"999 K\"",
                "\"VeldranGame.exe\",\"42\",\"Console\",\"1\",\"1,234,567 K\"",
                "\"kworker/0:1\",\"2\",\"Console\",\"1\",\"0 K\"",
                "\"odd \"\"name\"\"?x\",\"9\",\"Console\",\"1\",\"0 K\"",
                "\"systemd\",\"1\",\"Console\",\"1\",\"12,345 K\"",
                "\"wine64-preloader\",\"78\",\"Console\",\"1\",\"0 K\"",
            }));
  EXPECT_EQ(process_executable(proc.path(), 42), "/opt/game/bin/VeldranGame.exe");
  EXPECT_EQ(process_executable(proc.path(), 77), "C:\\Games\\Veldran\\VeldranGame.EXE");
  EXPECT_EQ(process_executable(proc.path(), 2), "");
  EXPECT_EQ(process_executable(proc.path(), 5), "");
  EXPECT_EQ(process_executable(proc.path(), 0), "");
}

TEST(X11Foreground, AClaimMadeInsideAContainerMeansTheProcessTheServerKnows) {
  FakeProc proc;
  proc.add(900, "/usr/lib/wine/wine64-preloader", "VeldranGame.exe", "NSpid:\t900\t42\n");
  proc.add(901, "/usr/bin/app", "app", "NSpid:\t901\n");
  const std::tuple<long, long, long> cases[] = {
      {42, 900, 900},  // numbered 42 inside its namespace
      {43, 900, 43},   // another process's claim
      {42, 901, 42},   // no namespace of its own
      {42, 902, 42},   // unreadable
  };
  for (const auto& [claimed, made_by, meant] : cases)
    EXPECT_EQ(platform::x11::claimed_process(proc.path(), claimed, made_by), meant)
        << claimed << " " << made_by;
}

TEST(X11ProcessList, AScanThatMissesTheTimeOutFails) {
  EXPECT_EQ(X11ProcessList().snapshot(0).error(), "process list timed out");
  EXPECT_FALSE(X11ProcessList("/nonexistent/proc").snapshot(1000).ok());

  // A read that blocks, as a read of /proc does while the process read is stuck in the kernel.
  FakeProc proc;
  proc.add(5, "/usr/bin/wine64", "wine64");
  const fs::path fifo = proc / "5" / "cmdline";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  auto snapshot = X11ProcessList(proc.path()).snapshot(300);
  EXPECT_FALSE(snapshot.ok());
  EXPECT_EQ(snapshot.error(), "process list timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
      << "the call waited for the read";
  // Lets the scan left behind finish before its folder goes.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
}

}  // namespace
}  // namespace ryx::test
