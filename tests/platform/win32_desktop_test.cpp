// The Windows display and process-list backends beyond the displays contract (the window
// backends are in win32_windows_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <fstream>

#include "platform/os.h"
#include "platform/win32/win32_backends.h"
#include "test_support.h"
#include "win32_gamma_turn.h"

namespace fs = std::filesystem;

namespace ryx::test {
namespace {

using namespace platform::win32;

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters lie above that range and pass
// through unchanged, so the text stays valid.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// ---- displays ------------------------------------------------------------------------------

TEST(Win32Displays, LoadingRampsLeavesNoDeviceContextsBehind) {
  // Taken before the first display call, as the base for the count at the end.
  const DWORD before = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  if (before == 0) GTEST_SKIP() << "this system does not count a process's GDI objects";
  GammaTurn turn;
  Win32Displays displays;
  platform::GammaRamp ramp;
  for (size_t i = 0; i < 256; ++i)
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * 257);
  // With 300 rounds, even one handle lost per round on a single display would add 300 objects, far
  // beyond the 5 allowed below for objects the system itself may keep.
  for (int round = 0; round < 300; ++round) {
    // Only the handles count here, not whether a display takes the ramp.
    for (const auto& d : displays.enumerate()) (void)displays.set_gamma_ramp(d.device_name, ramp);
  }
  EXPECT_LE(::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS), before + 5);
}

// Builds a grey ramp whose entry i is i * step. With 257 the last entry is 255 * 257 = 65535, the
// identity ramp; with 200 it is 51000, whose high byte 199 lies 56 below identity. A step above
// 257 would overflow 16 bits and wrap round.
platform::GammaRamp scaled_ramp(unsigned step) {
  platform::GammaRamp ramp;
  for (size_t i = 0; i < 256; ++i)
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * step);
  return ramp;
}

TEST(Win32Displays, TheReadBackTellsWhichRampTheDisplayHolds) {
  GammaTurn turn;
  Win32Displays displays;
  const auto devices = displays.enumerate();
  if (devices.empty()) GTEST_SKIP() << "no display is attached";
  const std::string& device = devices[0].device_name;
  const auto identity = scaled_ramp(257);
  const auto darker = scaled_ramp(200);  // inside the band: entry i's high byte stays near i
  // Loading and reading back are both tried first, so that a display without ramp support skips
  // the test instead of failing it.
  if (!displays.set_gamma_ramp(device, identity) || !displays.holds_gamma_ramp(device, identity))
    GTEST_SKIP()
        << "this display neither loads nor reads ramps (Wine on an X server without VidMode, such as "
           "Xvfb, refuses Get/SetDeviceGammaRamp)";
  EXPECT_EQ(displays.holds_gamma_ramp(device, identity), true);
  ASSERT_TRUE(displays.set_gamma_ramp(device, darker));
  EXPECT_EQ(displays.holds_gamma_ramp(device, darker), true);
  // The same loaded ramp is compared with a second one, so a read-back that said yes to everything
  // would fail here.
  EXPECT_EQ(displays.holds_gamma_ramp(device, identity), false);
  (void)displays.set_gamma_ramp(device, identity);
}

