// GetAttribute of palette objects, and the pen and mode settings that a
// display's attributes report.
#include "libs/graphics/graphics_api.h"
#include "libs/palette/lib_palette.h"
#include "palette/palette.h"
#include "palette/palette_settings.h"
#include "plugins/image_source.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Answers one attribute of the palette named by the argument at q.ref_index. The simple cases push
// one value and return 1; a failed lookup or an unknown attribute returns an error code with
// nothing pushed.
int32_t palette_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvPalette *p = nullptr;
  if (int32_t rc = pal_get(rt_arg_object_ref(L, q.ref_index), &p)) return rc;
  switch (q.attribute) {
    case ATTR_LOADER: {
      // A palette need not come from a picture, so source may be null; the name is then asked for
      // loader 0.
      const qvPluginBase *loader = p->source != nullptr ? p->source->loader : nullptr;
      vm_push_string(L, plugin_loader_name(reinterpret_cast<uintptr_t>(loader)));
      return 1;
    }
    case ATTR_DEPTH:
      vm_push_number(L, p->depth);
      return 1;
    case ATTR_PALETTE:
      return graphics_push_palette_table(L, p->colors, p->depth);
    case ATTR_TRANSPARENTPEN:
      // The stored value is pushed as it is, so a palette without a transparent pen reports -1.
      vm_push_number(L, p->transparentpen);
      return 1;
    case ATTR_CYCLE:
      return graphics_push_cycle_table(L, p->cycles, p->cyclecount);
    default:
      return ERR_UNKNOWNATTR;
  }
}

}  // namespace

void pal_install_attributes(void) { rt_set_attribute_handler(ATTR_TYPE_PALETTE, palette_attribute); }

// Writes these six fields and leaves any others in *out alone. The pens come from the text pens of
// the settings.
void pal_drawing_pens(qvDrawingPens *out) {
  const qvPaletteSettings &s = pal_settings();
  out->pen = static_cast<int32_t>(s.textpens.pen);
  out->shadow_pen = static_cast<int32_t>(s.textpens.shadowpen);
  out->border_pen = static_cast<int32_t>(s.textpens.borderpen);
  out->bullet_pen = static_cast<int32_t>(s.textpens.bulletpen);
  out->palette_mode = s.palettemode;
  out->dither_mode = s.dithermode;
}
