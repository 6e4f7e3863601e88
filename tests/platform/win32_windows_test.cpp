// The Windows backends that act on real windows: the foreground, the hand-over of the foreground,
// the floating and click-through styles, layered alpha, moves, finding windows by title and the
// title bar's shade. They need a desktop with a display (Wine: an X server); this program's cases
// run one at a time, since the desktop, its foreground and its pointer are shared by all of them.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/os.h"
#include "platform/title_bar.h"
#include "platform/win32/win32_backends.h"
#include "platform/window_styles.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace ryx::test {
namespace {

using namespace platform::win32;
using platform::NativeWindow;

// Only ASCII letters are folded. The bytes of a UTF-8 letter such as an accented one pass through
// unchanged, so two paths that differ in the case of such a letter still compare as different.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Goes through a filesystem path because its native string is UTF-16 on Windows, which is what the
// W functions take. A title with letters outside ASCII therefore reaches them intact.
std::wstring wide(const std::string& utf8) { return os::path_from_utf8(utf8).native(); }

NativeWindow native(HWND hwnd) { return reinterpret_cast<NativeWindow>(hwnd); }

// Dispatches this thread's messages until `done` holds or the time is up; whether it held.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000) {
  // The steady clock keeps the wait the same length when the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    MSG msg;
    // The queue is emptied before the condition is asked, so a click that is already waiting
    // counts in this pass. The null window handle takes in messages for every window of this
    // thread, including child windows.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // The condition is asked before the deadline, so it is tested at least once even with a
    // timeout of 0, and one that comes true in the last pass still counts.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The condition never holds, so this waits the full time while the windows keep handling messages.
// A plain sleep would leave paint, activation and input messages lying in the queue.
void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

// A plain top-level window of this thread that counts the left clicks it receives.
class TestWindow {
 public:
  TestWindow(const std::string& title, RECT r, DWORD ex_style = 0, int show = SW_SHOW) {
    // A popup without a frame is all client area: {100, 100, 300, 260} gives 200 by 160 pixels,
    // and a left click anywhere in it arrives as WM_LBUTTONDOWN. A title bar or border would get
    // non-client messages instead, which are not counted.
    hwnd_ = ::CreateWindowExW(ex_style, class_name(), wide(title).c_str(), WS_POPUP, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    // On failure the handle stays null and nothing else is done. The fixture's SetUp reads that as
    // a sign that there is no display.
    if (hwnd_ == nullptr) return;
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&clicks_));
    // A window made with SW_HIDE exists but has never been on the screen, so a test can set its
    // styles first and then choose how it is shown.
    if (show != SW_HIDE) ::ShowWindow(hwnd_, show);
    pump_for(50);
  }
  // Windows lets only the creating thread destroy a window, so this object must end on the thread
  // that made it. Messages sent during the destruction still find clicks_ alive, since members go
  // after this body.
  ~TestWindow() {
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  }
  // The window keeps the address of clicks_ in its user data and the destructor destroys the
  // handle. A copy would destroy the same window twice and have a counter that no window updates.
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  NativeWindow native() const { return reinterpret_cast<NativeWindow>(hwnd_); }
  int clicks() const { return clicks_; }

 private:
  static const wchar_t* class_name() {
    // The class is registered once, when the first window is made, and later windows share it.
    // Registering the same name again in this process would fail.
    static const ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = proc;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
      wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      wc.lpszClassName = L"RyxTestWindow";
      return ::RegisterClassW(&wc);
    }();
    // Without our class the window is made from the system's STATIC class. It can still be shown
    // and moved, but its clicks do not go through proc and are not counted.
    return atom != 0 ? L"RyxTestWindow" : L"STATIC";
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_LBUTTONDOWN) {
      // The pointer is null for messages that arrive while CreateWindowExW is still running,
      // because the constructor stores it only afterwards. Only the press is counted, so a press
      // and release make one click.
      if (auto* clicks = reinterpret_cast<int*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) ++*clicks;
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  HWND hwnd_ = nullptr;
  int clicks_ = 0;
};