// Windows (and Wine) refuse a ramp that strays too far from identity; a refusal must leave the
// ramp in force as it was, which is what the engine's fit into the band builds on.
TEST(Win32Displays, ARampFarFromIdentityIsRefusedAndChangesNothing) {
  GammaTurn turn;
  Win32Displays displays;
  const auto devices = displays.enumerate();
  if (devices.empty()) GTEST_SKIP() << "no display is attached";
  const std::string& device = devices[0].device_name;
  const auto close_ramp = scaled_ramp(200);
  const auto wide_ramp = scaled_ramp(100);  // entry 255's high byte is 99: 156 steps below identity
  // Makes sure the test's own ramp really lies outside the band; otherwise a display that took it
  // would prove nothing.
  ASSERT_FALSE(platform::ramp_in_band(wide_ramp, 128));
  // The close ramp must be in force and readable first, as it is what the refusal has to leave
  // untouched.
  if (!displays.set_gamma_ramp(device, close_ramp) || !displays.holds_gamma_ramp(device, close_ramp))
    GTEST_SKIP() << "this display neither loads nor reads ramps (Wine on an X server without VidMode)";
  // A system that takes the wide ramp cannot show a refusal. Identity is loaded again before the
  // skip, because GTEST_SKIP returns at once.
  if (displays.set_gamma_ramp(device, wide_ramp)) {
    EXPECT_NE(displays.holds_gamma_ramp(device, wide_ramp), false) << "a ramp taken must show";
    (void)displays.set_gamma_ramp(device, scaled_ramp(257));
    GTEST_SKIP()
        << "this system takes ramps outside the band (extended range is on, or Wine, which checks none)";
  }
  // The ramp from before the refused call must still be the one in force.
  EXPECT_EQ(displays.holds_gamma_ramp(device, close_ramp), true);
  (void)displays.set_gamma_ramp(device, scaled_ramp(257));
}

TEST(Win32Displays, TheBandFollowsGdiIcmGammaRangeAndAnUnknownDisplayIsNeverHdr) {
  // No value counts like 0 and keeps the band of 128 steps. The edge lies between 255, which still
  // has the band, and 256, which has none.
  EXPECT_EQ(gamma_band_for_range(std::nullopt), 128);
  EXPECT_EQ(gamma_band_for_range(0ul), 128);
  EXPECT_EQ(gamma_band_for_range(255ul), 128);
  EXPECT_EQ(gamma_band_for_range(256ul), std::nullopt);
  EXPECT_EQ(gamma_band_for_range(1024ul), std::nullopt);
  Win32Displays displays;
  const auto band = displays.gamma_band();
  // The answer depends on the machine's setting, so both results of the mapping above are accepted
  // here.
  EXPECT_TRUE(!band || *band == 128);
  EXPECT_FALSE(displays.advanced_color("\\\\.\\DISPLAY97"));
  EXPECT_FALSE(displays.advanced_color(""));
  // The query itself runs for every attached display (Wine implements the display configuration
  // but reports no advanced colour).
  for (const auto& d : displays.enumerate()) (void)displays.advanced_color(d.device_name);
}

// ---- process list --------------------------------------------------------------------------

std::vector<std::wstring> split_command_line(const std::wstring& command) {
  int argc = 0;
  // Windows' own parser serves as the judge, so command_line() is not checked against a second
  // copy of its own rules.
  wchar_t** argv = ::CommandLineToArgvW(command.c_str(), &argc);
  // The strings are copied before the release below: the array and the texts it points to are one
  // block.
  std::vector<std::wstring> out(argv, argv + argc);
  ::LocalFree(argv);
  return out;
}

TEST(Win32CommandLine, EveryArgumentArrivesUnchanged) {
  // The cases aim at the quoting rules. An empty argument needs quotes or it vanishes, and in the
  // path with a space and a final backslash that backslash must be doubled, or it would escape the
  // closing quote.
  const std::vector<std::vector<std::wstring>> cases = {
      {L"/FO", L"CSV", L"/NH"},
      {L"two words", L"", L"tab\there"},
      {L"say \"hi\"", L"\"", L"a\\\"b"},
      {L"C:\\dir with space\\", L"C:\\plain\\path", L"ends\\\\"},
  };
  const fs::path program = L"C:\\Program Files\\Ryx Helper\\probe.exe";
  for (const auto& args : cases) {
    const std::wstring command = command_line(program, args);
    auto parsed = split_command_line(command);
    // The program itself is one more entry. Stopping on a wrong count also keeps the index i + 1
    // below within bounds.
    ASSERT_EQ(parsed.size(), args.size() + 1) << os::path_to_utf8(command);
    EXPECT_TRUE(parsed[0] == program.native());
    for (size_t i = 0; i < args.size(); ++i) {
      EXPECT_TRUE(parsed[i + 1] == args[i]) << os::path_to_utf8(command) << " argument " << i;
    }
  }
}

