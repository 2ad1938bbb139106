// The commands on existing anims: FreeAnim and CloseAnim, ScaleAnim,
// IsAnim, CopyAnim, GetAnimFrame, DisplayAnimFrame, ModifyAnimFrames,
// SelectAnim and SetAnimFrameDelay.
#include <string>

#include "anim/anim.h"
#include "anim/anim_reader.h"
#include "display/window/bgpic_select.h"
#include "display/window/display_object.h"
#include "gfx/kernels/geometry.h"
#include "libs/anim/anim_commands.h"
#include "libs/brush/brush_api.h"
#include "libs/graphics/graphics_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kSelectBitmap = 3;

// Nil gives id 0 with the marker handle 1, which is never a usable address here; a number gives
// that id with a null handle. CopyAnim relies on the difference when it frees an old anim and when
// it returns a handle.
qvObjectRef new_ref(const qvNewObjectId &id) {
  return id.nil != 0 ? qvObjectRef{0, reinterpret_cast<void *>(1)} : qvObjectRef{id.id, nullptr};
}

// A frame number of a script (from 1) as an index: ERR_ANIMFRAME outside.
int32_t frame_index(const qvAnim *anim, int32_t frame, int32_t *out) {
  // `out` is written only on success. With 10 frames, 1 gives 0 and 10 gives 9, while 0 and 11 are
  // refused.
  if (frame < 1 || frame > anim->count) return ERR_ANIMFRAME;
  *out = frame - 1;
  return 0;
}

}  // namespace

// Serves both FreeAnim and CloseAnim, so memory and disk anims are released by the same path.
int32_t anim_cmd_free_anim(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return anim_free_by_id(L, rt_arg_object_ref(L, 1), true);
}

int32_t anim_cmd_scale_anim(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const bool smooth = vm_get_top(L) >= 4 && rt_arg_int(L, 4) != 0;
  // An anim that is the current drawing target must keep its frames, so this is tested before it
  // is fetched for modification.
  if (gfx_object_is_selected(ANIM_TYPE, ref, -1)) return ERR_MODIFYAANIM;
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, OBJGET_MODIFY)) return rc;
  // The sizes are read only now because a percentage needs the anim's present size: 50% of a width
  // of 320 gives 160. The cast drops any fraction.
  int width = static_cast<int>(rt_arg_number_or_percent(L, 2, anim->width, 1, nullptr));
  int height = static_cast<int>(rt_arg_number_or_percent(L, 3, anim->height, 1, nullptr));
  // Changes width and height in place, so it has to run between the reading of the arguments and
  // anim_scale.
  if (int rc = gfx_apply_keep_aspect(anim->width, anim->height, &width, &height)) return rc;
  return anim_scale(L, anim, width, height, smooth);
}

int32_t anim_cmd_is_anim(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const std::string file = vm_check_string(L, 1, nullptr);
  char loader[256] = "", adapter[256] = "";
  int loader_given = 0, adapter_given = 0;
  if (vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL) {
    if (vm_type_of(L, 2) != VM_TTABLE) return ERR_TABEXPECTED;
    rt_get_option_string(L, 2, "loader", loader, sizeof loader, &loader_given);
    rt_get_option_string(L, 2, "adapter", adapter, sizeof adapter, &adapter_given);
  }
  // The `given` flags, not the texts, decide what is passed: an absent key becomes a null pointer,
  // while a key with an empty text is still passed as a text.
  const bool anim =
      anim_reader_probe(file.c_str(), loader_given != 0 ? loader : nullptr, adapter_given != 0 ? adapter : nullptr);
  vm_push_number(L, anim ? 1 : 0);
  return 1;
}

