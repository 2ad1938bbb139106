// SaveSnapshot: the display's window, its background picture or the whole
// monitor saved through the common picture saver.
#include <algorithm>
#include <string>

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_monitors.h"
#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"
#include "libs/graphics/graphics_commands.h"
#include "media/pictures/picture_save.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

enum : int32_t { SNAPWINDOW = 0, SNAPDISPLAY = 1, SNAPDESKTOP = 2 };

}  // namespace

int32_t graphics_cmd_save_snapshot(qvVmState *L) {
  rt_check_args(L, 1, 4);
  const std::string file = vm_check_string(L, 1, nullptr);
  const int32_t mode = rt_opt_int(L, 2, SNAPWINDOW);
  qvSaveOptions o;
  o.format = rt_opt_int(L, 3, IMGFMT_BMP);
  if (int32_t rc = gfx_read_save_options(L, 4, &o)) return rc;
  qvDisplay *d = disp_globals().current;
  if (d == nullptr) return ERR_CLOSEDDISPLAY;
  qvSaveImage image{};
  image.format = o.format;
  image.file = file.c_str();
  image.transparent = -1;
  image.depth = o.depth;
  image.fill = -1;
  image.quality = o.quality;
  image.dither = o.dither;
  qvBitmap *grabbed = nullptr;
  // The display's picture composed, when the composition is the command's
  // own.
  qvImage composed{};
  switch (mode) {
    case SNAPWINDOW: {
      if (d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
      image.source.width = d->x11.width + d->x11.border[2];
      image.source.height = d->x11.height + d->x11.border[3];
      if (int32_t rc = disp_grab_screen(d, d->x11.x, d->x11.y, image.source.width, image.source.height, &grabbed))
        return rc;
      break;
    }
    case SNAPDISPLAY: {
      // Hardware double buffering keeps the picture in video memory only,
      // also while a selection holds it suspended.
      if (d->hard_dbuf != 0 || (d->dbuf_suspended != 0 && d->dbuf_saved_hard != 0)) return ERR_WRONGUSAGE;
      qvBGPic *pic = d->bgpic;
      if (pic == nullptr || pic->shown == nullptr || pic->sized == nullptr) return ERR_WRONGUSAGE;
      const bool dbuf = d->dbuf_on != 0 || d->dbuf_suspended != 0;
      if (dbuf && (d->back2.rgb != nullptr || d->back2.pixels != nullptr)) {
        // Double buffering: what the window shows is the front buffer, as
        // the last Flip left it.
        image.source.rgb = d->back2.rgb;
        image.source.pixels = d->back2.pixels;
      } else {
        // The picture as the display shows it: what was drawn on it and its
        // layers, composed.
        const int32_t width = std::max(pic->shown->width, pic->sized->width);
        const int32_t height = std::max(pic->shown->height, pic->sized->height);
        bool fresh = false;
        if (int32_t rc = bgpic_snapshot_buffers(pic, 0, 0, width, height, &composed.rgb, &composed.pixels, &fresh))
          return rc;
        image.source.rgb = composed.rgb;
        image.source.pixels = composed.pixels;
        if (!fresh) composed = qvImage{};
      }
      const qvBitmap *shown = image.source.rgb != nullptr ? image.source.rgb : image.source.pixels;
      image.source.width = shown->width;
      image.source.height = shown->height;
      image.source.palette = pic->palette;
      if (image.source.pixels != nullptr) image.depth = pic->depth;
      break;
    }
    case SNAPDESKTOP: {
      int32_t x = 0, y = 0;
      if (disp_get_monitor(d, &x, &y, &image.source.width, &image.source.height) != 0) return ERR_GETMONITORINFO;
      if (int32_t rc = disp_grab_screen(d, x, y, image.source.width, image.source.height, &grabbed)) return rc;
      break;
    }
    default:
      return ERR_WRONGUSAGE;
  }
  if (grabbed != nullptr) image.source.rgb = grabbed;
  const int32_t rc = gfx_save_image(image);
  bmp_free_rgb(grabbed);
  img_free(&composed);
  return rc;
}
