// The anim reader handle: the back-end walk that matches a file to a
// reader, and the operations every back end supplies through the handle.
#include "anim/anim_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "media/avi_reader.h"
#include "media/gif_reader.h"
#include "media/iff_anim.h"
#include "media/pictures/picture_load.h"
#include "platform/os/native_hooks.h"
#include "plugins/image_source.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// What a back end hands over when it takes the file.
struct Opened {
  void *state = nullptr;
  const qvAnimReaderOps *ops = nullptr;
  int32_t width = 0, height = 0, frames = 0;
  int32_t has_alpha = 0, vector = 0;
  uintptr_t loader = 0;
};

qvPluginBase *plugin_of(const qvAnimReader *r) { return reinterpret_cast<qvPluginBase *>(r->loader); }

template <typename T>
T *state_of(qvAnimReader *r) {
  return static_cast<T *>(r->state);
}

void free_pixels(qvAnimReader *, void *pixels) { std::free(pixels); }

// The built-in GIF and IFF ANIM readers may lend the frame they keep to a
// caller that only reads the pixels; the GIF reader also writes a frame
// into the caller's rows, over the frame before where the caller still
// holds it, so that a frame kept as a bitmap is written once.
const qvAnimReaderOps kGifOps = {
    ANIM_READER_GIF,
    [](qvAnimReader *r) { codec_gif_close(state_of<qvGifReader>(r)); },
    [](qvAnimReader *r, int32_t index, bool, bool lend, qvAnimReaderFrame *f) -> void * {
      if (!lend) return codec_gif_read_frame(state_of<qvGifReader>(r), index, &f->palette, &f->depth, &f->pen);
      void *pixels =
          const_cast<void *>(codec_gif_lend_frame(state_of<qvGifReader>(r), index, &f->palette, &f->depth, &f->pen));
      f->lent = pixels != nullptr;
      return pixels;
    },
    [](qvAnimReader *r, int32_t index) { return codec_gif_frame_delay(state_of<qvGifReader>(r), index); },
    free_pixels,
    [](qvAnimReader *r, int32_t index, uint32_t *pixels, int32_t pitch, const uint32_t *previous) {
      return codec_gif_read_frame_into(state_of<qvGifReader>(r), index, pixels, pitch, previous);
    },
};

const qvAnimReaderOps kAviOps = {
    ANIM_READER_AVI,
    [](qvAnimReader *r) { avi_close(state_of<qvAviReader>(r)); },
    [](qvAnimReader *r, int32_t index, bool, bool, qvAnimReaderFrame *) -> void * {
      return avi_read_frame(state_of<qvAviReader>(r), index);
    },
    [](qvAnimReader *r, int32_t index) { return avi_frame_delay(state_of<qvAviReader>(r), index); },
    free_pixels,
    [](qvAnimReader *r, int32_t index, uint32_t *pixels, int32_t pitch, const uint32_t *) {
      return avi_read_frame_into(state_of<qvAviReader>(r), index, pixels, pitch);
    },
};

const qvAnimReaderOps kIffOps = {
    ANIM_READER_IFF,
    [](qvAnimReader *r) { codec_iff_anim_close(state_of<qvIffAnimReader>(r)); },
    [](qvAnimReader *r, int32_t index, bool, bool lend, qvAnimReaderFrame *f) -> void * {
      auto *reader = state_of<qvIffAnimReader>(r);
      if (!lend) return codec_iff_anim_read_frame(reader, index, &f->palette, &f->depth, &f->pen);
      void *pixels = const_cast<void *>(codec_iff_anim_lend_frame(reader, index, &f->palette, &f->depth, &f->pen));
      f->lent = pixels != nullptr;
      return pixels;
    },
    [](qvAnimReader *r, int32_t index) { return codec_iff_anim_frame_delay(state_of<qvIffAnimReader>(r), index); },
    free_pixels,
    nullptr,
};

