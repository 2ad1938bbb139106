// The built-in back ends as the graphics core's loader walk and saver
// dispatch see them.
#include <cstdlib>

#include "gfx/store/bitmap.h"
#include "media/bmp_codec.h"
#include "media/gif_writer.h"
#include "media/ilbm_codec.h"
#include "media/jpeg_codec.h"
#include "media/picture_codecs.h"
#include "media/png_codec.h"
#include "quorvanta/error_codes.h"

namespace {

int32_t load_picture(qvVfsFile *file, int32_t kind, qvPictureRequest *request, void **out_picture, int32_t *out_width,
                     int32_t *out_height) {
  qvLoadedPicture *picture = nullptr;
  const int32_t rc =
      codec_load_picture(file, kind, request, out_picture != nullptr ? &picture : nullptr, out_width, out_height);
  if (out_picture != nullptr) *out_picture = picture;
  return rc;
}

void *picture_pixels(void *picture) { return codec_picture_pixels(static_cast<qvLoadedPicture *>(picture)); }
void free_picture(void *picture) { codec_picture_free(static_cast<qvLoadedPicture *>(picture)); }

int32_t write_png(const qvSaveFormatCall &call) {
  qvPngSaveJob job{};
  job.file = call.file;
  job.width = call.image.width;
  job.height = call.image.height;
  job.pen = -1;
  if (call.argb != nullptr) {
    job.argb = call.argb;
    job.argb_pitch = static_cast<intptr_t>(call.image.width) * 4;
    job.alpha = call.alpha;
    codec_save_png(&job);
    return job.error;
  }
  qvScopedPlane plane(call.image.pixels, false);
  if (!plane) return ERR_LOCKBMAP;
  job.pens = plane.data;
  job.pens_pitch = plane.row_bytes;
  job.palette = call.image.palette;
  // The dispatcher's fill-or-pen word is a pen for palette pixels.
  job.pen = call.fill_or_pen;
  job.depth = call.image.depth;
  codec_save_png(&job);
  return job.error;
}

int32_t encode_jpeg(const qvSaveFormatCall &call, uint8_t **out_bytes, size_t *out_size) {
  if (call.argb == nullptr) return ERR_SAVEIMAGE;
  qvJpegEncodeJob job{};
  job.pixels = call.argb;
  job.pitch = static_cast<intptr_t>(call.image.width) * 4;
  job.width = call.image.width;
  job.height = call.image.height;
  job.quality = call.quality;
  codec_encode_jpeg(&job);
  if (job.error != 0) return job.error;
  // The dispatcher takes the stream over and frees it.
  *out_bytes = job.result->data;
  *out_size = job.result->size;
  std::free(job.result);
  return 0;
}

// The dispatcher's fill-or-pen word is a pen for palette pixels and a fill
// colour for true colour, which the ILBM writer does not take.
int32_t write_bmp(const qvSaveFormatCall &call) {
  return codec_save_bmp(call.file, call.argb, call.image.palette, call.image.width, call.image.height,
                        call.argb == nullptr ? call.image.pixels : nullptr, call.image.depth);
}

int32_t write_ilbm(const qvSaveFormatCall &call) {
  const bool pens = call.argb == nullptr;
  return codec_save_ilbm(call.file, call.argb, call.image.palette, call.image.width, call.image.height,
                         pens ? call.image.pixels : nullptr, call.image.depth, pens ? call.fill_or_pen : -1);
}

// One frame without delay, delta or transparency flag: the picture's pen
// alone makes it transparent.
int32_t write_gif(const qvSaveFormatCall &call) {
  if (call.image.pixels == nullptr) return ERR_SAVEIMAGE;
  qvGifWriter *writer = nullptr;
  if (int32_t rc = codec_gif_begin(call.file, call.image.width, call.image.height, &writer)) return rc;
  const int32_t rc = codec_gif_write_frame(writer, call.image.pixels, 0, call.image.palette, call.image.depth,
                                           call.fill_or_pen, false, false);
  const int32_t finished = codec_gif_finish(writer);
  return rc != 0 ? rc : finished;
}

const qvPictureCodecs codecs = {load_picture, picture_pixels, free_picture};
const qvPictureWriters writers = {write_bmp, write_png, encode_jpeg, write_gif, write_ilbm};

}  // namespace

void media_install_codecs(void) {
  gfx_set_picture_codecs(&codecs);
  gfx_set_picture_writers(&writers);
}
