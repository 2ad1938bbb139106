// The BMP and ILBM readers as the dispatch calls them: request fields in,
// pen, depth, palette and cycle ranges handed back through the request.
#include <cstdlib>

#include "media/bmp_codec.h"
#include "media/ilbm_codec.h"
#include "media/picture_codecs.h"
#include "quorvanta/error_codes.h"

namespace {

// Fits the request record to the BMP and ILBM decoders and settles who owns what they allocate. A
// new palette replaces the request's, which is freed, only after a successful decode; without a
// new one the old stays. The ILBM path also lends the decoder a buffer for cycle ranges.
void hand_palette(qvPictureRequest *request, uint32_t *palette) {
  if (palette == nullptr) return;
  std::free(request->palette);
  request->palette = palette;
}

}  // namespace

int32_t codec_read_bmp_picture(qvVfsFile *file, qvPictureRequest *request, qvLoadedPicture *picture, int32_t *width,
                               int32_t *height) {
  uint32_t *palette = nullptr;
  const int32_t rc = codec_load_bmp(file, request->flags, width, height, &request->depth, &picture->pixels, &palette);
  request->pen = -1;
  if (rc == 0) hand_palette(request, palette);
  return rc;
}

int32_t codec_read_ilbm_picture(qvVfsFile *file, bool pbm, qvPictureRequest *request, qvLoadedPicture *picture,
                                int32_t *width, int32_t *height) {
  qvIlbmLoad load;
  load.flags = request->flags;
  load.pbm = pbm;
  // Only lent for the decode: hand_palette may free this array afterwards, once the decoder is
  // done with it.
  load.caller_palette = request->palette;
  load.caller_colour = (request->flags & PICREQ_COLOUR_VALID) != 0 ? request->colour : -1;
  load.cycles = static_cast<qvCycleRange *>(std::calloc(ILBM_MAX_CYCLES, sizeof(qvCycleRange)));
  if (load.cycles == nullptr) return ERR_MEM;
  const int32_t rc = codec_load_ilbm(file, &load);
  request->pen = load.pen;
  // The buffer was allocated before the decode, so it is freed here unless there are ranges to
  // hand over; in that case the request takes it and its former ranges are freed.
  if (rc != 0 || load.cycle_count == 0) {
    std::free(load.cycles);
  } else {
    std::free(request->cycle);
    request->cycle = reinterpret_cast<uint8_t *>(load.cycles);
    request->cycle_count = load.cycle_count;
  }
  if (rc != 0) return rc;
  *width = load.width;
  *height = load.height;
  request->depth = load.depth;
  picture->pixels = load.pixels;
  hand_palette(request, load.palette);
  return 0;
}
