// The image a shape or line is drawn into before it is shown: an RGB
// bitmap with an alpha channel of the shape's box, the outline writer,
// and the draw into the current output.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "shapes/shape_request.h"

struct qvBitmap;
struct qvVmState;

// RGB and alpha are freed on every path. Without RGB pixels the alpha
// channel is coverage through which `colour` is painted. Palette pixels
// (borrowed, not freed) are drawn with their palette and transparent pen.
struct qvShapeImage {
  qvBitmap *rgb = nullptr;
  qvBitmap *alpha = nullptr;
  int32_t width = 0, height = 0;
  uint32_t colour = 0;
  qvBitmap *pixels = nullptr;
  const uint32_t *palette = nullptr;
  // Owned: the gradient or texture the fill is painted from (image-sized).
  qvBitmap *fill_source = nullptr;
  int32_t transparent_pen = -1;
  qvShapeImage() = default;
  qvShapeImage(const qvShapeImage &) = delete;
  qvShapeImage &operator=(const qvShapeImage &) = delete;
  ~qvShapeImage();
};

// Both sides checked before anything is allocated: 0, ERR_BITMAP (a side
// above DRAW_MAX_IMAGE_SIDE, or no bitmap) or ERR_ALLOCALPHA. The RGB
// bitmap only `with_rgb`.
int32_t draw_make_shape_image(int32_t width, int32_t height, bool with_rgb, qvShapeImage *out);

// A closed 16.16 outline relative to the image written by the rasteriser
// with the colour and 255 minus the transparency: filled (anti-aliased on
// request), or stroked `outline_width` wide (at least 1) when not `fill`;
// the pixels come from `source` (image-sized) when one is given.
int32_t draw_write_outline(const qvShapeImage &image, const std::vector<qvPointD> &points, uint32_t colour,
                           int32_t transparency, bool antialias, bool fill, int32_t outline_width,
                           qvBitmap *source = nullptr);

// Draws the image at (x, y) into the current output and onto the window,
// the box going to the dirty list while software double buffering is on.
void draw_show_shape_image(qvVmState *L, const qvShapeImage &image, int32_t x, int32_t y);