// The platform's own service, which reads nothing on this platform.
const qvAnimReaderOps kNativeOps = {
    ANIM_READER_NATIVE,
    [](qvAnimReader *r) { os_native_anim_close(r->state); },
    [](qvAnimReader *r, int32_t index, bool, bool, qvAnimReaderFrame *) {
      return os_native_anim_frame(r->state, index);
    },
    [](qvAnimReader *r, int32_t index) { return static_cast<int32_t>(os_native_anim_delay(r->state, index)); },
    free_pixels,
    nullptr,
};

extern const qvAnimReaderOps kPluginOps;

// What the built-in open of a format is asked for.
struct OpenRequest {
  bool deinterlace, load_palette, load_transparency, check_on_read;
};

// The built-in formats, told apart by the file's first 12 bytes: a format
// that matches takes the file and owns it from then on, or gives NULL.
struct BuiltinFormat {
  bool (*matches)(const uint8_t *head);
  void *(*open)(qvVfsFile *file, const OpenRequest &request, Opened *out);
  const qvAnimReaderOps *ops;
};

const BuiltinFormat kBuiltinFormats[] = {
    {[](const uint8_t *head) { return std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "ANIM", 4) == 0; },
     [](qvVfsFile *f, const OpenRequest &q, Opened *out) -> void * {
       return codec_iff_anim_open(f, q.deinterlace, q.load_palette, q.load_transparency, &out->width, &out->height,
                                  &out->frames);
     },
     &kIffOps},
    {[](const uint8_t *head) { return std::memcmp(head, "GIF87", 5) == 0 || std::memcmp(head, "GIF89", 5) == 0; },
     [](qvVfsFile *f, const OpenRequest &q, Opened *out) -> void * {
       int32_t depth = 0;
       return codec_gif_open(
           f, anim_reader_gif_flags(q.load_palette, q.load_transparency) | (q.check_on_read ? GIF_CHECK_ON_READ : 0u),
           &out->width, &out->height, &depth, &out->frames);
     },
     &kGifOps},
    {[](const uint8_t *head) { return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0; },
     [](qvVfsFile *f, const OpenRequest &, Opened *out) -> void * {
       return avi_open(f, &out->width, &out->height, &out->frames);
     },
     &kAviOps},
};

// Closes what a back end opened for a file it then turned out not to take.
void close_opened(const Opened &o) {
  qvAnimReader r{};
  r.state = o.state;
  r.loader = o.loader;
  o.ops->close(&r);
}

// Frames of size 0 cannot be shown or scaled, and an anim without frames
// has nothing to show: such a file is refused by the back end that
// reported it. A count of 2^31 and more read as a signed word is below 1.
bool usable(const Opened &o) { return o.width >= 1 && o.height >= 1 && o.frames >= 1; }

// The built-in readers: the file goes to the reader that the first 12
// bytes name, which owns it from then on. False when the file does not
// open, is a stream, is too short, unknown or refused.
bool open_builtin(const char *file, const char *adapter, const OpenRequest &request, Opened *out) {
  qvVfsFile *f = vfs_open(file, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, adapter);
  if (f == nullptr) return false;
  uint8_t head[12];
  if (vfs_is_stream(f) != 0 || vfs_read(f, head, sizeof head) != sizeof head || vfs_seek(f, 0, VFS_SEEK_BEGIN) < 0) {
    vfs_close(f);
    return false;
  }
  for (const BuiltinFormat &format : kBuiltinFormats) {
    if (!format.matches(head)) continue;
    out->ops = format.ops;
    out->state = format.open(f, request, out);
    if (out->state == nullptr) return false;
    if (!usable(*out)) {
      close_opened(*out);
      return false;
    }
    return true;
  }
  vfs_close(f);
  return false;
}

bool open_native(const char *file, Opened *out) {
  void *state = os_native_anim_open(file, nullptr);
  if (state == nullptr) return false;
  // Nothing opens here; a platform that did would fill the size and count.
  out->state = state;
  out->ops = &kNativeOps;
  out->loader = ANIM_READER_NATIVE_MARKER;
  if (!usable(*out)) {
    os_native_anim_close(state);
    return false;
  }
  return true;
}

