// Registration and clean-up of the layers library.
#include "libs/layers/lib_layers.h"

#include <cstdlib>

#include "display/events/event_buttons.h"
#include "display/layers/layer.h"
#include "display/layers/layer_create.h"
#include "display/layers/layer_dirty.h"
#include "display/layers/layer_index.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "libs/layers/layer_collision.h"
#include "libs/layers/layer_effects.h"
#include "libs/layers/layer_move_queue.h"
#include "libs/layers/layers_commands.h"
#include "libs/system/system_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/errors/error_messages.h"

// The user data of the layer named at `idx` (position or name).
int32_t layers_object_data(qvVmState *L, int idx, qvObjectData ***out) {
  const qvDisplay *display = disp_globals().current;
  // No current display and layers switched off give the same error, before the argument is looked
  // at.
  if (display == nullptr || display->layers_on == 0) return ERR_NOLAYERS;
  const qvBGPic *pic = disp_globals().output;
  int32_t n = 0;
  // Strings are looked up here rather than through layer_arg_to_index, so that an unknown name
  // gives ERR_FINDLAYER and not a range error.
  if (vm_type_of(L, idx) == VM_TSTRING) {
    const char *name = vm_to_string(L, idx);
    n = layer_find_by_name(pic, name);
    // Positions start at 1, which leaves 0 free to mean that no layer has this name.
    if (n == 0) {
      rt_set_error_name(name);
      return ERR_FINDLAYER;
    }
  } else {
    n = layer_arg_to_index(L, idx, pic);
  }
  qvLayer *layer = layer_get_nth(pic, n);
  // The check must precede taking the field's address. The caller receives the address of the list
  // pointer inside the layer, so it can replace the list head, and the address is good only while
  // the layer exists.
  if (layer == nullptr) return ERR_LAYERRANGE;
  *out = &layer->userdata;
  return 0;
}

// The same pass that shutdown makes, but here the stacks have not been freed first.
void layers_collect_sources(qvVmState *L) { layer_collect_sources(L, LAYER_COLLECT_ALL); }

namespace {

// What layer buttons ask of layers. Hit tests may look objects up: they run
// with the state the library was registered with.
qvVmState *button_state = nullptr;

// On failure *out is null as well, so the result and the pointer agree.
int32_t button_layer_of_arg(qvVmState *L, qvBGPic *pic, int idx, void **out) {
  *out = layer_get_nth(pic, layer_arg_to_index(L, idx, pic));
  return *out != nullptr ? 0 : ERR_LAYERRANGE;
}
void *button_layer_from_top(qvBGPic *pic, int n) {
  const int32_t count = layer_count(pic);
  // Counts down from the top with n starting at 0: in a stack of 3, n = 0, 1, 2 give positions 3,
  // 2, 1, and n = 3 gives null, which can end a caller's loop.
  return n < count ? layer_get_nth(pic, count - n) : nullptr;
}
qvBGPicButton **button_of(void *layer) {
  // Returns the address of the layer's button field, so button code can set it as well as read it.
  // The cast relies on the pointer really being a qvLayer.
  return reinterpret_cast<qvBGPicButton **>(&static_cast<qvLayer *>(layer)->button);
}
bool button_layer_hidden(void *layer) { return static_cast<qvLayer *>(layer)->hidden != 0; }
bool button_layer_hit(void *layer, int32_t x, int32_t y, bool pixel_exact) {
  // The callback has no VM parameter, so layers_register must have stored button_state before the
  // first hit test.
  return layer_point_hits(button_state, static_cast<qvLayer *>(layer), x, y, pixel_exact);
}
// Walks the stack comparing addresses and counts from 1, so the third layer gives 3. A layer that
// is not in this stack gives -1.
int32_t button_layer_index(qvBGPic *pic, void *layer) {
  int32_t n = 1;
  for (const qvLayer &l : layer_walk(pic)) {
    if (&l == layer) return n;
    ++n;
  }
  return -1;
}
const char *button_layer_name(void *layer) {
  const char *name = static_cast<qvLayer *>(layer)->name;
  // An unnamed layer gives an empty string, which spares callers a null test. The text still
  // belongs to the layer.
  return name != nullptr ? name : "";
}

}  // namespace

// The VM state is unused and is there only to fit the lookup's signature. A result of 0 means no
// such layer.
int32_t layers_find_on_output(qvVmState *, const char *name) { return layer_find_by_name(disp_globals().output, name); }

// Filled by position, so the entries must follow the field order of qvButtonLayerOps.
const qvButtonLayerOps layers_button_ops = {button_layer_of_arg, button_layer_from_top, button_of,
                                            button_layer_hidden, button_layer_hit,      button_layer_index,
                                            button_layer_name};

