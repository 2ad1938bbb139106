// Helpers shared by the argument and option-table readers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "vm/vm_number.h"

struct qvVmState;

// A positive stack index for `idx` (pseudo-indices stay as they are).
int rt_absolute_index(qvVmState *L, int idx);

// rt_arg_number_or_percent on the value at `idx`, recording `argnum` as the
// failing argument number.
double rt_number_or_percent_at(qvVmState *L, int idx, int argnum, double base, int allow_over_100,
                               int *out_is_fraction);
