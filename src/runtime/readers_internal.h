// Helpers shared by the argument and option-table readers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

struct qvVmState;

// Truncates toward zero and saturates to the 32-bit range; NaN gives 0.
inline int32_t rt_saturate_int32(double d) {
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(d);
}

// A positive stack index for `idx` (pseudo-indices stay as they are).
int rt_absolute_index(qvVmState *L, int idx);

// rt_arg_number_or_percent on the value at `idx`, recording `argnum` as the
// failing argument number.
double rt_number_or_percent_at(qvVmState *L, int idx, int argnum, double base, int allow_over_100,
                               int *out_is_fraction);