// A window as a failure message shows it: handle, class, title and process.
std::string describe(HWND hwnd) {
  if (hwnd == nullptr) return "no window";
  // Text longer than 63 characters is cut to fit with its terminator. The buffers start empty, so
  // a handle that no longer names a window prints empty strings, and the process below stays 0.
  wchar_t cls[64] = L"";
  wchar_t text[64] = L"";
  ::GetClassNameW(hwnd, cls, 64);
  ::GetWindowTextW(hwnd, text, 64);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  std::ostringstream out;
  out << hwnd << " " << os::path_to_utf8(cls) << " \"" << os::path_to_utf8(text) << "\" of process " << pid;
  return out.str();
}

// The process probe showing a window of its own in front, ended when this goes.
class OtherProgramWindow {
 public:
  explicit OtherProgramWindow(const std::string& title) : title_(title) {
    const fs::path exe = os::executable_path().parent_path() / "ryx_process_probe.exe";
    // The quotes keep a path or title with spaces as one argument, so the title must not hold a
    // quote itself. The string is not const because CreateProcessW may write into the command line
    // it is given.
    std::wstring command = L"\"" + exe.native() + L"\" window \"" + wide(title) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // When the start fails, pi_ stays zeroed, and its null process handle is what wait_in_front
    // and the destructor check. The thread handle is closed at once, as only the process is waited
    // for and ended.
    if (::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                         &pi_)) {
      ::CloseHandle(pi_.hThread);
    }
  }
  // TerminateProcess returns before the process has ended. Waiting, for up to 5 seconds, keeps its
  // window from lingering in front while the next test works with the foreground.
  ~OtherProgramWindow() {
    if (pi_.hProcess == nullptr) return;
    ::TerminateProcess(pi_.hProcess, 0);
    ::WaitForSingleObject(pi_.hProcess, 5000);
    ::CloseHandle(pi_.hProcess);
  }
  OtherProgramWindow(const OtherProgramWindow&) = delete;
  OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

  // Its window once it is shown and in front; nullptr (and why in `failure`) when that does not
  // happen in time.
  HWND wait_in_front(std::string* failure = nullptr) {
    if (pi_.hProcess == nullptr) {
      if (failure) *failure = "the probe did not start";
      return nullptr;
    }
    HWND found = nullptr;
    pump_until(
        [&] {
          // Looked up again in each pass, so a window that has vanished does not leave an old
          // handle behind. The class and the whole title must both match, which keeps our own
          // window of the same title from being taken for the probe's.
          found = ::FindWindowW(L"RyxProbeWindow", wide(title_).c_str());
          return found != nullptr && ::GetForegroundWindow() == found;
        },
        15000);
    // Settled: Wine's X11 driver in the other process may still be handing the focus around.
    if (found != nullptr && ::GetForegroundWindow() == found) {
      pump_for(500);
      // A window that lost the front during the pause is not returned, and the reason below then
      // names the window that has it now.
      if (::GetForegroundWindow() == found) return found;
    }
    if (failure) {
      std::ostringstream why;
      // The exit code tells a probe that ended early from one that runs but never came to the
      // front. STILL_ACTIVE is what the system reports for a running process.
      DWORD code = 0;
      ::GetExitCodeProcess(pi_.hProcess, &code);
      why << "probe window " << describe(found) << ", in front " << describe(::GetForegroundWindow())
          << ", probe "
          << (code == STILL_ACTIVE ? std::string("running") : "ended with " + std::to_string(code));
      *failure = why.str();
    }
    return nullptr;
  }

 private:
  std::string title_;
  PROCESS_INFORMATION pi_{};
};

