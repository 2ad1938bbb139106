// Saving pictures: the common saver that prepares an image set for the
// chosen format (palette reduction for formats without true colour, ARGB
// conversion for the rest) and the dispatcher by format id that hands it
// to the built-in writers or to a saver plugin. Also the reading of the
// save options that SaveBrush and SaveSnapshot share.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/image/image.h"

struct qvBitmap;
struct qvVmState;

enum : int32_t {
  IMGFMT_BMP = 0,
  IMGFMT_PNG = 1,
  IMGFMT_JPEG = 2,
  IMGFMT_GIF = 3,
  IMGFMT_ILBM = 4,
};

// One image to save.
struct qvSaveImage {
  int32_t format;
  // The planes, lent by their holder: RGB pixels with an optional mask or
  // alpha channel, or palette pixels with their palette, and the size. Its
  // depth and transparent pen are not read: the fields below say how the
  // file is written.
  qvImage source;
  const char *file;
  int32_t transparent;  // transparent pen of palette pixels, -1 none
  int32_t depth;
  int32_t fill;  // colour of transparent pixels for formats without transparency, -1 none
  int32_t quality;
  int32_t dither;
  bool from_video;  // the RGB bitmap is video memory: read it first
};

// What gfx_save_image_format hands to a writer.
struct qvSaveFormatCall {
  int32_t format;
  const uint32_t *argb;  // or NULL for palette pixels
  // The size and depth written, and palette pixels (the image's `pixels`)
  // with their palette when `argb` is NULL; lent, never changed or freed.
  qvImage image;
  const char *file;
  int32_t fill_or_pen;
  bool alpha;
  int32_t quality;
};

// The built-in writers (kind by format id); a NULL entry is a writer this
// build lacks. Each answers 0 or an error code.
struct qvPictureWriters {
  int32_t (*bmp)(const qvSaveFormatCall &call);
  int32_t (*png)(const qvSaveFormatCall &call);
  // JPEG: encodes into a new buffer (free it) that the dispatcher writes.
  int32_t (*jpeg_encode)(const qvSaveFormatCall &call, uint8_t **out_bytes, size_t *out_size);
  int32_t (*gif)(const qvSaveFormatCall &call);
  int32_t (*ilbm)(const qvSaveFormatCall &call);
};
void gfx_set_picture_writers(const qvPictureWriters *writers);
// Sees every call of the dispatcher before it runs (tests); NULL: none.
void gfx_set_save_observer(void (*observer)(const qvSaveFormatCall &call));

bool gfx_imgfmt_supports_palette(int32_t format);
bool gfx_imgfmt_supports_rgb(int32_t format);

// 0 or an error code: ERR_MEM, ERR_LOCKBMAP, the quantiser's, the
// dispatcher's.
int32_t gfx_save_image(const qvSaveImage &image);
// 0, ERR_UNKNOWNIMGOUT, ERR_SAVEIMAGE, ERR_SAVEPNG, ERR_WRITEFILE,
// ERR_WRITE, ERR_CLOSEFILE, ERR_LOCKBMAP or a writer's error.
int32_t gfx_save_image_format(const qvSaveFormatCall &call);
// The PNG branch (ERR_SAVEPNG without a PNG writer).
int32_t gfx_save_png(const qvSaveFormatCall &call);

struct qvSaveOptions {
  int32_t format = IMGFMT_BMP;
  int32_t fill = -1;
  int32_t quality = 90;
  int32_t dither = 0;
  int32_t depth = 8;
};
// Reads the options argument: a table of "format", "fillcolor",
// "quality", "dither", "depth", "colors", or a plain number (the quality).
// A table's depth outside 1..8 is ERR_DEPTHRANGE.
int32_t gfx_read_save_options(qvVmState *L, int idx, qvSaveOptions *options);
