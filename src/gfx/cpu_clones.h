// Kernels built once per instruction set, the best one chosen when the
// program is loaded.
//
// The choice runs in an ifunc resolver while the dynamic loader still
// relocates the program, before ThreadSanitizer's runtime is ready: a build
// with ThreadSanitizer keeps only the default build of each kernel.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_NO_CPU_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_NO_CPU_CLONES 1
#endif

#if defined(QV_NO_CPU_CLONES)
#define QV_CPU_CLONES
#else
#define QV_CPU_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
