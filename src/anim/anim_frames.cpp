#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_reader.h"
#include "display/window/display_object.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_thread.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

int64_t natural_decodes = 0;

// The largest frame array: over three million records.
constexpr uint64_t kMaxFrameBytes = uint64_t{1} << 28;

// What a reader handed out for one frame, given back on every path that
// does not keep it; pixels the reader lent stay its own.
struct qvReaderPixels {
  qvAnimReader *reader;
  void *pixels = nullptr;
  uint32_t *palette = nullptr;
  bool lent = false;
  explicit qvReaderPixels(qvAnimReader *r) : reader(r) {}
  ~qvReaderPixels() {
    if (pixels != nullptr && !lent) anim_reader_free_frame_data(reader, pixels);
    std::free(palette);
  }
  qvReaderPixels(const qvReaderPixels &) = delete;
  qvReaderPixels &operator=(const qvReaderPixels &) = delete;
};

void release_source(qvImageSource **source) {
  if (*source != nullptr) plugin_image_release(*source);
  *source = nullptr;
}

// Pens into a new palette bitmap.
int32_t palette_plane(const uint8_t *pens, int32_t width, int32_t height, qvBitmap **out) {
  *out = bmp_alloc_palette(width, height, 0);
  if (*out == nullptr) return ERR_ALLOCCHUNKY;
  qvScopedPlane plane(*out, true);
  if (!plane) {
    bmp_free_palette(*out);
    *out = nullptr;
    return ERR_LOCKBMAP;
  }
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(plane.data + static_cast<size_t>(row) * plane.row_bytes, pens + static_cast<size_t>(row) * width,
                static_cast<size_t>(width));
  return 0;
}

// Whether a bitmap locked for a frame's rows holds them as the back ends
// write them.
bool rows_as_written(const qvScopedLock &lock, int32_t width, int32_t height) {
  return lock && lock.lock.bytes_per_pixel == 4 && lock.lock.format == PIXFMT_ARGB32 && lock.lock.width == width &&
         lock.lock.height == height;
}

// A frame whose back end writes into the caller's rows, decoded straight
// into the RGB bitmap the frame keeps: 0, an error, or 1 where the bitmap
// is not laid out as the back end writes (a display adapter's, another
// pixel format), and the caller decodes the frame the other way. With
// `previous`, the frame before, decoded into its bitmap by the call just
// before and unchanged since, that bitmap is read as the rows the back
// end may draw over.
int32_t decode_into_bitmap(qvAnimReader *reader, int32_t index, int32_t width, int32_t height, qvAnimFrame *frame,
                           const qvAnimFrame *previous) {
  if (gfx_adapter() != nullptr) return 1;
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (rgb == nullptr) return ERR_BITMAP;
  bool written = false;
  {
    qvScopedLock lock(rgb, 0);
    if (!rows_as_written(lock, width, height)) {
      bmp_free_rgb(rgb);
      return 1;
    }
    const bool has_before = previous != nullptr && previous->image.rgb != nullptr;
    qvScopedLock before(has_before ? previous->image.rgb : nullptr, BMP_LOCK_READ);
    const bool over = has_before && rows_as_written(before, width, height) && before.lock.pitch == lock.lock.pitch;
    written = anim_reader_frame_into(reader, index, static_cast<uint32_t *>(lock.lock.pixels), lock.lock.pitch,
                                     over ? static_cast<const uint32_t *>(before.lock.pixels) : nullptr);
  }
  if (!written) {
    bmp_free_rgb(rgb);
    return ERR_LOADFRAME;
  }
  frame->image = qvImage{};
  frame->image.width = width;
  frame->image.height = height;
  frame->image.rgb = rgb;
  frame->image.depth = 24;
  frame->depth = 24;
  frame->source = nullptr;
  return 0;
}

// The factor that takes `from` pixels to exactly `to` under the display
// routine's truncating size: to / from, or the next double above it where
// the quotient's rounding would leave a pixel short.
double exact_factor(int32_t to, int32_t from) {
  double factor = static_cast<double>(to) / from;
  while (static_cast<int32_t>(from * factor) < to) factor = std::nextafter(factor, 2.0 * factor);
  return factor;
}

}  // namespace

void anim_frame_clear(qvAnimFrame *frame) {
  frame->image = qvImage{};
  frame->deferred = nullptr;
  frame->source = nullptr;
}

void anim_init_frames(qvAnimFrame *frames, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    frames[i].transparent = -1;
    frames[i].delay = -1;
  }
}

qvAnimFrame *anim_alloc_frames(int64_t count) {
  // Counts come from readers and plugins: the array's size is checked in
  // 64 bits before anything is allocated, and an array no anim could fill
  // (a plugin reporting 2^30 frames) is refused as memory that runs out.
  if (count < 1 || static_cast<uint64_t>(count) * sizeof(qvAnimFrame) > kMaxFrameBytes) return nullptr;
  auto *frames = static_cast<qvAnimFrame *>(std::calloc(static_cast<size_t>(count), sizeof(qvAnimFrame)));
  if (frames != nullptr) anim_init_frames(frames, static_cast<int32_t>(count));
  return frames;
}

