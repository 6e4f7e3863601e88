/*
 * Checks on each lock backend that a name has one holder at a time, that names do not affect each
 * other, and that unusable names are reported as failures. Every test builds several lock objects
 * from one world, so they compete as separate instances would.
 */
#include <gtest/gtest.h>

#include "backends.h"
#include "test_support.h"

namespace ryx::test {
namespace {

using platform::LockOutcome;

class InstanceLockContract : public ::testing::TestWithParam<Backend<LockWorld>> {
 protected:
  std::unique_ptr<LockWorld> world_ = GetParam().make_world();
  std::string name_ = unique_name("RyxLockTest");
};

TEST_P(InstanceLockContract, SecondHolderIsRefusedUntilTheFirstIsGone) {
  auto first = world_->make();
  ASSERT_EQ(first->acquire(name_), LockOutcome::kAcquired);
  auto second = world_->make();
  EXPECT_EQ(second->acquire(name_), LockOutcome::kAlreadyRunning);

  // The refused object is still alive: it must not keep the name taken for the next instance.
  first.reset();
  auto third = world_->make();
  EXPECT_EQ(third->acquire(name_), LockOutcome::kAcquired);
  // The object refused earlier tries again and must now lose to the third, which shows that its
  // first refusal left nothing behind.
  EXPECT_EQ(second->acquire(name_), LockOutcome::kAlreadyRunning);
}

TEST_P(InstanceLockContract, NamesAreIndependent) {
  const std::string other = unique_name("RyxLockTestOther");
  auto a = world_->make();
  auto b = world_->make();
  ASSERT_EQ(a->acquire(name_), LockOutcome::kAcquired);
  EXPECT_EQ(b->acquire(other), LockOutcome::kAcquired);
  EXPECT_EQ(b->acquire(name_), LockOutcome::kAlreadyRunning);
  // Also shows that b kept this name although its attempt on the other one was refused.
  EXPECT_EQ(a->acquire(other), LockOutcome::kAlreadyRunning);
}

TEST_P(InstanceLockContract, NamesThatCannotBeLockedFail) {
  for (const std::string bad : {"", "a/b", "a\\b", "../escape"}) {
    SCOPED_TRACE("name '" + bad + "'");
    EXPECT_EQ(world_->make()->acquire(bad), LockOutcome::kFailed);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, InstanceLockContract, ::testing::ValuesIn(lock_backends()),
                         BackendNamer());

}  // namespace
}  // namespace ryx::test
