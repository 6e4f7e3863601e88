/*
 * Checks gunzip against data packed by the test helper: exact output at the size limit, refusal
 * one byte below it, and failure on truncated or altered input.
 */
#include "net/gzip.h"

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "net/http_client.h"

namespace {

using ryx::net::gunzip;

TEST(Gzip, DecodesWithinTheLimitAndRefusesDamage) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string packed = ryx::test::gzip(text);

  auto plain = gunzip(packed, text.size());
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain.value(), text);
  auto over = gunzip(packed, text.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), ryx::net::kErrTooLarge);

  // A file name in the header (flag 0x08) is skipped.
  std::string named = packed;
  named[3] = 0x08;
  // The name goes right after the ten-byte fixed header; the explicit length keeps its terminating
  // NUL.
  named.insert(10, std::string("dump.json\0", 10));
  EXPECT_TRUE(gunzip(named, text.size()).ok());

  std::string bad_crc = packed;
  // The trailer is four CRC bytes then four length bytes, so the sixth byte from the end belongs
  // to the CRC.
  bad_crc[bad_crc.size() - 6] ^= 0x01;
  struct Case {
    const char* name;
    std::string data;
  } damaged[] = {
      {"cut in the stream", packed.substr(0, packed.size() / 2)},
      {"cut in the trailer", packed.substr(0, packed.size() - 3)},
      {"checksum", bad_crc},
      {"not gzip", text.substr(0, 100)},
      {"empty", ""},
  };
  for (const auto& c : damaged) EXPECT_FALSE(gunzip(c.data, text.size()).ok()) << c.name;
}

}  // namespace
