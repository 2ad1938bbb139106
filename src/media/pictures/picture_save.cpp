// The common picture saver and the dispatcher by format id.
#include "media/pictures/picture_save.h"

#include <cstdlib>

#include "gfx/filters/quantize.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "platform/os/os_thread.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/readers.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

// Null until a set is installed. Saving in a built-in format then fails with an error code, just
// as it does when only that format's callback is missing.
const qvPictureWriters *writers = nullptr;
// Called with the call record before the format is dispatched, so it also sees saves that fail
// later. The pixel arrays made by gfx_save_image are freed right after the save, so an observer
// must not keep pointers to them.
void (*observer)(const qvSaveFormatCall &) = nullptr;

// The saver plugin's format entry for an id, or NULL.
const qvSaverFormat *saver_format(int32_t format, qvPluginBase **out_record) {
  int32_t index = 0;
  qvPluginBase *record = plugin_find_saver(format, PLUGINCAPS_SAVEIMAGE, &index);
  if (record == nullptr) return nullptr;
  *out_record = record;
  // One plugin can offer several formats: the record holds the start of its table and the index
  // found above picks the entry.
  return reinterpret_cast<const qvSaverFormat *>(record->w[QVPW_IMAGE_SAVER_FORMATS]) + index;
}

int32_t save_with_plugin(const qvSaveFormatCall &call) {
  qvPluginBase *record = nullptr;
  const qvSaverFormat *entry = saver_format(call.format, &record);
  if (entry == nullptr) return ERR_UNKNOWNIMGOUT;
  auto save = reinterpret_cast<qvSaveImageFn>(record->w[QVPW_SaveImage]);
  if (save == nullptr || plugin_is_foreign(record)) return ERR_SAVEIMAGE;
  qvImageSaveInfo info{};
  info.width = call.image.width;
  info.height = call.image.height;
  info.formatid = call.format;
  info.quality = call.quality;
  info.pen = -1;
  // A null argb is what marks a palette image in this call; the pens then come from the bitmap,
  // which has to be locked.
  if (call.argb == nullptr) {
    qvScopedPlane plane(call.image.pixels, false);
    if (!plane) return ERR_LOCKBMAP;
    info.pixels = plane.data;
    info.row_bytes = plane.row_bytes;
    info.palette = call.image.palette;
    // Depth 4 gives 16 colours, depth 8 gives 256.
    info.colors = 1 << call.image.depth;
    if (call.fill_or_pen != -1) {
      info.flags = QV_IMAGESAVE_PEN;
      info.pen = call.fill_or_pen;
    }
    // The save runs inside the block because the plane must stay locked while the plugin reads
    // info.pixels.
    return save(call.file, &info) != 0 ? 0 : ERR_SAVEIMAGE;
  }
  info.pixels = call.argb;
  // ARGB rows carry no padding, so a width of 100 makes rows of 400 bytes.
  info.row_bytes = static_cast<intptr_t>(call.image.width) * 4;
  // The alpha flag is set only if the format's entry has bit 0x4; otherwise the same words are
  // passed without it.
  if (call.alpha && (entry->flags & 0x4u) != 0) info.flags = QV_IMAGESAVE_ALPHA;
  return save(call.file, &info) != 0 ? 0 : ERR_SAVEIMAGE;
}

int32_t save_jpeg(const qvSaveFormatCall &call) {
  if (writers == nullptr || writers->jpeg_encode == nullptr) return ERR_SAVEIMAGE;
  // Opened before encoding, so a file that cannot be written is reported without doing that work.
  qvVfsFile *file = vfs_open(call.file, VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr);
  if (file == nullptr) {
    rt_set_error_name(call.file);
    return ERR_WRITEFILE;
  }
  uint8_t *bytes = nullptr;
  size_t size = 0;
  int32_t rc = writers->jpeg_encode(call, &bytes, &size);
  // A short write counts as a failure. The encoder's buffer is freed on every path, and freeing
  // null is harmless if it made none.
  if (rc == 0 && vfs_write(file, bytes, size) != size) rc = ERR_WRITE;
  std::free(bytes);
  if (rc != 0) {
    // The handle goes to exactly one of the two calls: vfs_discard after an error, vfs_close
    // otherwise. A failed close still turns the save into an error.
    vfs_discard(file);
  } else if (vfs_close(file) == 0) {
    rc = ERR_CLOSEFILE;
  }
  return rc;
}

