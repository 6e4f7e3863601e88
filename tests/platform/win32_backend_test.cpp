// The Windows backends beyond the shared contracts: registry values, sharing rules, styles.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/os.h"
#include "platform/win32/win32_backends.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace ryx::test {
namespace {

using namespace platform::win32;
using platform::MessageIcon;

// A registry path under the current user for one test. The constructor only picks the name and
// creates nothing; the code under test creates the key, and the destructor deletes whatever is
// there.
class ScratchKey {
 public:
  ScratchKey() : path_(os::path_from_utf8("Software\\RyxHelperTest-" + unique_name("key")).native()) {}
  // Deletes the key with its Run subkey. If the test never created it, the call just returns an
  // error, which does not matter here.
  ~ScratchKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;
  // Lies below path_, so that the destructor's delete takes it along.
  std::wstring run() const { return path_ + L"\\Run"; }

  // The value's type and text, as the system will read it at log-on.
  std::pair<DWORD, std::wstring> value(const wchar_t* name) const {
    DWORD type = 0;
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    // RRF_NOEXPAND matters for the type check: without it an expandable string would be expanded
    // and reported as REG_SZ. The size goes in as bytes, not characters.
    if (::RegGetValueW(HKEY_CURRENT_USER, run().c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, data,
                       &size) != ERROR_SUCCESS) {
      // Any failure ends here, also a value too long for the buffer, so REG_NONE stands for "could
      // not be read".
      return {REG_NONE, L"(missing)"};
    }
    return {type, data};
  }

 private:
  std::wstring path_;
};

TEST(Win32Autostart, StoresTheQuotedPathAsAStringValue) {
  const char* paths[] = {
      "C:\\Program Files\\Ryx Helper\\RyxHelper.exe",
      "C:\\Users\\Zo\xc3\xab\\AppData\\Local\\Ryx\\\xe6\x97\xa5.exe",
  };
  for (const char* exe : paths) {
    SCOPED_TRACE(exe);
    ScratchKey key;
    // Nothing has created the Run key at this point, so set(true) has to create the whole path.
    Win32Autostart entry("RyxHelper", os::path_from_utf8(exe), key.run());
    ASSERT_TRUE(entry.set(true).ok()) << "the key is created when missing";
    auto [type, text] = key.value(L"RyxHelper");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_TRUE(text == L"\"" + os::path_from_utf8(exe).native() + L"\"");
    ASSERT_TRUE(entry.set(false).ok());
    EXPECT_EQ(key.value(L"RyxHelper").first, static_cast<DWORD>(REG_NONE));
  }
}

TEST(Win32Autostart, RemovingFromAMissingKeyIsNoError) {
  // The key is never created in this test, so both calls below meet a path that does not exist.
  ScratchKey key;
  Win32Autostart entry("RyxHelper", "C:\\ryx.exe", key.run());
  EXPECT_TRUE(entry.set(false).ok());
  EXPECT_FALSE(entry.enabled());
}

// The setup program's side of the quit channel: open the named event by the lock's name and set it.
bool ask_to_quit(const std::string& lock_name) {
  const std::wstring event = os::path_from_utf8(lock_name + platform::QUIT_EVENT_SUFFIX).native();
  // Opens an existing event and never creates one, so a null handle tells that nobody is listening
  // under this name.
  HANDLE h = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str());
  if (h == nullptr) return false;
  const bool set = ::SetEvent(h) != FALSE;
  ::CloseHandle(h);
  return set;
}

