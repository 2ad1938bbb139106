// zlib streams as every inflating and deflating reader uses them: the
// library's return codes as the system's error codes, starting a stream
// (which binds zlib on its first use), and stream holders whose end is always
// called, also when a reader returns early.
#pragma once

#include <cstdint>

#include "platform/dynlib/first_use_zlib.h"

// Z_MEM_ERROR, Z_VERSION_ERROR, Z_STREAM_ERROR and Z_ERRNO have codes of
// their own; every other failure is damaged data.
int32_t rt_zlib_error(int zlib_code);

// Start a stream as inflateInit and deflateInit do: 0, ERR_OPENLIB when zlib
// cannot be bound, or the code of zlib's failure.
int32_t rt_inflate_start(z_stream *z);
int32_t rt_deflate_start(z_stream *z, int level);

struct qvInflater {
  z_stream z{};
  bool live = false;  // set once the stream started
  int32_t start() {
    const int32_t rc = rt_inflate_start(&z);
    live = rc == 0;
    return rc;
  }
  ~qvInflater() {
    if (live) dynlib_zlib.inflateEnd(&z);
  }
};

struct qvDeflater {
  z_stream z{};
  bool live = false;  // set once the stream started
  int32_t start(int level) {
    const int32_t rc = rt_deflate_start(&z, level);
    live = rc == 0;
    return rc;
  }
  ~qvDeflater() {
    if (live) dynlib_zlib.deflateEnd(&z);
  }
};