int32_t run_writer(int32_t (*writer)(const qvSaveFormatCall &), const qvSaveFormatCall &call) {
  return writer != nullptr ? writer(call) : ERR_SAVEIMAGE;
}

}  // namespace

void gfx_set_picture_writers(const qvPictureWriters *set) { writers = set; }
void gfx_set_save_observer(void (*set)(const qvSaveFormatCall &call)) { observer = set; }

// Decides in gfx_save_image whether pens go out unchanged. Plugin formats answer with bit 0x2 of
// their entry, and an unknown id answers false.
bool gfx_imgfmt_supports_palette(int32_t format) {
  switch (format) {
    case IMGFMT_BMP:
    case IMGFMT_PNG:
    case IMGFMT_GIF:
    case IMGFMT_ILBM:
      return true;
    case IMGFMT_JPEG:
      return false;
    default: {
      qvPluginBase *record = nullptr;
      const qvSaverFormat *entry = saver_format(format, &record);
      return entry != nullptr && (entry->flags & 0x2u) != 0;
    }
  }
}

// Of the built-in formats only GIF says no, which makes gfx_save_image reduce RGB images for it.
// Plugin formats answer with bit 0x1. An unknown id also gives false, so callers have to tell the
// two cases apart.
bool gfx_imgfmt_supports_rgb(int32_t format) {
  switch (format) {
    case IMGFMT_BMP:
    case IMGFMT_PNG:
    case IMGFMT_JPEG:
    case IMGFMT_ILBM:
      return true;
    case IMGFMT_GIF:
      return false;
    default: {
      qvPluginBase *record = nullptr;
      const qvSaverFormat *entry = saver_format(format, &record);
      return entry != nullptr && (entry->flags & 0x1u) != 0;
    }
  }
}

int32_t gfx_save_png(const qvSaveFormatCall &call) {
  if (writers == nullptr || writers->png == nullptr) {
    rt_set_error_name(call.file);
    return ERR_SAVEPNG;
  }
  if (call.image.pixels != nullptr) {
    // The lock is held until the writer returns, although the writer is given only the call and
    // not the locked address.
    qvScopedPlane plane(call.image.pixels, false);
    if (!plane) return ERR_LOCKBMAP;
    return writers->png(call);
  }
  return writers->png(call);
}

int32_t gfx_save_image_format(const qvSaveFormatCall &call) {
  if (observer != nullptr) observer(call);
  switch (call.format) {
    case IMGFMT_BMP:
      return run_writer(writers != nullptr ? writers->bmp : nullptr, call);
    case IMGFMT_PNG:
      return gfx_save_png(call);
    case IMGFMT_JPEG:
      return save_jpeg(call);
    case IMGFMT_GIF:
      return run_writer(writers != nullptr ? writers->gif : nullptr, call);
    case IMGFMT_ILBM:
      return run_writer(writers != nullptr ? writers->ilbm : nullptr, call);
    default:
      return save_with_plugin(call);
  }
}

