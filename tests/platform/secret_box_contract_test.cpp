/*
 * Holds every backend returned by secret_box_backends() to the same promises about protecting and
 * opening strings. Each test asks its world for boxes: make() gives a working one, make_foreign()
 * one of another user and make_broken() one whose key store fails. The last two may return null,
 * and the test is then skipped.
 */
#include <gtest/gtest.h>

#include "backends.h"

namespace ryx::test {
namespace {

class SecretBoxContract : public ::testing::TestWithParam<Backend<SecretBoxWorld>> {
 protected:
  std::unique_ptr<SecretBoxWorld> world_ = GetParam().make_world();
};

struct Plain {
  const char* name;
  std::string value;
};

TEST_P(SecretBoxContract, ValuesComeBackExactlyInAnotherBoxOfTheSameUser) {
  // The binary case gives its length, 6, because the string would otherwise end at its leading
  // zero byte.
  const Plain cases[] = {
      {"market key", "RyxSecretKey1234"},
      {"empty", ""},
      {"binary", std::string("\0\x01\xff\r\n\x1a", 6)},
      {"utf8", "cl\xc3\xa9 \xe9\x8d\xb5"},
      {"long", std::string(8192, 'k')},
  };
  auto box = world_->make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto blob = box->protect(c.value);
    ASSERT_TRUE(blob.ok()) << blob.error();
    // The empty value has to stay out of this check: find("") returns position 0 in any blob,
    // which would read as visible plain text.
    if (c.value.size() >= 4) {
      EXPECT_EQ(blob->find(c.value), std::string::npos) << "plain text visible in the blob";
    }
    // A second box opens the blob, so nothing needed for that may live only in the box that made
    // it.
    auto again = world_->make()->unprotect(*blob);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, c.value);
  }
}

TEST_P(SecretBoxContract, DamagedBlobsAreRefused) {
  auto box = world_->make();
  auto made = box->protect("RyxSecretKey1234");
  ASSERT_TRUE(made.ok()) << made.error();
  const std::string blob = *made;
  std::string flipped = blob;
  // Flipping one bit makes sure that the byte differs, whatever it was.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
  std::string last_flipped = blob;
  last_flipped.back() = static_cast<char>(last_flipped.back() ^ 0x01);

  const Plain cases[] = {
      {"middle byte changed", flipped},
      {"last byte changed", last_flipped},
      {"cut short", blob.substr(0, blob.size() - 1)},
      {"half", blob.substr(0, blob.size() / 2)},
      {"empty", ""},
      {"plain text", "RyxSecretKey1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = box->unprotect(c.value);
    EXPECT_FALSE(r.ok()) << "opened as '" << (r.ok() ? *r : "") << "'";
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST_P(SecretBoxContract, AnotherUsersBlobIsRefused) {
  auto foreign = world_->make_foreign();
  if (!foreign) GTEST_SKIP() << "this backend cannot play another user here";
  auto blob = foreign->protect("RyxSecretKey1234");
  ASSERT_TRUE(blob.ok()) << blob.error();
  EXPECT_FALSE(world_->make()->unprotect(*blob).ok());
}

TEST_P(SecretBoxContract, AnUnusableKeyStoreFailsWithAReason) {
  auto broken = world_->make_broken();
  if (!broken) GTEST_SKIP() << "this backend's key store cannot be broken from a test";
  auto blob = broken->protect("RyxSecretKey1234");
  ASSERT_FALSE(blob.ok());
  EXPECT_FALSE(blob.error().empty());
  // This blob comes from a working box, so a refusal by the broken one below cannot be blamed on
  // damaged input.
  auto good = world_->make()->protect("RyxSecretKey1234");
  ASSERT_TRUE(good.ok());
  EXPECT_FALSE(broken->unprotect(*good).ok());
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretBoxContract, ::testing::ValuesIn(secret_box_backends()),
                         BackendNamer());

}  // namespace
}  // namespace ryx::test
