// A background picture at another size than its base set: what a display
// that rescales shows, and what a picture rebuilt at a new size keeps.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvBGPic;
struct qvImage;

// The picture at another size: a new set. A raster picture's base set is
// scaled; a vector picture is rendered anew at the size by the display
// services' vector builder (whose default scales it like a raster picture).
// 0 or the scaler's or builder's error.
int32_t bgpic_build_scaled(const qvBGPic *pic, int32_t width, int32_t height, bool smooth, qvImage **out);
// The picture's base set scaled to width x height into the set's bitmaps:
// 0 or the scaler's error.
int32_t bgpic_scale_base(const qvBGPic *pic, int32_t width, int32_t height, bool smooth, qvImage *out);
