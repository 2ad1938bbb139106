// Registration and clean-up of the layers library.
#include "display/lib_layers.h"

#include <cstdlib>

#include "display/bgpic.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/event_buttons.h"
#include "display/layer.h"
#include "display/layer_collision.h"
#include "display/layer_commands.h"
#include "display/layer_dirty.h"
#include "display/layer_effects.h"
#include "display/layer_index.h"
#include "display/layer_move_queue.h"
#include "libs/system/display_seams.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/errors/error_messages.h"

namespace {

// Connects the layer system to the script runtime and to the other display code. Start-up
// registers the command table, stores the state for hit tests and sets up the box list and the
// move queue list; the function pointers other code calls go out last, through install. Clean-up
// empties the stacks first and withdraws those pointers at the end. Small adapters let the button
// code handle layers as opaque pointers, and bgpic_add_layer turns an insert request into a
// layer_new call.
int32_t find_on_output(qvVmState *, const char *name) { return layer_find_by_name(disp_globals().output, name); }

// The user data of the layer named at `idx` (position or name).
int32_t layer_data(qvVmState *L, int idx, qvObjectData ***out) {
  // Whether layers are on is asked of the current display, but the layer itself is looked up in
  // the output picture, which can be another one.
  const qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->layers_on == 0) return ERR_NOLAYERS;
  const qvBGPic *pic = disp_globals().output;
  int32_t n = 0;
  if (vm_type_of(L, idx) == VM_TSTRING) {
    const char *name = vm_to_string(L, idx);
    // Positions start at 1, so 0 from the name lookup can stand for "no such layer".
    n = layer_find_by_name(pic, name);
    if (n == 0) {
      rt_set_error_name(name);
      return ERR_FINDLAYER;
    }
  } else {
    n = layer_arg_to_index(L, idx, pic);
  }
  // A bad position shows up here as a null layer. On success the caller gets the address of the
  // layer's own field, so it can store there as well as read, but only while the layer exists.
  qvLayer *layer = layer_get_nth(pic, n);
  if (layer == nullptr) return ERR_LAYERRANGE;
  *out = &layer->userdata;
  return 0;
}

void collect_all(qvVmState *L) { layer_collect_sources(L, LAYER_COLLECT_ALL); }

// What layer buttons ask of layers. Hit tests may look objects up: they run
// with the state the library was registered with.
qvVmState *button_state = nullptr;

// Writes null to *out when the position has no layer, so *out is set on both the success and the
// error path.
int32_t button_layer_of_arg(qvVmState *L, qvBGPic *pic, int idx, void **out) {
  *out = layer_get_nth(pic, layer_arg_to_index(L, idx, pic));
  return *out != nullptr ? 0 : ERR_LAYERRANGE;
}
// Counts down from the top, with n starting at 0: of 5 layers, n = 0 gives position 5, n = 4 gives
// position 1, and n = 5 gives null, which ends a walk.
void *button_layer_from_top(qvBGPic *pic, int n) {
  const int32_t count = layer_count(pic);
  return n < count ? layer_get_nth(pic, count - n) : nullptr;
}
// Hands out the address of the layer's button field, not its value, so the button code can attach
// or clear a button without knowing qvLayer.
qvBGPicButton **button_of(void *layer) {
  return reinterpret_cast<qvBGPicButton **>(&static_cast<qvLayer *>(layer)->button);
}
bool button_layer_hidden(void *layer) { return static_cast<qvLayer *>(layer)->hidden != 0; }
bool button_layer_hit(void *layer, int32_t x, int32_t y, bool pixel_exact) {
  return layer_point_hits(button_state, static_cast<qvLayer *>(layer), x, y, pixel_exact);
}
// Finds the position by walking the stack and comparing addresses, counting from 1. A layer that
// is not in this picture's stack gives -1.
int32_t button_layer_index(qvBGPic *pic, void *layer) {
  int32_t n = 1;
  for (qvLayer *l = layer_first(pic); l != nullptr; l = layer_next(l), ++n)
    if (l == layer) return n;
  return -1;
}
// A layer without a name gives an empty string, so the caller can compare the result without
// testing for null.
const char *button_layer_name(void *layer) {
  const char *name = static_cast<qvLayer *>(layer)->name;
  return name != nullptr ? name : "";
}
// The entries are matched to the fields of qvButtonLayerOps by order, so a change there must be
// repeated here. The table has static lifetime, so its address stays valid after install returns.
constexpr qvButtonLayerOps kButtonOps = {button_layer_of_arg, button_layer_from_top, button_of,
                                         button_layer_hidden, button_layer_hit,      button_layer_index,
                                         button_layer_name};

void install(bool on) {
  // Starts from the seams already in place and changes three of them, so whatever else the
  // structure holds is written back as it was.
  qvDisplaySeams seams = sys_display_seams();
  seams.layer_lookup = on ? find_on_output : nullptr;
  seams.layer_data_lookup = on ? layer_data : nullptr;
  seams.collect_sources = on ? collect_all : nullptr;
  sys_install_display_seams(&seams);
  gfx_set_add_layer(on ? bgpic_add_layer : nullptr);
  layer_effects_install(on);
  evt_set_button_layer_ops(on ? &kButtonOps : nullptr);
}

// Every picture's stack, the display's own pictures included.
void free_every_stack(qvVmState *L) {
  for (qvBGPic *pic = bgpic_first(); pic != nullptr; pic = bgpic_next(pic)) layer_free_all(L, pic, false, true);
  // Displays are linked through their common object header, so the next pointer has to be cast
  // back to qvDisplay.
  for (qvDisplay *d = disp_globals().list; d != nullptr; d = reinterpret_cast<qvDisplay *>(d->header.next))
    layer_free_all(L, d->bgpic, false, true);
}

}  // namespace

