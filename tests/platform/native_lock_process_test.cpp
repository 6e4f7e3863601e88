// The native lock against a real second process.
#include <gtest/gtest.h>

#include "platform/native.h"
#include "platform/os.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace ryx::test {
namespace {

using platform::LockOutcome;

class NativeLockAcrossProcesses : public ::testing::Test {
 protected:
  std::optional<int> probe(const std::string& name) {
    fs::path exe = os::executable_path().parent_path() / "ryx_lock_probe";
    exe += os::executable_path().extension();
    return run_program(exe, {name});
  }

  TempDir runtime_;
  // Only the Linux backend reads it; both processes see the same scratch folder.
  ScopedEnv env_{"XDG_RUNTIME_DIR", os::path_to_utf8(runtime_.path())};
  std::string name_ = unique_name("RyxLockProbe");
};

TEST_F(NativeLockAcrossProcesses, AnotherProcessIsRefusedWhileWeHoldTheLock) {
  auto lock = platform::make_native_instance_lock();
  ASSERT_EQ(lock->acquire(name_), LockOutcome::kAcquired);
  EXPECT_EQ(probe(name_), std::optional<int>(1));
  lock.reset();
  EXPECT_EQ(probe(name_), std::optional<int>(0));
}

TEST_F(NativeLockAcrossProcesses, TheLockOfAProcessThatEndedWithoutReleasingIsFree) {
  ASSERT_EQ(probe(name_), std::optional<int>(0));
  EXPECT_EQ(platform::make_native_instance_lock()->acquire(name_), LockOutcome::kAcquired);
}

}  // namespace
}  // namespace ryx::test
