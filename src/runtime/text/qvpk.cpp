#include "runtime/text/qvpk.h"

#include "quorvanta/error_codes.h"
#include "runtime/zlib_stream.h"

#include <climits>
#include <cstring>

namespace {

constexpr size_t HEADER_SIZE = 8;

}  // namespace

int rt_qvpk_inflate(const void *data, size_t size, void *out, size_t out_size, size_t *out_written,
                    size_t *out_stored) {
  if (out_written) *out_written = 0;
  if (out_stored) *out_stored = 0;
  if (size < 4 || std::memcmp(data, "QVPK", 4) != 0) return ERR_PAKFORMAT;
  if (size < HEADER_SIZE) return ERR_ZLIBDATA;
  // zlib counts in 32-bit words; the containers read here are far smaller.
  if (size - HEADER_SIZE > UINT_MAX || out_size > UINT_MAX) return ERR_ZLIBDATA;

  z_stream z{};
  if (int32_t error = rt_inflate_start(&z)) return error;
  int rc = Z_OK;
  z.next_in = const_cast<Bytef *>(static_cast<const Bytef *>(data) + HEADER_SIZE);
  z.avail_in = static_cast<uInt>(size - HEADER_SIZE);
  z.next_out = static_cast<Bytef *>(out);
  z.avail_out = static_cast<uInt>(out_size);

  int result = 0;
  while (z.avail_out > 0) {
    rc = dynlib_zlib.inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR with input left over cannot happen while there is room;
    // with no input left the container was cut short.
    result = rc == Z_BUF_ERROR ? ERR_ZLIBDATA : rt_zlib_error(rc);
    break;
  }
  if (out_written) *out_written = out_size - z.avail_out;
  if (out_stored) *out_stored = HEADER_SIZE + z.total_in;
  dynlib_zlib.inflateEnd(&z);
  return result;
}