// clang-format off
const qvCommandEntry lib_layers_commands[] = {
    {"Undo", layer_cmd_undo},
    {"EnableLayers", layer_cmd_enable_layers},
    {"DisableLayers", layer_cmd_disable_layers},
    {"SwapLayers", layer_cmd_swap_layers},
    {"InsertLayer", layer_cmd_insert_layer},
    {"ShowLayer", layer_cmd_show_layer},
    {"HideLayer", layer_cmd_hide_layer},
    {"RemoveLayer", layer_cmd_remove_layer},
    {"SetLayerTransparency", layer_cmd_set_layer_transparency},
    {"SetLayerLight", layer_cmd_set_layer_tint},
    {"SetLayerTint", layer_cmd_set_layer_tint},
    {"AddMove", layer_cmd_add_move},
    {"ClearMove", layer_cmd_clear_move},
    {"DoMove", layer_cmd_do_move},
    {"FreeLayers", layer_cmd_free_layers},
    {"NextFrame", layer_cmd_next_frame},
    {"SetLayerName", layer_cmd_set_layer_name},
    {"Collision", layer_cmd_collision},
    {"DumpLayers", layer_cmd_dump_layers},
    {"ScaleLayer", layer_cmd_scale_layer},
    {"RotateLayer", layer_cmd_rotate_layer},
    {"SetLayerStyle", layer_cmd_set_layer_style},
    {"GetLayerStyle", layer_cmd_get_layer_style},
    {"TransformLayer", layer_cmd_transform_layer},
    {"SetLayerAnchor", layer_cmd_set_layer_anchor},
    {"LayerExists", layer_cmd_layer_exists},
    {"SetLayerZPos", layer_cmd_set_layer_zpos},
    {"TranslateLayer", layer_cmd_translate_layer},
    {"SelectLayer", layer_cmd_select_layer},
    {"CreateLayer", layer_cmd_create_layer},
    {"ModifyLayerFrames", layer_cmd_modify_layer_frames},
    {"GetLayerAtPos", layer_cmd_get_layer_at_pos},
    {"SetLayerShadow", layer_cmd_set_layer_shadow},
    {"SetLayerFilter", layer_cmd_set_layer_filter},
    {"SetLayerBorder", layer_cmd_set_layer_border},
    {"LayerToFront", layer_cmd_layer_to_front},
    {"LayerToBack", layer_cmd_layer_to_back},
    {"PlayLayer", layer_cmd_play_layer},
    {"StopLayer", layer_cmd_stop_layer},
    {"PauseLayer", layer_cmd_pause_layer},
    {"ResumeLayer", layer_cmd_resume_layer},
    {"SeekLayer", layer_cmd_seek_layer},
    {"SetLayerVolume", layer_cmd_set_layer_volume},
    {"RemoveLayers", layer_cmd_remove_layers},
    {"SetLayerPalette", layer_cmd_set_layer_palette},
    {"SetLayerPen", layer_cmd_set_layer_pen},
    {"GetLayerPen", layer_cmd_get_layer_pen},
    {"SetLayerTransparentPen", layer_cmd_set_layer_transparent_pen},
    {"SetLayerDepth", layer_cmd_set_layer_depth},
    {"CopyLayer", layer_cmd_copy_layer},
    {nullptr, nullptr},
};
// clang-format on

int32_t layer_lib_init(qvVmState *L) {
  vm_register_library(L, nullptr, lib_layers_commands, 0);
  // Must be set before install hands out the button operations, because button_layer_hit passes
  // this state on.
  button_state = L;
  // An error here or in the next step returns before install, so no other module then holds
  // pointers into this library.
  if (int32_t rc = layer_library_boxes_init()) return rc;
  if (int32_t rc = rt_register_object_list(layer_move_queue_list())) return rc;
  install(true);
  return 0;
}

void layer_lib_cleanup(qvVmState *L) {
  // The stacks are emptied before the collect call, so that it runs when these pictures no longer
  // have layers using their sources. The box list and the index go after the layers.
  free_every_stack(L);
  layer_collect_sources(L, LAYER_COLLECT_ALL);
  layer_library_boxes_free();
  layer_index_reset();
  layer_free_move_queues(L);
  install(false);
}

int32_t bgpic_add_layer(qvVmState *L, qvBGPic *, const qvLayerInsert &insert) {
  // The zeroed record means that only the source offset has to be filled in here.
  auto *placement = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  if (placement == nullptr) return ERR_MEM;
  placement->partx = insert.src_x;
  placement->party = insert.src_y;
  qvDisplayStyle style{};
  // Works on a local copy, so layer_new is never given the caller's style record. Without a style
  // it gets null, not this empty one.
  if (insert.style != nullptr) style = *insert.style;
  // The depth comes from the image only when it has palette pixels; otherwise 0 is passed.
  const int32_t depth = insert.image != nullptr && insert.image->pixels != nullptr ? insert.image->depth : 0;
  qvLayer *layer = nullptr;
  const int32_t flags = (insert.flags & 0x2) != 0 ? LAYER_NEW_SCALED : 0;
  if (int32_t rc = layer_new(L, static_cast<uint32_t>(insert.kind), &insert.ref, insert.x, insert.y, insert.width,
                             insert.height, insert.options, insert.style != nullptr ? &style : nullptr, qvLayerImages{},
                             placement, -1, flags, depth, -1, &layer))
    return rc;
  // The caller may pass no out_layer when it does not need the new layer.
  if (insert.out_layer != nullptr) *insert.out_layer = layer;
  return 0;
}
