// The layer commands that make, copy, name, find, print and select layers,
// and DisableLayers.
#include <cstdlib>
#include <cstring>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_create.h"
#include "display/layers/layer_style.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "libs/layers/layer_anim_frames.h"
#include "libs/layers/layers_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_aux.h"

namespace {

// Turns script arguments into layer operations on the output picture. Arguments are generally read
// before the target is checked, so argument errors come first. CreateLayer makes its own content
// images, or hands over to the anim code when frames are asked for; InsertLayer and CopyLayer fill
// the same request and share layer_insert_checked. DisableLayers needs only a current display.
// Failures return a code, and the query commands push their results for the script.
constexpr int32_t kTargetKindPixels = 3;

qvBGPic *output() { return disp_globals().output; }

// The layer position argument: a number or a layer name.
int32_t position_arg(qvVmState *L, int idx) { return layer_arg_to_index(L, idx, output()); }

}  // namespace

int32_t layers_cmd_create_layer(qvVmState *L) {
  rt_check_args(L, 4, 5);
  const int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2), width = rt_arg_int(L, 3), height = rt_arg_int(L, 4);
  if (int32_t rc = layer_check_target()) return rc;
  qvBlankOptions o;
  // An explicit nil counts as no table, and the defaults of qvBlankOptions stay.
  if (vm_get_top(L) >= 5 && vm_type_of(L, 5) != VM_TNIL) {
    vm_check_table(L, 5);
    // The current value is passed as the default, so an option missing from the table changes
    // nothing.
    o.alpha = rt_get_option_flag(L, 5, "alphachannel", o.alpha);
    o.mask = rt_get_option_flag(L, 5, "mask", o.mask);
    o.clear = rt_get_option_flag(L, 5, "clear", o.clear);
    rt_get_option_uint(L, 5, "color", &o.color);
    rt_get_option_int(L, 5, "frames", &o.frames);
  }
  // A layer's transparency comes from a mask or an alpha channel, not both. Frames 0 means one
  // plain image; a negative count is refused.
  if (o.frames < 0 || (o.alpha && o.mask)) return ERR_WRONGUSAGE;
  // Branches off before any image is made, so there is nothing to free on this path.
  if (o.frames > 0) return layers_create_anim_layer(L, x, y, width, height, o);
  qvImage images{};
  if (int32_t rc = layers_blank_images(width, height, o, &images)) return rc;
  // Zeroed, so placement fields that are not set start at 0. Until layer_new is called the images
  // belong to this function, which is why the failure below frees them.
  auto *placement = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  if (placement == nullptr) {
    img_free(&images);
    return ERR_MEM;
  }
  // A mask or an alpha channel makes the layer 32 bits deep, plain colour 24.
  const int32_t depth = o.mask || o.alpha ? 32 : 24;
  qvLayer *layer = nullptr;
  if (int32_t rc = layer_new(L, LAYER_BRUSH, nullptr, gfx_resolve_x(x, width, 0, 0.0), gfx_resolve_y(y, height, 0, 0.0),
                             width, height, nullptr, nullptr, images, placement, -1, 0, depth, -1, &layer))
    return rc;
  // A hidden layer has nothing to show, so it is not redrawn.
  return layer->hidden == 0 ? layer_refresh(L, layer, false) : 0;
}

int32_t layers_cmd_insert_layer(qvVmState *L) {
  rt_check_args(L, 5, 6);
  qvLayerInsertRequest req{};
  req.position = position_arg(L, 1);
  req.type = static_cast<uint32_t>(rt_arg_int(L, 2));
  // LAYER_COPY is how CopyLayer marks its own request, where the reference holds a layer position
  // and not an object, so scripts may not pass it.
  if (req.type == LAYER_COPY) return ERR_WRONGUSAGE;
  req.ref = rt_arg_object_ref(L, 3);
  req.x = rt_arg_int(L, 4);
  req.y = rt_arg_int(L, 5);
  req.hidden = rt_opt_int(L, 6, 0) != 0;
  // Goes by the argument count, which tells an explicit 0 from an argument left out.
  req.hidden_given = vm_get_top(L) >= 6;
  return layer_insert_checked(L, req, nullptr);
}

int32_t layers_cmd_copy_layer(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvLayerInsertRequest req{};
  req.type = LAYER_COPY;
  // For a copy the reference carries the source layer's position. Both positions are resolved
  // before the insert, which can renumber layers.
  req.ref = qvObjectRef{position_arg(L, 1), nullptr};
  char *name = nullptr;
  if (vm_get_top(L) >= 3 && vm_type_of(L, 3) != VM_TNIL) {
    vm_check_table(L, 3);
    int hidden_given = 0;
    req.hidden = rt_get_option_flag(L, 3, "hidden", req.hidden, &hidden_given);
    req.hidden_given = hidden_given != 0;
    // Room for one character over the limit and the terminator, so an overlong name is not
    // silently cut to a valid one before layer_assign_name sees it.
    char buffer[LAYER_NAME_MAX + 2] = {};
    int given = 0;
    rt_get_option_string(L, 3, "name", buffer, sizeof buffer, &given);
    if (given != 0 && buffer[0] != '\0')
      if (int32_t rc = layer_assign_name(&name, buffer)) return rc;
  }
  req.position = position_arg(L, 2);
  qvLayer *copy = nullptr;
  if (int32_t rc = layer_insert_checked(L, req, &copy)) {
    // The name belongs to this function until the copy exists, so a failed insert has to free it.
    std::free(name);
    return rc;
  }
  // The copy takes ownership of the name; without one the field is null.
  copy->name = name;
  return 0;
}

