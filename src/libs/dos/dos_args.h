// Argument helpers shared by the dos and memblock command modules: single
// precision and the open file of an argument.
#pragma once

#include <cmath>
#include <cstdint>

#include "libs/dos/files/dos_file.h"
#include "runtime/commands.h"
#include "vm/vm.h"

// To single precision; magnitudes beyond its range become infinities (the
// plain conversion of such values is undefined).
inline float dos_to_float(double x) {
  if (std::isfinite(x) && std::fabs(x) > 3.4028234663852886e38) return x > 0 ? HUGE_VALF : -HUGE_VALF;
  return static_cast<float>(x);
}

// The open file named by the argument: 0 or the lookup's error (commands
// return it, so that nothing runs on after an error).
inline int32_t dos_arg_file(qvVmState *L, int idx, qvFile **out) {
  return dos_get_file(rt_arg_object_ref(L, idx), out);
}
