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
  int32_t kind = 0;
  int32_t width = 0, height = 0, frames = 0;
  int32_t has_alpha = 0, vector = 0;
  uintptr_t loader = 0;
};

qvPluginBase *plugin_of(const qvAnimReader *r) { return reinterpret_cast<qvPluginBase *>(r->loader); }

void close_state(int32_t kind, void *state, qvPluginBase *plugin) {
  switch (kind) {
    case ANIM_READER_GIF:
      codec_gif_close(static_cast<qvGifReader *>(state));
      break;
    case ANIM_READER_AVI:
      avi_close(static_cast<qvAviReader *>(state));
      break;
    case ANIM_READER_IFF:
      codec_iff_anim_close(static_cast<qvIffAnimReader *>(state));
      break;
    case ANIM_READER_NATIVE:
      os_native_anim_close(state);
      break;
    case ANIM_READER_PLUGIN:
      plugin_entry<qvCloseAnimFn>(plugin, QVPW_CloseAnim)(state);
      break;
    default:
      break;
  }
}

// Frames of size 0 cannot be shown or scaled, and an anim without frames
// has nothing to show: such a file is refused by the back end that
// reported it. A count of 2^31 and more read as a signed word is below 1.
bool usable(const Opened &o) { return o.width >= 1 && o.height >= 1 && o.frames >= 1; }

// The built-in readers: the file goes to the reader that the first 12
// bytes name, which owns it from then on. False when the file does not
// open, is a stream, is too short, unknown or refused.
bool open_builtin(const char *file, const char *adapter, bool deinterlace, bool load_palette, bool load_transparency,
                  bool check_on_read, Opened *out) {
  qvVfsFile *f = vfs_open(file, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, adapter);
  if (f == nullptr) return false;
  uint8_t head[12];
  if (vfs_is_stream(f) != 0 || vfs_read(f, head, sizeof head) != sizeof head || vfs_seek(f, 0, VFS_SEEK_BEGIN) < 0) {
    vfs_close(f);
    return false;
  }
  int32_t depth = 0;
  if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "ANIM", 4) == 0) {
    out->kind = ANIM_READER_IFF;
    out->state =
        codec_iff_anim_open(f, deinterlace, load_palette, load_transparency, &out->width, &out->height, &out->frames);
  } else if (std::memcmp(head, "GIF87", 5) == 0 || std::memcmp(head, "GIF89", 5) == 0) {
    out->kind = ANIM_READER_GIF;
    out->state = codec_gif_open(
        f, anim_reader_gif_flags(load_palette, load_transparency) | (check_on_read ? GIF_CHECK_ON_READ : 0u),
        &out->width, &out->height, &depth, &out->frames);
  } else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) {
    out->kind = ANIM_READER_AVI;
    out->state = avi_open(f, &out->width, &out->height, &out->frames);
  } else {
    vfs_close(f);
    return false;
  }
  if (out->state == nullptr) return false;
  if (!usable(*out)) {
    close_state(out->kind, out->state, nullptr);
    return false;
  }
  return true;
}

