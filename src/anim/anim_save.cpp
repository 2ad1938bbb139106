// The anim writers behind one record (GIF, Motion-JPEG AVI, IFF ANIM and
// the saver plugins), the per-frame conversion they share, and SaveAnim.
#include "anim/anim_save.h"

#include "anim/anim.h"
#include "gfx/filters/quantize.h"
#include "gfx/kernels/blit.h"
#include "media/avi_writer.h"
#include "media/gif_writer.h"
#include "media/iff_anim.h"
#include "platform/os/os_thread.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// What each built-in format does with an open writer.
struct qvBuiltinWriter {
  // Stores the opened writer in *out and returns 0 or an error code; the writer's file, size,
  // quality and fps are already filled in when it runs.
  int32_t (*begin)(const qvAnimWriter &w, void **out);
  // finish and abandon are alternatives: anim_writer_close calls one of them once per handle and
  // doesn't use the handle afterwards.
  int32_t (*finish)(void *handle);
  void (*abandon)(void *handle);
};

// The typed local is needed because the codec wants a qvGifWriter ** and a void ** can't stand in
// for it; begin_avi and begin_iff do the same.
int32_t begin_gif(const qvAnimWriter &w, void **out) {
  qvGifWriter *writer = nullptr;
  const int32_t rc = codec_gif_begin(w.file.c_str(), w.width, w.height, &writer);
  *out = writer;
  return rc;
}

// The only built-in format that takes fps and quality. Its frames carry no delay later, so the
// rate given here sets the timing.
int32_t begin_avi(const qvAnimWriter &w, void **out) {
  qvAviWriter *writer = nullptr;
  const int32_t rc = codec_avi_writer_open(w.file.c_str(), w.fps, w.width, w.height, w.quality,
                                           vfs_display_name(w.file.c_str()), &writer);
  *out = writer;
  return rc;
}

int32_t begin_iff(const qvAnimWriter &w, void **out) {
  qvIffAnimWriter *writer = nullptr;
  const int32_t rc = codec_iff_anim_begin(w.file.c_str(), w.width, w.height, &writer);
  *out = writer;
  return rc;
}

// Indexed directly by format number, so the rows must stay in ANMFMT order starting at GIF. Each
// lambda casts the handle back to the type its begin function stored.
const qvBuiltinWriter kBuiltin[] = {
    {begin_gif, [](void *h) { return codec_gif_finish(static_cast<qvGifWriter *>(h)); },
     [](void *h) { codec_gif_abandon(static_cast<qvGifWriter *>(h)); }},
    {begin_avi, [](void *h) { return codec_avi_writer_finish(static_cast<qvAviWriter *>(h)); },
     [](void *h) { codec_avi_writer_free(static_cast<qvAviWriter *>(h)); }},
    {begin_iff, [](void *h) { return codec_iff_anim_finish(static_cast<qvIffAnimWriter *>(h)); },
     [](void *h) { codec_iff_anim_abandon(static_cast<qvIffAnimWriter *>(h)); }},
};

// Relies on the built-in numbers being contiguous; a format outside the range is handled as a
// plugin's.
bool builtin(int32_t format) { return format >= ANMFMT_GIF && format <= ANMFMT_IFF; }

// Valid only once anim_open_saver_stream has set plugin and format_index; until then plugin is
// NULL.
const qvSaverFormat &plugin_format(const qvAnimWriter &w) {
  return reinterpret_cast<const qvSaverFormat *>(w.plugin->w[QVPW_ANIM_SAVER_FORMATS])[w.format_index];
}

// The entry returns nonzero for success, the reverse of the codes used here, so its result is
// turned round and each failure becomes ERR_SAVEANIM.
int32_t plugin_write(const qvAnimWriter &w, const qvAnimSaveFrame &record) {
  if (plugin_is_foreign(w.plugin)) return ERR_SAVEANIM;
  auto write = plugin_entry<qvWriteAnimFrameFn>(w.plugin, QVPW_WriteAnimFrame);
  return write != nullptr && write(w.handle, &record) != 0 ? 0 : ERR_SAVEANIM;
}

// Palette pixels to the palette formats.
int32_t write_pens(const qvAnimWriter &w, qvBitmap *pens, const uint32_t *palette, int32_t width, int32_t height,
                   int32_t depth, int32_t pen, int32_t delay, bool delta) {
  switch (w.format) {
    case ANMFMT_GIF:
      return codec_gif_write_frame(static_cast<qvGifWriter *>(w.handle), pens, delay, palette, depth, pen, delta, true);
    case ANMFMT_IFF: {
      // A temporary view that borrows the pens and palette; nothing here frees them through it.
      qvImage image{};
      image.pixels = pens;
      image.palette = const_cast<uint32_t *>(palette);
      image.width = width;
      image.height = height;
      image.depth = depth;
      img_set_pen(&image, pen);
      return codec_iff_anim_write_frame(static_cast<qvIffAnimWriter *>(w.handle), image, delay);
    }
    default: {
      // Locked for the call only: the plugin keeps nothing of the frame.
      qvScopedPlane plane(pens, false);
      if (!plane) return ERR_LOCKBMAP;
      qvAnimSaveFrame record{};
      record.pixels = plane.data;
      record.palette = palette;
      record.row_bytes = plane.row_bytes;
      // Depth is bits per pixel: 4 gives 16 colours, 8 gives 256.
      record.colors = 1 << depth;
      record.pen = pen;
      record.flags = pen != -1 ? QV_ANIMFRAME_PEN : 0u;
      record.delay = delay;
      record.formatid = w.format;
      return plugin_write(w, record);
    }
  }
}

