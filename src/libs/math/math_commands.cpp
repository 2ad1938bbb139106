// The math library's commands: each checks its argument count, reads its
// numbers, computes through the C library or the core (math_ops.h) and
// pushes its result. Conversions to integers go through math_convert.h and
// so saturate; elementary functions report domain errors only through
// their IEEE results.
#include <cmath>
#include <memory>

#include "libs/math/math_commands.h"
#include "libs/math/math_convert.h"
#include "libs/math/math_ops.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Script commands enter here with their arguments on the VM stack and leave with results pushed. A
// command returns the number of values it pushed, or an error code. Most are one-line instances of
// unary or binary around a small c_ function; families such as shifts, rotations and bit
// operations share a helper that takes the variant as a parameter. Arguments are checked and read
// before anything is computed, and usage_error notes which argument was wrong before the error is
// returned.
constexpr double k_pi = 3.141592653589793;
// Pi divided by 180. Deg divides by it and Rad multiplies by it, so both directions rest on one
// constant.
constexpr double k_radians_per_degree = 0.017453292519943295;
constexpr double k_log10_of_2 = 0.3010299956639812;

// The 1 is the count of pushed values, so a command can end with "return push(...)". A command
// with more results has to push and count for itself, as FrExp does.
int32_t push(qvVmState* L, double value) {
  vm_push_number(L, value);
  return 1;
}

// The commands of one number: exactly one argument.
template <double (*F)(double)>
int32_t unary(qvVmState* L) {
  rt_check_args(L, 1, 1);
  return push(L, F(vm_check_number(L, 1)));
}

// The commands of two numbers: exactly two arguments.
template <double (*F)(double, double)>
int32_t binary(qvVmState* L) {
  rt_check_args(L, 2, 2);
  // Read into a local first: C++ leaves the evaluation order of call arguments unspecified, and
  // this way argument 1 is checked before argument 2.
  double a = vm_check_number(L, 1);
  return push(L, F(a, vm_check_number(L, 2)));
}

// Records the 1-based argument number first, then hands back the code for the command to return.
// Nothing may be pushed on this path.
int32_t usage_error(int narg) {
  rt_set_error_arg(narg);
  return ERR_WRONGUSAGE;
}

// The c_ functions give each operation the exact double(double) or double(double, double)
// signature that unary and binary need as a template argument.
double c_abs(double x) { return std::fabs(x); }
double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }
double c_tan(double x) { return std::tan(x); }
double c_asin(double x) { return std::asin(x); }
double c_acos(double x) { return std::acos(x); }
double c_atan(double x) { return std::atan(x); }
double c_ceil(double x) { return std::ceil(x); }
double c_floor(double x) { return std::floor(x); }
double c_sqrt(double x) { return std::sqrt(x); }
double c_exp(double x) { return std::exp(x); }
double c_ln(double x) { return std::log(x); }
// Base-2 logarithm as a quotient of base-10 logarithms; for 8 that is about 0.90309 / 0.30103, so
// 3 up to rounding.
double c_ld(double x) { return std::log10(x) / k_log10_of_2; }
double c_deg(double x) { return x / k_radians_per_degree; }
double c_rad(double x) { return x * k_radians_per_degree; }
double c_round(double x) { return math_round_int32(x); }
// NaN fails both comparisons and gives 0, as does negative zero.
double c_sgn(double x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }
double c_isnan(double x) { return std::isnan(x) ? 1 : 0; }
double c_isinf(double x) { return std::isinf(x) ? 1 : 0; }
double c_isfinite(double x) { return std::isfinite(x) ? 1 : 0; }
// The cast keeps the result unsigned: the complement of 0 is 4294967295, not -1.
double c_bitcomplement(double x) { return static_cast<uint32_t>(~vm_double_to_bits32(x)); }
// modf cuts toward zero, so -2.75 gives -2, where Floor gives -3.
double c_int(double x) {
  double whole = 0;
  std::modf(x, &whole);
  return whole;
}
// The fraction keeps the sign of x: -2.75 gives -0.75, so c_int and c_frac add up to x again.
double c_frac(double x) {
  double whole = 0;
  return std::modf(x, &whole);
}