// Walks up the stacking order from the lower window, since GW_HWNDPREV gives the window just
// above. The order is strict: a window is not above itself, and a null lower window gives false.
bool is_above(HWND upper, HWND lower_window) {
  for (HWND h = ::GetWindow(lower_window, GW_HWNDPREV); h != nullptr; h = ::GetWindow(h, GW_HWNDPREV)) {
    if (h == upper) return true;
  }
  return false;
}

// Takes screen coordinates and sends real input, so the system's own hit testing picks the window
// that gets the click. A message posted to a chosen window would prove nothing about
// click-through. A failed assertion here leaves only this function, and the calling test goes on.
void click_at(POINT p) {
  ASSERT_TRUE(::SetCursorPos(p.x, p.y));
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(::SendInput(2, inputs, sizeof(INPUT)), 2u);
}

class Win32Windows : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running. The hidden probe window is destroyed again
  // before the body starts, so it cannot disturb the foreground or the stacking order.
  void SetUp() override {
    TestWindow probe("Ryx display probe", {0, 0, 8, 8}, 0, SW_HIDE);
    if (probe.hwnd() == nullptr) {
      GTEST_SKIP() << "no window can be made here (Wine makes windows only on an X display; "
                      "scripts/test gives the windows suite one)";
    }
  }
  std::unique_ptr<platform::WindowStyles> styles_ = platform::make_native_window_styles();
};

// ---- foreground ----------------------------------------------------------------------------

TEST_F(Win32Windows, TheForegroundNamesTheExecutableOfOurFrontWindow) {
  TestWindow window("Ryx foreground test", {0, 0, 64, 64});
  ::SetForegroundWindow(window.hwnd());
  // The change of foreground may take effect only after messages have been handled, so it is
  // waited for before the backend is asked.
  ASSERT_TRUE(pump_until([&] { return ::GetForegroundWindow() == window.hwnd(); }));
  // The two sides get the path from different calls, which may spell it in different case for the
  // same file.
  EXPECT_EQ(lower(Win32Foreground().foreground_executable()), lower(os::path_to_utf8(os::executable_path())));
}

TEST_F(Win32Windows, TheTakerBringsOurWindowToTheFrontOverAnotherProgram) {
  TestWindow ours("Ryx taker test", {40, 40, 240, 200});
  // A child control as focus target separates the two effects of the taker: the top-level window
  // comes to the front, and the keyboard focus goes to the control inside it.
  HWND field = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 120, 24, ours.hwnd(),
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(field, nullptr);
  // Started after our window is shown, so the front has really been lost to another process before
  // the taker is tried.
  OtherProgramWindow other(unique_name("Ryx other program"));
  std::string why;
  HWND theirs = other.wait_in_front(&why);
  ASSERT_NE(theirs, nullptr) << "the other program's window did not come to the front: " << why;

  Win32ForegroundTaker().take(ours.native(), native(field));
  EXPECT_TRUE(pump_until([&] { return ::GetForegroundWindow() == ours.hwnd(); }))
      << "in front: " << describe(::GetForegroundWindow()) << "; ours " << describe(ours.hwnd())
      << "; theirs " << describe(theirs);
  // GetFocus sees only the focus of the calling thread's own windows. That is enough here, because
  // both the window and its field were made on this thread.
  EXPECT_EQ(::GetFocus(), field);
}

// ---- floating and click-through ------------------------------------------------------------

