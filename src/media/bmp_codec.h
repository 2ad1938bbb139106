// BMP pictures: the reader of bottom-up files of 1, 4, 8 (plain or RLE8),
// 16, 24 and 32 bits per pixel and the writer of uncompressed 1-, 4-, 8-
// and 24-bit files.
#pragma once

#include <cstdint>

struct qvBitmap;
struct qvVfsFile;

// Reads with the request flags (PICREQ_PALETTE, PICREQ_PROBE,
// CODEC_WANT_PALETTE, CODEC_PALETTE_ONLY). Pixels are ARGB words, or one
// pen byte per pixel with PICREQ_PALETTE; the palette (256 entries) only
// with CODEC_WANT_PALETTE and at most 8 bits. Out pointers may be NULL.
// 0, ERR_MEM, ERR_READ, ERR_LOADPICTURE2 or ERR_NOPALETTE.
int32_t codec_load_bmp(qvVfsFile *file, uint32_t flags, int32_t *out_width, int32_t *out_height, int32_t *out_depth,
                       void **out_pixels, uint32_t **out_palette);

// Writes ARGB words (pens NULL or depth 24) or the pens of a palette
// bitmap. 0, ERR_MEM, ERR_WRITE, ERR_WRITEFILE, ERR_LOCKBMAP, ERR_CLOSEFILE.
int32_t codec_save_bmp(const char *file, const uint32_t *argb, const uint32_t *palette, int32_t width, int32_t height,
                       qvBitmap *pens, int32_t depth);
