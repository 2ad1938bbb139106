// libjpeg, bound on its first use (first_use.h).
#pragma once

// libjpeg's header needs FILE and size_t first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "platform/dynlib/first_use.h"

// The functions our code and the plugins' libjpeg table call.
// jpeg_create_compress and jpeg_create_decompress are macros of jpeglib.h
// around jpeg_CreateCompress and jpeg_CreateDecompress: callers pass
// JPEG_LIB_VERSION and the record's size as the macros do.
// clang-format off
#define QV_DYNLIB_JPEG_SYMBOLS(X) \
  X(jpeg_CreateDecompress) X(jpeg_finish_decompress) X(jpeg_destroy_decompress) X(jpeg_std_error) \
  X(jpeg_read_header) X(jpeg_read_scanlines) X(jpeg_start_decompress) X(jpeg_resync_to_restart) \
  X(jpeg_CreateCompress) X(jpeg_finish_compress) X(jpeg_destroy_compress) X(jpeg_start_compress) \
  X(jpeg_set_defaults) X(jpeg_write_scanlines) X(jpeg_set_quality) X(jpeg_set_colorspace) \
  X(jpeg_default_colorspace) X(jpeg_destroy) X(jpeg_abort) X(jpeg_suppress_tables) X(jpeg_write_raw_data) \
  X(jpeg_write_tables) X(jpeg_read_raw_data) X(jpeg_save_markers) X(jpeg_calc_output_dimensions)
// clang-format on

struct qvJpegApi {
  QV_DYNLIB_JPEG_SYMBOLS(QV_DYNLIB_FIRST_USE_MEMBER)
};
extern qvJpegApi dynlib_jpeg;

inline int32_t os_ensure_jpeg_bound(void) { return os_ensure_library_bound(QV_DYNLIB_JPEG); }