// Picks one of three routes: pens as they are, RGB reduced to pens, or an ARGB array. Each fills
// the same call record and ends in gfx_save_image_format, and whatever was allocated on the way is
// freed after the save.
int32_t gfx_save_image(const qvSaveImage &image) {
  qvSaveFormatCall call{image.format, nullptr, qvImage{}, image.file, image.fill, false, image.quality};
  call.image.width = image.source.width;
  call.image.height = image.source.height;
  call.image.palette = image.source.palette;
  call.image.depth = image.depth;
  // A palette image goes as it is to a format that takes palette images.
  if (image.source.pixels != nullptr && gfx_imgfmt_supports_palette(image.format)) {
    call.image.pixels = image.source.pixels;
    // For palette images this field carries the transparent pen instead of the fill colour set at
    // the start, with -1 for none.
    call.fill_or_pen = image.transparent;
    return gfx_save_image_format(call);
  }
  // An RGB image for a format without true colour is reduced to 2^depth
  // colours; a mask or alpha channel gives the transparent pen. An id no
  // saver knows goes on to the dispatcher, which reports it.
  qvPluginBase *record = nullptr;
  // Ids up to IMGFMT_ILBM count as built in without asking the plugins. Without this test an
  // unknown id would look like a format without true colour and be quantised for nothing.
  const bool known = image.format <= IMGFMT_ILBM || saver_format(image.format, &record) != nullptr;
  if (image.source.pixels == nullptr && known && !gfx_imgfmt_supports_rgb(image.format)) {
    // Mask and alpha are left out here, because the quantiser receives them as planes of their
    // own.
    uint32_t *argb = bmp_to_argb_array(image.source.rgb, 0, 0, image.source.width, image.source.height, nullptr,
                                       nullptr, nullptr, nullptr, -1, -1, image.from_video ? 1 : 0);
    if (argb == nullptr) return ERR_MEM;
    qvBitmap *pens = bmp_alloc_palette(image.source.width, image.source.height, 1);
    uint32_t palette[256] = {};
    int32_t pen = -1;
    int32_t rc = pens != nullptr ? 0 : ERR_ALLOCCHUNKY;
    // The planes are unlocked at the end of this block, before the save, where the pens are locked
    // again for reading by the PNG and plugin savers.
    if (rc == 0) {
      qvScopedPlane dst(pens, true);
      qvScopedPlane mask(image.source.mask, false), alpha(image.source.alpha, false);
      const bool transparent = image.source.mask != nullptr || image.source.alpha != nullptr;
      qvQuantizeArgs job{};
      job.src = argb;
      job.src_pitch = image.source.width;
      job.src_format = 10;
      job.src_bytes_per_pixel = 4;
      job.src_pen = -1;
      job.mask = mask.data;
      job.mask_row_bytes = mask.row_bytes;
      job.alpha = alpha.data;
      job.alpha_row_bytes = alpha.row_bytes;
      job.width = image.source.width;
      job.height = image.source.height;
      job.dst = dst.data;
      job.dst_row_bytes = dst.row_bytes;
      job.palette_out = palette;
      job.colours = 1 << image.depth;
      // A masked or translucent image keeps pen 0 for what it does not cover.
      job.flags = (image.dither != 0 ? static_cast<uint32_t>(QUANT_DITHER) : 0u) |
                  (transparent ? static_cast<uint32_t>(QUANT_RESERVE_PEN) : 0u);
      job.wanted_pen = transparent ? 0 : -1;
      job.remap_out = &pen;
      rc = dst ? gfx_quantize_to_palette(job) : ERR_LOCKBMAP;
    }
    os_free(argb);
    if (rc == 0) {
      call.image.pixels = pens;
      // The palette lives on this method's stack, which is enough because the save finishes before
      // the method returns.
      call.image.palette = palette;
      call.fill_or_pen = pen;
      rc = gfx_save_image_format(call);
    }
    bmp_free_palette(pens);
    return rc;
  }
  // Everything else is saved as true colour.
  uint32_t *argb = bmp_to_argb_array(image.source.rgb, 0, 0, image.source.width, image.source.height, image.source.mask,
                                     image.source.alpha, image.source.pixels, image.source.palette, image.transparent,
                                     image.source.pixels != nullptr ? image.fill : -1, image.from_video ? 1 : 0);
  if (argb == nullptr) return ERR_MEM;
  call.argb = argb;
  // Only an alpha channel sets the flag; a mask alone is passed to the conversion above but does
  // not announce alpha to the saver.
  call.alpha = image.source.alpha != nullptr;
  int32_t rc = gfx_save_image_format(call);
  os_free(argb);
  return rc;
}

// With no argument or nil the options stay as the caller filled them, so defaults must be set
// beforehand.
int32_t gfx_read_save_options(qvVmState *L, int idx, qvSaveOptions *o) {
  if (vm_get_top(L) < idx || vm_type_of(L, idx) == VM_TNIL) return 0;
  if (vm_type_of(L, idx) != VM_TTABLE) {
    // A plain argument in place of a table is the quality alone; the depth is neither changed nor
    // checked on this path.
    o->quality = rt_arg_int(L, idx);
    return 0;
  }
  rt_get_option_int(L, idx, "format", &o->format);
  rt_get_option_int(L, idx, "fillcolor", &o->fill);
  rt_get_option_int(L, idx, "quality", &o->quality);
  rt_get_option_int(L, idx, "dither", &o->dither);
  rt_get_option_int(L, idx, "depth", &o->depth);
  int32_t colours = 0;
  if (rt_get_option_int(L, idx, "colors", &colours) != 0) {
    // "colors" overrides "depth" with the smallest depth that holds that many: 17 gives 5, since
    // 16 is too few and 32 is enough. Values of 2 or less give 1, and anything above 256 stops at
    // 8.
    o->depth = 1;
    while (o->depth < 8 && (1 << o->depth) < colours) o->depth++;
  }
  // Keeps the later 1 << depth between 2 and 256 colours, the size of the palette array in
  // gfx_save_image.
  return o->depth < 1 || o->depth > 8 ? ERR_DEPTHRANGE : 0;
}
