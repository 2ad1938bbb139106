/*
 * Supplies the fallback functions that stand in for layer services no library has provided, and
 * merges a given service table with the defaults. The fallbacks either refuse with an error code,
 * return nothing, or do nothing and report success, so layer code can call through layer_services
 * without testing for null.
 */
#include "display/layer_services.h"

#include "display/display_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"

int32_t layer_no_clip_region(qvObjectRef, qvClipRegion **) { return ERR_WRONGUSAGE; }
// Returning 0 tells the caller to carry on without an effect image.
int32_t layer_no_effect_image(qvVmState *, qvLayer *, qvLayerExtra *) { return 0; }
qvBitmap *layer_no_shadow_mask(qvBitmap *, int32_t, int32_t, double, double, int32_t) { return nullptr; }
void layer_no_detached_clip_regions(void) {}
int32_t layer_no_palette_op(qvVmState *, const qvLayerPaletteRequest &, int32_t *) { return ERR_WRONGUSAGE; }
int32_t layer_no_outline(const qvLayer *, const qvLayerExtra *, int32_t, qvLayerOutline *) { return ERR_WRONGUSAGE; }
void layer_no_video_stop(qvVmState *, qvLayer *) {}
int32_t layer_no_anim_frames(qvVmState *, qvObjectRef ref, int32_t *) {
  // The id is stored before the return so that the error message can name the object.
  rt_set_error_arg(ref.id);
  return ERR_FINDANIM;
}
int32_t layer_no_video_frame(qvVmState *, qvObjectRef ref, int32_t, int32_t, int32_t, bool, qvLayer **) {
  rt_set_error_arg(ref.id);
  return ERR_FINDVIDEO;
}

const qvLayerServices &layer_services(void) { return disp_services()->layers; }

namespace {

template <class Fn>
void keep_or_default(Fn *slot, Fn given) {
  if (given != nullptr) *slot = given;
}

}  // namespace

// The result starts from the initial values of qvLayerServices, and non-null entries replace them.
// A service added to the struct needs a line here, or a library's function for it is silently
// ignored.
qvLayerServices layer_services_or_defaults(const qvLayerServices &services) {
  qvLayerServices s;
  keep_or_default(&s.find_clip_region, services.find_clip_region);
  keep_or_default(&s.free_detached_clip_regions, services.free_detached_clip_regions);
  keep_or_default(&s.prepare_filtered, services.prepare_filtered);
  keep_or_default(&s.make_shadow_mask, services.make_shadow_mask);
  keep_or_default(&s.make_border, services.make_border);
  keep_or_default(&s.palette_op, services.palette_op);
  keep_or_default(&s.image_outline, services.image_outline);
  keep_or_default(&s.stop_video, services.stop_video);
  keep_or_default(&s.anim_frame_count, services.anim_frame_count);
  keep_or_default(&s.insert_video_frame, services.insert_video_frame);
  return s;
}