double c_atan2(double y, double x) { return std::atan2(y, x); }
double c_hypot(double a, double b) { return std::hypot(a, b); }
double c_pow(double a, double b) { return std::pow(a, b); }
double c_add(double a, double b) { return a + b; }
double c_sub(double a, double b) { return a - b; }
double c_mul(double a, double b) { return a * b; }
double c_rawdiv(double a, double b) { return a / b; }
// Change of base through base-10 logarithms. A base of 1 makes the divisor 0, and the result is
// then an infinity or NaN rather than an error code.
double c_log(double x, double base) { return std::log10(x) / std::log10(base); }
double c_bitxor(double a, double b) { return vm_double_to_bits32(a) ^ vm_double_to_bits32(b); }

// Min and Max: each later argument replaces the current value only when it
// compares smaller (larger), so NaN arguments after the first are passed
// over while a NaN first argument stays.
int32_t extreme(qvVmState* L, bool smallest) {
  rt_check_args(L, 2, -1);
  int n = vm_get_top(L);
  double current = vm_check_number(L, 1);
  // Min(3, NaN, 1) keeps 3 at the NaN, because the comparison is false, and then takes 1.
  for (int i = 2; i <= n; i++) {
    double v = vm_check_number(L, i);
    if (smallest ? v < current : v > current) current = v;
  }
  return push(L, current);
}

// Shl, Shr and Sar: a 64-bit flag as the optional third argument.
int32_t shift(qvVmState* L, double (*shift32)(double, int64_t), double (*shift64)(double, int64_t)) {
  rt_check_args(L, 2, 3);
  double x = vm_check_number(L, 1);
  int64_t n = rt_arg_int(L, 2);
  // A missing third argument reads as 0 and selects the 32-bit form. Shl(1, 40) is therefore 0,
  // while the same call with a nonzero flag gives 1099511627776.
  bool wide = vm_opt_number(L, 3, 0) != 0;
  return push(L, wide ? shift64(x, n) : shift32(x, n));
}

// Rol and Ror differ only in left. Rotating the byte 0x81 left by one gives 0x03, since the top
// bit comes back in at the bottom.
int32_t rotate(qvVmState* L, bool left) {
  rt_check_args(L, 2, 3);
  uint32_t x = vm_check_unsigned(L, 1);
  int64_t n = rt_arg_int(L, 2);
  int32_t type = rt_opt_int(L, 3, MATH_TYPE_INTEGER);
  uint32_t out = 0;
  // math_rotate fails only for a type without a width, hence the fixed argument number 3; each
  // count is accepted.
  if (math_rotate(x, n, type, left, &out) != 0) return usage_error(3);
  return push(L, out);
}

// BitSet, BitClear and BitTest: the bit number must lie in 0..31.
int32_t bit_op(qvVmState* L, int op) {
  rt_check_args(L, 2, 2);
  uint32_t x = vm_check_unsigned(L, 1);
  int32_t bit = rt_arg_int(L, 2);
  // Must come before the shift below, because shifting a 32-bit value by a negative count or by 32
  // and more is undefined in C++.
  if (bit < 0 || bit > 31) return usage_error(2);
  uint32_t mask = 1u << bit;
  // 0 sets, 1 clears and anything else tests; the numbers are private to the three callers below.
  // Clearing bit 1 of 7 gives 7 & ~2 = 5.
  switch (op) {
    case 0:
      return push(L, x | mask);
    case 1:
      return push(L, x & ~mask);
    default:
      return push(L, (x & mask) != 0 ? 1 : 0);
  }
}

}  // namespace