TEST_F(Win32Windows, AClickReachesTheWindowBelowOnlyThroughAClickThroughWindow) {
  struct Case {
    const char* name;
    bool click_through;
    bool below_gets_it;
  };
  const RECT area{100, 100, 300, 260};
  // The middle of the area: (100 + 300) / 2 = 200 and (100 + 260) / 2 = 180. Both windows cover it
  // completely, so only their styles decide which one gets the click.
  const POINT spot{200, 180};
  for (const Case& c : {Case{"click-through", true, true}, Case{"floating only", false, false}}) {
    SCOPED_TRACE(c.name);
    TestWindow below("Ryx below", area);
    TestWindow floating("Ryx floating", area, 0, SW_HIDE);
    ASSERT_TRUE(styles_->make_floating(floating.native(), c.click_through));
    ::ShowWindow(floating.hwnd(), SW_SHOWNOACTIVATE);
    pump_for(100);

    // Exactly one of the two windows must get the click. The checks below are the same for both
    // cases and only the roles change places.
    const TestWindow& target = c.below_gets_it ? below : floating;
    const TestWindow& passed = c.below_gets_it ? floating : below;
    EXPECT_EQ(::WindowFromPoint(spot), target.hwnd());
    click_at(spot);
    EXPECT_TRUE(pump_until([&] { return target.clicks() > 0; })) << "the click did not arrive";
    // Reaching one click ends the wait, so the exact count is checked separately to catch a click
    // that was delivered twice.
    EXPECT_EQ(target.clicks(), 1);
    EXPECT_EQ(passed.clicks(), 0);
  }
}

