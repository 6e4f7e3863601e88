// What tests and the harness script on the sim beyond the shared contracts.
#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"

namespace ryx::platform::sim {
namespace {

TEST(SimInstanceLock, TestsCanPlayTheOtherInstanceOrABrokenSystem) {
  // The table is shared with the lock, so a name held in it looks to the lock like another running
  // instance.
  auto table = std::make_shared<SimMutexTable>();
  table->hold_by_other("RyxHelper_SingleInstance_v1");
  SimInstanceLock lock(table);
  EXPECT_EQ(lock.acquire("RyxHelper_SingleInstance_v1"), LockOutcome::kAlreadyRunning);
  table->release_by_other("RyxHelper_SingleInstance_v1");
  EXPECT_EQ(lock.acquire("RyxHelper_SingleInstance_v1"), LockOutcome::kAcquired);
  EXPECT_TRUE(table->held("RyxHelper_SingleInstance_v1"));

  table->set_fail(true);
  // A fresh lock asks for a name nobody holds, so the result must come from the failure switch and
  // not from a name in use.
  EXPECT_EQ(SimInstanceLock(table).acquire("another"), LockOutcome::kFailed);
}

TEST(SimAutostart, RecordsTheQuotedCommandAndCanRefuseWrites) {
  auto store = std::make_shared<SimAutostartStore>();
  SimAutostart entry("RyxHelper", "C:\\Program Files\\Ryx Helper\\RyxHelper.exe", store);
  ASSERT_TRUE(entry.set(true).ok());
  // The path has spaces, and without the quotes a command line could be split at the first one.
  EXPECT_EQ(store->value("RyxHelper"), "\"C:\\Program Files\\Ryx Helper\\RyxHelper.exe\"");

  store->set_fail_writes(true);
  EXPECT_FALSE(entry.set(false).ok());
  EXPECT_TRUE(entry.enabled()) << "a failed removal changes nothing";
  // The refused removal is not counted: the one write is that of set(true).
  EXPECT_EQ(store->write_count(), 1);
}

TEST(SimSecretBox, FailuresCanBeScriptedOneWayAtATime) {
  SimSecretBox box;
  auto blob = box.protect("RyxSecretKey1234");
  ASSERT_TRUE(blob.ok());
  box.set_fail_unprotect(true);
  EXPECT_FALSE(box.unprotect(*blob).ok());
  // Only opening is switched off at this point; protecting must still work.
  EXPECT_TRUE(box.protect("x").ok());
  box.set_fail_unprotect(false);
  box.set_fail_protect(true);
  EXPECT_FALSE(box.protect("x").ok());
  // The blob made before the switch still opens although protect() fails now.
  EXPECT_EQ(*box.unprotect(*blob), "RyxSecretKey1234");
}

TEST(SimLauncher, RecordsEveryBoxIncludingThoseMadeToFail) {
  SimLauncher launcher;
  EXPECT_TRUE(launcher.message_box("Ryx Helper", "already running", MessageIcon::kInformation).ok());
  launcher.set_fail(true);
  EXPECT_FALSE(launcher.message_box("Ryx Helper", "broken", MessageIcon::kError).ok());
  auto boxes = launcher.message_boxes();
  // The failed call is recorded as well, so there are two entries, in call order.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Ryx Helper");
  EXPECT_EQ(boxes[0].text, "already running");
  EXPECT_EQ(boxes[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(boxes[1].icon, MessageIcon::kError);
}

}  // namespace
}  // namespace ryx::platform::sim
