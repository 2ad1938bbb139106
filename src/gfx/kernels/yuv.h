// Planar YUV 4:2:0 frames (full-size luma, half-size chroma) converted to
// any direct pixel format (0-13) with the studio-range BT.601 equations in
// integer form, at the frame's own size or scaled to another.
#pragma once

#include <cstdint>

struct qvYuvPlanes {
  const uint8_t *y, *u, *v;
  int y_stride, u_stride, v_stride;  // in bytes
};

// R, G, B of one sample triple, each 0..255.
void gfx_yuv_to_rgb(int y, int u, int v, int *r, int *g, int *b);

void gfx_yuv420_to_rgb(const qvYuvPlanes &planes, void *dst, int dst_pitch, int format, int bytes_per_pixel, int width,
                       int height);
// gfx_yuv420_to_rgb with the vector build of one instruction-set level,
// as qv_vector_level counts them (level 0 is the plain loop); false, with
// nothing done, when the processor has no such instructions. The builds
// give the plain loop's pixels.
bool gfx_yuv420_to_rgb_build(const qvYuvPlanes &planes, void *dst, int dst_pitch, int format, int bytes_per_pixel,
                             int width, int height, int level);
void gfx_yuv420_to_rgb_scaled(const qvYuvPlanes &planes, void *dst, int dst_pitch, int format, int src_width,
                              int src_height, int dst_width, int dst_height);
