// The PNG codec on libpng: reading into ARGB words or palette pixels,
// writing ARGB or palette pictures, and the row packer of pens that the
// BMP writer shares.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVfsFile;

// Reads the file from its start with the request flags of the loader
// (PICREQ_PEN, PICREQ_PALETTE, PICREQ_PROBE, CODEC_WANT_PALETTE,
// CODEC_PALETTE_ONLY). Every out pointer may be NULL. 0, ERR_MEM,
// ERR_LOADPICTURE2, ERR_NOPALETTE or ERR_OPENLIB (libpng cannot be bound);
// nothing is handed out on failure.
int32_t codec_load_png(qvVfsFile *file, uint32_t flags, int32_t *out_width, int32_t *out_height, int32_t *out_depth,
                       void **out_pixels, uint32_t **out_palette, int32_t *out_pen, int32_t *out_alpha);

struct qvPngSaveJob {
  const char *file;
  const uint32_t *argb;  // 0xAARRGGBB words
  intptr_t argb_pitch;   // bytes
  const uint8_t *pens;   // one byte per pixel, or NULL
  intptr_t pens_pitch;   // bytes
  const uint32_t *palette;
  int32_t pen;  // transparent pen, -1 none
  int32_t width, height;
  int32_t depth;  // of palette pixels, 1-8
  bool alpha;     // write the alpha bytes
  int32_t error;  // out: 0, ERR_MEM, ERR_WRITEFILE (name recorded), ERR_WRITE, ERR_CLOSEFILE, ERR_OPENLIB
};
void codec_save_png(qvPngSaveJob *job);

// Packs count pens of one byte each into bits (1, 2, 4 or 8) per pixel,
// the first pixel in the most significant bits; each pen is masked to the
// bit count and the low bits of a last partial byte are 0.
void codec_pack_pens(const uint8_t *source, uint8_t *destination, size_t count, int bits);
