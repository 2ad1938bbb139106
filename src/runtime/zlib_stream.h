// zlib streams as every inflating and deflating reader uses them: the
// library's return codes as the system's error codes, and stream holders
// whose end is always called, also when a reader returns early.
#pragma once

#include <zlib.h>

#include <cstdint>

// Z_MEM_ERROR, Z_VERSION_ERROR, Z_STREAM_ERROR and Z_ERRNO have codes of
// their own; every other failure is damaged data.
int32_t rt_zlib_error(int zlib_code);

struct qvInflater {
  z_stream z{};
  bool live = false;  // set once inflateInit succeeded
  ~qvInflater() {
    if (live) inflateEnd(&z);
  }
};

struct qvDeflater {
  z_stream z{};
  bool live = false;  // set once deflateInit succeeded
  ~qvDeflater() {
    if (live) deflateEnd(&z);
  }
};
