#pragma once

namespace ryx {

// The value rounded to `digits` decimal places, judged on the double's exact binary value, with an
// exact tie going to the even last digit: the rounding of the stored preset values.
double round_decimal(double value, int digits);

}  // namespace ryx
