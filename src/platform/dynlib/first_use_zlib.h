// zlib, bound on its first use (first_use.h).
#pragma once

#include <zlib.h>

#include "platform/dynlib/first_use.h"

// The functions our code and the plugins' zlib table call. inflateInit and
// its kin are macros of zlib.h around the *_ functions: callers pass
// ZLIB_VERSION and sizeof(z_stream) as the macros do.
// clang-format off
#define QV_DYNLIB_ZLIB_SYMBOLS(X) \
  X(inflateInit_) X(inflateInit2_) X(inflate) X(inflateEnd) X(inflateReset) X(inflateSync) \
  X(deflateInit_) X(deflateInit2_) X(deflate) X(deflateEnd) X(deflateReset) X(deflateParams) \
  X(crc32) X(compress) X(uncompress)
// clang-format on

struct qvZlibApi {
  QV_DYNLIB_ZLIB_SYMBOLS(QV_DYNLIB_FIRST_USE_MEMBER)
};
extern qvZlibApi dynlib_zlib;

inline int32_t os_ensure_zlib_bound(void) { return os_ensure_library_bound(QV_DYNLIB_ZLIB); }
