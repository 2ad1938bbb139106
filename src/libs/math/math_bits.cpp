// Shifts, rotations, casts and byte swaps. Every shift count is checked
// against the width before the shift: C++ leaves counts of the width and
// more undefined, and x86_64 would silently take them modulo the width.
#include "libs/math/math_convert.h"
#include "libs/math/math_ops.h"
#include "quorvanta/error_codes.h"

namespace {

// A 64-bit result read as signed: values at or above 2^63 come out negative.
double signed_result(uint64_t v) { return static_cast<double>(static_cast<int64_t>(v)); }

int32_t width_of(int32_t type) {
  switch (type) {
    case MATH_TYPE_INTEGER:
      return 32;
    case MATH_TYPE_SHORT:
      return 16;
    case MATH_TYPE_BYTE:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

double math_shl32(double x, int64_t n) {
  if (n < 0 || n > 31) return 0;
  return static_cast<uint32_t>(vm_double_to_bits32(x) << n);
}

double math_shr32(double x, int64_t n) {
  if (n < 0 || n > 31) return 0;
  return vm_double_to_bits32(x) >> n;
}

double math_sar32(double x, int64_t n) {
  auto v = static_cast<int32_t>(vm_double_to_bits32(x));
  if (n < 0 || n > 31) return v < 0 ? -1 : 0;
  return v >> n;
}

double math_shl64(double x, int64_t n) {
  uint64_t v = vm_double_to_uint64(x);
  if (n >= 0 && n <= 63) return signed_result(v << n);
  if (n < 0 && n >= -63) return signed_result(v >> -n);
  return 0;
}

double math_shr64(double x, int64_t n) {
  uint64_t v = vm_double_to_uint64(x);
  if (n >= 0 && n <= 63) return signed_result(v >> n);
  if (n < 0 && n >= -63) return signed_result(v << -n);
  return 0;
}

double math_sar64(double x, int64_t n) {
  if (n >= 1 && n <= 63) return static_cast<double>(vm_double_to_int64(x) >> n);
  if (n <= 0 && n >= -63) return signed_result(vm_double_to_uint64(x) << -n);
  return 0;
}

int32_t math_rotate(uint32_t pattern, int64_t n, int32_t type, bool left, uint32_t* out) {
  int32_t width = width_of(type);
  if (width == 0) return ERR_WRONGUSAGE;
  // The remainder keeps the count's sign: -3 rotates three places the
  // other way.
  int64_t r = n % width;
  if (r < 0) {
    r = -r;
    left = !left;
  }
  uint32_t mask = width == 32 ? UINT32_MAX : (1u << width) - 1;
  uint32_t v = pattern & mask;
  auto s = static_cast<uint32_t>(r);
  if (s != 0) {
    uint32_t back = static_cast<uint32_t>(width) - s;
    v = left ? ((v << s) | (v >> back)) : ((v >> s) | (v << back));
  }
  *out = v & mask;
  return 0;
}

int32_t math_cast(uint32_t pattern, bool is_signed, int32_t type, double* out) {
  switch (type) {
    case MATH_TYPE_INTEGER:
      *out = is_signed ? static_cast<double>(static_cast<int32_t>(pattern)) : pattern;
      return 0;
    case MATH_TYPE_SHORT:
      *out = is_signed ? static_cast<int16_t>(pattern & 0xFFFF) : static_cast<uint16_t>(pattern & 0xFFFF);
      return 0;
    case MATH_TYPE_BYTE:
      *out = is_signed ? static_cast<int8_t>(pattern & 0xFF) : static_cast<uint8_t>(pattern & 0xFF);
      return 0;
    default:
      return ERR_WRONGUSAGE;
  }
}

int32_t math_endian_swap(uint32_t pattern, int64_t bits, uint32_t* out) {
  if (bits == 16) {
    *out = ((pattern & 0xFF) << 8) | ((pattern >> 8) & 0xFF);
    return 0;
  }
  if (bits == 32) {
    *out = __builtin_bswap32(pattern);
    return 0;
  }
  return ERR_WRONGUSAGE;
}
