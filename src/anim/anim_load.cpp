#include "anim/anim_load.h"

#include "anim/sprite.h"

#include <cstdlib>
#include <cstring>

#include "anim/anim_reader.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "media/pictures/picture_cache.h"
#include "media/pictures/picture_load.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"

namespace {

// The loop frames an IFF ANIM file repeats at its end for a seamless loop.
constexpr int32_t kLoopFrames = 2;

// A picture the loader read: its source and what came beside it; what the
// builder did not take is freed.
struct qvLoadedStrip {
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0, vector = 0;
  qvPictureRequest request{};
  ~qvLoadedStrip() {
    if (source != nullptr) plugin_image_release(source);
    std::free(request.palette);
    std::free(request.cycle);
    if (request.image.alpha != nullptr) bmp_free_alpha(request.image.alpha);
  }
};

// The picture kept under the "cachedload" name, as the loader would give it.
int32_t picture_from_cache(const qvAnimLoadRequest &r, qvLoadedStrip *pic) {
  qvCachedPicture got{};
  if (int32_t rc = gfx_cache_lookup(r.cached_load, r.load_alpha, r.load_palette, &got)) return rc;
  pic->source = got.source;
  pic->width = got.image.width;
  pic->height = got.image.height;
  pic->pitch = got.pitch;
  pic->vector = got.vector;
  pic->request.pen = got.pen;
  pic->request.depth = got.image.depth;
  pic->request.palette = got.image.palette;
  pic->request.image.alpha = got.image.alpha;
  pic->request.cycle = got.cycle;
  pic->request.cycle_count = got.cycle_count;
  pic->request.loader = reinterpret_cast<qvPluginBase *>(got.loader);
  return 0;
}

// The picture of the file, kept in the cache under the "cache" name while
// the resources preload; an alpha channel loaded for the cache only is
// dropped from this load.
int32_t picture_from_file(const qvAnimLoadRequest &r, bool preload, qvLoadedStrip *pic) {
  const bool cache = preload && r.cache != nullptr;
  pic->request.loaders = r.loader;
  pic->request.adapters = r.adapter;
  pic->request.flags = PICREQ_KEEP_ALPHA;
  if (r.load_alpha || (cache && r.cache_alpha)) pic->request.flags |= PICREQ_ALPHA;
  if (r.load_transparency) pic->request.flags |= PICREQ_PEN;
  if (r.load_palette) pic->request.flags |= PICREQ_PALETTE | PICREQ_CYCLES;
  int32_t rc =
      picture_load_by_plugin(r.file, &pic->request, &pic->source, &pic->width, &pic->height, &pic->pitch, &pic->vector);
  if (rc == ERR_LOADPICTURE2) {
    rt_set_error_name(r.file);
    return ERR_OPENANIM2;
  }
  if (rc != 0 || !cache) return rc;
  qvCachedPicture entry{};
  entry.image.width = pic->width;
  entry.image.height = pic->height;
  entry.image.depth = pic->request.depth;
  entry.image.alpha = pic->request.image.alpha;
  entry.image.palette = pic->request.palette;
  entry.pitch = pic->pitch;
  entry.pen = pic->request.pen;
  entry.vector = pic->vector;
  entry.loader = reinterpret_cast<uintptr_t>(pic->request.loader);
  entry.source = pic->source;
  entry.cycle = r.load_palette ? pic->request.cycle : nullptr;
  entry.cycle_count = r.load_palette ? pic->request.cycle_count : 0;
  if ((rc = gfx_cache_add(r.cache, entry)) != 0) return rc;
  if (r.cache_alpha && !r.load_alpha && pic->request.image.alpha != nullptr) {
    bmp_free_alpha(pic->request.image.alpha);
    pic->request.image.alpha = nullptr;
  }
  return 0;
}

int32_t load_picture(qvVmState *L, const qvAnimLoadRequest &r, qvAnimBuildSpec &spec) {
  qvLoadedStrip pic;
  const bool preload = rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 0;
  if (int32_t rc =
          preload && r.cached_load != nullptr ? picture_from_cache(r, &pic) : picture_from_file(r, preload, &pic))
    return rc;
  int32_t transparent = r.load_palette ? r.transparent_pen : r.transparent;
  if (pic.request.pen >= 0) transparent = pic.request.pen;
  spec.source_kind = ANIM_SOURCE_PICTURE;
  spec.disk = 0;
  spec.pic_width = pic.width;
  spec.pic_height = pic.height;
  spec.transparent = transparent;
  spec.loader = reinterpret_cast<uintptr_t>(pic.request.loader);
  qvImage &image = spec.image;
  image.width = pic.width;
  image.height = pic.height;
  image.alpha = pic.request.image.alpha;
  pic.request.image.alpha = nullptr;
  const uint32_t *argb = plugin_image_pixels(pic.source);
  if (r.load_palette) {
    const int32_t depth = pic.request.depth;
    if (depth < 1 || depth > 8) {
      rt_set_error_name(r.file);
      return ERR_NOPALETTE;
    }
    if (transparent != -1 && (static_cast<uint32_t>(transparent) >> depth) != 0) return ERR_PENRANGE;
    image.pixels = bmp_alloc_palette(pic.width, pic.height, 0);
    if (image.pixels == nullptr) return ERR_ALLOCCHUNKY;
    qvScopedPlane plane(image.pixels, true);
    if (!plane) return ERR_LOCKBMAP;
    const auto *pens = reinterpret_cast<const uint8_t *>(argb);
    for (int32_t row = 0; row < pic.height; ++row)
      std::memcpy(plane.data + static_cast<size_t>(row) * plane.row_bytes, pens + static_cast<size_t>(row) * pic.pitch,
                  static_cast<size_t>(pic.width));
    image.palette = pic.request.palette;
    image.owns_palette = true;
    pic.request.palette = nullptr;
    spec.pic_depth = image.depth = depth;
    spec.load_palette = 1;
  } else if (preload) {
    // The frames keep copies of these pixels until the display opens.
    spec.picture_source = pic.source;
    pic.source = nullptr;
    spec.pixels = argb;
    spec.pitch = pic.pitch;
    spec.pic_depth = image.alpha != nullptr || transparent != -1 ? 32 : 24;
  } else {
    qvBitmap *rgb = nullptr, *mask = nullptr;
    if (int32_t made = bmp_from_argb(argb, transparent, pic.width, pic.height, pic.pitch, true, 0, nullptr, &rgb,
                                     transparent != -1 ? &mask : nullptr, nullptr))
      return made;
    image.rgb = rgb;
    image.mask = mask;
    spec.pic_depth = image.depth = image.alpha != nullptr || mask != nullptr ? 32 : 24;
  }
  return 0;
}

// The reader of an anim file: 0 with the build request filled, or its error
// (ERR_OPENANIM2 when no anim reader knows the file).
// With `to_load` the GIF reader leaves each frame's codes to the frame's
// decoding (anim_reader_open_to_load).
int32_t open_reader(const qvAnimLoadRequest &r, qvAnimBuildSpec &spec, bool to_load) {
  int32_t has_alpha = 0;
  auto open = to_load ? anim_reader_open_to_load : anim_reader_open;
  if (int32_t rc =
          open(r.file, r.loader, r.adapter, r.deinterlace != 0, r.load_palette, r.load_transparency, &spec.reader,
               &spec.pic_width, &spec.pic_height, &spec.frame_count, &has_alpha, &spec.reader_vector, &spec.loader))
    return rc;
  if (r.skip_loop_frames && anim_reader_is_iff(spec.reader)) {
    if (spec.frame_count <= kLoopFrames) return ERR_WRONGUSAGE;
    spec.frame_count -= kLoopFrames;
  }
  if (r.load_alpha && has_alpha == 0) {
    rt_set_error_name(r.file);
    return ERR_NOALPHA;
  }
  spec.source_kind = ANIM_SOURCE_ANIM;
  spec.transparent = r.load_palette ? r.transparent_pen : r.transparent;
  return 0;
}

// The anim of the file, or of the picture when no anim reader knows it,
// built from the request; *unchecked tells whether a GIF reader left its
// frames' codes to their decoding.
int32_t load_file(qvVmState *L, const qvAnimLoadRequest &r, qvAnimBuildSpec &spec, bool to_load, bool *unchecked) {
  *unchecked = false;
  // A picture of the cache is never an anim file: no reader is asked.
  const bool cached = r.cached_load != nullptr && rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 0;
  int32_t rc = r.frames == 0 && !cached ? open_reader(r, spec, to_load) : ERR_OPENANIM2;
  if (rc == ERR_OPENANIM2) {
    anim_reader_release(spec.reader);
    spec.reader = nullptr;
    spec.frame_count = r.frames;
    rc = load_picture(L, r, spec);
  }
  if (rc == 0) {
    *unchecked = spec.reader != nullptr && spec.reader->checks_on_read != 0;
    return anim_build(L, spec);
  }
  anim_reader_release(spec.reader);
  spec.image.owns_palette = spec.image.palette != nullptr;
  img_free(&spec.image);
  if (spec.picture_source != nullptr) plugin_image_release(spec.picture_source);
  return rc;
}

}  // namespace

