// The built-in ("inbuilt") and native picture back ends: recognising a
// picture file from its first bytes, handing it to the reader of its
// format, and the header-only probe that answers size and depth questions
// without decoding. Also the installation of the readers and writers into
// the graphics core's loader walk and saver dispatch.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "media/pictures/picture_load.h"
#include "media/pictures/picture_save.h"

struct qvVfsFile;

enum : int32_t {
  IMGFMT_TIFF = 5,  // probe only: there is no TIFF reader
  IMGFMT_NATIVE = 6,
  IMGFMT_PLUGIN = 7,
  IMGFMT_UNKNOWN = 8,
};

// Flags the built-in readers read besides the walk's own (picture_load.h).
constexpr uint32_t CODEC_WANT_PALETTE = 0x100;  // hand out the reader's 256-entry palette array
constexpr uint32_t CODEC_PALETTE_ONLY = 0x400;  // the palette (and pen) only: no pixels
constexpr uint32_t CODEC_GIF_FLAGS = 0xC800;    // added for the GIF reader

// The largest picture a reader allocates, in bytes (the bitmap layer's
// bound), and in pixels (the loader walk's).
constexpr uint64_t CODEC_MAX_BYTES = uint64_t{1} << 31;
bool codec_size_fits(uint64_t width, uint64_t height, uint64_t bytes_per_pixel);
// The byte bound in force: CODEC_MAX_BYTES unless lowered. The fuzz targets
// lower it: a few bytes of header may ask for buffers just inside the real
// bound, and the sanitizers' hold on several freed ones would pass the
// fuzzer's memory limit. 0 restores CODEC_MAX_BYTES.
uint64_t codec_max_bytes();
void codec_set_max_bytes(uint64_t bytes);

// A decoded picture; owned by the caller, freed with codec_picture_free.
struct qvLoadedPicture {
  int32_t format;  // IMGFMT_*, IMGFMT_UNKNOWN while nothing is loaded
  void *pixels;    // ARGB words, or one byte per pixel for palette pixels
  void *native;    // the platform's picture with IMGFMT_NATIVE
};

// kind 1 built-in, 2 native. 0 or an error code (ERR_LOADPICTURE2 for a
// file no reader knows). out_picture may be NULL for probe requests.
int32_t codec_load_picture(qvVfsFile *file, int32_t kind, qvPictureRequest *request, qvLoadedPicture **out_picture,
                           int32_t *out_width, int32_t *out_height);
// Reads the header from the file's position: 0 with the outputs filled,
// else ERR_LOADPICTURE2. *orientation must be 0 on entry; a JPEG's EXIF
// orientation is stored there.
int32_t codec_probe_picture(qvVfsFile *file, int32_t *out_format, int32_t *out_width, int32_t *out_height,
                            int32_t *out_depth, int32_t *out_alpha, int32_t *out_transparent, int32_t *orientation);
void codec_picture_clear(qvLoadedPicture *picture);
void codec_picture_free(qvLoadedPicture *picture);
void *codec_picture_pixels(qvLoadedPicture *picture);

// The readers of BMP, GIF and ILBM. Each gets the rewound file and the
// request, sets request->depth and request->pen and hands a palette out by
// replacing request->palette (freeing the one there); a NULL entry answers
// ERR_LOADPICTURE2. Tests replace them to see which reader the sniff chose.
struct qvPictureReaders {
  int32_t (*bmp)(qvVfsFile *file, qvPictureRequest *request, qvLoadedPicture *picture, int32_t *width, int32_t *height);
  int32_t (*gif)(qvVfsFile *file, qvPictureRequest *request, qvLoadedPicture *picture, int32_t *width, int32_t *height);
  // pbm: the form is "PBM " rather than "ILBM".
  int32_t (*ilbm)(qvVfsFile *file, bool pbm, qvPictureRequest *request, qvLoadedPicture *picture, int32_t *width,
                  int32_t *height);
};
// NULL: the built-in ones (BMP, GIF and ILBM).
void codec_set_picture_readers(const qvPictureReaders *readers);
int32_t codec_read_bmp_picture(qvVfsFile *file, qvPictureRequest *request, qvLoadedPicture *picture, int32_t *width,
                               int32_t *height);
int32_t codec_read_ilbm_picture(qvVfsFile *file, bool pbm, qvPictureRequest *request, qvLoadedPicture *picture,
                                int32_t *width, int32_t *height);

// Installs the back ends and the PNG and JPEG writers into the graphics
// core's seams.
void media_install_codecs(void);