bool has_entries(const qvPluginBase *p, bool vector) {
  const bool raster =
      p->w[QVPW_OpenAnim] != 0 && p->w[QVPW_LoadFrame] != 0 && p->w[QVPW_FreeFrame] != 0 && p->w[QVPW_CloseAnim] != 0;
  return raster &&
         (!vector || (p->w[QVPW_GetFrame] != 0 && p->w[QVPW_TransformFrame] != 0 && p->w[QVPW_FreeVectorFrame] != 0));
}

bool open_plugin(qvPluginBase *plugin, const char *file, const char *adapter, bool load_palette, bool load_transparency,
                 Opened *out) {
  // A plugin of the foreign calling kind cannot be called here.
  if (plugin_is_foreign(plugin) || !has_entries(plugin, false)) return false;
  qvAnimLoadInfo info;
  std::memset(&info, 0, sizeof info);
  info.adapter = adapter;
  info.load_flags = (load_transparency ? QV_ANIMLOAD_TRANSPARENCY : 0) | (load_palette ? QV_ANIMLOAD_PALETTE : 0);
  void *state = plugin_entry<qvOpenAnimFn>(plugin, QVPW_OpenAnim)(file, &info);
  if (state == nullptr) return false;
  *out = Opened{state,
                &kPluginOps,
                info.width,
                info.height,
                info.frames,
                info.has_alpha != 0 ? 1 : 0,
                info.vector != 0 ? 1 : 0,
                reinterpret_cast<uintptr_t>(plugin)};
  if (!usable(*out) || !has_entries(plugin, out->vector != 0)) {
    plugin_entry<qvCloseAnimFn>(plugin, QVPW_CloseAnim)(state);
    return false;
  }
  return true;
}

// A vector frame behind its picture source: the source's callbacks reach
// the plugin through it, and its free callback gives the frame back.
struct VectorFrame {
  qvPluginBase *plugin;
  void *frame;
};

// The frame's own pixels drawn at width x height under the transform; they
// stay the frame's (valid until it draws again).
int32_t draw_vector_frame(const VectorFrame *v, const double *transform, int32_t width, int32_t height,
                          uint32_t **out_pixels, int32_t *out_pitch, int32_t *out_alpha) {
  if (width < 1 || height < 1) return ERR_TFIMAGE;
  if (plugin_entry<qvTransformFrameFn>(v->plugin, QVPW_TransformFrame)(v->frame, transform, width, height) == 0)
    return ERR_TFIMAGE;
  qvImageLoadInfo info{};
  void *pixels = plugin_entry<qvGetFrameFn>(v->plugin, QVPW_GetFrame)(v->frame, &info);
  const intptr_t pitch = info.pitch != 0 ? info.pitch : width;
  if (pixels == nullptr || pitch < width || pitch > INT32_MAX) return ERR_TFIMAGE;
  *out_pixels = static_cast<uint32_t *>(pixels);
  *out_pitch = static_cast<int32_t>(pitch);
  *out_alpha = info.has_alpha != 0 ? 1 : 0;
  return 0;
}

// The source's render callback. Its pixels are the caller's, as every
// render callback's are (a drawing made for one caller): a copy of the
// frame's, which the plugin replaces at its next drawing.
int32_t render_vector_frame(void *user, const double *transform, int32_t width, int32_t height, uint32_t **out_pixels,
                            int32_t *out_pitch, int32_t *out_alpha) {
  uint32_t *drawn = nullptr;
  int32_t pitch = 0;
  if (int32_t rc = draw_vector_frame(static_cast<const VectorFrame *>(user), transform, width, height, &drawn, &pitch,
                                     out_alpha))
    return rc;
  auto *copy = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
  if (copy == nullptr) return ERR_MEM;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(copy + static_cast<size_t>(y) * width, drawn + static_cast<size_t>(y) * pitch,
                static_cast<size_t>(width) * 4);
  *out_pixels = copy;
  *out_pitch = width;
  return 0;
}

