// Concatenation of a range of stack values.
#pragma once

#include <cstdint>

#include "vm/vm_object.h"

// Concatenates the total values ending at register last (relative to the
// current base) from the right: numbers become their "%.14g" text and nil
// the empty string in place, other types go to "__concat" (none raises
// ERR_CONCAT). The result lands in the first operand's register. Returns
// false only after a raise that returned.
bool vm_concat_values(qvVmState* L, int32_t total, int32_t last);