class Win32ProcessListTest : public ::testing::Test {
 protected:
  // Replaces tasklist with a helper program expected next to the test program, whose arguments
  // choose how it behaves.
  Win32ProcessList probe(std::vector<std::wstring> args) {
    fs::path exe = os::executable_path().parent_path() / "ryx_process_probe.exe";
    return Win32ProcessList(exe, std::move(args));
  }
};

TEST_F(Win32ProcessListTest, TasklistListsThisProgram) {
  // Built without arguments, this one runs the real tasklist and not the probe.
  auto text = Win32ProcessList().snapshot(8000);
  ASSERT_TRUE(text.ok()) << text.error();
  if (text->empty()) GTEST_SKIP() << "tasklist lists nothing here (Wine's tasklist is a stub)";
  // Both sides are put in lower case, since the listed name may differ in case from the path of
  // the program.
  EXPECT_NE(lower(*text).find(lower(os::path_to_utf8(os::executable_path().filename()))), std::string::npos)
      << text->substr(0, 400);
}

TEST_F(Win32ProcessListTest, TheWholeOutputArrivesAsTextLines) {
  // Far more than a pipe holds: the child blocks until we read.
  auto text = probe({L"print", L"20000"}).snapshot(30000);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 20000);
  // The expected lines end in a bare newline, so the carriage returns must be gone from the text.
  EXPECT_EQ(text->find('\r'), std::string::npos);
  // Rows count from 0, so the last of 20000 is number 19999. Finding it at the very end shows that
  // the tail was not lost.
  const std::string last = "\"probe.exe\",\"19999\",\"Console\",\"1\",\"1,234 K\"\n";
  // Guards the subtraction below, which would wrap round for a text shorter than the last line.
  ASSERT_GE(text->size(), last.size());
  EXPECT_EQ(text->substr(text->size() - last.size()), last);
}

TEST_F(Win32ProcessListTest, FailuresHaveAShortReason) {
  auto failed = probe({L"exit", L"3"}).snapshot(30000);
  ASSERT_FALSE(failed.ok());
  // The child ran and ended with 3, and that number must reach the error text. The next case never
  // starts at all and needs another reason.
  EXPECT_NE(failed.error().find("exit code 3"), std::string::npos) << failed.error();

  auto missing =
      Win32ProcessList(os::executable_path().parent_path() / "no-such-program.exe", {}).snapshot(5000);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot run"), std::string::npos) << missing.error();
}

TEST_F(Win32ProcessListTest, ATimeOutEndsTheChild) {
  TempDir dir;
  const fs::path pid_file = dir / "probe.pid";
  // The probe gets a path for its process id, which is how the test can find the child after
  // snapshot() has given up on it.
  auto text = probe({L"stall", pid_file.native()}).snapshot(1000);
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().find("timed out"), std::string::npos) << text.error();
  if (!fs::exists(pid_file)) {
    // Ended before it got going: a child that lived on would write the file in a moment.
    ::Sleep(3000);
    EXPECT_FALSE(fs::exists(pid_file)) << "the child lived on after the time-out";
    return;
  }
  unsigned long pid = 0;
  std::ifstream(pid_file) >> pid;
  // A file without a number in it would leave 0 here, and there would be no process to check.
  ASSERT_NE(pid, 0u);
  HANDLE child = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (child == nullptr) return;  // gone already
  // A process handle is signalled when the process ends. The 10 seconds leave time for an ending
  // that is still under way.
  EXPECT_EQ(::WaitForSingleObject(child, 10000), WAIT_OBJECT_0) << "the child lived on after the time-out";
  ::CloseHandle(child);
}

}  // namespace
}  // namespace ryx::test
