// GetAttribute of brushes.
#include "display/pictures/palette_fetch.h"
#include "display/window/display.h"
#include "gfx/store/adapter_view.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/graphics/graphics_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Returns 1, the count of values left on the VM stack, so a case can end with this call.
int32_t number(qvVmState *L, double value) {
  vm_push_number(L, value);
  return 1;
}

int32_t brush_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(rt_arg_object_ref(L, q.ref_index), 0, &b)) return rc;
  // Having a palette decides what `transparent` means. A value of 5 reads as pen 5 and colour -1
  // with a palette, and as colour 5 and pen -1 without one.
  const bool pens = b->image.palette != nullptr;
  switch (q.attribute) {
    case ATTR_WIDTH:
      return number(L, b->image.width);
    case ATTR_HEIGHT:
      return number(L, b->image.height);
    case ATTR_TRANSPARENTCOLOR:
      // Without the test for the marker, a brush with no transparent colour would report
      // 4294967295 instead of -1.
      return number(L, pens || b->transparent == BRUSH_NO_TRANSPARENT ? -1 : static_cast<double>(b->transparent));
    case ATTR_TYPE:
      return number(L, b->image_type);
    case ATTR_HASMASK:
      // A hardware brush answers from its flag bits, not from its planes: flags of 3 give true for
      // mask and alpha, 1 for the mask alone.
      return number(L, b->hardware != 0 ? (b->video_transparency & 1) != 0 : b->image.mask != nullptr);
    case ATTR_HASALPHA:
      return number(L, b->hardware != 0 ? (b->video_transparency & 2) != 0 : b->image.alpha != nullptr);
    case ATTR_HARDWARE:
      return number(L, b->hardware);
    case ATTR_DISPLAY:
      // The result type varies: a display object for a bound hardware brush, the number -1
      // otherwise.
      if (b->hardware == 0 || b->display == nullptr) return number(L, -1);
      return graphics_push_object(L, &b->display->header);
    case ATTR_LOADER:
      vm_push_string(L, b->loader != nullptr ? b->loader : "inbuilt");
      return 1;
    case ATTR_DEPTH:
      return number(L, b->image.depth);
    case ATTR_PALETTE:
      return graphics_push_palette_table(L, b->image.palette, b->image.depth);
    case ATTR_TRANSPARENTPEN:
      return number(L, pens && b->transparent != BRUSH_NO_TRANSPARENT ? static_cast<double>(b->transparent) : -1);
    case ATTR_CYCLE:
      return graphics_push_cycle_table(L, reinterpret_cast<const qvPaletteCycle *>(b->cycle), b->cycle_count);
    default:
      return ERR_UNKNOWNATTR;
  }
}

}  // namespace

void brush_install_attributes(void) { rt_set_attribute_handler(ATTR_TYPE_BRUSH, brush_attribute); }
