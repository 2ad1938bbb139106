// Alpha kernels (draw a source through its alpha plane: kind 0 blend, 1
// copy where alpha is not 0, 2 composite onto a destination with its own
// alpha) and coverage kernels (paint a colour or a second image through a
// coverage plane, modes 0-4). 16-bit members work in RGB565 (formats 0-7),
// 32-bit members in ARGB32 (formats 10-13). Every partial weight blends each
// channel by gfx_mix; a blended 32-bit pixel has alpha byte 0; weight 255
// stores the source unchanged and weight 0 leaves the pixel.
#pragma once

#include <cstdint>

struct qvBlendJob {
  const void *src;  // kinds 1 and 2 may go without: then the colour is used
  int sx, sy, src_pitch;
  void *dst;
  int dx, dy, dst_pitch;
  int width, height;
  const uint8_t *alpha;  // read at the source position
  int alpha_pitch;
  const uint8_t *dst_alpha;  // kind 2: read at the destination position
  int dst_alpha_pitch;
  int format;
  uint32_t colour;  // already in the format
};

void gfx_blend_alpha16(const qvBlendJob &job);
void gfx_blend_alpha32(const qvBlendJob &job);
void gfx_copy_where_alpha16(const qvBlendJob &job);
void gfx_copy_where_alpha32(const qvBlendJob &job);
// Kind 2 leaves the destination alpha plane to the caller (plane mode 9
// computes the same resulting alpha).
void gfx_composite_alpha16(const qvBlendJob &job);
void gfx_composite_alpha32(const qvBlendJob &job);

// The alpha kernels by kind (0-2), for 2 and for 4 bytes per pixel.
using qvBlendKernel = void (*)(const qvBlendJob &);
extern const qvBlendKernel gfx_blend_kernels16[3];
extern const qvBlendKernel gfx_blend_kernels32[3];

enum : int {
  COVERAGE_HARD = 0,
  COVERAGE_8BIT = 1,
  COVERAGE_DEST_ALPHA = 2,
  COVERAGE_ARRAY16 = 3,
  COVERAGE_6BIT = 4,
};

struct qvCoverageJob {
  const uint8_t *coverage;  // read at the source position
  int coverage_pitch;
  int sx, sy;
  void *dst;
  int dx, dy, dst_pitch;
  int width, height;
  int format;
  uint32_t colour;  // already in the format
  int mode;
  int intensity;          // modes 2 and 3
  const uint16_t *words;  // mode 3, read at the source position
  int words_pitch;        // in words
  uint8_t *dst_alpha;     // modes 2 and 3, at the destination position
  int dst_alpha_pitch;    //
  const void *second;     // replaces the colour pixel by pixel
  int second_pitch;       // read at the source position
};

void gfx_coverage_color16(const qvCoverageJob &job);
void gfx_coverage_color32(const qvCoverageJob &job);
// Mode 1 with one colour onto ARGB32 pixels, a rectangle given by its first
// coverage byte and first pixel (pitches in bytes and in pixels): the
// pixels gfx_coverage_color32 gives, for callers that blend many small
// rectangles (glyphs) into one locked bitmap.
void gfx_coverage_rows_argb32(const uint8_t *coverage, int coverage_pitch, uint32_t *dst, int dst_pitch, int width,
                              int height, uint32_t colour);
