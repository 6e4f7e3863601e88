/*
 * Holds the simulated and the native autostart backends to the same expectations. Entries are made
 * by name from one world per test, and separate objects with the same name must agree on what is
 * stored.
 */
#include <gtest/gtest.h>

#include "backends.h"
#include "test_support.h"

namespace ryx::test {
namespace {

class AutostartContract : public ::testing::TestWithParam<Backend<AutostartWorld>> {
 protected:
  std::unique_ptr<AutostartWorld> world_ = GetParam().make_world();
};

TEST_P(AutostartContract, MissingEntryIsOffAndRemovingItIsNoError) {
  auto entry = world_->make("RyxHelper");
  EXPECT_FALSE(entry->enabled());
  // Turning off what was never on succeeds, so callers need not ask first.
  EXPECT_TRUE(entry->set(false).ok()) << entry->set(false).error();
  EXPECT_FALSE(entry->enabled());
}

TEST_P(AutostartContract, OnAndOffAreStoredNotRemembered) {
  auto writer = world_->make("RyxHelper");
  ASSERT_TRUE(writer->set(true).ok()) << writer->set(true).error();
  ASSERT_TRUE(writer->set(true).ok()) << "turning on twice";
  EXPECT_TRUE(writer->enabled());

  // A second object under the same name can know the state only by reading the store.
  auto reader = world_->make("RyxHelper");
  EXPECT_TRUE(reader->enabled());
  ASSERT_TRUE(reader->set(false).ok());
  // The writer must notice a change made through another object, so it cannot cache its own last
  // set().
  EXPECT_FALSE(writer->enabled());
  EXPECT_FALSE(world_->make("RyxHelper")->enabled());
}

TEST_P(AutostartContract, EntriesAreIndependent) {
  auto ours = world_->make("RyxHelper");
  auto other = world_->make("SomeOtherProgram");
  ASSERT_TRUE(ours->set(true).ok());
  EXPECT_FALSE(other->enabled());
  ASSERT_TRUE(other->set(true).ok());
  ASSERT_TRUE(other->set(false).ok());
  EXPECT_TRUE(ours->enabled());
}

TEST_P(AutostartContract, AWriteThatCannotBeStoredIsReported) {
  auto entry = world_->make_unwritable("RyxHelper");
  Status st = entry->set(true);
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(st.error().empty());
  // After a refused write the entry reports what is stored, not what was asked for.
  EXPECT_FALSE(entry->enabled());
}

INSTANTIATE_TEST_SUITE_P(Backends, AutostartContract, ::testing::ValuesIn(autostart_backends()),
                         BackendNamer());

}  // namespace
}  // namespace ryx::test
