// The Windows side of installing an update, under Wine: the trust check refusing files, the
// detached start with a cleaned environment, and the restart script run by cmd.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/test_dirs.h"
#include "platform/os.h"
#include "platform/win32/win32_backends.h"
#include "update/updater.h"

namespace ryx::update {
namespace {

using platform::PublisherIdentity;
using platform::win32::publisher_matches;
using platform::win32::Win32Launcher;
using platform::win32::Win32TrustCheck;
using testing::TempDir;

// Waits (bounded) for something a separate process leaves behind.
template <class F>
bool eventually(F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(Win32TrustCheck, UnsignedFilesAreRefused) {
  TempDir dir;
  const auto file = dir.path() / "RyxHelper_new.exe";
  std::filesystem::copy_file(os::executable_path(), file);  // a mingw build carries no signature
  EXPECT_EQ(Win32TrustCheck(PublisherIdentity{}).verify(file, "").error(),
            "no publisher identity in this build");
  PublisherIdentity publisher{"Ryx Test Publisher", "Ryx Test CA", "", ""};
  Status verdict = Win32TrustCheck(publisher).verify(file, "");
  EXPECT_FALSE(verdict.ok());
  std::ofstream(dir.path() / "plain.exe") << "not a program";
  EXPECT_FALSE(Win32TrustCheck(publisher).verify(dir.path() / "plain.exe", "").ok());
  EXPECT_FALSE(Win32TrustCheck(publisher).verify(dir.path() / "missing.exe", "").ok());
}

// Files signed by the test PKI (tests/tools/test_pki.py) whose root ctest's ryx_test_pki fixture
// trusts in the prefix: the same program signed by our publisher, altered after signing, and
// signed by another publisher under the same root.
TEST(Win32TrustCheck, SignedFilesAreCheckedForIntegrityAndPublisher) {
  const char* pki_env = std::getenv("RYX_TEST_PKI");
  if (pki_env == nullptr || *pki_env == '\0')
    GTEST_SKIP() << "no test PKI (ctest's ryx_test_pki fixture makes one)";
  const std::filesystem::path pki(pki_env);
  std::string thumbprint;
  std::string stranger_thumbprint;
  std::ifstream(pki / "publisher.sha1") >> thumbprint;
  std::ifstream(pki / "stranger-publisher.sha1") >> stranger_thumbprint;
  ASSERT_EQ(thumbprint.size(), 40u);
  ASSERT_EQ(stranger_thumbprint.size(), 40u);
  const PublisherIdentity by_name{"Ryx Test Publisher", "Ryx Test Root", "", ""};
  const PublisherIdentity by_thumbprint{"", "", thumbprint, ""};
  struct {
    const char* file;
    PublisherIdentity publisher;
    const char* error;  // empty: accepted
  } cases[] = {
      {"signed.exe", by_name, ""},
      {"signed.exe", by_thumbprint, ""},
      {"signed.exe", {"Ryx Other Publisher", "Ryx Test Root", "", ""}, "signed by another publisher"},
      {"other.exe", by_name, "signed by another publisher"},
      {"other.exe", by_thumbprint, "signed by another publisher"},
      {"tampered.exe", by_name, "signature not trusted"},
      // The publisher's own certificate, but from a root the machine does not trust: only the
      // chain can refuse it.
      {"stranger.exe", {"", "", stranger_thumbprint, ""}, "signature not trusted"},
      {"stranger.exe", by_name, "signature not trusted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " for " + c.publisher.subject + c.publisher.thumbprint);
    TempDir dir;
    // Under the name an update has, away from the fixture's folder.
    const auto file = dir.path() / NEW_EXE_FILE_NAME;
    std::filesystem::copy_file(pki / c.file, file);
    Status verdict = Win32TrustCheck(c.publisher).verify(file, "");
    if (*c.error == '\0') {
      EXPECT_TRUE(verdict.ok()) << verdict.error();
    } else {
      ASSERT_FALSE(verdict.ok());
      EXPECT_EQ(verdict.error().rfind(c.error, 0), 0u) << verdict.error();
    }
  }
}

TEST(Win32TrustCheck, PublisherMatchIsNotMerelySigned) {
  const std::string sha1(40, 'a');
  const std::string sha256(64, 'b');
  struct {
    const char* name;
    PublisherIdentity publisher;
    bool match;
  } cases[] = {
      {"subject_and_issuer", {"Ryx", "CA", "", ""}, true},
      {"other_subject", {"Mallory", "CA", "", ""}, false},
      {"other_issuer", {"Ryx", "Other CA", "", ""}, false},
      {"subject_only_is_not_enough", {"Ryx", "", "", ""}, false},
      {"nothing_set", {}, false},
      {"sha1_thumbprint_with_spaces",
       {"", "", "AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA", ""},
       true},
      {"sha256_thumbprint", {"", "", std::string(64, 'B'), ""}, true},
      {"thumbprint_decides", {"Ryx", "CA", std::string(40, 'c'), ""}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(publisher_matches(c.publisher, "Ryx", "CA", sha1, sha256), c.match) << c.name;
}

TEST(Win32Launcher, DetachedStartDropsTheNamedVariables) {
  TempDir dir;
  ::SetEnvironmentVariableW(L"RYX_PRIVATE_TEST", L"1");
  ::SetEnvironmentVariableW(L"RYX_KEPT_TEST", L"1");
  wchar_t system_dir[MAX_PATH] = {};
  ::GetSystemDirectoryW(system_dir, MAX_PATH);
  Win32Launcher launcher;
  ASSERT_TRUE(launcher.start_detached(std::filesystem::path(system_dir) / "cmd.exe", {"/c", "set > env.txt"},
                                      dir.path(), {"ryx_private_test"}));
  const auto out = dir.path() / "env.txt";
  ASSERT_TRUE(eventually([&] {
    auto text = os::read_file(out);
    return text && text->find("RYX_KEPT_TEST") != std::string::npos;
  }));
  EXPECT_EQ(testing::read_text(out).find("RYX_PRIVATE_TEST"), std::string::npos);
  EXPECT_FALSE(launcher.start_detached(dir.path() / "missing.exe", {}, dir.path(), {}).ok());
}

TEST(Win32Launcher, RestartScriptMovesTheNewExecutableAndDeletesItself) {
  // Spaces, cmd's special characters, and names outside ASCII (read as UTF-8 after chcp).
  const char* folders[] = {"Ryx (x86) & co", "J\xc3\xb6rg \xe6\x9b\xb4\xe6\x96\xb0"};
  for (const char* folder : folders) {
    TempDir base;
    const auto dir = base.path() / os::path_from_utf8(folder);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Ryx Helper.exe") << "old";
    std::ofstream(dir / NEW_EXE_FILE_NAME) << "new";
    const auto script = dir / BATCH_SCRIPT_NAME;
    std::ofstream(script, std::ios::binary) << batch_restart_script(dir, "Ryx Helper.exe", {});
    ASSERT_TRUE(Win32Launcher().start_script(script, dir, {})) << folder;
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(script); })) << folder;
    EXPECT_EQ(testing::read_text(dir / "Ryx Helper.exe"), "new") << folder;
    EXPECT_FALSE(std::filesystem::exists(dir / NEW_EXE_FILE_NAME)) << folder;
  }
}

}  // namespace
}  // namespace ryx::update
