// libpng, bound on its first use (first_use.h).
#pragma once

#include <png.h>

#include "platform/dynlib/first_use.h"

// clang-format off
#define QV_DYNLIB_PNG_SYMBOLS(X) \
  X(png_create_read_struct) X(png_create_write_struct) X(png_create_info_struct) \
  X(png_destroy_read_struct) X(png_destroy_write_struct) X(png_error) X(png_get_error_ptr) X(png_get_io_ptr) \
  X(png_set_read_fn) X(png_set_write_fn) X(png_set_user_limits) X(png_set_keep_unknown_chunks) \
  X(png_read_info) X(png_read_update_info) X(png_read_image) X(png_read_row) X(png_read_end) \
  X(png_get_IHDR) X(png_get_PLTE) X(png_get_tRNS) X(png_get_valid) X(png_get_color_type) X(png_get_rowbytes) \
  X(png_set_palette_to_rgb) X(png_set_tRNS_to_alpha) X(png_set_expand_gray_1_2_4_to_8) X(png_set_strip_16) \
  X(png_set_gray_to_rgb) X(png_set_packing) X(png_set_interlace_handling) \
  X(png_set_IHDR) X(png_set_PLTE) X(png_set_tRNS) X(png_write_info) X(png_write_row) X(png_write_end)
// clang-format on

struct qvPngApi {
  // Each member takes its type from png.h. The offsets of these members are what the symbol table
  // in first_use.cpp stores, so the order of the list doesn't matter to callers.
  QV_DYNLIB_PNG_SYMBOLS(QV_DYNLIB_FIRST_USE_MEMBER)
};
// Null until os_ensure_png_bound has answered 0; a single function missing from libpng leaves the
// whole record unfilled.
extern qvPngApi dynlib_png;

// Cheap enough to call at each entry point that uses libpng, as a bound library returns before the
// lock.
inline int32_t os_ensure_png_bound(void) { return os_ensure_library_bound(QV_DYNLIB_PNG); }
