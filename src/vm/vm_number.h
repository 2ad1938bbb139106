// Numbers to integers, the one way every part of the system converts them.
// A plain C++ conversion of a double that is NaN or out of the target's
// range is undefined (and traps on some of them on x86_64), so each of these
// is defined for every double: truncation toward zero, saturation at the
// target's limits, NaN gives 0.
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t vm_double_to_int32(double n) {
  if (std::isnan(n)) return 0;
  if (n >= 2147483647.0) return INT32_MAX;
  if (n <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(n);
}

inline int64_t vm_double_to_int64(double n) {
  if (std::isnan(n)) return 0;
  if (n >= 9223372036854775808.0) return INT64_MAX;
  if (n <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(n);
}

// Negative values give 0.
inline uint64_t vm_double_to_uint64(double n) {
  if (std::isnan(n) || n <= 0) return 0;
  if (n >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(n);
}

// Negative values give 0.
inline uint32_t vm_double_to_uint32(double n) {
  if (std::isnan(n) || n <= 0) return 0;
  if (n >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(n);
}

// The 32-bit pattern of a number (colours, bit masks): negative values
// through a saturated signed 32-bit integer, 0 to 4294967295 as they are,
// larger values the low 32 bits of their saturated unsigned 64-bit integer.
inline uint32_t vm_double_to_bits32(double n) {
  if (std::isnan(n)) return 0;
  if (n < 0) return static_cast<uint32_t>(vm_double_to_int32(n));
  return static_cast<uint32_t>(vm_double_to_uint64(n));
}
