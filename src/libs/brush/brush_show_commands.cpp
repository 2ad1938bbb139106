// The commands that show brushes, make them drawing targets, turn other
// objects into brushes, and set how drawing into masks and alpha channels
// works.
#include "display/window/bgpic_select.h"
#include "display/window/display_object.h"
#include "gfx/store/gfx_state.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_options.h"
#include "libs/brush/brush_target.h"
#include "libs/graphics/graphics_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kAnimType = 4;
// For this type brush_cmd_convert_to_brush reads its arguments differently: no source, and an
// items table in place of the frame.
constexpr int32_t kVectorPathType = 49;
// The number of modes, not the highest one: 0 to 5 are valid.
constexpr int32_t kMaskModes = 6;

// SelectMask and SelectAlphaChannel: the object type (default a brush)
// and frame; an anim needs its frame.
int32_t select_plane(qvVmState *L, int32_t kind) {
  rt_check_args(L, 1, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t type = rt_opt_int(L, 2, BRUSH_TYPE);
  // The frame is demanded only for an anim; other types fall back to frame 0.
  if (type == kAnimType && vm_get_top(L) < 3) return ERR_MISSINGPARAMTR;
  const int32_t frame = rt_opt_int(L, 3, 0);
  // The two zeros are the mode and option that brush_cmd_select_brush lets the script choose.
  return bgpic_select_target(L, type, ref, kind, frame, 0, 0);
}

int32_t convert(qvVmState *L, int32_t type, qvObjectRef source, const qvNewObjectId &id, int32_t frame,
                int32_t selected) {
  // A local copy, passed by address: for a nil id it starts as a handle request, and after the
  // conversion it is what gets pushed. A numbered id returns no values.
  qvObjectRef ref = brush_new_ref(id);
  if (int32_t rc = brush_convert_object(L, type, source, &ref, frame, selected)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

}  // namespace

int32_t brush_cmd_display_brush(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t x = rt_arg_int(L, 2), y = rt_arg_int(L, 3);
  // The 4 is the position of the optional last argument, which is left for the callee to read, as
  // is the 8 in brush_cmd_display_brush_part.
  return graphics_display_brush(L, ref, x, y, 4);
}

int32_t brush_cmd_display_brush_part(qvVmState *L) {
  rt_check_args(L, 7, 8);
  // Zeroed first, so fields this command has no argument for are passed as 0.
  qvDisplayObject args{};
  args.kind = DISPOBJ_BRUSHPART;
  args.ref = rt_arg_object_ref(L, 1);
  args.src_x = rt_arg_int(L, 2);
  args.src_y = rt_arg_int(L, 3);
  args.x = rt_arg_int(L, 4);
  args.y = rt_arg_int(L, 5);
  args.width = rt_arg_int(L, 6);
  args.height = rt_arg_int(L, 7);
  return graphics_display_object(L, 8, args);
}

int32_t brush_cmd_select_brush(qvVmState *L) {
  rt_check_args(L, 1, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t mode = rt_opt_int(L, 2, SELMODE_NORMAL);
  // The third argument matters only in combo mode; in other modes it is not read and 0 is passed.
  const int32_t option = mode == SELMODE_COMBO ? rt_opt_int(L, 3, 0) : 0;
  return bgpic_select_target(L, BRUSH_TYPE, ref, TARGET_BITMAP, 0, mode, option);
}

int32_t brush_cmd_select_mask(qvVmState *L) { return select_plane(L, TARGET_MASK); }

int32_t brush_cmd_select_alpha_channel(qvVmState *L) { return select_plane(L, TARGET_ALPHACHANNEL); }

int32_t brush_cmd_convert_to_brush(qvVmState *L) {
  rt_check_args(L, 3, 5);
  const int32_t type = rt_arg_int(L, 1);
  // A path brush reads its items from argument 4 and has no source.
  const qvObjectRef source = type == kVectorPathType ? qvObjectRef{} : rt_arg_object_ref(L, 2);
  const qvNewObjectId id = rt_arg_new_object_id(L, 3);
  // For a path brush the "frame" is where its items table lies.
  const int32_t frame = type == kVectorPathType ? 4 : rt_opt_int(L, 4, 1);
  // The fifth argument is read at the same place for path brushes, after their items table at 4.
  const int32_t selected = rt_opt_int(L, 5, 0);
  return convert(L, type, source, id, frame, selected);
}

// Takes the new id first and the source last, where brush_cmd_convert_to_brush has type, source,
// id. Both end in convert, here with the selected value fixed at 0.
int32_t brush_cmd_get_brush_link(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t type = rt_arg_int(L, 2);
  const qvObjectRef source = rt_arg_object_ref(L, 3);
  const int32_t frame = rt_opt_int(L, 4, 1);
  return convert(L, type, source, id, frame, 0);
}

int32_t brush_cmd_set_mask_mode(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const int32_t mode = rt_arg_int(L, 1);
  // Refused before the attribute is set, so a bad mode leaves the current one in force.
  if (mode < 0 || mode >= kMaskModes) return ERR_WRONGUSAGE;
  rt_set_attr(L, GRAPHICS_ATTR_MASK_MODE, mode);
  return 0;
}

int32_t brush_cmd_set_alpha_intensity(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // Percentages are taken relative to 255, so 100% is full intensity.
  const double value = rt_arg_number_or_percent(L, 1, 255, 0, nullptr);
  const int32_t level = vm_double_to_int32(value);
  // VANILLACOPY is accepted besides the levels 0 to 255, so it is tested before the range; 256 is
  // refused and the attribute keeps its value.
  if (level != VANILLACOPY && (level < 0 || level > 255)) return ERR_WRONGUSAGE;
  rt_set_attr(L, GRAPHICS_ATTR_ALPHA_INTENSITY, level);
  return 0;
}