void anim_free_frame(qvAnimReader *reader, qvAnimFrame *frame) {
  frame->image.owns_palette = frame->image.palette != nullptr;
  img_free(&frame->image);
  release_source(&frame->source);
  if (frame->deferred != nullptr) {
    if (reader != nullptr)
      anim_reader_free_frame_data(reader, frame->deferred);
    else
      os_free(frame->deferred);
  }
  anim_frame_clear(frame);
}

void anim_free_frames(qvAnimReader *reader, qvAnimFrame *frames, int32_t count) {
  if (frames == nullptr) return;
  for (int32_t i = 0; i < count; ++i) anim_free_frame(reader, &frames[i]);
  std::free(frames);
}

int64_t anim_decode_count(void) { return natural_decodes; }

int32_t anim_decode_frame(qvAnimReader *reader, int32_t index, qvAnimFrame *frame, int32_t width, int32_t height,
                          bool load_alpha, bool load_palette, bool load_transparency, const char *file_name, bool defer,
                          const qvAnimFrame *previous) {
  // Frames kept as RGB bitmaps with nothing beside them need no pixels of
  // the reader's: the back end that can writes them into the bitmap.
  if (!defer && !load_alpha && !load_palette && !load_transparency && frame->transparent == -1 &&
      anim_reader_writes_into(reader)) {
    const int32_t rc = decode_into_bitmap(reader, index, width, height, frame, previous);
    if (rc != 1) {
      if (rc == 0) ++natural_decodes;
      return rc;
    }
  }
  qvReaderPixels got(reader);
  int32_t depth = 0, pen = -1;
  qvImageSource *source = nullptr;
  // A frame copied into bitmaps here may be the reader's own pixels; a
  // deferred one is kept as it came.
  if (defer)
    got.pixels = anim_reader_get_frame(reader, index, load_alpha, &got.palette, &depth, &pen, &source);
  else
    got.pixels = const_cast<void *>(
        anim_reader_lend_frame(reader, index, load_alpha, &got.palette, &depth, &pen, &source, &got.lent));
  if (got.pixels == nullptr) {
    release_source(&source);
    return ERR_LOADFRAME;
  }
  ++natural_decodes;
  qvImage image{};
  image.width = width;
  image.height = height;
  if (load_palette) {
    int32_t rc = 0;
    if (got.palette == nullptr) {
      rt_set_error_name(file_name);
      rc = ERR_NOPALETTE;
    } else if (load_transparency && pen == -1) {
      rt_set_error_name(file_name);
      rc = ERR_NOTRANSPARENCY;
    } else if (!load_transparency && frame->transparent != -1 && depth < 32 &&
               (static_cast<uint32_t>(frame->transparent) >> depth) != 0) {
      rc = ERR_PENRANGE;
    } else {
      rc = palette_plane(static_cast<const uint8_t *>(got.pixels), width, height, &image.pixels);
    }
    if (rc != 0) {
      release_source(&source);
      return rc;
    }
    if (load_transparency) frame->transparent = pen;
    image.palette = got.palette;
    image.owns_palette = true;
    got.palette = nullptr;
    image.depth = depth;
    frame->depth = depth;
  } else {
    const auto *argb = static_cast<const uint32_t *>(got.pixels);
    if (load_transparency && pen != -2) {
      release_source(&source);
      rt_set_error_name(file_name);
      return ERR_NOTRANSPARENCY;
    }
    if (load_transparency || load_alpha || pen == -2) {
      image.alpha = bmp_alpha_from_argb(argb, width, height, width);
      if (image.alpha == nullptr) {
        release_source(&source);
        return ERR_ALLOCALPHA;
      }
    }
    if (defer) {
      frame->deferred = static_cast<uint32_t *>(got.pixels);
      got.pixels = nullptr;
    } else {
      qvBitmap *rgb = nullptr, *mask = nullptr;
      if (int32_t rc = bmp_from_argb(argb, frame->transparent, width, height, width, true, 0, nullptr, &rgb,
                                     frame->transparent != -1 ? &mask : nullptr, nullptr)) {
        img_free(&image);
        release_source(&source);
        return rc;
      }
      image.rgb = rgb;
      image.mask = mask;
    }
    frame->depth = image.alpha != nullptr || image.mask != nullptr ? 32 : 24;
    image.depth = frame->depth;
  }
  frame->image = image;
  frame->source = source;
  return 0;
}

int32_t anim_render_frame(qvImageSource *source, const qvImage &frame, int32_t transparent, int32_t *x, int32_t *y,
                          const qvDisplayOptions &options, qvImage *out, int32_t *out_width, int32_t *out_height) {
  qvImage made{};
  int32_t width = 0, height = 0;
  if (int32_t rc =
          gfx_transform_copy(source, frame, 0, 0, frame.width, frame.height, x, y, options, &made, &width, &height))
    return rc;
  // A drawing comes with an alpha channel from its top bytes; the frame
  // keeps the planes a decode gives it.
  if (frame.alpha == nullptr && made.alpha != nullptr) {
    bmp_free_alpha(made.alpha);
    made.alpha = nullptr;
  }
  if (frame.mask != nullptr && transparent != -1 && made.mask == nullptr && made.rgb != nullptr) {
    made.mask = gfx_mask_from_key_color(made.rgb, width, height, static_cast<uint32_t>(transparent));
    if (made.mask == nullptr) {
      img_free(&made);
      return ERR_ALLOCMASK;
    }
  }
  made.depth = frame.depth;
  *out = made;
  *out_width = width;
  *out_height = height;
  return 0;
}

