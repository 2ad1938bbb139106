// The core of the math library: bit shifts, rotations, casts and byte swaps
// on the integer forms of script numbers, and the two random generators.
// Plain values in, plain values out; no VM.
#pragma once

#include <cstddef>
#include <cstdint>

// Type constants of the system library that Cast, Rol, Ror and RndStrong
// take.
enum : int32_t {
  MATH_TYPE_INTEGER = 1,
  MATH_TYPE_STRING = 3,
  MATH_TYPE_SHORT = 6,
  MATH_TYPE_BYTE = 7,
};

// ---- Shifts (x as a double; n is the truncated count) --------------------

// 32-bit: Shl and Shr shift the 32-bit pattern (counts outside 0..31 give
// 0, unsigned result); Sar shifts the pattern read as signed (counts
// outside 0..31 give the sign fill).
double math_shl32(double x, int64_t n);
double math_shr32(double x, int64_t n);
double math_sar32(double x, int64_t n);
// 64-bit: x as an unsigned (Shl, Shr) or signed (Sar, positive counts)
// 64-bit integer; a negative count shifts the other way; counts beyond 63
// either way give 0. The result is read as a signed 64-bit integer.
double math_shl64(double x, int64_t n);
double math_shr64(double x, int64_t n);
double math_sar64(double x, int64_t n);

// ---- Rotations, casts, byte swaps -----------------------------------------

// Rotates the low 32, 16 or 8 bits (type INTEGER, SHORT, BYTE) left by n
// (a negative n rotates right); 0 or ERR_WRONGUSAGE for another type.
int32_t math_rotate(uint32_t pattern, int64_t n, int32_t type, bool left, uint32_t* out);
// Reinterprets the pattern as a signed or unsigned integer of the type's
// width; 0 or ERR_WRONGUSAGE.
int32_t math_cast(uint32_t pattern, bool is_signed, int32_t type, double* out);
// Reverses the low 2 (bits 16) or all 4 (bits 32) bytes; 0 or
// ERR_WRONGUSAGE for other widths.
int32_t math_endian_swap(uint32_t pattern, int64_t bits, uint32_t* out);

// ---- Random numbers -----------------------------------------------------------

// The pseudo-random generator behind Rnd and RndF (drand48's sequence).
// Seeded once at registration from the time in seconds; tests seed it.
void math_seed_random(uint64_t seed);
// 0 <= result < 1.
double math_random_fraction(void);

// Where the strong generator reads its bytes: 1 when all count bytes were
// filled (os_get_random_bytes by default, that is "/dev/urandom").
using qvRandomSource = int (*)(void* buffer, size_t count);
// Installs a source for tests; NULL restores the system's random device.
void math_set_random_source(qvRandomSource source);
// Fills the buffer from the strong source; 0 or ERR_RANDOMIZE.
int32_t math_random_bytes(void* buffer, size_t count);
// A uniform value in 0..n from the strong source (n = 4294967295 gives the
// drawn value itself), without modulo bias: draws that fall into the
// incomplete last block of n + 1 values are rejected and drawn again.
// 0 or ERR_RANDOMIZE.
int32_t math_random_strong(uint32_t n, uint32_t* out);
