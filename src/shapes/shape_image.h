// The image a shape or line is drawn into before it is shown: an RGB
// bitmap with an alpha channel of the shape's box, the outline writer,
// and the draw into the current output.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/image/image.h"
#include "shapes/shape_request.h"

struct qvBitmap;
struct qvVmState;

// The image: RGB pixels with an alpha channel, or, on a target drawn with
// pens, palette pixels with their palette and transparent pen. Without RGB
// pixels the alpha channel is coverage through which `colour` is painted.
// Everything it holds is freed with it on every path, unless handed on (to
// a layer) first.
struct qvShapeImage {
  qvImage image{};
  uint32_t colour = 0;
  // The gradient or texture the fill is painted from (image-sized RGB
  // pixels), or empty.
  qvImage fill_source{};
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
// the pixels come from the RGB pixels of `fill_source` (image-sized) when
// it has them.
int32_t draw_write_outline(const qvImage &image, const std::vector<qvPointD> &points, uint32_t colour,
                           int32_t transparency, bool antialias, bool fill, int32_t outline_width,
                           const qvImage &fill_source = qvImage{});

// Draws the image at (x, y) into the current output and onto the window,
// the box going to the dirty list while software double buffering is on;
// an image of coverage alone paints `colour`.
void draw_show_shape_image(qvVmState *L, const qvImage &image, uint32_t colour, int32_t x, int32_t y);