int32_t layers_cmd_set_layer_name(qvVmState *L) {
  rt_check_args(L, 2, 2);
  int32_t n = rt_arg_int(L, 1);
  const char *name = vm_check_string(L, 2, nullptr);
  if (int32_t rc = layer_check_target()) return rc;
  // 0 or a negative number means the last layer: with 4 layers, 0 becomes 4.
  if (n <= 0) n = layer_count(output());
  qvLayer *layer = layer_get_nth(output(), n);
  if (layer == nullptr) return ERR_LAYERRANGE;
  std::free(layer->name);
  // Cleared at once so the layer never points to freed memory. An empty name stops here and leaves
  // the layer unnamed.
  layer->name = nullptr;
  if (name[0] == '\0') return 0;
  return layer_assign_name(&layer->name, name);
}

int32_t layers_cmd_layer_exists(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *name = vm_check_string(L, 1, nullptr);
  if (int32_t rc = layer_check_target()) return rc;
  // The lookup returns the layer's position, with 0 for none, so any other value means it exists.
  vm_push_number(L, layer_find_by_name(output(), name) != 0 ? 1 : 0);
  return 1;
}

int32_t layers_cmd_get_layer_at_pos(qvVmState *L) {
  rt_check_args(L, 2, 2);
  int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2);
  if (int32_t rc = layer_check_target()) return rc;
  const qvDisplay *d = disp_globals().current;
  // Shown rectangles are in output pixels, so with layer scaling on the script's point is scaled
  // first: x 100 at 1.5 becomes 150. A factor of 0 or less counts as 1.0.
  if (d->scale_flags.layerscale != 0 && d->scale_width > 0 && d->scale_height > 0) {
    x = static_cast<int32_t>(x * (d->scale_x > 0 ? d->scale_x : 1.0));
    y = static_cast<int32_t>(y * (d->scale_y > 0 ? d->scale_y : 1.0));
  }
  int32_t found = 0, n = 0;
  const char *name = "";
  for (const qvLayer &l : layer_walk(output())) {
    ++n;
    const qvLayerExtra *p = l.shown;
    // The right and bottom edges are outside: left 10 with width 5 covers 10 to 14. Only the
    // rectangle is tested, not masks or the hidden state.
    if (x >= p->left && x < p->left + p->draw_width && y >= p->top && y < p->top + p->draw_height) {
      // The walk goes on after a hit, so the highest position wins: if layers 2 and 5 both cover
      // the point, 5 is returned. No hit leaves 0 and an empty name.
      found = n;
      name = l.name != nullptr ? l.name : "";
    }
  }
  vm_push_number(L, found);
  vm_push_string(L, name);
  return 2;
}

int32_t layers_cmd_dump_layers(qvVmState *L) {
  rt_check_args(L, 0, 1);
  const int32_t which = rt_opt_int(L, 1, 0);
  if (int32_t rc = layer_check_target()) return rc;
  const qvBGPic *pic = output();
  rt_console_printf("LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qvLayer): %d\nLayers: %d\n", pic->header.id,
                    pic->header.handle, static_cast<int>(sizeof(qvLayer)), layer_count(pic));
  int32_t n = 0;
  for (const qvLayer &l : layer_walk(pic)) {
    // 1 prints the sized placement, 2 the shown one, and any other value the base one.
    const qvLayerExtra *p = which == 1 ? l.sized : which == 2 ? l.shown : l.base;
    rt_console_printf(
        "(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - Height: %d (%d) - Visible: %d\n", ++n,
        layer_type_name(l.type), l.object.id, l.object.handle, l.name != nullptr ? l.name : "", p->x, p->left, p->y,
        p->top, p->width, p->draw_width, p->height, p->draw_height, l.hidden == 0 ? 1 : 0);
  }
  return 0;
}

int32_t layers_cmd_disable_layers(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  return layer_disable(display);
}

int32_t layers_cmd_select_layer(qvVmState *L) {
  rt_check_args(L, 1, 4);
  const int32_t n = position_arg(L, 1);
  const int32_t mode = rt_opt_int(L, 2, 0), index = rt_opt_int(L, 3, 0), option = rt_opt_int(L, 4, 0);
  if (int32_t rc = layer_check_target()) return rc;
  // Index and mode change places here: the script gives the mode first, the call takes the index
  // first.
  return layer_select_for_drawing(L, n, kTargetKindPixels, index, mode, option);
}
