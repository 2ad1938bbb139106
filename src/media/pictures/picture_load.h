// Loading picture files: one routine walks the picture back ends in the
// request's preference order (loader plugins, the built-in readers, the
// native service), checks what the back end answers, scales the result to
// the requested size and hands out a reference-counted picture source with
// the alpha, palette and transparency facts the caller asked for. Pictures
// of vector loaders are re-rendered at a new size rather than resampled.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/image/image.h"
#include "plugins/image_source.h"

struct qvBitmap;
struct qvVfsFile;

// Request flags.
enum : uint32_t {
  PICREQ_ALPHA = 0x1,            // alpha wanted; set on return when the picture has alpha
  PICREQ_PEN = 0x2,              // transparent pen wanted
  PICREQ_PALETTE = 0x4,          // palette picture wanted (8-bit pens and a palette)
  PICREQ_READER_SWITCH = 0x8,    // the built-in readers' switch (LoadBrush's fifth argument)
  PICREQ_ALPHA_OPTIONAL = 0x10,  // a picture without alpha is accepted
  PICREQ_KEEP_ALPHA = 0x20,      // hand the alpha plane over in the request
  PICREQ_COLOUR_VALID = 0x40,    // the built-in readers may use `colour`
  PICREQ_PROBE = 0x80,           // built-in readers: fill the facts only
  PICREQ_CYCLES = 0x100,         // built-in readers: hand out the palette array (the walk sets it)
  PICREQ_NO_PLUGINS = 0x200,
  PICREQ_PALETTE_MODE = 0x400,  // no scaling; the picture must have a palette
  PICREQ_PEN_OPTIONAL = 0x1000,
  PICREQ_PACKED = 0x2000,  // a row-packed copy when the pitch is wider than the picture
};

// The request of one load, zero-filled by the caller. The workspace
// belongs to the built-in readers.
struct qvPictureRequest {
  const char *loaders;   // preference list, NULL = "plugin|inbuilt|native"
  const char *adapters;  // file-adapter preference list
  uint32_t *palette;     // out: 256 entries with PICREQ_PALETTE (free it)
  int32_t pen;           // out: -1 none; -2 from a built-in reader: the colour became alpha
  uint32_t flags;
  int32_t format, depth, has_alpha, pen_flag;  // out
  double scale;                                // 0 and 1: the target size applies
  int32_t target_width, target_height;         // 0 natural; -N is N percent
  int32_t smooth;
  int32_t colour;  // in with PICREQ_COLOUR_VALID
  // Out with PICREQ_KEEP_ALPHA: the picture's alpha channel (image.alpha)
  // at the loaded width and height; its colours stay in the source.
  qvImage image;
  qvPluginBase *loader;  // out: the plugin that read it, NULL for the runtime's own readers
  uint8_t *cycle;        // out: colour-cycle ranges of 6 bytes (free it)
  int32_t cycle_count;
  int32_t reserved;
  uintptr_t workspace[86];
};
static_assert(sizeof(qvPictureRequest) == 840 && offsetof(qvPictureRequest, scale) == 48 &&
                  offsetof(qvPictureRequest, image) == 72,
              "picture request record");

// The built-in readers: kind 1 built-in, 2 native. load_picture answers 0,
// ERR_LOADPICTURE2 for a file it does not know, or its error; with
// PICREQ_PROBE it only fills format, depth, has_alpha and pen_flag.
struct qvPictureCodecs {
  int32_t (*load_picture)(qvVfsFile *file, int32_t kind, qvPictureRequest *request, void **out_picture,
                          int32_t *out_width, int32_t *out_height);
  void *(*picture_pixels)(void *picture);  // ARGB words, or 8-bit pens with PICREQ_PALETTE
  void (*free_picture)(void *picture);
};
// NULL: none (every file is unknown to the built-in back ends).
void gfx_set_picture_codecs(const qvPictureCodecs *codecs);
// Frees a picture the built-in readers made (the handle of a built-in
// picture source, which the plugin manager releases through its services);
// without readers there is none to free.
void gfx_free_builtin_picture(void *picture);

// Loads a picture. 0, ERR_MEM, ERR_READFILE, ERR_LOADPICTURE2, ERR_NOPALETTE,
// ERR_NOALPHA, ERR_NOTRANSPARENCY, ERR_TFIMAGE or a reader's error (the
// file name recorded for the loader errors). The source is released when
// out_source is NULL.
int32_t picture_load_by_plugin(const char *file, qvPictureRequest *request, qvImageSource **out_source,
                               int32_t *out_width, int32_t *out_height, int32_t *out_pitch, int32_t *out_vector);

struct qvPictureFacts {
  int32_t vector, format, width, height, depth, alpha, pen_flag;
};
// 1 when some back end knows the file (facts filled), else 0.
int plugin_probe_image(const char *file, const char *loaders, const char *adapters, qvPictureFacts *out);

// Draws a re-renderable source again through the matrix {sx, rx, ry, sy}
// at width x height. With out_pixels the pixels and the pitch, whatever
// kind of source drew them: the caller frees them with std::free (a
// loader's own array is copied, as its handle keeps it); otherwise new
// bitmaps: an RGB one and, when the picture has alpha, an alpha channel. 0, ERR_TFIMAGE, ERR_ALLOCALPHA,
// ERR_LOCKBMAP or the bitmap code's error.
int32_t plugin_image_transform(qvImageSource *source, const double *transform, int32_t width, int32_t height,
                               uint32_t **out_pixels, int32_t *out_pitch, int32_t *out_alpha, qvBitmap **out_rgb,
                               qvBitmap **out_alpha_bitmap);

// The largest picture the loader accepts from a back end, in pixels: the
// byte size of its ARGB array fits a signed 32-bit count.
constexpr uint64_t PICTURE_MAX_PIXELS = INT32_MAX / 4;
