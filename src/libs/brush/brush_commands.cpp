// The commands that make, copy and free brushes.
#include "libs/brush/brush_commands.h"
#include "display/pictures/palette_fetch.h"
#include "display/window/display.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_options.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// The display a hardware brush is made for: the one named, or the current
// one; it must have a window.
int32_t realized_display(const qvObjectRef *named, qvDisplay **out) {
  qvDisplay *display = disp_globals().current;
  // A name replaces the current display taken above; if the lookup fails, its error is returned
  // and `*out` stays unset.
  if (named != nullptr)
    if (int32_t rc = disp_find(*named, &display)) return rc;
  if (display == nullptr || display->state == DISPSTATE_CLOSED) return ERR_HWBMCLOSEDISP;
  *out = display;
  return 0;
}

}  // namespace

// Arguments, options and palette are all checked before the old brush with the same id is freed,
// so a bad value does not cost the caller that brush.
int32_t brush_cmd_create_brush(qvVmState *L) {
  rt_check_args(L, 3, 5);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t width = rt_arg_int(L, 2), height = rt_arg_int(L, 3);
  // The fourth argument is either the colour or already the options table. A table there gives
  // colour 0 and options index 4, a colour followed by a table gives 5, and 0 means no options.
  const bool table4 = vm_type_of(L, 4) == VM_TTABLE;
  const uint32_t color = table4 ? 0u : static_cast<uint32_t>(rt_opt_int64(L, 4, 0));
  const int options = table4 ? 4 : vm_type_of(L, 5) == VM_TTABLE ? 5 : 0;
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  qvBrushCreateOptions o{};
  if (options != 0) brush_read_create_options(L, options, &o);
  if (int32_t rc = brush_check_create_options(o)) return rc;
  qvBrushSpec spec{};
  spec.width = width;
  spec.height = height;
  spec.fill = color;
  spec.transparent = BRUSH_NO_TRANSPARENT;
  spec.mask = o.mask != 0;
  spec.alpha = o.alpha != 0;
  spec.clear = o.clear != 0;
  spec.hardware = o.hardware != 0;
  spec.smooth = o.smooth != 0;
  if (spec.hardware)
    if (int32_t rc = realized_display(o.display_given != 0 ? &o.display : nullptr, &spec.display)) return rc;
  // The spec only points at this array, so it has to live until brush_create has returned.
  uint32_t palette[256];
  if (o.palette_given != 0) {
    // A palette brush filled with the fill pen; brush_create copies the
    // palette's cycle table.
    qvPaletteFetch fetched{};
    fetched.transparentpen = o.transparent_pen_given != 0 ? o.transparent_pen : -1;
    const int32_t fill_pen = o.fill_pen_given != 0 ? o.fill_pen : 0;
    if (int32_t rc = disp_palette_fetch(o.palette, palette, fill_pen, o.transparent_pen_given != 0, &fetched))
      return rc;
    spec.depth = fetched.depth;
    spec.palette = palette;
    // The pen replaces the colour argument: with a palette, colour 0xFF0000 and no fill pen
    // option, the brush is filled with pen 0.
    spec.fill = static_cast<uint32_t>(fill_pen);
    spec.transparent =
        fetched.transparentpen == -1 ? BRUSH_NO_TRANSPARENT : static_cast<uint32_t>(fetched.transparentpen);
    spec.cycle = reinterpret_cast<const uint8_t *>(fetched.cycles);
    spec.cycle_count = fetched.cyclecount;
  }
  qvObjectRef ref = brush_new_ref(id);
  // An automatic id has no earlier brush to replace; for a given id, `false` makes a missing one
  // no error.
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  if (int32_t rc = brush_create(&ref, spec)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t brush_cmd_copy_brush(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvObjectRef source = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  // -1 stands for "not given", which must differ from an explicit 0: leaving the option out keeps
  // a hardware source in hardware, while 0 is refused for it below.
  int32_t hardware = -1, smooth = 0;
  qvObjectRef named{};
  int named_given = 0;
  if (vm_get_top(L) >= 3 && vm_type_of(L, 3) == VM_TTABLE) {
    rt_get_option_int_saturated(L, 3, "hardware", &hardware);
    rt_get_option_int_saturated(L, 3, "smoothscale", &smooth);
    rt_get_option_object(L, 3, "display", &named, &named_given);
  }
  qvBrush *from = nullptr;
  if (int32_t rc = brush_get(source, OBJGET_HARDWARE, &from)) return rc;
  qvObjectRef ref = brush_new_ref(id);
  if (id.nil == 0) {
    // Making room for the copy would free the source itself, so copying brush 1 to id 1 is refused
    // before the free.
    if (source.handle == nullptr && source.id == id.id) return ERR_WRONGUSAGE;
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  }
  if (from->hardware != 0 && hardware == 0) return ERR_WRONGUSAGE;
  // With the option left out the copy follows its source; a value above 0 also turns a software
  // source into a hardware copy.
  const bool video = hardware > 0 || from->hardware != 0;
  qvDisplay *display = nullptr;
  if (video) {
    // Palette pens cannot become a hardware brush, so such a source is refused.
    if (from->image.pixels != nullptr) return ERR_WRONGUSAGE;
    qvDisplay *own = from->display;
    // Without a named display the copy goes to the source's own one, and a source bound to none
    // falls back to the current display.
    if (named_given == 0 && own != nullptr) named = qvObjectRef{own->header.id, own->header.handle};
    if (int32_t rc = realized_display(named_given != 0 || own != nullptr ? &named : nullptr, &display)) return rc;
  }
  if (int32_t rc = brush_copy(L, from, &ref, video, smooth != 0, display)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

// Passes `true`, so a missing brush is reported here, unlike when creating or copying over an id.
int32_t brush_cmd_free_brush(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  return brush_free_by_id(L, ref, true);
}