TEST_F(Win32Windows, AFloatingWindowStaysOnTopAndShownWithoutActivationLeavesTheForeground) {
  struct Case {
    const char* name;
    int show;
    bool keeps_foreground;
  };
  // WS_EX_NOACTIVATE keeps clicks from activating the window, but a plain SW_SHOW still activates
  // it (measured under Wine): our floating windows are shown without activation.
  for (const Case& c : {Case{"SW_SHOWNOACTIVATE", SW_SHOWNOACTIVATE, true},
                        Case{"SW_SHOWNA", SW_SHOWNA, true}, Case{"SW_SHOW", SW_SHOW, false}}) {
    SCOPED_TRACE(c.name);
    TestWindow front("Ryx front", {60, 60, 360, 300});
    ::SetForegroundWindow(front.hwnd());
    ASSERT_TRUE(pump_until([&] { return ::GetForegroundWindow() == front.hwnd(); }));

    TestWindow floating("Ryx banner", {120, 120, 320, 200}, 0, SW_HIDE);
    ASSERT_TRUE(styles_->make_floating(floating.native(), false));
    const auto style = styles_->extended_style(floating.native());
    ASSERT_TRUE(style.has_value());
    constexpr DWORD kFloating = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    // Comparing with the whole mask requires all three styles. A test for a nonzero result would
    // pass with just one of them.
    EXPECT_EQ(*style & kFloating, kFloating);
    EXPECT_EQ(*style & (WS_EX_LAYERED | WS_EX_TRANSPARENT), 0u) << "click-through was not asked for";

    ::ShowWindow(floating.hwnd(), c.show);
    pump_for(200);
    // For SW_SHOW nothing is required of the foreground, only that the window still ends up above
    // the normal one afterwards.
    if (c.keeps_foreground) {
      EXPECT_EQ(::GetForegroundWindow(), front.hwnd());
    }
    // Raising and activating the normal window does not put it over the floating one.
    ::SetForegroundWindow(front.hwnd());
    ::SetWindowPos(front.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pump_for(50);
    EXPECT_TRUE(is_above(floating.hwnd(), front.hwnd()));
    // The point (200, 150) lies inside both rectangles, 60 to 360 by 60 to 300 and 120 to 320 by
    // 120 to 200, so the hit test shows which window is really on top there.
    EXPECT_EQ(::WindowFromPoint({200, 150}), floating.hwnd());
  }
}

TEST_F(Win32Windows, AWindowThatIsGoneTakesNoStyle) {
  HWND gone = nullptr;
  {
    TestWindow window("Ryx gone", {0, 0, 32, 32}, 0, SW_HIDE);
    // The handle outlives the inner scope, whose end destroys the window, so the calls below get a
    // value that was valid a moment ago.
    gone = window.hwnd();
  }
  EXPECT_FALSE(styles_->make_floating(native(gone), true));
  EXPECT_FALSE(styles_->extended_style(native(gone)).has_value());
  EXPECT_FALSE(styles_->set_opacity(native(gone), 0.5));
  EXPECT_FALSE(styles_->make_floating(0, false));
}

// The dimmer kept out of captures: the affinity set is the one the system reports back, and a
// system without the capture-free affinity is never asked (it would black the window out instead).
TEST_F(Win32Windows, TheCaptureExclusionIsTheAffinityReadBack) {
  TestWindow window("Ryx uncaptured", {0, 0, 32, 32});
  // When the backend says the exclusion is not available, a request for it must fail as well. The
  // version is read only to explain the skip.
  if (!styles_->capture_exclusion_available()) {
    EXPECT_FALSE(styles_->set_capture_excluded(window.native(), true));
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // RtlGetVersion reports the real build, while GetVersionEx answers according to the program's
    // manifest. The step through void* avoids a compiler warning about casting between unlike
    // function types.
    auto version = reinterpret_cast<RtlGetVersion>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // If the function is not found, info stays zeroed and the skip message shows build 0.
    if (version != nullptr) version(&info);
    GTEST_SKIP() << "this system keeps no window out of captures: that needs Windows 10 version 2004 (build "
                    "19041) or later, and this one reports build "
                 << info.dwBuildNumber;
  }
  using GetAffinity = BOOL(WINAPI*)(HWND, DWORD*);
  auto get = reinterpret_cast<GetAffinity>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetWindowDisplayAffinity")));
  ASSERT_NE(get, nullptr);
  if (!styles_->set_capture_excluded(window.native(), true)) {
    DWORD affinity = 0;
    GTEST_SKIP() << "the affinity does not read back here (Wine stores none; read back "
                 << (get(window.hwnd(), &affinity) ? std::to_string(affinity) : std::string("nothing"))
                 << ")";
  }
  // Read straight from the system and not through the backend, so the test does not rest on the
  // backend's own report of success.
  DWORD affinity = 0;
  ASSERT_TRUE(get(window.hwnd(), &affinity));
  EXPECT_EQ(affinity, 0x11u);
  EXPECT_TRUE(styles_->set_capture_excluded(window.native(), false));
  ASSERT_TRUE(get(window.hwnd(), &affinity));
  // Lifting the exclusion has to bring the affinity back to 0.
  EXPECT_EQ(affinity, 0u);
  EXPECT_FALSE(styles_->set_capture_excluded(0, true));
}

// ---- opacity, moves and titles -------------------------------------------------------------

TEST_F(Win32Windows, OpacityIsTheLayeredAlphaReadBack) {
  struct Case {
    double opacity;
    BYTE alpha;
  };
  TestWindow window("Ryx faded", {0, 0, 64, 64});
  // Half gives 0.5 * 255 = 127.5, rounded to 128. Values outside 0 to 1 are clamped: -0.3 ends at
  // 0 and 7.0 at 255.
  for (const Case& c : {Case{0.5, 128}, Case{1.0, 255}, Case{0.0, 0}, Case{-0.3, 0}, Case{7.0, 255}}) {
    SCOPED_TRACE(c.opacity);
    ASSERT_TRUE(styles_->set_opacity(window.native(), c.opacity));
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(window.hwnd(), nullptr, &alpha, &flags));
    // The alpha value counts only when this flag is set, so it is checked along with the number.
    EXPECT_NE(flags & LWA_ALPHA, 0u);
    EXPECT_EQ(alpha, c.alpha);
  }
  EXPECT_NE(*styles_->extended_style(window.native()) & WS_EX_LAYERED, 0u);
  // NaN compares false with every bound, so clamping cannot be relied on to handle it. It is
  // refused instead.
  EXPECT_FALSE(styles_->set_opacity(window.native(), std::nan("")));
}

