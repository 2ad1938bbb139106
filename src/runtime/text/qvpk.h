// A minimal reader of the "QVPK" container over a buffer in memory: the
// magic, four bytes that the reader skips, then a zlib stream. It serves the
// character-set layer, which sits below the dos library and so cannot use
// that library's packed-file reader.
#pragma once

#include <cstddef>

// Inflates the container in `data` (`size` bytes) into `out` until the
// stream ends or `out` is full. *out_written gets the bytes produced and
// *out_stored the container's stored length (8 + compressed bytes used);
// either may be NULL. Returns 0, or 1310 (not a QVPK container), 1309
// (damaged data, or the input ends before the stream does), 1307, 1308
// (zlib stream and version errors) or 1000 (out of memory).
int rt_qvpk_inflate(const void *data, size_t size, void *out, size_t out_size, size_t *out_written, size_t *out_stored);
