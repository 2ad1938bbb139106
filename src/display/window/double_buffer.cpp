#include "display/window/double_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "display/display_services.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/box_list.h"
#include "display/window/display.h"
#include "display/window/display_present.h"
#include "gfx/gfx_services.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "platform/x11/x11_bitmap.h"
#include "quorvanta/error_codes.h"

namespace {

constexpr int32_t kWrapPicture = 1, kWrapAnim = 4, kBrushKind = 3;
constexpr intptr_t kTagSync = 1, kTagEnd = 0;

using qvAdapterDbufFn = intptr_t (*)(void *window, intptr_t zero, void *adapter_data);
using qvAdapterFlipFn = intptr_t (*)(void *window, const intptr_t *tags);

// A display with the flag set but a zero or negative scaled size counts as unscaled, so no buffer
// is allocated and no picture scaled with such a size.
bool autoscaled(const qvDisplay *d) {
  return d->scale_flags.autoscale != 0 && d->scale_width > 0 && d->scale_height > 0;
}

// The shown picture decides the size; the window's own size is the fallback for a display without
// one.
void picture_size(const qvDisplay *d, int32_t *width, int32_t *height) {
  const qvImage *shown = d->bgpic != nullptr ? d->bgpic->shown : nullptr;
  *width = shown != nullptr ? shown->width : d->x11.width;
  *height = shown != nullptr ? shown->height : d->x11.height;
}

bool palette_display(const qvDisplay *d) { return d->bgpic != nullptr && d->bgpic->palette != nullptr; }

// A black buffer of the display's kind: palette pixels or RGB.
int32_t alloc_buffer(bool palette, int32_t width, int32_t height, qvImage *out) {
  // The buffer is built in a local image and moved out at the end, so both error returns leave the
  // caller's image untouched. gfx_resize_front_buffer relies on this.
  qvImage made{};
  made.width = width;
  made.height = height;
  if (palette) {
    made.pixels = bmp_alloc_palette(width, height, 1);
    if (made.pixels == nullptr) return ERR_ALLOCCHUNKY;
  } else {
    made.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    if (made.rgb == nullptr) return ERR_BITMAP;
    bmp_fill_rect(made.rgb, 0, 0, width, height, 0);
  }
  img_move(out, &made);
  return 0;
}

// A picture counts as transparent through a mask, an alpha channel, its own transparency flag, or
// a transparent pen. The pen matters only along with a palette, and a pen of -1 means none.
// Without a shown picture there is nothing to refuse.
int32_t transparency_refused(const qvDisplay *d) {
  const qvBGPic *pic = d->bgpic;
  const qvImage *shown = pic != nullptr ? pic->shown : nullptr;
  if (shown == nullptr) return 0;
  const bool transparent = shown->mask != nullptr || shown->alpha != nullptr ||
                           (pic->palette != nullptr && pic->transparent_pen >= 0) || pic->has_transparency != 0;
  return transparent ? ERR_DBTRANSWIN : 0;
}

int32_t videos_refused(qvDisplay *d) {
  return disp_services()->media.videos_busy(d, false, false) ? ERR_VIDATTACHED : 0;
}

// The adapter is asked after the display has passed the checks, and the software buffers are freed
// after it has agreed, so a refusal leaves them in place.
int32_t begin_hardware(qvDisplay *d) {
  if (palette_display(d)) return ERR_DBPALETTE;
  if (d->listeners != nullptr) return ERR_SATELLITE;
  if (d->state != DISPSTATE_OPEN) return ERR_CLOSEDDISPLAY;
  if (int32_t rc = gfx_adapter_begin_double_buffer(d)) return rc;
  gfx_free_back_buffers(d);
  return 0;
}

int32_t begin_software(qvDisplay *d, int32_t width, int32_t height) {
  gfx_free_back_buffers(d);
  const bool palette = palette_display(d);
  // Autoscaling without an adapter makes the front buffer as large as the scaled window. With a
  // 640x480 picture scaled to 1280x960, back2 is 1280x960 and back stays 640x480, and
  // gfx_flip_copy scales between them.
  const bool scaled_front = autoscaled(d) && gfx_adapter() == nullptr;
  int32_t rc =
      alloc_buffer(palette, scaled_front ? d->scale_width : width, scaled_front ? d->scale_height : height, &d->back2);
  if (rc == 0) rc = alloc_buffer(palette, width, height, &d->back);
  // One buffer without the other is of no use, so a failure of the second allocation releases the
  // first as well.
  if (rc != 0) gfx_free_back_buffers(d);
  return rc;
}

// The double-buffer picture stands in for the display's picture as the
// output while the mode lasts.
int32_t make_output(qvDisplay *d, int32_t width, int32_t height) {
  // The record is kept in the display and used again by later begins; bgpic_init_record sets it up
  // anew each time.
  if (d->dbuf_bgpic == nullptr) {
    d->dbuf_bgpic = static_cast<qvBGPic *>(std::calloc(1, sizeof(qvBGPic)));
    if (d->dbuf_bgpic == nullptr) return ERR_MEM;
  }
  // The new list is allocated before the old one is freed, so running out of memory leaves
  // d->dirty pointing at a valid array.
  auto *boxes = static_cast<qvBox *>(std::calloc(DBUF_DIRTY_BOXES, sizeof(qvBox)));
  if (boxes == nullptr) return ERR_MEM;
  std::free(d->dirty.boxes);
  d->dirty = qvBoxList{boxes, 0, DBUF_DIRTY_BOXES};
  const int32_t depth = d->bgpic != nullptr ? d->bgpic->depth : 0;
  return bgpic_init_record(d->dbuf_bgpic, kBrushKind, nullptr, 0, qvObjectRef{}, width, height, depth, true);
}

// A box with this x1 holds no rectangle to copy; gfx_flip_copy passes over it after merging.
bool whole_picture_mark(const qvBox &b) { return b.x1 == LAYER_BOX_DEAD; }

}  // namespace

