// Registration and clean-up of the anim library.
#include "libs/anim/lib_anim.h"

#include "anim/anim.h"
#include "anim/anim_save.h"
#include "display/layers/layer.h"
#include "display/window/display_object.h"
#include "libs/anim/anim_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_anim_commands[] = {
    {"PlayAnim", anim_cmd_play_anim},
    {"FreeAnim", anim_cmd_free_anim},
    {"ScaleAnim", anim_cmd_scale_anim},
    {"PlayAnimDisk", anim_cmd_play_anim_disk},
    {"LoadAnimFrame", anim_cmd_load_anim_frame},
    {"LoadAnim", anim_cmd_load_anim},
    {"IsAnim", anim_cmd_is_anim},
    {"CreateAnim", anim_cmd_create_anim},
    {"CopyAnim", anim_cmd_copy_anim},
    {"GetAnimFrame", anim_cmd_get_anim_frame},
    {"DisplayAnimFrame", anim_cmd_display_anim_frame},
    {"ModifyAnimFrames", anim_cmd_modify_anim_frames},
    {"SelectAnim", anim_cmd_select_anim},
    {"SaveAnim", anim_cmd_save_anim},
    {"BeginAnimStream", anim_cmd_begin_anim_stream},
    {"WriteAnimFrame", anim_cmd_write_anim_frame},
    {"FinishAnimStream", anim_cmd_finish_anim_stream},
    {"SetAnimFrameDelay", anim_cmd_set_anim_frame_delay},
    {"OpenAnim", anim_cmd_open_anim},
    {"CloseAnim", anim_cmd_free_anim},
    {nullptr, nullptr},
};

// The closing null name ends the table. A format value can go straight from a script to SaveAnim
// or BeginAnimStream, so the numbers must agree with what the writers expect.
constexpr qvConstantEntry lib_anim_constants[] = {
    {"ANMFMT_GIF", nullptr, 0},    {"ANMFMT_MJPEG", nullptr, 1},        {"ANMFMT_IFF", nullptr, 2},
    {"DEFAULTSPEED", nullptr, -4}, {"DEINTERLACE_DEFAULT", nullptr, 0}, {"DEINTERLACE_DOUBLE", nullptr, 1},
    {nullptr, nullptr, 0},
};

// Stops at the first registration that fails and returns its error; whatever was entered before
// stays in place, as nothing is rolled back here.
int32_t anim_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_anim_commands, 0, VM_NAME_KEYS(lib_anim_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_anim_constants), VM_CONSTANT_VALUES(lib_anim_constants));
  // Gives the layers a way to reach detached anims without calling this library by name;
  // anim_free_all takes it out again.
  layer_set_collector(LAYER_COLLECT_ANIMS, anim_collect_detached);
  anim_install_attributes();
  // Ties the anim object type to its image function and its list, with ERR_FINDANIM as the error
  // that belongs to it.
  if (int32_t rc = rt_register_object_image(DISPOBJ_ANIM, anim_object_image, ERR_FINDANIM, anim_list_head())) return rc;
  if (int32_t rc = rt_register_object_list(anim_list_head())) return rc;
  // Streams are kept in a list of their own, so they need a registration separate from that of the
  // anims.
  return rt_register_object_list(anim_stream_list_head());
}

// The anims go first, while the collector and the attribute handler are still installed; both
// slots are then cleared, so that no pointer into this library is left in them.
void anim_free_all(qvVmState *L) {
  anim_shutdown(L);
  layer_set_collector(LAYER_COLLECT_ANIMS, nullptr);
  rt_set_attribute_handler(ANIM_TYPE, nullptr);
}
