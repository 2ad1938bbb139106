// The picture cache: decoded pictures kept by file name while the declared
// resources load, so that a file several brushes or anims use is decoded
// once. Every lookup hands out copies of the alpha channel, palette and
// colour-cycle table and a new reference on the shared picture source, so
// the caller may change or free what it gets.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

struct qvBitmap;
struct qvImageSource;

// What an entry keeps besides its name. The pitch, pen, vector word and the
// loader are the loader's facts, stored and handed back unchanged.
struct qvCachedPicture {
  // The picture's size and depth, its alpha channel (or NULL) and palette
  // (256 entries, or NULL); the pixels are the source's. Other planes are
  // not kept. A lookup's copies are owned by the image (img_free).
  qvImage image;
  int32_t pitch, pen, vector;
  uintptr_t loader;
  qvImageSource *source;
  uint8_t *cycle;  // colour-cycle ranges of 6 bytes, or NULL
  int32_t cycle_count;
};

// Appends an entry under the name (a second add of a name appends another
// entry; lookups find the first). Copies the alpha channel, the palette
// and the cycle table and takes a reference on the source. 0, ERR_MEM or
// ERR_ALLOCALPHA (nothing kept).
int32_t gfx_cache_add(const char *name, const qvCachedPicture &picture);
// The first entry whose name equals `name` ignoring case: copies of its
// alpha channel (only with want_alpha, which the entry must have), palette
// and, with want_cycles, cycle table, and a new source reference. 0,
// ERR_CACHEERROR (no entry, or no alpha channel to hand out) or ERR_MEM
// (no copies left behind).
int32_t gfx_cache_lookup(const char *name, bool want_alpha, bool want_cycles, qvCachedPicture *out);
// Releases every entry; the cache is empty afterwards.
void gfx_cache_free_all(void);
// How many entries there are.
int32_t gfx_cache_count(void);

// A new alpha channel of the same size with the rows copied; NULL when it
// cannot be made or locked.
qvBitmap *bmp_copy_alpha(qvBitmap *alpha, int32_t width, int32_t height);