TEST_F(Win32Windows, AClickThroughWindowMadeLayeredStaysOpaqueUnlessFadedBefore) {
  // Layered with no alpha yet would draw nothing at all.
  TestWindow fresh("Ryx fresh dimmer", {0, 0, 64, 64});
  ASSERT_TRUE(styles_->make_floating(fresh.native(), true));
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(::GetLayeredWindowAttributes(fresh.hwnd(), nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 255);

  TestWindow faded("Ryx faded dimmer", {0, 0, 64, 64});
  ASSERT_TRUE(styles_->set_opacity(faded.native(), 0.25));
  ASSERT_TRUE(styles_->make_floating(faded.native(), true));
  ASSERT_TRUE(::GetLayeredWindowAttributes(faded.hwnd(), nullptr, &alpha, &flags));
  // 0.25 * 255 = 63.75, rounded to 64. Making the window click-through must keep this alpha and
  // not reset it to the 255 of a fresh window.
  EXPECT_EQ(alpha, 64);
}

TEST_F(Win32Windows, AMoveKeepsTheSizeAndTheActivation) {
  TestWindow front("Ryx front", {0, 0, 50, 50});
  ::SetForegroundWindow(front.hwnd());
  ASSERT_TRUE(pump_until([&] { return ::GetForegroundWindow() == front.hwnd(); }));
  // Showing this window with the default SW_SHOW activates it, so the front window has to be
  // brought back before the move. Otherwise the last check would say nothing about activation.
  TestWindow window("Ryx dragged", {10, 20, 130, 100});
  ::SetForegroundWindow(front.hwnd());
  ASSERT_TRUE(pump_until([&] { return ::GetForegroundWindow() == front.hwnd(); }));

  ASSERT_TRUE(styles_->move(window.native(), 300, 210));
  pump_for(50);
  RECT r{};
  ASSERT_TRUE(::GetWindowRect(window.hwnd(), &r));
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 210);
  // The rectangle was given by its edges: 130 - 10 = 120 wide and 100 - 20 = 80 high.
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 80);
  EXPECT_EQ(::GetForegroundWindow(), front.hwnd());
}

TEST_F(Win32Windows, FindingByTitleTakesTheWholeTitleInItsCase) {
  const std::string title = unique_name("Ryx Zo\xc3\xab Helper");
  // The window is never shown, so the search has to find hidden windows too. The title holds a
  // letter outside ASCII, which tests the conversion between UTF-8 and UTF-16.
  TestWindow window(title, {0, 0, 32, 32}, 0, SW_HIDE);
  const auto found = styles_->find_by_title(title);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, window.native());
  std::string upper = title;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Near misses: one character short, other case, a space after or before, and the empty title. A
  // search by prefix or without regard to case would accept some of them.
  for (const std::string& other :
       {title.substr(0, title.size() - 1), upper, title + " ", " " + title, std::string()}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(styles_->find_by_title(other).has_value());
  }
}

TEST_F(Win32Windows, TheTitleBarIsShadedOnceOurWindowExists) {
  const std::string title = unique_name("Ryx Helper main");
  auto title_bar = platform::make_native_title_bar();
  // No window has this title yet, so there is nothing to shade and the call has to report that.
  EXPECT_FALSE(title_bar->try_shade(title, true));

  // Another program's window of that name is not ours to shade.
  OtherProgramWindow other(title);
  std::string why;
  ASSERT_NE(other.wait_in_front(&why), nullptr) << why;
  // The lookup does find the other program's window. The refusal on the next line therefore comes
  // from whose window it is and not from a title that was not found.
  ASSERT_TRUE(styles_->find_by_title(title).has_value());
  EXPECT_FALSE(title_bar->try_shade(title, true));

  // The request itself may fail (Wine has no desktop window manager): finding the window counts.
  TestWindow window(title, {0, 0, 200, 120});
  EXPECT_EQ(styles_->find_by_title(title), window.native()) << "ours comes before theirs";
  EXPECT_TRUE(title_bar->try_shade(title, true));
  EXPECT_TRUE(title_bar->try_shade(title, false));
}

}  // namespace
}  // namespace ryx::test