int32_t anim_cmd_copy_anim(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef source = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, source, &anim, 0)) return rc;
  qvObjectRef ref = new_ref(id);
  if (id.nil == 0) {
    // Copying anim 4 to id 4 would free the source before it is read, so it is refused. The ids
    // are compared only when the source was named by number, as a handle carries no id to compare.
    if (source.handle == nullptr && id.id == source.id) return ERR_WRONGUSAGE;
    // The old anim under the target id makes room before the copy is made, so an error in
    // anim_copy does not bring it back.
    if (int32_t rc = anim_free_by_id(L, ref, false)) return rc;
  }
  if (int32_t rc = anim_copy(L, anim, &ref, nullptr)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t anim_cmd_get_anim_frame(qvVmState *L) {
  rt_check_args(L, 3, 3);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t frame = rt_arg_int(L, 2);
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, rt_arg_object_ref(L, 3), &anim, 0)) return rc;
  int32_t index = 0;
  // Checked before the target brush is freed, so a wrong frame number leaves that brush alone.
  if (int32_t rc = frame_index(anim, frame, &index)) return rc;
  qvObjectRef ref = brush_new_ref(id);
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  qvBrushParts parts{};
  int32_t depth = 0, transparent = -1;
  // Asks with the first flag set, unlike GetAttribute, because the brush is to keep the image
  // after this call.
  if (int32_t rc = anim_get_frame(L, anim, index, true, false, &parts.image, &depth, &transparent, nullptr)) return rc;
  parts.image.depth = depth;
  parts.transparent = transparent == -1 ? BRUSH_NO_TRANSPARENT : static_cast<uint32_t>(transparent);
  // A brush that could not be entered does not own the image, so its parts are freed here.
  if (int32_t rc = brush_insert(&ref, parts, nullptr)) {
    brush_free_parts(&parts);
    return rc;
  }
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t anim_cmd_display_anim_frame(qvVmState *L) {
  rt_check_args(L, 4, 5);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t x = rt_arg_int(L, 2), y = rt_arg_int(L, 3), frame = rt_arg_int(L, 4);
  qvAnim *anim = nullptr;
  // The anim is fetched just to prove that it exists and to check the frame; the display routine
  // gets the reference, not this pointer.
  if (int32_t rc = anim_get(L, ref, &anim, 0)) return rc;
  int32_t index = 0;
  if (int32_t rc = frame_index(anim, frame, &index)) return rc;
  qvDisplayObject args{};
  args.kind = DISPOBJ_ANIM;
  args.ref = ref;
  args.frame = index;
  args.x = x;
  args.y = y;
  // The last fixed argument is the fourth, so options can start at 5; 0 stands for no options.
  return graphics_display_object(L, vm_get_top(L) >= 5 ? 5 : 0, args);
}

int32_t anim_cmd_modify_anim_frames(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t count = rt_arg_int(L, 2);
  const int32_t position = vm_get_top(L) >= 3 ? rt_arg_int(L, 3) : 0;
  // The same refusal as in ScaleAnim: frames may not be added or removed while the anim is
  // selected for drawing.
  if (gfx_object_is_selected(ANIM_TYPE, ref, -1)) return ERR_MODIFYAANIM;
  return anim_modify_frames(L, ref, count, position, false);
}

int32_t anim_cmd_select_anim(qvVmState *L) {
  rt_check_args(L, 2, 4);
  const int top = vm_get_top(L);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t frame = rt_arg_int(L, 2);
  const int32_t mode = top >= 3 ? rt_arg_int(L, 3) : 0;
  const int32_t option = top >= 4 ? rt_arg_int(L, 4) : 0;
  // The selection counts frames from 0, as the display routine does.
  return bgpic_select_target(L, ANIM_TYPE, ref, kSelectBitmap, frame - 1, mode, option);
}

int32_t anim_cmd_set_anim_frame_delay(qvVmState *L) {
  rt_check_args(L, 3, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t frame = rt_arg_int(L, 2);
  const int32_t delay = rt_arg_int(L, 3);
  // Zero is accepted as a delay; only negative values are refused, before the anim is looked up.
  if (delay < 0) return ERR_WRONGUSAGE;
  qvAnim *anim = nullptr;
  if (int32_t rc = anim_get(L, ref, &anim, 0)) return rc;
  int32_t index = 0;
  if (int32_t rc = frame_index(anim, frame, &index)) return rc;
  // Written straight into the frame record, so no image is decoded or changed.
  anim->frames[index].delay = delay;
  return 0;
}
