#pragma once
// How script numbers become wire integers. A plain cast of a negative, NaN
// or out-of-range double to a narrower or unsigned integer is undefined, and
// targets really differ (ARM saturates where x86 wraps), so there is one
// rule: NaN gives 0; otherwise the value is truncated toward zero and clamped
// to the signed 64-bit range (values of 2^63 and above to the unsigned one);
// a field then takes the low bits. Values that fit their field are unchanged.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kiln {

inline uint64_t wireBits(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  if (t >= 9223372036854775808.0) return static_cast<uint64_t>(t);
  if (t < -9223372036854775808.0) return static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
  return static_cast<uint64_t>(static_cast<int64_t>(t));
}

}  // namespace kiln
