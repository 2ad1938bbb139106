// The command functions of the math library, for the registration table in
// lib_math.cpp.
#pragma once

#include <cstdint>

// These declarations let the table in lib_math.cpp name functions that are defined in
// math_commands.cpp. The VM state is only passed by pointer, so a forward declaration is enough
// and vm.h is not pulled in. All functions share one signature, the one a command table entry
// holds; arguments and results travel over the VM stack, and the return value is a result count or
// an error code.
struct qvVmState;

// math_commands.cpp, in registration order.
int32_t math_cmd_abs(qvVmState* L);
int32_t math_cmd_sin(qvVmState* L);
int32_t math_cmd_cos(qvVmState* L);
int32_t math_cmd_tan(qvVmState* L);
int32_t math_cmd_a_sin(qvVmState* L);
int32_t math_cmd_a_cos(qvVmState* L);
int32_t math_cmd_a_tan(qvVmState* L);
int32_t math_cmd_a_tan2(qvVmState* L);
int32_t math_cmd_ceil(qvVmState* L);
int32_t math_cmd_floor(qvVmState* L);
int32_t math_cmd_mod(qvVmState* L);
// The one command here that returns two values: the mantissa is pushed first, then the exponent.
int32_t math_cmd_fr_exp(qvVmState* L);
int32_t math_cmd_ld_exp(qvVmState* L);
int32_t math_cmd_sqrt(qvVmState* L);
int32_t math_cmd_min(qvVmState* L);
int32_t math_cmd_max(qvVmState* L);
int32_t math_cmd_log(qvVmState* L);
int32_t math_cmd_ld(qvVmState* L);
int32_t math_cmd_ln(qvVmState* L);
int32_t math_cmd_exp(qvVmState* L);
int32_t math_cmd_deg(qvVmState* L);
int32_t math_cmd_pow(qvVmState* L);
int32_t math_cmd_rad(qvVmState* L);
int32_t math_cmd_rnd(qvVmState* L);
int32_t math_cmd_rnd_f(qvVmState* L);
int32_t math_cmd_add(qvVmState* L);
int32_t math_cmd_sub(qvVmState* L);
int32_t math_cmd_div(qvVmState* L);
int32_t math_cmd_mul(qvVmState* L);
int32_t math_cmd_round(qvVmState* L);
int32_t math_cmd_int(qvVmState* L);
int32_t math_cmd_frac(qvVmState* L);
int32_t math_cmd_shr(qvVmState* L);
int32_t math_cmd_shl(qvVmState* L);
int32_t math_cmd_rt(qvVmState* L);
int32_t math_cmd_wrap(qvVmState* L);
int32_t math_cmd_limit(qvVmState* L);
int32_t math_cmd_bit_set(qvVmState* L);
int32_t math_cmd_bit_test(qvVmState* L);
int32_t math_cmd_bit_clear(qvVmState* L);
int32_t math_cmd_bit_xor(qvVmState* L);
int32_t math_cmd_bit_complement(qvVmState* L);
int32_t math_cmd_sgn(qvVmState* L);
int32_t math_cmd_sar(qvVmState* L);
int32_t math_cmd_ror(qvVmState* L);
int32_t math_cmd_rol(qvVmState* L);
int32_t math_cmd_cast(qvVmState* L);
int32_t math_cmd_hypot(qvVmState* L);
int32_t math_cmd_endian_swap(qvVmState* L);
// Can also fail at run time, with ERR_MEM or ERR_RANDOMIZE, besides the usual argument errors.
int32_t math_cmd_rnd_strong(qvVmState* L);
int32_t math_cmd_is_nan(qvVmState* L);
int32_t math_cmd_is_inf(qvVmState* L);
int32_t math_cmd_is_finite(qvVmState* L);
int32_t math_cmd_raw_div(qvVmState* L);
int32_t math_cmd_pi(qvVmState* L);
