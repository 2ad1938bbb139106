// Anim streams: files written frame by frame from images, in their own
// object list (type ANIMSTREAM), through the writers of anim_save.cpp.
#include <cstring>
#include <new>
#include <utility>

#include "anim/anim_save.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"

namespace {

int32_t free_record(qvVmState *, qvAnimStream *stream) {
  const int32_t rc = anim_writer_close(&stream->writer);
  delete stream;
  return rc;
}

struct qvAnimStreamState {
  qvObjectListOf<qvAnimStream, free_record> list;
};
qvAnimStreamState state;

// Copies a rectangle of a mask or an alpha channel into another of its kind.
int32_t copy_plane(qvBitmap *from, int32_t sx, int32_t sy, qvBitmap *to, int32_t dx, int32_t dy, int32_t width,
                   int32_t height, bool mask) {
  qvScopedPlane in(from, false), out(to, true);
  if (!in || !out) return ERR_LOCKBMAP;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t *src = in.data + static_cast<intptr_t>(sy + row) * in.row_bytes;
    uint8_t *dst = out.data + static_cast<intptr_t>(dy + row) * out.row_bytes;
    if (!mask) {
      std::memcpy(dst + dx, src + sx, static_cast<size_t>(width));
      continue;
    }
    for (int32_t col = 0; col < width; ++col)
      if (gfx_mask_bit(src, sx + col)) gfx_mask_set(dst, dx + col);
  }
  return 0;
}

// A frame of width x height with the image at (x, y): palette pixels of
// pen 0, or RGB pixels of the fill colour, with a cleared alpha channel or
// mask when the image has one, so that what lies outside the image is
// transparent when the image carries transparency.
int32_t compose(const qvImage &image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t fill, qvImage *out) {
  qvImage frame{};
  frame.width = width;
  frame.height = height;
  if (img_is_palette(image)) {
    frame.pixels = bmp_alloc_palette(width, height, 1);
    if (frame.pixels == nullptr) return ERR_ALLOCCHUNKY;
    frame.palette = image.palette;
  } else {
    frame.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    if (frame.rgb == nullptr) return ERR_BITMAP;
    bmp_fill_rect(frame.rgb, 0, 0, width, height, fill == -1 ? 0u : static_cast<uint32_t>(fill) & 0xFFFFFFu);
  }
  int32_t rc = 0;
  if (image.alpha != nullptr) {
    frame.alpha = bmp_alloc_alpha(width, height, 1, nullptr, 0);
    if (frame.alpha == nullptr) rc = ERR_ALLOCALPHA;
  } else if (image.mask != nullptr) {
    frame.mask = bmp_alloc_mask(frame.rgb, width, height, 1, nullptr, 0);
    if (frame.mask == nullptr) rc = ERR_ALLOCMASK;
  }
  int sx = 0, sy = 0, dx = x, dy = y, w = image.width, h = image.height;
  gfx_clip_blit(nullptr, &sx, &sy, &dx, &dy, &w, &h, image.width, image.height, width, height, false);
  if (rc == 0 && w > 0 && h > 0) {
    img_blit_colour(image, sx, sy, frame, dx, dy, w, h);
    if (frame.alpha != nullptr) rc = copy_plane(image.alpha, sx, sy, frame.alpha, dx, dy, w, h, false);
    if (frame.mask != nullptr) rc = copy_plane(image.mask, sx, sy, frame.mask, dx, dy, w, h, true);
  }
  if (rc != 0) {
    frame.palette = nullptr;  // the image's
    img_free(&frame);
    return rc;
  }
  *out = frame;
  return 0;
}

}  // namespace

qvAnimStream **anim_stream_list_head(void) { return state.list.head(); }
qvAnimStream *anim_stream_first(void) { return state.list.first(); }

int32_t anim_stream_begin(qvVmState *L, qvObjectRef *ref, const char *file, int32_t width, int32_t height,
                          int32_t format, int32_t quality, int32_t fps) {
  if (file == nullptr || file[0] == '\0' || width <= 0 || height <= 0) return ERR_WRONGUSAGE;
  // The old file of a reused id is completed; its errors are its own.
  if (ref->handle == nullptr) state.list.replace_id(L, ref->id);
  qvAnimWriter writer{};
  if (int32_t rc = anim_writer_open(format, file, width, height, quality, fps, &writer)) return rc;
  auto *stream = new (std::nothrow) qvAnimStream{};
  if (stream == nullptr) {
    anim_writer_close(&writer);
    return ERR_MEM;
  }
  stream->writer = std::move(writer);
  rt_list_init(&stream->header, ANIMSTREAM_TYPE, ref->id, ref->handle != nullptr);
  *ref = qvObjectRef{stream->header.id, stream->header.handle};
  state.list.append(stream);
  return 0;
}

int32_t anim_stream_get(qvObjectRef ref, qvAnimStream **out) { return state.list.get(ref, ERR_FINDANIMSTREAM, out); }

int32_t anim_stream_write(qvAnimStream *stream, const qvImage &image, int32_t x, int32_t y, int32_t delay,
                          const qvAnimQuantize &options) {
  qvAnimWriter &w = stream->writer;
  x = gfx_resolve_x(x, image.width, w.width, 0.0);
  y = gfx_resolve_y(y, image.height, w.height, 0.0);
  qvImage composed{};
  const bool compose_frame = x != 0 || y != 0 || image.width != w.width || image.height != w.height;
  if (compose_frame)
    if (int32_t rc = compose(image, x, y, w.width, w.height, options.fillcolor, &composed)) return rc;
  const qvImage &frame = compose_frame ? composed : image;
  int32_t rc = 0;
  if (w.handle == nullptr) rc = anim_open_saver_stream(&w, img_is_palette(frame));
  // Palette pixels of an image that does not say its depth take all pens.
  const int32_t depth = image.depth >= 1 && image.depth <= 8 ? image.depth : 8;
  if (rc == 0) rc = anim_write_frame(&w, frame, depth, img_pen(image), delay, options);
  composed.palette = nullptr;  // the image's
  img_free(&composed);
  return rc;
}

int32_t anim_stream_free_by_id(qvVmState *L, qvObjectRef ref) {
  qvAnimStream *stream = nullptr;
  if (int32_t rc = anim_stream_get(ref, &stream)) return rc;
  return state.list.free(L, stream);
}

void anim_stream_shutdown(qvVmState *L) { state.list.free_all(L); }
