// Kernels built once per instruction set, the best one chosen on first use.
//
// A kernel's body is written once, marked QV_CPU_BODY and named
// <kernel>_body; QV_CPU_DISPATCH after it builds the body for AVX-512,
// AVX2 and the plain instruction set and defines <kernel> itself, which
// picks one the first time it runs. The choice reads the processor's
// features as the C library found them when the program started: the
// compiler's own clones asked the processor again (a dozen CPUID
// instructions, each a trap into the hypervisor on a virtual machine)
// while every program started, whether or not it ever ran a kernel.
//
// A build with ThreadSanitizer keeps only the plain build of each kernel.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_NO_CPU_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_NO_CPU_CLONES 1
#endif

#define QV_CPU_BODY [[gnu::always_inline]] inline

// CPU_FEATURE_ACTIVE(name): whether the processor has an instruction set
// and the system lets programs use it, without asking the processor. The C
// library's header returns _Bool, which g++ takes as its own extension and
// clang++ rejects in standard C++; both mean bool.
#if defined(__cplusplus) && !defined(_Bool)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif

// Kernels written with intrinsics for each instruction set come in three
// builds: 2 for AVX-512 with its byte and word instructions, 1 for AVX2, 0
// for the SSE2 every x86-64 processor has. qv_vector_level_usable tells
// whether this processor runs a build (the tests compare each one with the
// plain loop); qv_vector_level is the widest, read once.
inline bool qv_vector_level_usable(int level) {
#if defined(QV_NO_CPU_CLONES)
  return level == 0;
#else
  if (level == 2) return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW);
  if (level == 1) return CPU_FEATURE_ACTIVE(AVX2);
  return level == 0;
#endif
}
inline int qv_vector_level(void) {
  static const int level = qv_vector_level_usable(2) ? 2 : qv_vector_level_usable(1) ? 1 : 0;
  return level;
}

#if defined(QV_NO_CPU_CLONES)

#define QV_CPU_DISPATCH(name, params, args) \
  void name params { name##_body args; }

#else

#include <atomic>

// 2 with AVX-512 (foundation), 1 with AVX2, else 0: the instruction sets
// the kernels are built for, as the processor and the system allow them.
inline int qv_cpu_level(void) {
  if (CPU_FEATURE_ACTIVE(AVX512F)) return 2;
  return CPU_FEATURE_ACTIVE(AVX2) ? 1 : 0;
}

// The choice is the same whichever thread makes it first.
#define QV_CPU_DISPATCH(name, params, args)                                           \
  [[gnu::target("avx512f")]] void name##_avx512f params { name##_body args; }         \
  [[gnu::target("avx2")]] void name##_avx2 params { name##_body args; }               \
  void name##_plain params { name##_body args; }                                      \
  void name params {                                                                  \
    using Kernel = void(*) params;                                                    \
    static std::atomic<Kernel> chosen{nullptr};                                       \
    Kernel kernel = chosen.load(std::memory_order_relaxed);                           \
    if (kernel == nullptr) {                                                          \
      const int level = qv_cpu_level();                                               \
      kernel = level == 2 ? name##_avx512f : level == 1 ? name##_avx2 : name##_plain; \
      chosen.store(kernel, std::memory_order_relaxed);                                \
    }                                                                                 \
    kernel args;                                                                      \
  }

#endif