namespace {

// Every picture's stack, the display's own pictures included.
void free_every_stack(qvVmState *L) {
  for (qvBGPic &pic : rt_objects(bgpic_first())) layer_free_all(L, &pic, false, true);
  // Reaches the displays' own pictures through each display rather than through the picture list.
  for (qvDisplay &d : disp_globals().list) layer_free_all(L, d.bgpic, false, true);
}

}  // namespace

// clang-format off
const qvCommandEntry lib_layers_commands[] = {
    {"Undo", layers_cmd_undo},
    {"EnableLayers", layers_cmd_enable_layers},
    {"DisableLayers", layers_cmd_disable_layers},
    {"SwapLayers", layers_cmd_swap_layers},
    {"InsertLayer", layers_cmd_insert_layer},
    {"ShowLayer", layers_cmd_show_layer},
    {"HideLayer", layers_cmd_hide_layer},
    {"RemoveLayer", layers_cmd_remove_layer},
    {"SetLayerTransparency", layers_cmd_set_layer_transparency},
    {"SetLayerLight", layers_cmd_set_layer_tint},
    {"SetLayerTint", layers_cmd_set_layer_tint},
    {"AddMove", layers_cmd_add_move},
    {"ClearMove", layers_cmd_clear_move},
    {"DoMove", layers_cmd_do_move},
    {"FreeLayers", layers_cmd_free_layers},
    {"NextFrame", layers_cmd_next_frame},
    {"SetLayerName", layers_cmd_set_layer_name},
    {"Collision", layers_cmd_collision},
    {"DumpLayers", layers_cmd_dump_layers},
    {"ScaleLayer", layers_cmd_scale_layer},
    {"RotateLayer", layers_cmd_rotate_layer},
    {"SetLayerStyle", layers_cmd_set_layer_style},
    {"GetLayerStyle", layers_cmd_get_layer_style},
    {"TransformLayer", layers_cmd_transform_layer},
    {"SetLayerAnchor", layers_cmd_set_layer_anchor},
    {"LayerExists", layers_cmd_layer_exists},
    {"SetLayerZPos", layers_cmd_set_layer_zpos},
    {"TranslateLayer", layers_cmd_translate_layer},
    {"SelectLayer", layers_cmd_select_layer},
    {"CreateLayer", layers_cmd_create_layer},
    {"ModifyLayerFrames", layers_cmd_modify_layer_frames},
    {"GetLayerAtPos", layers_cmd_get_layer_at_pos},
    {"SetLayerShadow", layers_cmd_set_layer_shadow},
    {"SetLayerFilter", layers_cmd_set_layer_filter},
    {"SetLayerBorder", layers_cmd_set_layer_border},
    {"LayerToFront", layers_cmd_layer_to_front},
    {"LayerToBack", layers_cmd_layer_to_back},
    {"PlayLayer", layers_cmd_play_layer},
    {"StopLayer", layers_cmd_stop_layer},
    {"PauseLayer", layers_cmd_pause_layer},
    {"ResumeLayer", layers_cmd_resume_layer},
    {"SeekLayer", layers_cmd_seek_layer},
    {"SetLayerVolume", layers_cmd_set_layer_volume},
    {"RemoveLayers", layers_cmd_remove_layers},
    {"SetLayerPalette", layers_cmd_set_layer_palette},
    {"SetLayerPen", layers_cmd_set_layer_pen},
    {"GetLayerPen", layers_cmd_get_layer_pen},
    {"SetLayerTransparentPen", layers_cmd_set_layer_transparent_pen},
    {"SetLayerDepth", layers_cmd_set_layer_depth},
    {"CopyLayer", layers_cmd_copy_layer},
    {nullptr, nullptr},
};
// clang-format on

int32_t layers_register(qvVmState *L) {
  // The null row at the end of the table marks where it stops. Start-up has pushed the globals
  // table before this call.
  vm_register_library(L, nullptr, lib_layers_commands, 0);
  // Stored before the steps that can fail, since button hit tests depend on it.
  button_state = L;
  // The first error ends registration: if the box list fails, neither the move queue list nor the
  // image slot is registered.
  if (int32_t rc = layer_library_boxes_init()) return rc;
  if (int32_t rc = rt_register_object_list(layer_move_queue_list())) return rc;
  if (int32_t rc = layer_register_image_slot()) return rc;
  return 0;
}

void layers_free_all(qvVmState *L) {
  // The stacks go first, so that the collection after them finds sources no longer held by these
  // layers. The VM must still be open, because this call, the collection and the move queue
  // clean-up all use it.
  free_every_stack(L);
  layer_collect_sources(L, LAYER_COLLECT_ALL);
  layer_library_boxes_free();
  layer_index_reset();
  layer_free_move_queues(L);
}