void free_vector_frame(void *user, qvImageSource *) {
  auto *v = static_cast<VectorFrame *>(user);
  plugin_entry<qvFreeVectorFrameFn>(v->plugin, QVPW_FreeVectorFrame)(v->frame);
  delete v;
}

// A vector frame as a new source rendered at the natural size: the pixels,
// or NULL with everything given back.
void *render_natural(qvAnimReader *r, void *data, qvImageSource **out_source) {
  qvPluginBase *plugin = plugin_of(r);
  auto *v = new (std::nothrow) VectorFrame{plugin, data};
  qvImageSource *source = v == nullptr
                              ? nullptr
                              : plugin_image_new_rendered(v, nullptr, free_vector_frame, nullptr, render_vector_frame,
                                                          r->width, r->height, false, false);
  if (source == nullptr) {
    delete v;
    plugin_entry<qvFreeVectorFrameFn>(plugin, QVPW_FreeVectorFrame)(data);
    return nullptr;
  }
  static constexpr double kIdentity[4] = {1, 0, 0, 1};
  uint32_t *pixels = nullptr;
  int32_t pitch = 0, alpha = 0;
  // The caller reads the frame's own pixels at the natural width without a
  // pitch.
  if (draw_vector_frame(v, kIdentity, r->width, r->height, &pixels, &pitch, &alpha) != 0 || pitch != r->width) {
    plugin_image_release(source);
    return nullptr;
  }
  *out_source = source;
  return pixels;
}

void *plugin_frame(qvAnimReader *r, int32_t index, bool load_alpha, bool, qvAnimReaderFrame *f) {
  qvPluginBase *plugin = plugin_of(r);
  // A vector frame's pixels live in its source, which only the caller can
  // hold.
  if (r->vector != 0 && !f->want_source) return nullptr;
  qvAnimFrameInfo info;
  std::memset(&info, 0, sizeof info);
  info.load_alpha = load_alpha ? 1 : 0;
  info.load_flags =
      (r->load_transparency != 0 ? QV_ANIMLOAD_TRANSPARENCY : 0) | (r->load_palette != 0 ? QV_ANIMLOAD_PALETTE : 0);
  info.pen = -1;
  void *data = plugin_entry<qvLoadFrameFn>(plugin, QVPW_LoadFrame)(r->state, index, &info);
  if (data == nullptr) return nullptr;
  qvImageSource *source = nullptr;
  void *pixels = data;
  if (r->vector != 0) {
    pixels = render_natural(r, data, &source);
    if (pixels == nullptr) return nullptr;
  }
  if (r->load_palette != 0) {
    uint32_t *palette =
        info.palette != nullptr ? static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t))) : nullptr;
    if (palette == nullptr) {
      // The data goes back where it came from: a vector frame with its source.
      if (source != nullptr)
        plugin_image_release(source);
      else
        plugin_entry<qvFreeFrameFn>(plugin, QVPW_FreeFrame)(r->state, data);
      return nullptr;
    }
    std::memcpy(palette, info.palette, 256 * sizeof(uint32_t));
    f->palette = palette;
  }
  f->depth = info.depth;
  f->pen = info.has_alpha != 0 ? -2 : info.pen;
  f->source = source;
  return pixels;
}

// A plugin's frames go back to its FreeFrame entry; a vector frame's stay
// with their source.
const qvAnimReaderOps kPluginOps = {
    ANIM_READER_PLUGIN,
    [](qvAnimReader *r) { plugin_entry<qvCloseAnimFn>(plugin_of(r), QVPW_CloseAnim)(r->state); },
    plugin_frame,
    [](qvAnimReader *r, int32_t index) {
      auto delay = plugin_entry<qvGetFrameDelayFn>(plugin_of(r), QVPW_GetFrameDelay);
      return delay != nullptr ? delay(r->state, index) : 0;
    },
    [](qvAnimReader *r, void *pixels) {
      if (r->vector == 0) plugin_entry<qvFreeFrameFn>(plugin_of(r), QVPW_FreeFrame)(r->state, pixels);
    },
    nullptr,
};

}  // namespace

