// What the movers' model says a picture shows: its ops applied in turn to
// a canvas, each clipped as the draw-picture routine clips, the scaled
// pieces made by the graphics core's own nearest-neighbour scaling.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gfx/image/image.h"
#include "mover_model.h"
#include "support/fx_harness.h"

namespace mover_model {

// The caller sizes px to w * h, row by row, before the first op; the pictures are only borrowed,
// and image must be set even for fills, which name it.
struct Canvas {
  int32_t w, h;
  std::vector<uint32_t> px;
  const qvImage *image, *old;
  uint32_t colour;

  void put(const std::vector<uint32_t> &from, int32_t fw, int32_t fh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
           int32_t dx, int32_t dy) {
    // Cutting at the left or top moves the source start along: dx -3, sx 0, sw 10 become 0, 3, 7.
    // dx is zeroed last because the other two read it.
    if (dx < 0) sx -= dx, sw += dx, dx = 0;
    if (dy < 0) sy -= dy, sh += dy, dy = 0;
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x) {
        const int32_t fx = sx + x, fy = sy + y, tx = dx + x, ty = dy + y;
        // Source pixels outside the picture leave the canvas as it was, so an open gate's jump may
        // ask for one line too many.
        if (fx < 0 || fy < 0 || fx >= fw || fy >= fh || tx >= w || ty >= h) continue;
        px[static_cast<size_t>(ty) * w + tx] = from[static_cast<size_t>(fy) * fw + fx];
      }
  }
  void apply(const Op &op) {
    const qvImage &pic = op.pic == Pic::image ? *image : *old;
    switch (op.kind) {
      case Op::fill:
        for (int32_t y = std::max(op.dy, 0); y < std::min(op.dy + op.sh, h); ++y)
          for (int32_t x = std::max(op.dx, 0); x < std::min(op.dx + op.sw, w); ++x)
            px[static_cast<size_t>(y) * w + x] = colour;
        break;
      case Op::draw:
        put(qvFxHarness::pixels_of(pic), pic.width, pic.height, op.sx, op.sy, op.sw, op.sh, op.dx, op.dy);
        break;
      case Op::scale: {
        if (op.nw <= 0 || op.nh <= 0) break;
        qvImage scaled{};
        // A failure here leaves only this op; the list overload carries on with the next.
        ASSERT_EQ(img_scale(pic, op.sx, op.sy, op.sw, op.sh, op.nw, op.nh, false, nullptr, &scaled), 0);
        put(qvFxHarness::pixels_of(scaled), scaled.width, scaled.height, 0, 0, scaled.width, scaled.height, op.dx,
            op.dy);
        img_free(&scaled);
        break;
      }
    }
  }
  // Order matters: later ops paint over earlier ones, such as a jump's opening fill.
  void apply(const std::vector<Op> &ops) {
    for (const Op &op : ops) apply(op);
  }
};

}  // namespace mover_model
