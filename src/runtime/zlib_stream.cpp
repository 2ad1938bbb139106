/*
 * Starts zlib streams and translates zlib's failures into the runtime's error codes; each start
 * binds the library before calling through dynlib_zlib.
 */
#include "runtime/zlib_stream.h"

#include "quorvanta/error_codes.h"

// For failures only: Z_OK would also reach the default and become ERR_ZLIBDATA.
int32_t rt_zlib_error(int zlib_code) {
  switch (zlib_code) {
    case Z_MEM_ERROR:
      return ERR_MEM;
    case Z_VERSION_ERROR:
      return ERR_ZLIBVERSION;
    case Z_STREAM_ERROR:
      return ERR_ZLIBSTREAM;
    case Z_ERRNO:
      return ERR_ZLIBIO;
    default:
      return ERR_ZLIBDATA;
  }
}

int32_t rt_inflate_start(z_stream *z) {
  if (int32_t rc = os_ensure_zlib_bound()) return rc;
  // The version and structure size let zlib refuse a mismatched caller.
  const int rc = dynlib_zlib.inflateInit_(z, ZLIB_VERSION, static_cast<int>(sizeof *z));
  return rc == Z_OK ? 0 : rt_zlib_error(rc);
}

int32_t rt_deflate_start(z_stream *z, int level) {
  if (int32_t rc = os_ensure_zlib_bound()) return rc;
  const int rc = dynlib_zlib.deflateInit_(z, level, ZLIB_VERSION, static_cast<int>(sizeof *z));
  return rc == Z_OK ? 0 : rt_zlib_error(rc);
}
