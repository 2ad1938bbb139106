// QV_ASAN is defined when the address sanitizer is built in (GCC says so
// with a macro, clang through __has_feature).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ASAN 1
#endif
#endif
