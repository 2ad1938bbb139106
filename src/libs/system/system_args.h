// Number arguments of the system commands as integers. Every command of
// this library truncates its numbers toward zero; the conversion saturates
// at the 32-bit limits and gives 0 for NaN, so no script value can make a
// conversion undefined.
#pragma once

#include <cmath>
#include <cstdint>

#include "vm/vm.h"

inline int32_t sys_check_int(qvVmState* L, int narg)
{
    return vm_double_to_int32(vm_check_number(L, narg));
}

inline int32_t sys_opt_int(qvVmState* L, int narg, int32_t def)
{
    return vm_double_to_int32(vm_opt_number(L, narg, def));
}

// A flag argument: absent gives the default; otherwise the truncated number
// (nil counts as 0) or a boolean.
inline bool sys_opt_flag(qvVmState* L, int narg, bool def)
{
    int type = vm_type_of(L, narg);
    if (type == VM_TNONE)
        return def;
    if (type == VM_TBOOLEAN)
        return vm_to_boolean(L, narg) != 0;
    return sys_check_int(L, narg) != 0;
}