TEST(Win32InstanceLock, EachQuitRequestReachesTheHolderOnceAndEndsWithTheLock) {
  const std::string name = unique_name("RyxQuitTest");
  EXPECT_FALSE(ask_to_quit(name)) << "nobody listens yet";
  // Atomic because the callback counts while this thread polls, and declared outside the block so
  // that it outlives the listener.
  std::atomic<int> requests{0};
  {
    Win32InstanceLock lock;
    ASSERT_EQ(lock.acquire(name), platform::LockOutcome::kAcquired);
    ASSERT_TRUE(lock.listen_for_quit(name, [&requests] { ++requests; }));
    // The second round shows that the listener goes back to waiting after a request. Had the first
    // request been counted twice, the total would be 3 instead of 2 at the end.
    for (int expected = 1; expected <= 2; ++expected) {
      ASSERT_TRUE(ask_to_quit(name));
      // Polls for at most about 2 seconds (200 times 10 ms) and leaves as soon as the count is
      // reached.
      for (int i = 0; i < 200 && requests.load() < expected; ++i) ::Sleep(10);
      EXPECT_EQ(requests.load(), expected);
    }
  }
  // The listener has stopped with the lock, and the channel is gone with it.
  EXPECT_FALSE(ask_to_quit(name));
  EXPECT_EQ(requests.load(), 2);
  Win32InstanceLock other;
  // A backslash may only follow a namespace prefix such as Local in an object name, so no event
  // can be created here.
  EXPECT_FALSE(other.listen_for_quit("a\\b", [] {}));
}

TEST(Win32Launcher, StylesAreOkWithTheMatchingIcon) {
  // MB_OK is 0 and MB_ICONINFORMATION is 0x40, which makes 64.
  EXPECT_EQ(message_box_style(MessageIcon::kInformation), 64u);
  EXPECT_EQ(message_box_style(MessageIcon::kWarning), static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(message_box_style(MessageIcon::kError), static_cast<UINT>(MB_OK | MB_ICONERROR));
}

// Opens the file the way a scanner or an editor might: others may read, nobody may rename over it.
HANDLE open_without_delete_sharing(const fs::path& file) {
  return ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(Win32ReplaceFile, WaitsBrieflyForAProgramThatHoldsTheFile) {
  TempDir dir;
  const fs::path file = dir / "config.json";
  ASSERT_TRUE(os::replace_file_atomically(file, "old").ok());
  HANDLE held = open_without_delete_sharing(file);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The file is held when the replacement starts and let go about 100 ms later, so only a call
  // that tries again can succeed.
  std::thread releaser([held] {
    ::Sleep(100);
    ::CloseHandle(held);
  });
  Status st = os::replace_file_atomically(file, "new");
  // Joined before the assertion: leaving the test with a joinable thread would end the whole
  // process.
  releaser.join();
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(*os::read_file(file), "new");
}

TEST(Win32ReplaceFile, GivesUpOnAFileHeldForGoodAndKeepsIt) {
  TempDir dir;
  const fs::path file = dir / "config.json";
  ASSERT_TRUE(os::replace_file_atomically(file, "old").ok());
  HANDLE held = open_without_delete_sharing(file);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle is closed only after this call has returned, so no amount of retrying can help it.
  Status st = os::replace_file_atomically(file, "new");
  ::CloseHandle(held);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(*os::read_file(file), "old");
  // Besides the old text, the folder must hold no left-over temporary file from the attempt that
  // failed.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(Win32Os, ThreadNameIsVisibleWhereTheSystemKeepsOne) {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time because older systems lack this function, and a direct call would keep
  // the test program from starting there.
  FARPROC proc = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  std::wstring seen = L"(unsupported)";
  // The naming is done in a thread of its own, so the test runner's thread keeps its name.
  std::thread([&] {
    os::set_current_thread_name("engine");
    if (proc == nullptr) return;
    // The step through a plain function pointer avoids the compiler's warning about casting
    // between unlike function types.
    auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
    PWSTR text = nullptr;
    if (SUCCEEDED(get(::GetCurrentThread(), &text)) && text != nullptr) {
      // Copied before LocalFree() releases the system's buffer.
      seen = text;
      ::LocalFree(text);
    }
  }).join();
  // Asked again out here because GTEST_SKIP only returns from the function it stands in, which in
  // the thread would be the lambda.
  if (proc == nullptr) GTEST_SKIP() << "this system keeps no thread names";
  EXPECT_TRUE(seen == L"engine");
}

}  // namespace
}  // namespace ryx::test
