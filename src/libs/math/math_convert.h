// How the math and string commands turn script numbers (doubles) into the
// integers they compute with. Every conversion is defined for every double:
// out-of-range values saturate at the target's limits and NaN gives 0, so no
// conversion reaches the undefined behaviour of a plain C++ cast.
#pragma once

#include <cmath>
#include <cstdint>

// Toward zero into a signed 32-bit integer. |x| >= 2^31 saturates at
// INT32_MIN / INT32_MAX (the long of the original 32-bit target could not
// hold more, and x86_64's 64-bit long must not silently wrap instead).
inline int32_t math_trunc_int32(double x)
{
    if (std::isnan(x))
        return 0;
    if (x <= -2147483648.0)
        return INT32_MIN;
    if (x >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(x);
}

// Toward zero into a signed 64-bit integer, saturating.
inline int64_t math_trunc_int64(double x)
{
    if (std::isnan(x))
        return 0;
    if (x <= -9223372036854775808.0)
        return INT64_MIN;
    if (x >= 9223372036854775808.0)
        return INT64_MAX;
    return static_cast<int64_t>(x);
}

// Toward zero into an unsigned 64-bit integer: negative values give 0,
// values of 2^64 and more saturate.
inline uint64_t math_trunc_uint64(double x)
{
    if (std::isnan(x) || x <= 0)
        return 0;
    if (x >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(x);
}

// Toward zero into an unsigned 32-bit integer: negative values give 0,
// values above 4294967295 give 4294967295.
inline uint32_t math_saturate_uint32(double x)
{
    if (std::isnan(x) || x <= 0)
        return 0;
    if (x >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(x);
}

// The 32-bit pattern of a number (what vm_check_unsigned reads): negative
// values through a signed 32-bit truncation, 0..4294967295 as they are,
// larger values the low 32 bits of their unsigned 64-bit integer part.
inline uint32_t math_bit_pattern(double x)
{
    if (std::isnan(x))
        return 0;
    if (x < 0)
        return static_cast<uint32_t>(math_trunc_int32(x));
    return static_cast<uint32_t>(math_trunc_uint64(x));
}

// Nearest integer with ties to even (the default rounding mode), as a signed
// 32-bit integer; |x| >= 2^31 saturates.
inline int32_t math_round_int32(double x)
{
    return math_trunc_int32(std::nearbyint(x));
}
