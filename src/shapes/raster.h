// Coverage rasterising and composition: lines and polygons drawn through
// the line kernels or an 8-bit coverage image that OpenCV draws into, and
// anti-aliased shape images built from fill and border coverage.
//
// Main thread only.
#pragma once

#include <cstdint>

#include <vector>
#include "gfx/image/image.h"

#include "shapes/shape_request.h"

struct qvBitmap;

// An 8-bit coverage image: 255 inside, partial values on anti-aliased
// edges; rows of `width` bytes.
struct qvCoverage {
  std::vector<uint8_t> bytes;
  int32_t width = 0, height = 0;
};

// Thickness and outline width of OpenCV's drawing stay below this.
constexpr int32_t DRAW_MAX_THICKNESS = 256;

// A shaped or rectangular clip of the target.
struct qvRasterClip {
  int32_t x, y, width, height;
  const uint8_t *mask;  // optional, positioned at the clip rectangle
  int32_t mask_row_bytes;
};

// Planes the caller has locked already (then the bitmaps are not locked
// again); a member left NULL is locked from its bitmap when given. The
// size is the target's.
struct qvRasterLocked {
  void *pixels;
  int32_t pitch, format, bytes_per_pixel;
  int32_t width, height;
  uint8_t *mask;
  int32_t mask_row_bytes;
  uint8_t *alpha;  // alpha channel or palette pixels
  int32_t alpha_pitch;
};

struct qvRasterJob {
  int32_t x, y;           // where the coverage's top-left lands in the target
  int32_t width, height;  // of the coverage image
  // The planes drawn into, lent: RGB pixels, mask, and the alpha channel
  // or, without one, palette pixels written as the alpha output.
  qvImage target;
  // A polygon in 16.16 relative to (x, y); without points a line from
  // (x1, y1) to (x2, y2) in the target is drawn.
  const qvPointD *points;
  int32_t point_count;
  uint32_t colour;
  int32_t transparency;  // the writers write 255 minus this
  int32_t mask_mode;
  bool filled;
  // Lent, of the target's size: its RGB pixels replace the colour, its
  // palette pixels the pens written as the alpha output. Empty: the colour.
  qvImage fill_source;
  int32_t x1, y1, x2, y2;
  int32_t thickness;
  bool antialias;
  int32_t outline_width;  // 0 fills the polygon
  const qvRasterClip *clip;
  const qvRasterLocked *locked;
};

// Draws the line or polygon into the target planes. 0, ERR_LOCKBMAP when a
// plane cannot be locked, ERR_MEM when the coverage image cannot be made,
// ERR_OPENLIB when the OpenCV module it needs cannot be opened.
// A thickness or outline width of DRAW_MAX_THICKNESS or more draws nothing.
int32_t draw_rasterize(const qvRasterJob &job);

// Fills a polygon (16.16) into a new zeroed coverage image of width x
// height, anti-aliased on request. 0, ERR_MEM or ERR_OPENLIB (no OpenCV
// module); a polygon OpenCV refuses leaves the image empty.
int32_t draw_fill_coverage(const qvPointD *points, int32_t count, int32_t width, int32_t height, bool antialias,
                           qvCoverage *out);

// Up to three parts of an anti-aliased shape: the shadow (through the
// border's coverage, or the fill's without a border), the border and the
// fill, each at its position in the image, merged into the image's RGB
// pixels (may be absent: only the alpha is written) and alpha channel.
// Transparencies are 0 (opaque) .. 255.
struct qvCompositeJob {
  const qvCoverage *fill;
  const qvCoverage *border;
  qvImage image;  // lent
  bool shadow_on, border_on;
  int32_t border_x, border_y, fill_x, fill_y, shadow_x, shadow_y;
  uint32_t fill_colour, shadow_colour, border_colour;
  int32_t shadow_transparency, border_transparency, fill_transparency;
  qvImage fill_source;  // lent, image-sized: its RGB pixels replace the fill colour
  // The image holds the whole image's rows from this one on (a band of it
  // composed on its own); positions and the fill source keep the whole
  // image's rows.
  int32_t first_row;
};
// 0 or ERR_LOCKBMAP.
int32_t draw_composite_shape(const qvCompositeJob &job);
