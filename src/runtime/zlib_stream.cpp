#include "runtime/zlib_stream.h"

#include "quorvanta/error_codes.h"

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
