#include "anim/anim_build.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_reader.h"
#include "anim/sprite.h"
#include "display/window/display_object.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "platform/os/os_thread.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/readers.h"

namespace {

// The lowest "memory.max" from this process's control group up to the
// root of the hierarchy it sees; UINT64_MAX where none is set.
uint64_t control_group_limit() {
  uint64_t limit = UINT64_MAX;
  std::string path;
  if (std::FILE *f = std::fopen("/proc/self/cgroup", "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::strncmp(line, "0::/", 4) == 0) {
        path = line + 3;
        break;
      }
    std::fclose(f);
  }
  while (!path.empty() && path.back() == '\n') path.pop_back();
  while (!path.empty()) {
    const std::string file = "/sys/fs/cgroup" + path + (path.back() == '/' ? "" : "/") + "memory.max";
    if (std::FILE *f = std::fopen(file.c_str(), "r")) {
      unsigned long long value = 0;
      // "max" reads as no number: no limit there.
      if (std::fscanf(f, "%llu", &value) == 1) limit = std::min<uint64_t>(limit, value);
      std::fclose(f);
    }
    if (path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return limit;
}

// Refuses frames that would take more than the bound once decoded: count
// frames of width x height, 4 bytes a pixel (RGB pixels, or the ARGB words
// of deferred or vector frames), 1 more for an alpha channel, or 1 byte a
// pixel and a palette of 256 entries for palette pixels. Compared without
// a product that could overflow.
int32_t check_frames_fit(int64_t count, int32_t width, int32_t height, bool palette, bool alpha) {
  if (count <= 0 || width <= 0 || height <= 0) return 0;
  const uint64_t bound = anim_memory_bound();
  const uint64_t pixel = palette ? 1 : alpha ? 5 : 4;
  const uint64_t table = palette ? 256 * sizeof(uint32_t) : 0;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > (bound - std::min(bound, table)) / pixel) return ERR_MEM;
  const uint64_t frame = pixels * pixel + table;  // at most the bound
  return static_cast<uint64_t>(count) > bound / frame ? ERR_MEM : 0;
}

// What the builder holds until the object takes it over; given back on
// every failure, the reader's pixels to the reader.
struct qvBuildParts {
  qvAnimBuildSpec &spec;
  qvAnimFrame *frames = nullptr;
  int32_t count = 0;
  explicit qvBuildParts(qvAnimBuildSpec &s) : spec(s) {}
  ~qvBuildParts() {
    anim_free_frames(spec.reader, frames, count);
    anim_reader_release(spec.reader);
    spec.reader = nullptr;
    if (spec.picture_source != nullptr) plugin_image_release(spec.picture_source);
    spec.picture_source = nullptr;
    spec.image.owns_palette = spec.image.palette != nullptr;
    img_free(&spec.image);
  }
  qvBuildParts(const qvBuildParts &) = delete;
  qvBuildParts &operator=(const qvBuildParts &) = delete;
};

// The whole picture the frames are cut from: a brush's (lent), or the
// build request's loaded planes.
struct qvBuildPicture {
  qvObjectImage brush;
  qvImage image;  // a view
  int32_t width = 0, height = 0, depth = 0, transparent = -1;
  const uint32_t *deferred = nullptr;
  int32_t pitch = 0;
};

int32_t picture_of(qvAnimBuildSpec &spec, qvBuildPicture *pic) {
  if (spec.source.id != 0 || spec.source.handle != nullptr) {
    if (int32_t rc = pic->brush.load(DISPOBJ_BRUSH, spec.source, 0)) return rc;
    pic->image = pic->brush.image;
    pic->width = pic->image.width;
    pic->height = pic->image.height;
    pic->depth = pic->image.depth;
    pic->transparent = img_is_palette(pic->image) ? img_pen(pic->image) : spec.transparent;
    return 0;
  }
  pic->image = spec.image;
  pic->width = spec.pic_width;
  pic->height = spec.pic_height;
  pic->depth = spec.pic_depth;
  pic->transparent = spec.transparent;
  pic->deferred = spec.pixels;
  pic->pitch = spec.pitch;
  return 0;
}

// A rectangle of deferred picture pixels as a frame's deferred pixels.
int32_t copy_deferred(const qvBuildPicture &pic, int32_t x, int32_t y, int32_t width, int32_t height,
                      qvAnimFrame *frame) {
  const size_t row = static_cast<size_t>(width);
  auto *pixels = static_cast<uint32_t *>(os_alloc(row * static_cast<size_t>(height) * sizeof(uint32_t), 0));
  if (pixels == nullptr) return ERR_MEM;
  for (int32_t r = 0; r < height; ++r)
    std::memcpy(pixels + static_cast<size_t>(r) * row, pic.deferred + static_cast<size_t>(y + r) * pic.pitch + x,
                row * sizeof(uint32_t));
  // The bitmaps wait for the display; the alpha channel, made from the
  // same top bytes, does not, so that making the bitmaps keeps it.
  if (pic.image.alpha != nullptr) {
    frame->image.alpha = bmp_alpha_from_argb(pixels, width, height, width);
    if (frame->image.alpha == nullptr) {
      os_free(pixels);
      return ERR_ALLOCALPHA;
    }
    frame->image.width = width;
    frame->image.height = height;
  }
  frame->deferred = pixels;
  return 0;
}

// The grid's arguments against the picture: checked in 64 bits before
// any frame is made.
int32_t check_grid(const qvAnimBuildSpec &spec, const qvBuildPicture &pic, int32_t *per_row, int32_t *rows) {
  if (spec.frame_count < 1 || spec.frame_width < 1 || spec.frame_height < 1) return ERR_WRONGUSAGE;
  *per_row = spec.frames_per_row < 1 ? spec.frame_count : spec.frames_per_row;
  *rows = (spec.frame_count + *per_row - 1) / *per_row;
  if (spec.x < 0 || spec.y < 0) return ERR_NEGCOORDS;
  if (int64_t{spec.x} + int64_t{spec.frame_width} * *per_row > pic.width ||
      int64_t{spec.y} + int64_t{spec.frame_height} * *rows > pic.height)
    return ERR_BRUSHSIZE;
  return 0;
}

int32_t cut_frame(const qvBuildPicture &pic, int32_t x, int32_t y, int32_t width, int32_t height, qvAnimFrame *frame) {
  frame->transparent = pic.transparent;
  if (pic.deferred != nullptr) {
    frame->depth = pic.depth;
    return copy_deferred(pic, x, y, width, height, frame);
  }
  if (int32_t rc = img_crop(pic.image, x, y, width, height, &frame->image)) return rc;
  frame->image.owns_palette = frame->image.palette != nullptr;
  if (img_is_palette(frame->image)) {
    frame->depth = pic.depth;
    img_set_pen(&frame->image, pic.transparent);
  } else {
    frame->depth = frame->image.alpha != nullptr || frame->image.mask != nullptr ? 32 : 24;
  }
  frame->image.depth = frame->depth;
  return 0;
}

// Source kind 3: the whole picture as one frame, or a grid cut from it.
int32_t build_picture(qvAnimBuildSpec &spec, qvBuildParts &parts, int32_t *width, int32_t *height) {
  if (spec.arg_mode > ANIM_ARGS_WHOLE && spec.arg_mode < ANIM_ARGS_GRID) return ERR_WRONGUSAGE;
  qvBuildPicture pic;
  if (int32_t rc = picture_of(spec, &pic)) return rc;
  if (spec.arg_mode >= ANIM_ARGS_GRID) {
    int32_t per_row = 0, rows = 0;
    if (int32_t rc = check_grid(spec, pic, &per_row, &rows)) return rc;
    if ((parts.frames = anim_alloc_frames(spec.frame_count)) == nullptr) return ERR_MEM;
    parts.count = spec.frame_count;
    for (int32_t k = 0; k < spec.frame_count; ++k) {
      const int32_t fx = spec.x + spec.frame_width * (k % per_row), fy = spec.y + spec.frame_height * (k / per_row);
      if (int32_t rc = cut_frame(pic, fx, fy, spec.frame_width, spec.frame_height, &parts.frames[k])) return rc;
    }
    *width = spec.frame_width;
    *height = spec.frame_height;
    return 0;
  }
  if ((parts.frames = anim_alloc_frames(1)) == nullptr) return ERR_MEM;
  parts.count = 1;
  qvAnimFrame &frame = parts.frames[0];
  *width = pic.width;
  *height = pic.height;
  if (pic.brush.object != nullptr || pic.deferred != nullptr)
    return cut_frame(pic, 0, 0, pic.width, pic.height, &frame);
  // The loaded planes become the frame's.
  frame.image = spec.image;
  frame.image.owns_palette = frame.image.palette != nullptr;
  spec.image = qvImage{};
  frame.source = spec.picture_source;
  spec.picture_source = nullptr;
  frame.transparent = spec.transparent;
  frame.depth = spec.pic_depth;
  frame.image.depth = frame.depth;
  if (img_is_palette(frame.image)) img_set_pen(&frame.image, spec.transparent);
  return 0;
}

// Source kind 4 with a reader: the file's frames, decoded now unless the
// anim is disk-based.
int32_t build_from_reader(qvVmState *L, qvAnimBuildSpec &spec, qvBuildParts &parts) {
  // A file of a few kilobytes may hold many small frames on a large
  // picture, each of which takes the whole picture here.
  if (spec.disk == 0)
    if (int32_t rc = check_frames_fit(spec.frame_count, spec.pic_width, spec.pic_height, spec.load_palette != 0,
                                      spec.load_alpha != 0 || spec.load_transparency != 0))
      return rc;
  if ((parts.frames = anim_alloc_frames(spec.frame_count)) == nullptr) return ERR_MEM;
  parts.count = spec.frame_count;
  for (int32_t i = 0; i < parts.count; ++i) parts.frames[i].transparent = spec.transparent;
  if (spec.disk != 0) return 0;
  const bool defer = rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 0;
  for (int32_t i = 0; i < parts.count; ++i)
    if (int32_t rc = anim_decode_frame(spec.reader, i, &parts.frames[i], spec.pic_width, spec.pic_height,
                                       spec.load_alpha != 0, spec.load_palette != 0, spec.load_transparency != 0,
                                       spec.file_name, defer, i > 0 ? &parts.frames[i - 1] : nullptr))
      return rc;
  return 0;
}

// Source kind 4 without a reader: every frame of an anim, as it shows them.
int32_t build_from_anim(qvVmState *L, qvAnimBuildSpec &spec, qvBuildParts &parts, int32_t *width, int32_t *height,
                        int32_t *palette) {
  qvAnim *from = nullptr;
  if (int32_t rc = anim_get(L, spec.source, &from, 0)) return rc;
  // A disk-based anim's frames are decoded here, every one of them.
  if (from->disk != 0)
    if (int32_t rc = check_frames_fit(from->count, from->width, from->height, from->palette != 0,
                                      from->load_alpha != 0 || from->load_transparency != 0))
      return rc;
  if ((parts.frames = anim_alloc_frames(from->count)) == nullptr) return ERR_MEM;
  parts.count = from->count;
  for (int32_t i = 0; i < parts.count; ++i) {
    qvAnimFrame &frame = parts.frames[i];
    if (int32_t rc =
            anim_get_frame(L, from, i, true, false, &frame.image, &frame.depth, &frame.transparent, &frame.source))
      return rc;
  }
  *width = from->width;
  *height = from->height;
  *palette = from->palette;
  return 0;
}

// Source kind 8: the text object's image as one frame.
int32_t build_from_text(qvAnimBuildSpec &spec, qvBuildParts &parts, int32_t *width, int32_t *height) {
  qvObjectImage text;
  if (int32_t rc = text.load(DISPOBJ_TEXTOBJECT, spec.source, 0)) return rc;
  if ((parts.frames = anim_alloc_frames(1)) == nullptr) return ERR_MEM;
  parts.count = 1;
  qvAnimFrame &frame = parts.frames[0];
  if (int32_t rc = img_copy(text.image, &frame.image)) return rc;
  frame.image.owns_palette = frame.image.palette != nullptr;
  frame.depth = text.image.depth != 0 ? text.image.depth : (text.image.alpha != nullptr ? 32 : 24);
  frame.image.depth = frame.depth;
  frame.transparent = img_is_palette(text.image) ? img_pen(text.image) : -1;
  *width = text.image.width;
  *height = text.image.height;
  return 0;
}

// The new object's handle pushed when the id was automatic: the count of
// results.
int32_t push_result(qvVmState *L, qvObjectRef ref, bool automatic) {
  if (!automatic) return 0;
  return L != nullptr ? rt_push_object_ref(L, ref) : 1;
}

// Source kind 32: a link sprite of the named sprites, which must be plain
// sprites of one size.
int32_t build_link_sprite(qvVmState *L, qvAnimBuildSpec &spec) {
  if (spec.target_type != ANIM_TARGET_SPRITE || spec.sprite_count < 1) return ERR_WRONGUSAGE;
  qvObjectRef ref = spec.target;
  const bool automatic = ref.handle != nullptr;
  // The sprite of the id goes first, so that no member is one freed here.
  if (!automatic)
    if (int32_t rc = sprite_free_if_there(L, ref)) return rc;
  std::vector<qvSprite *> members;
  for (int32_t i = 0; i < spec.sprite_count; ++i) {
    qvSprite *s = nullptr;
    if (int32_t rc = sprite_get(L, spec.sprites[i], &s, 0)) return rc;
    if (s->members != nullptr) return ERR_SPRITELINK;
    if (!members.empty() && (s->width != members[0]->width || s->height != members[0]->height))
      return ERR_WRONGSPRITESIZE;
    members.push_back(s);
  }
  if (int32_t rc =
          sprite_insert(L, &ref, members[0]->width, members[0]->height, nullptr, nullptr, 0, &members, nullptr))
    return rc;
  return push_result(L, ref, automatic);
}

// A sprite target of the frames built: the reader stays only while their
// bitmaps are deferred; decoded frames let their picture sources go.
int32_t insert_sprite(qvVmState *L, qvAnimBuildSpec &spec, qvBuildParts &parts, int32_t width, int32_t height,
                      bool deferred) {
  if (spec.target.handle == nullptr)
    if (int32_t rc = sprite_free_if_there(L, spec.target)) return rc;
  qvAnimReader *reader = nullptr;
  if (deferred) {
    reader = spec.reader;
    spec.reader = nullptr;
  } else {
    for (int32_t i = 0; i < parts.count; ++i) {
      if (parts.frames[i].source != nullptr) plugin_image_release(parts.frames[i].source);
      parts.frames[i].source = nullptr;
    }
  }
  qvAnimFrame *frames = parts.frames;
  const int32_t count = parts.count;
  parts.frames = nullptr;
  parts.count = 0;
  qvObjectRef ref = spec.target;
  const bool automatic = ref.handle != nullptr;
  if (int32_t rc = sprite_insert(L, &ref, width, height, reader, frames, count, nullptr, nullptr)) return rc;
  return push_result(L, ref, automatic);
}

}  // namespace

uint64_t anim_memory_bound(void) {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  uint64_t bound = pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : UINT64_MAX;
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
    bound = std::min<uint64_t>(bound, space.rlim_cur);
  bound = std::min(bound, control_group_limit());
  // QV_ANIM_MEMORY_BOUND lowers it (never raises it): the tests' way to
  // reach the bound with small files.
  if (const char *lower = std::getenv("QV_ANIM_MEMORY_BOUND"); lower != nullptr && lower[0] != '\0') {
    const unsigned long long bytes = std::strtoull(lower, nullptr, 10);
    if (bytes > 0) bound = std::min<uint64_t>(bound, bytes);
  }
  return bound;
}

int32_t anim_build(qvVmState *L, qvAnimBuildSpec &spec) {
  qvBuildParts parts(spec);
  if (spec.target_type != ANIM_TARGET_ANIM && spec.target_type != ANIM_TARGET_DISK_PLAY &&
      spec.target_type != ANIM_TARGET_SPRITE)
    return ERR_WRONGUSAGE;
  if (spec.source_kind == ANIM_SOURCE_SPRITES) return build_link_sprite(L, spec);
  int32_t width = spec.pic_width, height = spec.pic_height, palette = spec.load_palette;
  const bool from_file = spec.source_kind == ANIM_SOURCE_ANIM && spec.reader != nullptr;
  switch (spec.source_kind) {
    case ANIM_SOURCE_PICTURE:
      if (int32_t rc = build_picture(spec, parts, &width, &height)) return rc;
      palette = img_is_palette(parts.frames[0].image) ? 1 : 0;
      break;
    case ANIM_SOURCE_ANIM:
      if (spec.arg_mode > ANIM_ARGS_WHOLE) return ERR_TOOMANYARGS;
      if (int32_t rc = from_file ? build_from_reader(L, spec, parts)
                                 : build_from_anim(L, spec, parts, &width, &height, &palette))
        return rc;
      break;
    case ANIM_SOURCE_TEXT:
      if (spec.arg_mode > ANIM_ARGS_WHOLE) return ERR_TOOMANYARGS;
      if (int32_t rc = build_from_text(spec, parts, &width, &height)) return rc;
      palette = 0;
      break;
    default:
      return ERR_WRONGUSAGE;
  }

  const bool vector = from_file && spec.reader_vector != 0;
  const bool deferred = from_file && spec.disk == 0 && rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 0;
  if (spec.target_type == ANIM_TARGET_SPRITE) return insert_sprite(L, spec, parts, width, height, deferred);
  if (from_file && spec.disk == 0)
    for (int32_t i = 0; i < parts.count; ++i) parts.frames[i].delay = anim_reader_frame_delay(spec.reader, i);
  qvAnimFields fields{};
  fields.kind = vector ? ANIMTYPE_VECTOR : ANIMTYPE_RASTER;
  fields.width = width;
  fields.height = height;
  fields.count = parts.count;
  fields.palette = palette;
  fields.load_alpha = spec.load_alpha;
  fields.load_palette = spec.load_palette;
  fields.load_transparency = spec.load_transparency;
  fields.disk = from_file ? spec.disk : 0;
  fields.deinterlace = spec.deinterlace;
  fields.scaled = spec.scaled;
  fields.adapter = spec.adapter;
  fields.loader = spec.loader;
  if (fields.disk != 0) {
    if (spec.file_name == nullptr || (fields.file_name = strdup(spec.file_name)) == nullptr) return ERR_MEM;
  }
  // The old anim of the id goes only now: a failure above leaves it.
  if (spec.target.handle == nullptr)
    if (int32_t rc = anim_free_by_id(L, spec.target, false)) {
      std::free(fields.file_name);
      return rc;
    }
  fields.frames = parts.frames;
  parts.frames = nullptr;
  parts.count = 0;
  // Frames decoded now keep nothing of the reader: it goes with the parts.
  if (from_file && (fields.disk != 0 || vector || deferred)) {
    fields.reader = spec.reader;
    spec.reader = nullptr;
  }
  qvObjectRef ref = spec.target;
  const bool automatic = ref.handle != nullptr;
  if (int32_t rc = anim_insert(L, &ref, fields, nullptr)) return rc;
  return push_result(L, ref, automatic);
}