int32_t gfx_selected_target_error(const qvDisplay *d) {
  switch (d->target_type) {
    case TARGET_PICTURE:
      return ERR_SELECTBG;
    case TARGET_MASK:
      return ERR_SELECTMASK;
    case TARGET_ALPHACHANNEL:
      return ERR_SELECTALPHACHANNEL;
    case TARGET_BITMAP: {
      if (d->dbuf_on != 0) return ERR_ENDDOUBLEBUFFER;
      const qvBGPic *out = disp_globals().output;
      // One target type covers several kinds of picture, told apart by the output's wrap type: 1
      // gives ERR_SELECTBG, 4 gives ERR_SELECTANIM. Anything else, including the 0 used when there
      // is no output, gives ERR_SELECTBRUSH.
      const int32_t wrapped = out != nullptr ? out->wrap_type : 0;
      return wrapped == kWrapPicture ? ERR_SELECTBG : wrapped == kWrapAnim ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    default:
      return 0;
  }
}

int32_t gfx_refuse_selected_target(const qvDisplay *d) {
  return d->dbuf_on != 0 ? ERR_ENDDOUBLEBUFFER : gfx_selected_target_error(d);
}

int32_t gfx_begin_double_buffer(qvVmState *, qvDisplay *d, bool hardware) {
  // Everything down to the video check only reads state or asks questions, so a refusal needs no
  // undoing.
  if (int32_t rc = gfx_refuse_selected_target(d)) return rc;
  const qvBGPic *out = disp_globals().output;
  if (d->layers_on != 0 || (out != nullptr && out->layer_count > 0)) return ERR_LAYERSOFF;
  if (d->refresh_mode != 0) return ERR_BEGINREFRESH;
  if (out != nullptr && out->sprites != nullptr) return ERR_NOSPRITES;
  if (int32_t rc = transparency_refused(d)) return rc;
  if (int32_t rc = videos_refused(d)) return rc;
  int32_t width = 0, height = 0;
  picture_size(d, &width, &height);
  // A request for hardware falls back to software buffers without an error when the adapter lacks
  // the feature.
  const bool hard = hardware && gfx_adapter_has(DISP_ADAPTER_DOUBLEBUFFER);
  if (int32_t rc = hard ? begin_hardware(d) : begin_software(d, width, height)) return rc;
  if (int32_t rc = make_output(d, width, height)) {
    if (!hard) gfx_free_back_buffers(d);
    return rc;
  }
  // The output changes once nothing can fail any more, so no error path has to restore it.
  disp_globals().output = d->dbuf_bgpic;
  gfx_target_double_buffer(d, hard ? 1 : 0, 0);
  return 0;
}

int32_t gfx_end_double_buffer(qvVmState *, qvDisplay *d) {
  // A selection made while double buffering ends first and brings the
  // back buffer back as the target.
  if (d->dbuf_suspended != 0)
    if (int32_t rc = bgpic_end_select(d, false)) return rc;
  if (d->dbuf_on == 0) return ERR_NODOUBLEBUFFER;
  if (d->hard_dbuf != 0) {
    // An adapter error returns with the mode still on and all fields unchanged, so the end can be
    // tried again.
    if (int32_t rc = gfx_adapter_end_double_buffer(d)) return rc;
  } else {
    // What was drawn since the last flip stays in the display's picture.
    int32_t width = 0, height = 0;
    picture_size(d, &width, &height);
    // The picture may have another size than the back buffer by now, so the copy takes the smaller
    // of each side: 800x600 against 640x480 copies 640x480.
    if (const qvBitmap *back = img_colour_plane(d->back); back != nullptr) {
      width = std::min(width, back->width);
      height = std::min(height, back->height);
      // Both picture buffers receive the drawing, so that they agree once the back buffer is gone.
      if (!img_is_empty(d->pic)) img_blit_colour(d->back, 0, 0, d->pic, 0, 0, width, height);
      if (!img_is_empty(d->pic2)) img_blit_colour(d->back, 0, 0, d->pic2, 0, 0, width, height);
    }
    gfx_free_back_buffers(d);
  }
  // A display closing while another is current leaves that one's output.
  if (disp_globals().current == d || disp_globals().output == d->dbuf_bgpic) disp_globals().output = d->bgpic;
  // Clears the target so that it keeps no pointer to a back buffer freed above.
  d->target = qvImage{};
  d->target_type = TARGET_DISPLAY;
  d->target_flag = 0;
  d->dbuf_on = d->hard_dbuf = d->dbuf_mode = 0;
  return 0;
}

int32_t gfx_flip_hardware(qvDisplay *d, bool sync) {
  if (gfx_adapter() == nullptr) return os_flip();
  // The list consists of tag and value pairs and is closed by a kTagEnd pair. Without an adapter
  // the sync wish is not passed on, as os_flip takes no arguments.
  const intptr_t tags[] = {kTagSync, sync ? 1 : 0, kTagEnd, 0};
  return static_cast<int32_t>(gfx_adapter_invoke<qvAdapterFlipFn>(QVPW_Flip, static_cast<void *>(d->x11.window), tags));
}

int32_t gfx_flip_copy(qvDisplay *d) {
  const qvBitmap *back = img_colour_plane(d->back);
  if (back == nullptr) return 0;
  const int32_t width = back->width, height = back->height;
  if (autoscaled(d) && gfx_adapter() == nullptr) {
    // The scaled path redraws the whole front buffer and does not look at the dirty list.
    return img_scale_into(d->back, 0, 0, width, height, d->back2, d->scale_width, d->scale_height,
                          d->x11.smooth_scale != 0, d);
  }
  qvBoxList &dirty = d->dirty;
  // A full list may have lost boxes, so it is read as a change of the whole picture and not box by
  // box.
  if (dirty.count >= dirty.capacity) {
    img_blit_colour(d->back, 0, 0, d->back2, 0, 0, width, height);
    return 0;
  }
  layer_merge_dirty_rects(&dirty);
  for (int32_t i = 0; i < dirty.count; ++i) {
    const qvBox &b = dirty.boxes[i];
    if (whole_picture_mark(b)) continue;
    // Box corners are inclusive, hence the + 1: x1 = 10 and x2 = 19 make a width of 10. Source and
    // destination start at the same point because both buffers have the picture's size here.
    int32_t x = b.x1, y = b.y1, w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1, sx = x, sy = y;
    gfx_clip_blit(nullptr, &sx, &sy, &x, &y, &w, &h, width, height, width, height, false);
    if (w > 0 && h > 0) img_blit_colour(d->back, sx, sy, d->back2, x, y, w, h);
  }
  return 0;
}

void gfx_free_back_buffers(qvDisplay *d) {
  img_free(&d->back);
  img_free(&d->back2);
}

int32_t gfx_resize_front_buffer(qvDisplay *d, int32_t width, int32_t height) {
  if (d->hard_dbuf != 0) return 0;
  // The old front buffer stays until the new one is made: a failure leaves
  // the display as it was.
  return alloc_buffer(img_is_palette(d->back2), width, height, &d->back2);
}

int32_t gfx_adapter_begin_double_buffer(qvDisplay *d) {
  if (gfx_adapter() == nullptr) return 0;
  void *data = gfx_services()->adapter_handle(d);
  return static_cast<int32_t>(
      gfx_adapter_invoke<qvAdapterDbufFn>(QVPW_BeginDoubleBuffer, static_cast<void *>(d->x11.window), 0, data));
}

int32_t gfx_adapter_end_double_buffer(qvDisplay *d) {
  if (gfx_adapter() == nullptr) return 0;
  void *data = gfx_services()->adapter_handle(d);
  return static_cast<int32_t>(
      gfx_adapter_invoke<qvAdapterDbufFn>(QVPW_EndDoubleBuffer, static_cast<void *>(d->x11.window), 0, data));
}
