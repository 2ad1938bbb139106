// The distortion engine: maps an image backwards through a perspective,
// arc, polar or barrel distortion into a new image. For every output pixel
// it computes the source point that lands there and samples the source by
// nearest pixel or, smoothed, by an elliptical weighted average that follows
// the mapping's local stretching. Two stages: the coefficients with the
// output's size and position, then the pixels; gfx_distort_image allocates
// the output parts between them.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"

enum : int32_t {
  DISTORT_PERSPECTIVE = 4,
  DISTORT_ARC = 9,
  DISTORT_POLAR = 10,
  DISTORT_BARREL = 12,
};

// One image the pixel stage reads or writes: pixels of one format and row
// length (in pixels), and at most one of mask or plane. A plane of palette
// pixels (`pens`) is copied by nearest pixel only; an alpha plane is
// averaged with the colours.
struct qvDistortImage {
  int32_t width, height;
  void *pixels;
  int32_t pitch;
  int32_t format;
  int32_t bytes_per_pixel;
  uint8_t *mask;
  int32_t mask_row_bytes;
  uint8_t *plane;
  int32_t plane_row_bytes;
  int32_t pens;  // the plane holds palette pixels
};

struct qvDistortJob {
  int32_t method;  // DISTORT_*
  int32_t arg_count;
  const double *args;
  qvDistortImage source;
  qvDistortImage dest;  // out_width x out_height
  int32_t smooth;       // elliptical weighted average instead of nearest pixel
  double coeffs[10];
  int32_t out_width, out_height, out_x, out_y;
  int32_t error;  // 0, ERR_MEM or ERR_WRONGUSAGE
};

// Checks the arguments, solves the coefficients and fills the output size
// and position (error set on failure). Needs method, args and the source
// size.
void gfx_distort_coefficients(qvDistortJob *job);
// Fills the destination from the source; pixels that map outside the
// source, or nowhere, are black, their mask bits and plane bytes left as
// the destination holds them.
void gfx_distort_pixels(qvDistortJob *job);

// Distorts the source's planes (its whole width x height) into new planes
// of the output size: RGB pixels when the source has them, and palette
// pixels for palette pixels (filled with `fill`, a transparent pen, unless
// it is -1), else a mask (source mask, or neither alpha channel nor
// smoothing) or an alpha channel. *out gets them and the output size; its
// other fields are left as they were. 0, ERR_WRONGUSAGE, ERR_MEM,
// ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA, ERR_ALLOCCHUNKY or
// ERR_LOCKBMAP; a failure leaves *out as it was.
int gfx_distort_image(const qvImage &src, int method, int arg_count, const double *args, bool smooth, int fill,
                      qvImage *out);