// Palette frames go out with their own pens and palette; others are first reduced to 1 << depth
// colours, and the reduced copy is freed here.
int32_t write_palette_mode(const qvAnimWriter &w, const qvImage &frame, int32_t depth, int32_t pen, int32_t delay,
                           const qvAnimQuantize &q) {
  if (img_is_palette(frame))
    return write_pens(w, frame.pixels, frame.palette, frame.width, frame.height, depth, pen, delay, false);
  const bool transparent = frame.mask != nullptr || frame.alpha != nullptr;
  // A delta frame's unchanged pixels take the last pen, so the reducer
  // leaves that pen free: no opaque pixel may show what lies below.
  const bool delta = w.format == ANMFMT_GIF && q.optimize && !transparent;
  // Passed by address to the reducer: a depth of 5 asks for 32 colours.
  int colours = 1 << depth;
  qvBitmap *pens = nullptr;
  uint32_t *palette = nullptr;
  int used_pen = -1;
  // A fill colour of -1 becomes the all-ones key, which no 24-bit colour can equal; any other
  // loses its top byte, so 0xFF102030 gives 0x102030.
  const uint32_t key = q.fillcolor == -1 ? 0xFFFFFFFFu : static_cast<uint32_t>(q.fillcolor) & 0xFFFFFFu;
  if (int32_t rc =
          gfx_quantize_image(frame.rgb, nullptr, nullptr, -1, nullptr, 0, frame.width, frame.height, &colours, q.dither,
                             key, nullptr, -1, frame.mask, frame.alpha, false, delta, &pens, &palette, &used_pen, 256))
    return rc;
  // The reducer's pen is passed on only for a frame with a mask or alpha; an opaque frame reports
  // -1, even in delta mode.
  const int32_t rc =
      write_pens(w, pens, palette, frame.width, frame.height, depth, transparent ? used_pen : -1, delay, delta);
  bmp_free_palette(pens);
  os_free(palette);
  return rc;
}

int32_t write_true_colour(const qvAnimWriter &w, const qvImage &frame, int32_t pen, int32_t delay,
                          const qvAnimQuantize &q) {
  // Transparency can come from a mask, an alpha channel or, for a palette frame, a pen.
  const bool transparent = frame.mask != nullptr || frame.alpha != nullptr || pen != -1;
  // The builtin test must come first: plugin_format reads w.plugin, which is NULL for a built-in
  // writer.
  if (!builtin(w.format) && transparent && (plugin_format(w).flags & QV_ANIMSAVE_ALPHA) == 0) return ERR_SAVERALPHA;
  uint32_t *argb = bmp_to_argb_array(frame.rgb, 0, 0, frame.width, frame.height, frame.mask, frame.alpha, frame.pixels,
                                     frame.palette, pen, q.fillcolor, 0);
  if (argb == nullptr) return ERR_MEM;
  int32_t rc;
  // Motion-JPEG is the only built-in format to get here, since GIF and IFF are opened in palette
  // mode; the else branch is therefore a plugin's.
  if (w.format == ANMFMT_MJPEG) {
    rc = codec_avi_write_frame(static_cast<qvAviWriter *>(w.handle), argb, frame.width, frame.height);
  } else {
    qvAnimSaveFrame record{};
    record.pixels = argb;
    record.row_bytes = frame.width * 4;
    // The pixels are ARGB by now, so there is no pen to name and transparency is signalled by the
    // alpha flag alone.
    record.pen = -1;
    record.flags = transparent ? QV_ANIMFRAME_ALPHA : 0u;
    record.delay = delay;
    record.formatid = w.format;
    rc = plugin_write(w, record);
  }
  os_free(argb);
  return rc;
}

}  // namespace

// A built-in format creates its writer at once. A plugin format returns 0 with a NULL handle,
// because its stream can't be opened until the first frame shows whether it has a palette.
int32_t anim_writer_open(int32_t format, const char *file, int32_t width, int32_t height, int32_t quality, int32_t fps,
                         qvAnimWriter *out) {
  out->format = format;
  out->file = file;
  out->width = width;
  out->height = height;
  out->quality = quality;
  out->fps = fps;
  out->palette_mode = format == ANMFMT_GIF || format == ANMFMT_IFF;
  out->handle = nullptr;
  out->plugin = nullptr;
  out->format_index = 0;
  out->error = 0;
  if (!builtin(format)) return 0;
  // Must come last: begin reads the fields set above.
  return kBuiltin[format].begin(*out, &out->handle);
}

