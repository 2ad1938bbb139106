// The math library's random numbers: drand48's generator for Rnd and RndF,
// and the strong generator on the system's random device for RndStrong.
// Both can be driven by tests (a seed, a byte source).
#include <cstdlib>

#include "libs/math/math_ops.h"
#include "platform/os/os_system.h"
#include "quorvanta/error_codes.h"

namespace {

int system_random_bytes(void* buffer, size_t count) { return os_get_random_bytes(buffer, count); }

// Main thread only, like every command.
struct qvMathRandomState {
  qvRandomSource source = system_random_bytes;
};

qvMathRandomState g_random;

}  // namespace

void math_seed_random(uint64_t seed) {
  std::srand(static_cast<unsigned>(seed));
  srand48(static_cast<long>(seed));
}

double math_random_fraction(void) { return drand48(); }

void math_set_random_source(qvRandomSource source) {
  g_random.source = source != nullptr ? source : system_random_bytes;
}

int32_t math_random_bytes(void* buffer, size_t count) {
  return g_random.source(buffer, count) == 1 ? 0 : ERR_RANDOMIZE;
}

int32_t math_random_strong(uint32_t n, uint32_t* out) {
  uint32_t v = 0;
  if (n == UINT32_MAX) {
    int32_t error = math_random_bytes(&v, sizeof v);
    *out = v;
    return error;
  }
  // Of the 2^32 possible draws keep only the whole blocks of n + 1 values,
  // so every result in 0..n is equally likely.
  uint64_t range = static_cast<uint64_t>(n) + 1;
  uint64_t limit = (UINT64_C(1) << 32) / range * range;
  do {
    if (int32_t error = math_random_bytes(&v, sizeof v); error != 0) return error;
  } while (v >= limit);
  *out = static_cast<uint32_t>(v % range);
  return 0;
}
