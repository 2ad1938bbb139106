// SaveSnapshot: the display's window, its background picture or the whole
// monitor saved through the common picture saver.
#include <string>

#include "display/bgpic.h"
#include "display/display.h"
#include "display/display_monitors.h"
#include "gfx/bitmap.h"
#include "gfx/picture_save.h"
#include "libs/graphics/graphics_commands.h"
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
  switch (mode) {
    case SNAPWINDOW: {
      if (d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
      image.width = d->x11.width + d->x11.border[2];
      image.height = d->x11.height + d->x11.border[3];
      if (int32_t rc = disp_grab_screen(d, d->x11.x, d->x11.y, image.width, image.height, &grabbed)) return rc;
      break;
    }
    case SNAPDISPLAY: {
      // Hardware double buffering keeps the picture in video memory only.
      if (d->hard_dbuf != 0) return ERR_WRONGUSAGE;
      const qvBGPicSet *set = d->bgpic != nullptr ? d->bgpic->shown : nullptr;
      if (set == nullptr) return ERR_WRONGUSAGE;
      image.rgb = set->rgb;
      image.pens = set->pixels;
      image.width = set->width;
      image.height = set->height;
      if (d->dbuf_on != 0 && (d->back2_rgb != nullptr || d->back2_pixels != nullptr)) {
        // Double buffering: what the window shows is the front buffer.
        image.rgb = d->back2_rgb;
        image.pens = d->back2_pixels;
        const qvBitmap *front = d->back2_rgb != nullptr ? d->back2_rgb : d->back2_pixels;
        image.width = front->width;
        image.height = front->height;
      }
      image.palette = d->bgpic->palette;
      if (image.pens != nullptr) image.depth = d->bgpic->depth;
      break;
    }
    case SNAPDESKTOP: {
      int32_t x = 0, y = 0;
      if (disp_get_monitor(d, &x, &y, &image.width, &image.height) != 0) return ERR_GETMONITORINFO;
      if (int32_t rc = disp_grab_screen(d, x, y, image.width, image.height, &grabbed)) return rc;
      break;
    }
    default:
      return ERR_WRONGUSAGE;
  }
  if (grabbed != nullptr) image.rgb = grabbed;
  const int32_t rc = gfx_save_image(image);
  bmp_free_rgb(grabbed);
  return rc;
}
