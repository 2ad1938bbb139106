/*
 * Gathers the settings of a new brush from a script table, refuses combinations that contradict
 * each other, and turns an id into the reference the brush is inserted under. The reader fills a
 * struct the caller owns and the check judges that struct alone, so reading must come first.
 * Nothing here creates a brush.
 */
#include "libs/brush/brush_options.h"

#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// What a handle request points at until brush_insert replaces it.
char handle_request;

}  // namespace

void brush_read_create_options(qvVmState *L, int idx, qvBrushCreateOptions *o) {
  rt_get_option_int_saturated(L, idx, "alphachannel", &o->alpha);
  rt_get_option_int_saturated(L, idx, "mask", &o->mask);
  rt_get_option_int_saturated(L, idx, "clear", &o->clear);
  rt_get_option_int_saturated(L, idx, "hardware", &o->hardware);
  rt_get_option_int_saturated(L, idx, "smoothscale", &o->smooth);
  // Presence is kept apart from the value, because pen 0 is a valid choice that the check must
  // still count as given.
  o->transparent_pen_given = rt_get_option_int_saturated(L, idx, "transparentpen", &o->transparent_pen);
  o->fill_pen_given = rt_get_option_int_saturated(L, idx, "fillpen", &o->fill_pen);
  rt_get_option_object(L, idx, "display", &o->display, &o->display_given);
  rt_get_option_object(L, idx, "palette", &o->palette, &o->palette_given);
}

int32_t brush_check_create_options(const qvBrushCreateOptions &o) {
  if (o.alpha != 0 && (o.mask != 0 || o.palette_given != 0 || o.transparent_pen_given != 0)) return ERR_WRONGUSAGE;
  if (o.palette_given != 0 && (o.mask != 0 || o.hardware != 0 || o.smooth != 0)) return ERR_WRONGUSAGE;
  // A transparent pen is an index into a palette, so it needs one to refer to.
  if (o.transparent_pen_given != 0 && o.palette_given == 0) return ERR_WRONGUSAGE;
  return 0;
}

qvObjectRef brush_new_ref(const qvNewObjectId &id) {
  // The non-null pointer is what marks a handle request; a numbered id carries nullptr.
  return id.nil != 0 ? qvObjectRef{0, &handle_request} : qvObjectRef{id.id, nullptr};
}