bool open_native(const char *file, Opened *out) {
  void *state = os_native_anim_open(file, nullptr);
  if (state == nullptr) return false;
  // Nothing opens here; a platform that did would fill the size and count.
  out->state = state;
  out->kind = ANIM_READER_NATIVE;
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
                ANIM_READER_PLUGIN,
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

void *plugin_frame(qvAnimReader *r, int32_t index, bool load_alpha, uint32_t **out_palette, int32_t *out_depth,
                   int32_t *out_pen, qvImageSource **out_source) {
  qvPluginBase *plugin = plugin_of(r);
  // A vector frame's pixels live in its source, which only the caller can
  // hold.
  if (r->vector != 0 && out_source == nullptr) return nullptr;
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
  // The data goes back where it came from: a vector frame with its source.
  auto give_back = [&] {
    if (source != nullptr)
      plugin_image_release(source);
    else
      plugin_entry<qvFreeFrameFn>(plugin, QVPW_FreeFrame)(r->state, data);
  };
  if (r->load_palette != 0) {
    uint32_t *palette =
        info.palette != nullptr ? static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t))) : nullptr;
    if (palette == nullptr) {
      give_back();
      return nullptr;
    }
    std::memcpy(palette, info.palette, 256 * sizeof(uint32_t));
    if (out_palette != nullptr)
      *out_palette = palette;
    else
      std::free(palette);
  }
  if (out_depth != nullptr) *out_depth = info.depth;
  if (out_pen != nullptr) *out_pen = info.has_alpha != 0 ? -2 : info.pen;
  if (out_source != nullptr) *out_source = source;
  return pixels;
}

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
      opened = open_builtin(file, adapter, deinterlace, load_palette, load_transparency, check_on_read, &o);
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
                    o.kind,
                    o.width,
                    o.height,
                    load_palette ? 1 : 0,
                    load_transparency ? 1 : 0,
                    1,
                    o.loader,
                    o.frames,
                    check_on_read && o.kind == ANIM_READER_GIF ? 1 : 0};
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
  close_state(reader->kind, reader->state, plugin_of(reader));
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
  // The built-in readers fill every out; a palette nobody asked for goes.
  uint32_t *palette = nullptr;
  int32_t depth = 0, pen = -1;
  void *pixels = nullptr;
  switch (reader->kind) {
    case ANIM_READER_GIF:
      if (lend) {
        // The reader lends its canvas: the caller only reads the pixels.
        pixels = const_cast<void *>(
            codec_gif_lend_frame(static_cast<qvGifReader *>(reader->state), index, &palette, &depth, &pen));
        *out_lent = pixels != nullptr;
      } else {
        pixels = codec_gif_read_frame(static_cast<qvGifReader *>(reader->state), index, &palette, &depth, &pen);
      }
      break;
    case ANIM_READER_AVI:
      return avi_read_frame(static_cast<qvAviReader *>(reader->state), index);
    case ANIM_READER_IFF:
      pixels = codec_iff_anim_read_frame(static_cast<qvIffAnimReader *>(reader->state), index, &palette, &depth, &pen);
      break;
    case ANIM_READER_NATIVE:
      return os_native_anim_frame(reader->state, index);
    case ANIM_READER_PLUGIN:
      return plugin_frame(reader, index, load_alpha, out_palette, out_depth, out_pen, out_source);
    default:
      return nullptr;
  }
  if (out_palette != nullptr)
    *out_palette = palette;
  else
    std::free(palette);
  if (pixels == nullptr) return nullptr;
  if (out_depth != nullptr) *out_depth = depth;
  if (out_pen != nullptr) *out_pen = pen;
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

int32_t anim_reader_frame_delay(qvAnimReader *reader, int32_t index) {
  switch (reader->kind) {
    case ANIM_READER_GIF:
      return codec_gif_frame_delay(static_cast<qvGifReader *>(reader->state), index);
    case ANIM_READER_AVI:
      return avi_frame_delay(static_cast<qvAviReader *>(reader->state), index);
    case ANIM_READER_IFF:
      return codec_iff_anim_frame_delay(static_cast<qvIffAnimReader *>(reader->state), index);
    case ANIM_READER_NATIVE:
      return os_native_anim_delay(reader->state, index);
    case ANIM_READER_PLUGIN: {
      auto delay = plugin_entry<qvGetFrameDelayFn>(plugin_of(reader), QVPW_GetFrameDelay);
      return delay != nullptr ? delay(reader->state, index) : 0;
    }
    default:
      return 0;
  }
}

void anim_reader_free_frame_data(qvAnimReader *reader, void *pixels) {
  if (pixels == nullptr) return;
  if (reader->kind == ANIM_READER_PLUGIN) {
    if (reader->vector == 0) plugin_entry<qvFreeFrameFn>(plugin_of(reader), QVPW_FreeFrame)(reader->state, pixels);
    return;
  }
  std::free(pixels);
}

bool anim_reader_probe(const char *file, const char *loaders, const char *adapter) {
  qvAnimReader *reader = nullptr;
  int32_t frames = 0;
  if (anim_reader_open(file, loaders, adapter, false, false, false, &reader, nullptr, nullptr, &frames, nullptr,
                       nullptr, nullptr) != 0)
    return false;
  const bool anim = reader->kind != ANIM_READER_GIF || frames > 1;
  anim_reader_release(reader);
  return anim;
}

bool anim_reader_is_iff(const qvAnimReader *reader) { return reader->kind == ANIM_READER_IFF; }