int32_t anim_load_check(const qvAnimLoadRequest &r) {
  const bool colour = r.transparent != -1, pen = r.transparent_pen != -1;
  if ((colour && r.load_palette) || (pen && !r.load_palette)) return ERR_WRONGUSAGE;
  if (r.load_transparency && (colour || pen || r.load_alpha)) return ERR_WRONGUSAGE;
  if (r.load_alpha && r.load_palette) return ERR_WRONGUSAGE;
  if (r.load_alpha && (colour || pen)) return ERR_MASKNALPHA;
  if (r.frames != 0 && r.disk) return ERR_WRONGUSAGE;
  return 0;
}

int32_t anim_load(qvVmState *L, const qvAnimLoadRequest &r) {
  if (int32_t rc = anim_load_check(r)) return rc;
  qvAnimBuildSpec spec{};
  spec.target = r.target;
  spec.target_type = r.target_type;
  spec.disk = r.disk ? 1 : 0;
  spec.load_alpha = r.load_alpha ? 1 : 0;
  spec.load_palette = r.load_palette ? 1 : 0;
  spec.load_transparency = r.load_transparency ? 1 : 0;
  spec.deinterlace = r.deinterlace;
  spec.file_name = r.file;
  if (r.adapter != nullptr) std::strncpy(spec.adapter, r.adapter, sizeof spec.adapter - 1);
  spec.frame_width = r.width;
  spec.frame_height = r.height;
  spec.frame_count = r.frames;
  spec.frames_per_row = r.frames_per_row;
  spec.x = r.x;
  spec.y = r.y;
  const bool grid = r.width > 0 && r.height > 0;
  spec.arg_mode = grid ? ANIM_ARGS_GRID : ANIM_ARGS_WHOLE;
  const bool sprite = r.target_type == ANIM_TARGET_SPRITE;
  if (r.target.handle == nullptr)
    if (int32_t rc = sprite ? sprite_free_if_there(L, r.target) : anim_free_by_id(L, r.target, false)) return rc;
  if (!r.quiet) rt_print_progress(sprite ? "Loading sprite %s" : "Loading animation %s", r.file, 1);
  // An anim read into memory decodes every frame at once, which checks the
  // codes of a GIF's frames: its reader does not check them at the open
  // too. A frame that fails to decode may then be one of a file that the
  // open refuses (another reader or the picture loader takes it, or the
  // load fails as such): the load starts again with the open that checks.
  const qvAnimBuildSpec request = spec;
  bool unchecked = false;
  int32_t rc = load_file(L, r, spec, !r.disk, &unchecked);
  if (rc == ERR_LOADFRAME && unchecked) {
    spec = request;
    rc = load_file(L, r, spec, false, &unchecked);
  }
  if (!r.quiet) {
    if (rc == 0 || rc == 1)
      rt_print_done(rc);
    else
      rt_print_failed();
  }
  return rc;
}