// Call it once, before the first plugin frame is written. The writer is changed only after the
// stream opens, so on failure the handle stays NULL.
int32_t anim_open_saver_stream(qvAnimWriter *w, bool palette_frame) {
  int32_t index = 0;
  qvPluginBase *record = plugin_find_saver(w->format, PLUGINCAPS_SAVEANIM, &index);
  if (record == nullptr) return ERR_UNKNOWNANMOUT;
  const uint32_t flags = reinterpret_cast<const qvSaverFormat *>(record->w[QVPW_ANIM_SAVER_FORMATS])[index].flags;
  // A format without true colour always gets pens. One with both flags follows the first frame:
  // pens for a palette frame, ARGB otherwise. The choice then holds for the whole stream.
  const bool palette_mode = (flags & QV_ANIMSAVE_TRUECOLOR) == 0 || (palette_frame && (flags & QV_ANIMSAVE_PALETTE));
  auto begin = plugin_entry<qvBeginAnimStreamFn>(record, QVPW_BeginAnimStream);
  if (begin == nullptr || plugin_is_foreign(record)) return ERR_SAVEANIM;
  void *handle = begin(w->file.c_str(), w->width, w->height, palette_mode ? 1 : 0, w->quality, w->fps);
  if (handle == nullptr) return ERR_SAVEANIM;
  w->handle = handle;
  w->plugin = record;
  w->format_index = index;
  w->palette_mode = palette_mode;
  return 0;
}

int32_t anim_write_frame(qvAnimWriter *w, const qvImage &frame, int32_t depth, int32_t pen, int32_t delay,
                         const qvAnimQuantize &options) {
  // A shallow copy, so the substitute palette below never reaches the caller's frame.
  qvImage image = frame;
  if (!img_is_palette(image)) {
    // A true-colour frame has no depth or pen of its own: the depth to reduce to comes from the
    // options.
    depth = options.depth;
    pen = -1;
  } else if (image.palette == nullptr) {
    // Pens without a palette are shown black; the writers read 256 entries.
    static const uint32_t kBlack[256] = {};
    image.palette = const_cast<uint32_t *>(kBlack);
  }
  const int32_t rc = w->palette_mode ? write_palette_mode(*w, image, depth, pen, delay, options)
                                     : write_true_colour(*w, image, pen, delay, options);
  // The first error sticks, and anim_writer_close uses it to decide whether a built-in file is
  // finished or abandoned.
  if (rc != 0 && w->error == 0) w->error = rc;
  return rc;
}

// Clearing the handle first means a second close can't finish the same stream twice; it returns
// the stored error or ERR_SAVEANIM.
int32_t anim_writer_close(qvAnimWriter *w) {
  void *handle = w->handle;
  w->handle = nullptr;
  // A plugin's stream that never opened received no frame: there is no
  // file, and that is no success.
  if (handle == nullptr) return w->error != 0 ? w->error : ERR_SAVEANIM;
  if (!builtin(w->format)) {
    if (!plugin_is_foreign(w->plugin)) {
      auto finish = plugin_entry<qvFinishAnimStreamFn>(w->plugin, QVPW_FinishAnimStream);
      if (finish != nullptr) finish(handle);
    }
    return w->error;
  }
  // A file with a frame missing is no file to keep: the old one stays.
  if (w->error != 0) {
    kBuiltin[w->format].abandon(handle);
    return w->error;
  }
  return kBuiltin[w->format].finish(handle);
}

int32_t anim_save(qvVmState *L, qvObjectRef ref, const char *file, int32_t format, int32_t quality, int32_t fps,
                  const qvAnimQuantize &options) {
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, 0)) return rc;
  qvAnimWriter writer{};
  if (int32_t rc = anim_writer_open(format, file, anim->width, anim->height, quality, fps, &writer)) return rc;
  int32_t rc = 0;
  // With no frames the loop never opens a plugin stream, so closing such a writer gives
  // ERR_SAVEANIM.
  for (int32_t i = 0; i < anim->count && rc == 0; ++i) {
    qvImage image{};
    int32_t depth = 0, transparent = -1;
    rc = anim_get_frame(L, anim, i, false, false, &image, &depth, &transparent, nullptr);
    if (rc != 0) break;
    image.width = anim->width;
    image.height = anim->height;
    // True only for a plugin format on its first frame; a built-in writer already has its handle.
    if (writer.handle == nullptr) rc = anim_open_saver_stream(&writer, img_is_palette(image));
    if (rc == 0) rc = anim_write_frame(&writer, image, depth, transparent, anim_frame_delay(anim, i), options);
    // A disk-based anim's frame was decoded for this call.
    if (anim->disk != 0) img_free(&image);
  }
  // A frame that never reached the writer leaves the file short as well.
  if (rc != 0 && writer.error == 0) writer.error = rc;
  // Runs after a failure too, so the handle is always given up; the loop's own error is returned
  // ahead of the close result.
  const int32_t closed = anim_writer_close(&writer);
  return rc != 0 ? rc : closed;
}
