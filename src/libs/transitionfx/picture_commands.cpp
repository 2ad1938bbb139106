// Showing a background picture with an effect, and clearing the display to
// a colour with one.
#include "display/pictures/bgpic.h"
#include "display/pictures/bgpic_fill.h"
#include "display/window/display.h"
#include "libs/transitionfx/transitionfx_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// The picture's place from the table's "x" and "y" (absent: where the
// display puts it).
void read_picture_place(qvVmState *L, int idx, qvTransition *t) {
  // A missing key leaves FX_POSITION_NOT_GIVEN from the new request in the field, so a given 0
  // stays distinct from no position at all.
  rt_get_option_int(L, idx, "x", &t->bgpic_x);
  rt_get_option_int(L, idx, "y", &t->bgpic_y);
}

}  // namespace

int32_t transitionfx_cmd_display_transition_fx(qvVmState *L) {
  rt_check_args(L, 1, 4);
  qvTransition t;
  transitionfx_new_request(L, FXKIND_BGPIC, &t);
  t.object = rt_arg_object_ref(L, 1);
  if (transitionfx_has_options(L, 2)) {
    transitionfx_read_options(L, 2, &t);
    // Only the option table can ask for an asynchronous run, so the positional form needs no such
    // test.
    if (t.async != 0) return ERR_WRONGUSAGE;
    read_picture_place(L, 2, &t);
  } else {
    transitionfx_read_positional(L, 2, &t);
  }
  return transitionfx_run(&t);
}

int32_t transitionfx_cmd_clear_screen(qvVmState *L) {
  rt_check_args(L, 1, 4);
  qvTransition t;
  transitionfx_new_request(L, FXKIND_BGPIC, &t);
  uint32_t colour = 0;
  if (transitionfx_has_options(L, 3)) {
    // Read as 64 bits and then cut to 32, so a colour with its top bit set, such as 0xFF000000,
    // fits.
    colour = static_cast<uint32_t>(rt_arg_int64(L, 2));
    transitionfx_read_options(L, 3, &t);
    read_picture_place(L, 3, &t);
  } else {
    colour = static_cast<uint32_t>(rt_opt_int64(L, 2, 0));
    t.step = rt_opt_int(L, 3, FX_NORMALSPEED);
    t.parameter = rt_opt_int(L, 4, FX_RANDOMPARAMETER);
  }
  // Read after the options so that the first argument wins over a "type" key in the table.
  t.effect = rt_arg_int(L, 1);
  const qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->bgpic == nullptr) return ERR_WRONGUSAGE;
  qvFillStyle fill{};
  fill.fill_type = FILLCOLOR;
  fill.color = colour;
  qvBGPic *pic = nullptr;
  // The filled picture gets the size of the current picture as it is sized now.
  const qvImage &shown = *display->bgpic->sized;
  // Created with id 0, so the request below names it by the id and handle in its header.
  if (int32_t rc = bgpic_create_filled(L, 0, true, shown.width, shown.height, fill, &pic)) return rc;
  t.object = qvObjectRef{pic->header.id, pic->header.handle};
  // The result is held until the temporary picture has been released, which happens after a failed
  // run too.
  const int32_t rc = transitionfx_run(&t);
  bgpic_free_by_id(L, t.object, false);
  return rc;
}
