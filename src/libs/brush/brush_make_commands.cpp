// The commands that compute brushes: CreateShadowBrush, CreateBorderBrush,
// CreateGradientBrush and CreateTexturedBrush.
#include "display/pictures/bgpic_fill.h"
#include "display/window/bgpic_display.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_make.h"
#include "libs/brush/brush_options.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// A numbered new id equal to the source's number.
bool same_number(const qvNewObjectId &id, const qvObjectRef &source) {
  // A nil id asks for a new handle and so cannot clash, and a source given by handle has no number
  // to compare.
  return id.nil == 0 && source.handle == nullptr && source.id == id.id;
}

// Shared by the shadow and border commands, which differ only in the kind passed on to
// brush_make_outline.
int32_t outline_command(qvVmState *L, qvOutlineKind kind) {
  rt_check_args(L, 3, 5);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const qvObjectRef source = rt_arg_object_ref(L, 2);
  const uint32_t colour = vm_double_to_bits32(vm_check_number(L, 3));
  const int32_t size = rt_opt_int(L, 4, 5);
  // A missing spread follows the size: the default size of 5 gives about 1.67.
  const double spread = vm_get_top(L) >= 5 ? vm_check_number(L, 5) : size / 3.0;
  // This has to come before the old brush is freed. With equal numbers, that step would destroy
  // the source before its outline could be made.
  if (size < 1 || same_number(id, source)) return ERR_WRONGUSAGE;
  qvObjectRef ref = brush_new_ref(id);
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  if (int32_t rc = brush_make_outline(kind, source, colour, size, spread, &ref)) return rc;
  // Only a nil id gives the script a result, the handle of the new brush.
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

}  // namespace

int32_t brush_cmd_create_shadow_brush(qvVmState *L) { return outline_command(L, qvOutlineKind::Shadow); }
int32_t brush_cmd_create_border_brush(qvVmState *L) { return outline_command(L, qvOutlineKind::Border); }

int32_t brush_cmd_create_gradient_brush(qvVmState *L) {
  rt_check_args(L, 6, 8);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t width = rt_arg_int(L, 2), height = rt_arg_int(L, 3);
  qvGradient gradient{};
  gradient.style = rt_arg_int(L, 4);
  gradient.startcolor = vm_double_to_bits32(vm_check_number(L, 5));
  gradient.endcolor = vm_double_to_bits32(vm_check_number(L, 6));
  // Checked before the old brush is freed, so a bad size leaves an existing brush of that number
  // in place.
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  // The optional arguments from the seventh on are also read before anything is freed, for the
  // same reason.
  if (int32_t rc = bgpic_read_gradient_args(L, 7, &gradient)) return rc;
  qvObjectRef ref = brush_new_ref(id);
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  if (int32_t rc = brush_make_gradient(width, height, gradient, &ref)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t brush_cmd_create_textured_brush(qvVmState *L) {
  rt_check_args(L, 2, 6);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const qvObjectRef texture = rt_arg_object_ref(L, 2);
  int32_t width = 0, height = 0;
  // The current output size serves as the default where the script leaves out the width or height.
  bgpic_output_size(&width, &height);
  width = rt_opt_int(L, 3, width);
  height = rt_opt_int(L, 4, height);
  const int32_t x = rt_opt_int(L, 5, 0), y = rt_opt_int(L, 6, 0);
  // The texture must outlive the freeing below, so the new brush cannot take its number.
  if (same_number(id, texture)) return ERR_WRONGUSAGE;
  qvObjectRef ref = brush_new_ref(id);
  // A nil id has no earlier brush to replace, so only numbered ones are freed.
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  if (int32_t rc = brush_make_textured(texture, width, height, x, y, &ref)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}
