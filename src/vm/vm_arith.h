// Arithmetic and bitwise operators: the integer rules that the
// interpreter's fast paths and the slow path share, and the slow path with
// its conversions and metamethods.
//
// Integer division and remainder truncate to 64 bits and the bitwise
// operators work on 32-bit words; every conversion saturates (NaN gives 0)
// so that no operand can make x86_64 trap or the compiler assume anything.
#pragma once

#include <cmath>
#include <cstdint>

#include "vm/vm_convert.h"
#include "vm/vm_object.h"

// A number as a 32-bit word: negative numbers by their saturated signed
// 32-bit pattern, 0 to 4294967295 truncated, larger ones truncated and
// reduced modulo 2^32; NaN and infinity give 0.
inline uint32_t vm_number_to_word(double n) {
  if (n < 0) return static_cast<uint32_t>(vm_double_to_int32(n));
  if (n <= 4294967295.0) return static_cast<uint32_t>(n);
  if (!std::isfinite(n)) return 0;
  return static_cast<uint32_t>(std::fmod(std::trunc(n), 4294967296.0));
}

// Sum, difference and product of two scaled whole numbers (vm_object.h),
// scaled in *r when the result has the whole form too; false sends the
// operation to the doubles, which give the rounded result, or -0 for a zero
// product with a negative factor. vm_int_none is the form of the operators
// that have none.
inline bool vm_int_add(int64_t a, int64_t b, int64_t* r) { return !__builtin_add_overflow(a, b, r); }
inline bool vm_int_sub(int64_t a, int64_t b, int64_t* r) { return !__builtin_sub_overflow(a, b, r); }
inline bool vm_int_mul(int64_t a, int64_t b, int64_t* r) {
  if (__builtin_mul_overflow(a >> VM_INT_SHIFT, b, r)) return false;
  // A zero product is rare: its sign test stays off the usual path.
  if (__builtin_expect(*r == 0, 0)) return (a | b) >= 0;
  return true;
}
inline bool vm_int_none(int64_t, int64_t, int64_t*) { return false; }

// The divisor test of DIVINT and MOD: zero after truncation to 32 bits.
inline bool vm_int_divisor_is_zero(double y) { return vm_double_to_int32(y) == 0; }

// Quotient and remainder of the 64-bit truncations; the divisor has passed
// vm_int_divisor_is_zero. INT64_MIN / -1 gives 2^63 and remainder 0.
inline double vm_int_quotient(double x, double y) {
  int64_t a = vm_double_to_int64(x);
  int64_t b = vm_double_to_int64(y);
  if (b == -1) return a == INT64_MIN ? 9223372036854775808.0 : static_cast<double>(-a);
  return static_cast<double>(a / b);
}
inline double vm_int_remainder(double x, double y) {
  int64_t a = vm_double_to_int64(x);
  int64_t b = vm_double_to_int64(y);
  if (b == -1) return 0;
  return static_cast<double>(a % b);
}

// Shift count: the low 8 bits of the 32-bit truncation; 32 or more gives 0.
inline double vm_shift_left(double x, double y) {
  uint32_t count = static_cast<uint32_t>(vm_double_to_int32(y)) & 0xFF;
  return count >= 32 ? 0.0 : static_cast<double>(vm_number_to_word(x) << count);
}
inline double vm_shift_right(double x, double y) {
  uint32_t count = static_cast<uint32_t>(vm_double_to_int32(y)) & 0xFF;
  return count >= 32 ? 0.0 : static_cast<double>(vm_number_to_word(x) >> count);
}

// The slow path of ADD to POW (event VM_TM_ADD to VM_TM_POW): operands
// converted to numbers (nil is 0, numeric strings), else the metamethod of
// the first or second operand, else ERR_WRONGOP; a zero divisor raises
// ERR_ZERODIVISION. The result goes to res, which may be a stack slot or
// one of the operands. Returns false only after a raise that returned.
bool vm_arith(qvVmState* L, qvValue* res, const qvValue* b, const qvValue* c, int event);

// UNM (VM_TM_UNM) and BNOT (VM_TM_NOT) the same way, the metamethod called
// with (operand, nil).
bool vm_arith_unary(qvVmState* L, qvValue* res, const qvValue* operand, int event);
