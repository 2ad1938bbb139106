// Rounding for the math and string commands; the truncating conversions
// are the VM's (vm_number.h), defined for every double.
#pragma once

#include <cmath>
#include <cstdint>

#include "vm/vm_number.h"

// Nearest integer with ties to even (the default rounding mode), as a signed
// 32-bit integer; |x| >= 2^31 saturates.
inline int32_t math_round_int32(double x) { return vm_double_to_int32(std::nearbyint(x)); }
