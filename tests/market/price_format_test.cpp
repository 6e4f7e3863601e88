/*
 * Checks the compact and the full text of a price. One table pairs JSON inputs with both expected
 * texts, and a second test calls the pointer and plain number forms directly. Input that does not
 * read as a finite number is expected to give "-" in both forms.
 */
#include "market/price_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace ryx::market {
namespace {

using Json = nlohmann::ordered_json;

// `k` is the compact text expected from fmt_k and `full` the grouped one from fmt_full, both for
// the same input.
struct PriceCase {
  Json input;
  const char* k;
  const char* full;
};

TEST(PriceFormat, CompactAndFullTexts) {
  // Below 1000 the fraction is cut, not rounded, so 999.9 gives 999. The unit is chosen before
  // rounding: 999999 is still under a million, so 999.999 thousand prints as 1000.0k and not as
  // 1.00M.
  const PriceCase cases[] = {
      {Json(), "-", "-"},
      {Json("abc"), "-", "-"},
      {Json(0), "0", "0"},
      {Json(999.9), "999", "999"},
      {Json(-999.9), "-999", "-999"},
      {Json(1000), "1.0k", "1,000"},
      {Json(1250), "1.2k", "1,250"},  // an exact tie rounds to even
      {Json(1350), "1.4k", "1,350"},  // 1.35 is a little above the tie in binary
      {Json(38888), "38.9k", "38,888"},
      {Json(999999), "1000.0k", "999,999"},
      {Json(1000000), "1.00M", "1,000,000"},
      {Json(1500000), "1.50M", "1,500,000"},
      {Json(12345678), "12.35M", "12,345,678"},
      {Json(-2500), "-2.5k", "-2,500"},
      {Json(-0.4), "0", "0"},  // no "-0"
      {Json(-1250), "-1.2k", "-1,250"},
      {Json(999.5), "999", "999"},
      {Json(1234567.891), "1.23M", "1,234,567"},
      {Json(-12345678), "-12.35M", "-12,345,678"},
      {Json(100), "100", "100"},
      {Json(123456), "123.5k", "123,456"},
      {Json("12500"), "12.5k", "12,500"},  // a price sent as text still reads as a number
      {Json(" 1250.7 "), "1.3k", "1,250"},
      {Json("1,000"), "-", "-"},
      {Json("12abc"), "-", "-"},
      {Json(""), "-", "-"},
      {Json("inf"), "-", "-"},
      {Json(true), "-", "-"},
      {Json::array({1}), "-", "-"},
      {Json::object(), "-", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_k(c.input), c.k) << c.input.dump();
    EXPECT_EQ(fmt_full(c.input), c.full) << c.input.dump();
  }
}

TEST(PriceFormat, AbsentAndNonFiniteAndHugeValues) {
  EXPECT_EQ(fmt_k(static_cast<const Json*>(nullptr)), "-");
  EXPECT_EQ(fmt_full(static_cast<const Json*>(nullptr)), "-");
  Json price = 38888;
  EXPECT_EQ(fmt_k(&price), "38.9k");
  EXPECT_EQ(fmt_full(&price), "38,888");

  EXPECT_EQ(fmt_k(std::numeric_limits<double>::quiet_NaN()), "-");
  EXPECT_EQ(fmt_full(std::numeric_limits<double>::infinity()), "-");
  EXPECT_EQ(fmt_k(2500.0), "2.5k");
  EXPECT_EQ(fmt_full(-0.9), "0");
  // Whole numbers beyond a double's 53 bits print exactly; huge doubles print all their digits.
  EXPECT_EQ(fmt_full(Json(9007199254740993LL)), "9,007,199,254,740,993");
  EXPECT_EQ(fmt_full(Json(18446744073709551615ULL)), "18,446,744,073,709,551,615");
  EXPECT_EQ(fmt_full(1e21), "1,000,000,000,000,000,000,000");
  // M is the largest unit, so 1e21 divided by 1e6 leaves 1e15 written out in full with two
  // decimals.
  EXPECT_EQ(fmt_k(1e21), "1000000000000000.00M");
}

}  // namespace
}  // namespace ryx::market
