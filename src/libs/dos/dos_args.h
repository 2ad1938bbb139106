// Argument helpers shared by the dos and memblock command modules.
#pragma once

#include <cmath>
#include <cstdint>

#include "libs/dos/dos_file.h"
#include "runtime/readers.h"
#include "vm/vm.h"

// Toward zero into a signed 32-bit integer, saturating; NaN gives 0.
inline int32_t dos_to_int32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Toward zero into a signed 64-bit integer, saturating; NaN gives 0.
inline int64_t dos_to_int64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// To single precision; magnitudes beyond its range become infinities (the
// plain conversion of such values is undefined).
inline float dos_to_float(double x) {
  if (std::isfinite(x) && std::fabs(x) > 3.4028234663852886e38) return x > 0 ? HUGE_VALF : -HUGE_VALF;
  return static_cast<float>(x);
}

inline int32_t dos_check_int(qvVmState *L, int idx) { return dos_to_int32(vm_check_number(L, idx)); }
inline int32_t dos_opt_int(qvVmState *L, int idx, int32_t def) {
  return dos_to_int32(vm_opt_number(L, idx, def));
}

// The open file named by the argument: 0 or the lookup's error (commands
// return it, so that nothing runs on after an error).
inline int32_t dos_arg_file(qvVmState *L, int idx, qvFile **out) {
  return dos_get_file(rt_arg_object_ref(L, idx), out);
}