uint32_t anim_reader_gif_flags(bool load_palette, bool load_transparency) {
  return (load_transparency ? uint32_t{PICREQ_PEN} : 0u) |
         (load_palette ? uint32_t{PICREQ_PALETTE | PICREQ_CYCLES} : 0u);
}

namespace {

// anim_reader_open, and with check_on_read anim_reader_open_to_load.
int32_t open_handle(const char *file, const char *loaders, const char *adapter, bool deinterlace, bool load_palette,
                    bool load_transparency, bool check_on_read, qvAnimReader **out_reader, int32_t *out_width,
                    int32_t *out_height, int32_t *out_frames, int32_t *out_has_alpha, int32_t *out_vector,
                    uintptr_t *out_loader) {
  if (out_reader != nullptr) *out_reader = nullptr;
  auto *r = new (std::nothrow) qvAnimReader{};
  if (r == nullptr) return ERR_MEM;
  qvBackendWalk walk;
  plugin_iter_init(&walk, loaders, PLUGINCAPS_ANIM, 1);
  Opened o;
  bool opened = false;
  for (int kind; !opened && (kind = plugin_iter_next(&walk)) != PLUGIN_WALK_END;) {
    o = Opened{};
    if (kind == PLUGIN_WALK_INBUILT)
      opened = open_builtin(file, adapter, {deinterlace, load_palette, load_transparency, check_on_read}, &o);
    else if (kind == PLUGIN_WALK_NATIVE)
      opened = open_native(file, &o);
    else if (kind == PLUGIN_WALK_PLUGIN)
      opened = open_plugin(walk.current->record, file, adapter, load_palette, load_transparency, &o);
  }
  if (!opened) {
    delete r;
    rt_set_error_name(file);
    return vfs_exists(file, adapter) != 0 ? ERR_OPENANIM2 : ERR_READFILE;
  }
  *r = qvAnimReader{o.state,
                    o.vector,
                    o.ops,
                    o.width,
                    o.height,
                    load_palette ? 1 : 0,
                    load_transparency ? 1 : 0,
                    1,
                    o.loader,
                    o.frames,
                    check_on_read && o.ops->kind == ANIM_READER_GIF ? 1 : 0};
  if (out_width != nullptr) *out_width = o.width;
  if (out_height != nullptr) *out_height = o.height;
  if (out_frames != nullptr) *out_frames = o.frames;
  if (out_has_alpha != nullptr) *out_has_alpha = o.has_alpha;
  if (out_vector != nullptr) *out_vector = o.vector;
  if (out_loader != nullptr) *out_loader = o.loader;
  if (out_reader != nullptr)
    *out_reader = r;
  else
    anim_reader_free(r);
  return 0;
}

}  // namespace

int32_t anim_reader_open(const char *file, const char *loaders, const char *adapter, bool deinterlace,
                         bool load_palette, bool load_transparency, qvAnimReader **out_reader, int32_t *out_width,
                         int32_t *out_height, int32_t *out_frames, int32_t *out_has_alpha, int32_t *out_vector,
                         uintptr_t *out_loader) {
  return open_handle(file, loaders, adapter, deinterlace, load_palette, load_transparency, false, out_reader, out_width,
                     out_height, out_frames, out_has_alpha, out_vector, out_loader);
}

int32_t anim_reader_open_to_load(const char *file, const char *loaders, const char *adapter, bool deinterlace,
                                 bool load_palette, bool load_transparency, qvAnimReader **out_reader,
                                 int32_t *out_width, int32_t *out_height, int32_t *out_frames, int32_t *out_has_alpha,
                                 int32_t *out_vector, uintptr_t *out_loader) {
  return open_handle(file, loaders, adapter, deinterlace, load_palette, load_transparency, true, out_reader, out_width,
                     out_height, out_frames, out_has_alpha, out_vector, out_loader);
}