int32_t anim_load_frame(const qvAnimLoadRequest &r, int32_t frame, qvAnimFrameLoad *out) {
  *out = qvAnimFrameLoad{};
  // A brush may hold a mask and an alpha channel at once: a colour is
  // accepted beside "loadalpha" here.
  const bool colour = r.transparent != -1, pen = r.transparent_pen != -1;
  if ((colour && r.load_palette) || (pen && !r.load_palette)) return ERR_WRONGUSAGE;
  if (r.load_transparency && (colour || pen || r.load_alpha)) return ERR_WRONGUSAGE;
  if (r.load_alpha && r.load_palette) return ERR_WRONGUSAGE;
  qvAnimReader *reader = nullptr;
  int32_t width = 0, height = 0, count = 0, has_alpha = 0;
  if (int32_t rc =
          anim_reader_open(r.file, r.loader, r.adapter, r.deinterlace != 0, r.load_palette, r.load_transparency,
                           &reader, &width, &height, &count, &has_alpha, nullptr, nullptr))
    return rc;
  int32_t rc = 0;
  if (r.load_alpha && has_alpha == 0) {
    rt_set_error_name(r.file);
    rc = ERR_NOALPHA;
  }
  if (frame == -1) frame = count - 1;
  if (rc == 0 && (frame < 0 || frame >= count)) rc = ERR_ANIMFRAME;
  qvAnimFrame decoded{};
  anim_init_frames(&decoded, 1);
  decoded.transparent = r.load_palette ? r.transparent_pen : r.transparent;
  if (rc == 0)
    rc = anim_decode_frame(reader, frame, &decoded, width, height, r.load_alpha, r.load_palette, r.load_transparency,
                           r.file, false);
  if (rc == 0) {
    out->image = decoded.image;
    out->image.owns_palette = out->image.palette != nullptr;
    out->depth = decoded.depth;
    out->transparent = decoded.transparent;
    decoded.image = qvImage{};
  }
  anim_free_frame(reader, &decoded);
  anim_reader_release(reader);
  return rc;
}