int32_t math_cmd_abs(qvVmState* L) { return unary<c_abs>(L); }
int32_t math_cmd_sin(qvVmState* L) { return unary<c_sin>(L); }
int32_t math_cmd_cos(qvVmState* L) { return unary<c_cos>(L); }
int32_t math_cmd_tan(qvVmState* L) { return unary<c_tan>(L); }
int32_t math_cmd_a_sin(qvVmState* L) { return unary<c_asin>(L); }
int32_t math_cmd_a_cos(qvVmState* L) { return unary<c_acos>(L); }
int32_t math_cmd_a_tan(qvVmState* L) { return unary<c_atan>(L); }
int32_t math_cmd_a_tan2(qvVmState* L) { return binary<c_atan2>(L); }
int32_t math_cmd_ceil(qvVmState* L) { return unary<c_ceil>(L); }
int32_t math_cmd_floor(qvVmState* L) { return unary<c_floor>(L); }
int32_t math_cmd_sqrt(qvVmState* L) { return unary<c_sqrt>(L); }
int32_t math_cmd_log(qvVmState* L) { return binary<c_log>(L); }
int32_t math_cmd_ld(qvVmState* L) { return unary<c_ld>(L); }
int32_t math_cmd_ln(qvVmState* L) { return unary<c_ln>(L); }
int32_t math_cmd_exp(qvVmState* L) { return unary<c_exp>(L); }
int32_t math_cmd_deg(qvVmState* L) { return unary<c_deg>(L); }
int32_t math_cmd_pow(qvVmState* L) { return binary<c_pow>(L); }
int32_t math_cmd_rad(qvVmState* L) { return unary<c_rad>(L); }
int32_t math_cmd_add(qvVmState* L) { return binary<c_add>(L); }
int32_t math_cmd_sub(qvVmState* L) { return binary<c_sub>(L); }
int32_t math_cmd_mul(qvVmState* L) { return binary<c_mul>(L); }
int32_t math_cmd_round(qvVmState* L) { return unary<c_round>(L); }
int32_t math_cmd_int(qvVmState* L) { return unary<c_int>(L); }
int32_t math_cmd_frac(qvVmState* L) { return unary<c_frac>(L); }
int32_t math_cmd_bit_xor(qvVmState* L) { return binary<c_bitxor>(L); }
int32_t math_cmd_bit_complement(qvVmState* L) { return unary<c_bitcomplement>(L); }
int32_t math_cmd_sgn(qvVmState* L) { return unary<c_sgn>(L); }
int32_t math_cmd_hypot(qvVmState* L) { return binary<c_hypot>(L); }
int32_t math_cmd_is_nan(qvVmState* L) { return unary<c_isnan>(L); }
int32_t math_cmd_is_inf(qvVmState* L) { return unary<c_isinf>(L); }
int32_t math_cmd_is_finite(qvVmState* L) { return unary<c_isfinite>(L); }
// Unlike Div, this lets a zero divisor through: 1 / 0 gives infinity and 0 / 0 gives NaN.
int32_t math_cmd_raw_div(qvVmState* L) { return binary<c_rawdiv>(L); }
int32_t math_cmd_min(qvVmState* L) { return extreme(L, true); }
int32_t math_cmd_max(qvVmState* L) { return extreme(L, false); }
int32_t math_cmd_shl(qvVmState* L) { return shift(L, math_shl32, math_shl64); }
int32_t math_cmd_shr(qvVmState* L) { return shift(L, math_shr32, math_shr64); }
int32_t math_cmd_sar(qvVmState* L) { return shift(L, math_sar32, math_sar64); }
int32_t math_cmd_rol(qvVmState* L) { return rotate(L, true); }
int32_t math_cmd_ror(qvVmState* L) { return rotate(L, false); }
int32_t math_cmd_bit_set(qvVmState* L) { return bit_op(L, 0); }
int32_t math_cmd_bit_clear(qvVmState* L) { return bit_op(L, 1); }
int32_t math_cmd_bit_test(qvVmState* L) { return bit_op(L, 2); }

int32_t math_cmd_pi(qvVmState* L) {
  rt_check_args(L, 0, 0);
  return push(L, k_pi);
}

int32_t math_cmd_div(qvVmState* L) {
  rt_check_args(L, 2, 2);
  double a = vm_check_number(L, 1);
  double b = vm_check_number(L, 2);
  // Negative zero compares equal to 0 and is caught too; a NaN divisor passes and makes the result
  // NaN.
  if (b == 0) return ERR_ZERODIVISION;
  return push(L, a / b);
}

int32_t math_cmd_mod(qvVmState* L) {
  rt_check_args(L, 2, 2);
  double a = vm_check_number(L, 1);
  double b = vm_check_number(L, 2);
  if (b == 0) return ERR_ZERODIVISION;
  // fmod gives the remainder the sign of the dividend: Mod(-7, 3) is -1, not 2.
  return push(L, std::fmod(a, b));
}

// The n-th root as a power with exponent 1 / n. That exponent is itself rounded, so a root that is
// whole in theory can come out slightly off. A negative x gives NaN unless 1 / n is a whole
// number, as pow defines it.
int32_t math_cmd_rt(qvVmState* L) {
  rt_check_args(L, 2, 2);
  double x = vm_check_number(L, 1);
  double n = vm_check_number(L, 2);
  // Tested before the sign so that a zero degree reports a division by zero and a negative one a
  // wrong argument.
  if (n == 0) return ERR_ZERODIVISION;
  if (n < 0) return usage_error(2);
  return push(L, std::pow(x, 1 / n));
}

