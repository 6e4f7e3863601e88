#include "core/rounding.h"

#include <charconv>
#include <cmath>

namespace ryx {

double round_decimal(double value, int digits) {
  if (!std::isfinite(value)) return value;
  // to_chars with a precision is correctly rounded from the exact binary value (ties to even),
  // and reading the digits back gives the nearest double.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  if (ec != std::errc()) return value;
  double out = value;
  std::from_chars(buf, end, out);
  return out;
}

}  // namespace ryx
