// The runner's preparation of a layer-mode run (the work set installed,
// the border's part in the effect settled) and of a run on a layer that
// stands for a picture change ("bgpicemu").
#include "fx/layer_mode.h"

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_filters.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "fx/finish_transition.h"
#include "fx/fx_alloc.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "quorvanta/error_codes.h"

namespace {

// The image the emulated picture is composed into must be the record's
// own: the layer's image may be its object's.
int32_t own_source(qvTransition *t) {
  qvImage &i = t->image;
  // The kind of pixels decides which flag counts: palette pixels have their own, an RGB image goes
  // by owns_source.
  const bool owned = i.pixels != nullptr ? t->owns_palette_pixels != 0 : t->owns_source != 0;
  if (owned) return 0;
  qvImage copy{};
  if (int32_t rc = fx_copy_image(i, &copy)) return rc;
  copy.palette = i.palette;
  copy.owns_palette = false;
  copy.depth = i.depth;
  copy.has_transparent_pen = i.has_transparent_pen;
  copy.transparent_pen = i.transparent_pen;
  // The palette sits out the swap. With its flag at 0 and the pointer cleared, fx_free_sources
  // drops only the old planes, and the copy goes on using the same palette under the flag it had
  // before.
  const int32_t owns_palette = t->owns_palette;
  t->owns_palette = 0;
  i.palette = nullptr;
  fx_free_sources(t);
  i = copy;
  t->owns_palette = owns_palette;
  t->owns_source = i.rgb != nullptr;
  t->owns_mask = i.mask != nullptr;
  t->owns_alpha = i.alpha != nullptr;
  t->owns_palette_pixels = i.pixels != nullptr;
  return 0;
}

}  // namespace

int32_t fx_prepare_layer_mode(qvTransition *t) {
  qvLayer *layer = t->layer;
  if (layer->shadow.shadow != 0 || layer->border.border != 0 || layer_has_filters(layer->filters)) t->layer_effects = 1;
  if (layer->border.border != 0) {
    // A borderfx given by the caller, a shape layer or a fade keeps the value as it stands; 0 then
    // leaves the border to be drawn from the object.
    if (t->borderfx_given != 0 || layer_is_shape_type(layer->type) != 0 || fx_row(t).fading) {
      if (t->borderfx == 0) layer->fx_native_border = 1;
    } else {
      t->borderfx = 1;
      const qvImage &i = t->image;
      // With no mask, alpha or transparent pen the image is fully opaque, and the border stays out
      // of the effect after all.
      if (i.mask == nullptr && i.alpha == nullptr && img_pen(i) < 0) {
        t->borderfx = 0;
        layer->fx_native_border = 1;
      }
    }
  }
  t->layer_prepared = 1;
  // Must come before the refresh below, which composes into these planes and would otherwise paint
  // over an image the layer's object still uses.
  if (t->bgpicemu != 0)
    if (int32_t rc = own_source(t)) return rc;
  if (int32_t rc = fx_prepare_layer_work(t, 1)) return rc;
  const qvDisplay *d = disp_globals().current;
  if (d != nullptr && d->target_type == DISPLAY_TYPE && layer->hidden == 0 && layer->deferred == 0)
    layer_refresh(t->vm, layer, false);
  if (t->bgpicemu != 0) {
    // fx_refresh_sources skips an unmodified picture and fx_prepare_bgpicemu cleared the mark, so
    // it is set here to force the first composition; the refresh clears it again.
    if (qvBGPic *emu = fx_emulated_picture(t)) emu->modified = 1;
    fx_refresh_sources(t, 2);
  }
  return 0;
}

int32_t fx_prepare_bgpicemu(qvTransition *t) {
  qvBGPic *emu = fx_emulated_picture(t);
  if (emu == nullptr) return ERR_WRONGUSAGE;
  emu->modified = 0;
  if (fx_row(t).old_picture) t->layer->fx_busy = 1;
  t->emu_width = emu->shown->width;
  t->emu_height = emu->shown->height;
  qvDisplay *d = disp_globals().current;
  // A 640x480 picture on a display scaled to 800x600 is fitted; one that already has the scaled
  // size is left alone.
  if (d->scale_flags.layerscale != 0 && d->scale_width > 0 && d->scale_height > 0 &&
      (d->scale_width != emu->shown->width || d->scale_height != emu->shown->height))
    return bgpic_fit_to_display(d, emu, false);
  return 0;
}