int32_t anim_scale_image(const qvImage &from, qvImageSource *source, int32_t transparent, int32_t width, int32_t height,
                         bool smooth, qvImage *out) {
  *out = qvImage{};
  if (source != nullptr && from.pixels == nullptr && from.rgb != nullptr) {
    qvDisplayOptions options{};
    options.matrix = qvTransform{exact_factor(width, from.width), 0, 0, exact_factor(height, from.height)};
    options.smoothscale = smooth ? 1 : 0;
    int32_t x = 0, y = 0, made_width = 0, made_height = 0;
    if (int32_t rc = anim_render_frame(source, from, transparent, &x, &y, options, out, &made_width, &made_height))
      return rc;
    if (made_width == width && made_height == height) return 0;
    // The size the display routine gave is not the one asked for (it keeps
    // a layer-scaled display's own size): the pixels are scaled instead.
    img_free(out);
  }
  if (int32_t rc = img_scale(from, 0, 0, from.width, from.height, width, height, smooth, nullptr, out)) return rc;
  out->depth = from.depth;
  out->has_transparent_pen = from.has_transparent_pen;
  out->transparent_pen = from.transparent_pen;
  out->owns_palette = out->palette != nullptr;
  return 0;
}

int32_t anim_scale_frame(qvVmState *, const qvAnim *anim, qvImageSource *source, int32_t transparent, qvImage *image) {
  qvImage scaled{};
  if (int32_t rc = anim_scale_image(*image, anim->kind == ANIMTYPE_VECTOR ? source : nullptr, transparent, anim->width,
                                    anim->height, anim->smooth != 0, &scaled))
    return rc;
  image->owns_palette = image->palette != nullptr;
  img_free(image);
  *image = scaled;
  return 0;
}

int32_t anim_get_frame(qvVmState *L, qvAnim *anim, int32_t index, bool copy, bool unscaled, qvImage *out,
                       int32_t *out_depth, int32_t *out_transparent, qvImageSource **out_source) {
  if (out != nullptr) *out = qvImage{};
  if (out_source != nullptr) *out_source = nullptr;
  if (index < 0 || index >= anim->count) return ERR_ANIMFRAME;
  const qvAnimFrame &record = anim->frames[index];
  if (anim->disk == 0) {
    if (out != nullptr) {
      if (copy) {
        if (int32_t rc = img_copy(record.image, out)) return rc;
        out->owns_palette = out->palette != nullptr;
      } else {
        *out = record.image;
        out->owns_palette = false;
      }
    }
    if (out_depth != nullptr) *out_depth = record.depth;
    if (out_transparent != nullptr) *out_transparent = record.transparent;
    if (out_source != nullptr && record.source != nullptr && copy) plugin_image_retain(record.source);
    if (out_source != nullptr) *out_source = record.source;
    return 0;
  }
  // A disk-based anim decodes anew; the cache keeps what the last decode
  // said beside the pixels.
  std::free(anim->cache.image.palette);
  anim_frame_clear(&anim->cache);
  anim->cache.transparent = record.transparent;
  if (int32_t rc = anim_decode_frame(anim->reader, index, &anim->cache, anim->natural_width, anim->natural_height,
                                     anim->load_alpha != 0, anim->load_palette != 0, anim->load_transparency != 0,
                                     anim->file_name, false))
    return rc;
  qvImage decoded = anim->cache.image;
  qvImageSource *source = anim->cache.source;
  anim->cache.source = nullptr;
  anim->cache.image = qvImage{};
  if (decoded.palette != nullptr) {
    anim->cache.image.palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    if (anim->cache.image.palette != nullptr)
      std::memcpy(anim->cache.image.palette, decoded.palette, 256 * sizeof(uint32_t));
  }
  if (!unscaled && (anim->width != anim->natural_width || anim->height != anim->natural_height)) {
    if (int32_t rc = anim_scale_frame(L, anim, source, anim->cache.transparent, &decoded)) {
      img_free(&decoded);
      release_source(&source);
      return rc;
    }
  }
  if (out != nullptr)
    *out = decoded;
  else
    img_free(&decoded);
  if (out_depth != nullptr) *out_depth = anim->cache.depth;
  if (out_transparent != nullptr) *out_transparent = anim->cache.transparent;
  if (out_source != nullptr)
    *out_source = source;
  else
    release_source(&source);
  return 0;
}

int32_t anim_frame_delay(const qvAnim *anim, int32_t index) {
  if (index < 0 || index >= anim->count) return 0;
  const int32_t delay = anim->frames[index].delay;
  if (delay != -1) return delay;
  return anim->disk != 0 ? anim_reader_frame_delay(anim->reader, index) : 0;
}