void anim_reader_retain(qvAnimReader *reader) { ++reader->references; }

void anim_reader_release(qvAnimReader *reader) {
  if (reader != nullptr && --reader->references <= 0) anim_reader_free(reader);
}

void anim_reader_free(qvAnimReader *reader) {
  if (reader == nullptr) return;
  reader->ops->close(reader);
  delete reader;
}

namespace {

// anim_reader_get_frame, or with `lend` its lending kin.
void *frame_pixels(qvAnimReader *reader, int32_t index, bool load_alpha, uint32_t **out_palette, int32_t *out_depth,
                   int32_t *out_pen, qvImageSource **out_source, bool lend, bool *out_lent) {
  *out_lent = false;
  if (out_palette != nullptr) *out_palette = nullptr;
  if (out_depth != nullptr) *out_depth = 0;
  if (out_pen != nullptr) *out_pen = -1;
  if (out_source != nullptr) *out_source = nullptr;
  if (index < 0 || index >= reader->frames) return nullptr;
  qvAnimReaderFrame frame{nullptr, 0, -1, nullptr, out_source != nullptr, false};
  void *pixels = reader->ops->frame(reader, index, load_alpha, lend, &frame);
  // A palette nobody asked for goes.
  if (out_palette != nullptr)
    *out_palette = frame.palette;
  else
    std::free(frame.palette);
  if (pixels == nullptr) return nullptr;
  if (out_depth != nullptr) *out_depth = frame.depth;
  if (out_pen != nullptr) *out_pen = frame.pen;
  if (out_source != nullptr) *out_source = frame.source;
  *out_lent = frame.lent;
  return pixels;
}

}  // namespace

void *anim_reader_get_frame(qvAnimReader *reader, int32_t index, bool load_alpha, uint32_t **out_palette,
                            int32_t *out_depth, int32_t *out_pen, qvImageSource **out_source) {
  bool lent = false;
  return frame_pixels(reader, index, load_alpha, out_palette, out_depth, out_pen, out_source, false, &lent);
}

const void *anim_reader_lend_frame(qvAnimReader *reader, int32_t index, bool load_alpha, uint32_t **out_palette,
                                   int32_t *out_depth, int32_t *out_pen, qvImageSource **out_source, bool *out_lent) {
  return frame_pixels(reader, index, load_alpha, out_palette, out_depth, out_pen, out_source, true, out_lent);
}

bool anim_reader_writes_into(const qvAnimReader *reader) { return reader->ops->frame_into != nullptr; }

bool anim_reader_frame_into(qvAnimReader *reader, int32_t index, uint32_t *pixels, int32_t pitch,
                            const uint32_t *previous) {
  if (index < 0 || index >= reader->frames || reader->ops->frame_into == nullptr) return false;
  return reader->ops->frame_into(reader, index, pixels, pitch, previous);
}

int32_t anim_reader_frame_delay(qvAnimReader *reader, int32_t index) { return reader->ops->delay(reader, index); }

void anim_reader_free_frame_data(qvAnimReader *reader, void *pixels) {
  if (pixels != nullptr) reader->ops->free_frame(reader, pixels);
}

bool anim_reader_probe(const char *file, const char *loaders, const char *adapter) {
  qvAnimReader *reader = nullptr;
  int32_t frames = 0;
  if (anim_reader_open(file, loaders, adapter, false, false, false, &reader, nullptr, nullptr, &frames, nullptr,
                       nullptr, nullptr) != 0)
    return false;
  const bool anim = reader->ops->kind != ANIM_READER_GIF || frames > 1;
  anim_reader_release(reader);
  return anim;
}

bool anim_reader_is_iff(const qvAnimReader *reader) { return reader->ops->kind == ANIM_READER_IFF; }