int32_t math_cmd_fr_exp(qvVmState* L) {
  rt_check_args(L, 1, 1);
  int exponent = 0;
  // The mantissa's magnitude lies in [0.5, 1) for finite nonzero input: 8 splits into 0.5 and 4,
  // as 0.5 * 2^4 = 8. Zero gives 0 and 0. LdExp puts the two parts together again.
  double mantissa = std::frexp(vm_check_number(L, 1), &exponent);
  vm_push_number(L, mantissa);
  vm_push_number(L, exponent);
  return 2;
}

int32_t math_cmd_ld_exp(qvVmState* L) {
  rt_check_args(L, 2, 2);
  double x = vm_check_number(L, 1);
  return push(L, std::ldexp(x, rt_arg_int(L, 2)));
}

int32_t math_cmd_limit(qvVmState* L) {
  rt_check_args(L, 3, 3);
  double x = vm_check_number(L, 1);
  double low = vm_check_number(L, 2);
  double high = vm_check_number(L, 3);
  // The lower bound is tested first and wins when the bounds are swapped: Limit(5, 10, 1) gives
  // 10. A NaN x fails both tests and is returned as it is.
  return push(L, x < low ? low : (x > high ? high : x));
}

// One step only, no modulo: Wrap(25, 0, 10) is 15.
int32_t math_cmd_wrap(qvVmState* L) {
  rt_check_args(L, 3, 3);
  double x = vm_check_number(L, 1);
  double low = vm_check_number(L, 2);
  double high = vm_check_number(L, 3);
  if (x < low) return push(L, x - low + high);
  // The range is half open, so x equal to high becomes low: Wrap(10, 0, 10) is 0. On the other
  // side, Wrap(-3, 0, 10) is 7.
  if (x >= high) return push(L, x - high + low);
  return push(L, x);
}

int32_t math_cmd_rnd(qvVmState* L) {
  rt_check_args(L, 1, 1);
  int32_t n = rt_arg_int(L, 1);
  if (n < 0) return usage_error(1);
  // The fraction stays below 1 and the conversion truncates, so results run from 0 to n - 1: a
  // fraction of 0.37 with n = 10 gives 3. For n = 0 the result is 0.
  return push(L, vm_double_to_int32(math_random_fraction() * n));
}

int32_t math_cmd_rnd_f(qvVmState* L) {
  rt_check_args(L, 0, 0);
  return push(L, math_random_fraction());
}

// The first argument decides what n means: the highest value, itself included, for an integer, or
// the number of bytes for a string. Any other type is a usage error on argument 1.
int32_t math_cmd_rnd_strong(qvVmState* L) {
  rt_check_args(L, 2, 2);
  int32_t type = rt_arg_int(L, 1);
  uint32_t n = vm_check_unsigned(L, 2);
  if (type == MATH_TYPE_INTEGER) {
    uint32_t v = 0;
    if (int32_t error = math_random_strong(n, &v); error != 0) return error;
    return push(L, v);
  }
  if (type != MATH_TYPE_STRING) return usage_error(1);
  struct qvFree {
    void operator()(void* p) const { os_free(p); }
  };
  // The smart pointer returns the buffer through os_free, the counterpart of os_alloc, also when
  // drawing the bytes fails.
  std::unique_ptr<char, qvFree> bytes(static_cast<char*>(os_alloc(n, 0)));
  if (!bytes) return ERR_MEM;  // also for n = 0: there is nothing to draw
  if (int32_t error = math_random_bytes(bytes.get(), n); error != 0) return error;
  vm_push_bytes(L, bytes.get(), n);
  return 1;
}

int32_t math_cmd_cast(qvVmState* L) {
  rt_check_args(L, 3, 3);
  uint32_t x = vm_check_unsigned(L, 1);
  bool is_signed = vm_check_number(L, 2) != 0;
  int32_t type = rt_arg_int(L, 3);
  double out = 0;
  // Only an unknown type makes math_cast fail, so argument 3 is to blame. Cast of 200 to a signed
  // byte gives -56, unsigned it stays 200.
  if (math_cast(x, is_signed, type, &out) != 0) return usage_error(3);
  return push(L, out);
}

int32_t math_cmd_endian_swap(qvVmState* L) {
  rt_check_args(L, 2, 2);
  uint32_t x = vm_check_unsigned(L, 1);
  uint32_t out = 0;
  // A width of 16 drops the upper half: 0x12345678 becomes 0x7856. Widths other than 16 and 32 are
  // reported against argument 2.
  if (math_endian_swap(x, rt_arg_int(L, 2), &out) != 0) return usage_error(2);
  return push(L, out);
}
