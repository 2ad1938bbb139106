// Argument helpers shared by the dos and memblock command modules.
#pragma once

#include <cmath>
#include <cstdint>

#include "libs/dos/dos_file.h"
#include "runtime/readers.h"
#include "vm/vm.h"

// To single precision; magnitudes beyond its range become infinities (the
// plain conversion of such values is undefined).
inline float dos_to_float(double x) {
  if (std::isfinite(x) && std::fabs(x) > 3.4028234663852886e38) return x > 0 ? HUGE_VALF : -HUGE_VALF;
  return static_cast<float>(x);
}

inline int32_t dos_check_int(qvVmState *L, int idx) { return vm_double_to_int32(vm_check_number(L, idx)); }
inline int32_t dos_opt_int(qvVmState *L, int idx, int32_t def) {
  return vm_double_to_int32(vm_opt_number(L, idx, def));
}

// The open file named by the argument: 0 or the lookup's error (commands
// return it, so that nothing runs on after an error).
inline int32_t dos_arg_file(qvVmState *L, int idx, qvFile **out) {
  return dos_get_file(rt_arg_object_ref(L, idx), out);
}
