// Concatenation of a range of stack values.
#pragma once

#include <cstdint>

#include "vm/vm_object.h"

// Concatenates the total values ending at register last (relative to the
// current base) from the right: numbers join as their "%.14g" text and nil
// as the empty string, other types go to "__concat" (none raises
// ERR_CONCAT), which sees its operands converted in place. The result lands
// in the first operand's register; the registers of operands that joined as
// text keep their values (a number stays a number). Returns false only
// after a raise that returned.
bool vm_concat_values(qvVmState* L, int32_t total, int32_t last);
