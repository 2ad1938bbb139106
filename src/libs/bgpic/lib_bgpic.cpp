// Registration and clean-up of the background-picture library.
#include "libs/bgpic/lib_bgpic.h"

#include "display/pictures/bgpic.h"
#include "display/pictures/bgpic_fill.h"
#include "display/window/bgpic_display.h"
#include "display/window/bgpic_select.h"
#include "libs/bgpic/bgpic_commands.h"
#include "libs/bgpic/picture_decls.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

// In the library's fixed order.
const qvCommandEntry lib_bgpic_commands[] = {
    {"DisplayBGPic", bgpic_cmd_display_bgpic},
    {"DisplayBGPicPart", bgpic_cmd_display_bgpic_part},
    {"ScaleBGPic", bgpic_cmd_scale_bgpic},
    {"CreateGradientBGPic", bgpic_cmd_create_gradient_bgpic},
    {"CreateRainbowBGPic", bgpic_cmd_create_gradient_bgpic},
    {"CreateTexturedBGPic", bgpic_cmd_create_textured_bgpic},
    {"BrushToBGPic", bgpic_cmd_brush_to_bgpic},
    {"BGPicToBrush", bgpic_cmd_bgpic_to_brush},
    {"CreateBGPic", bgpic_cmd_create_bgpic},
    {"FreeBGPic", bgpic_cmd_free_bgpic},
    {"LoadBGPic", bgpic_cmd_load_bgpic},
    {"SelectBGPic", bgpic_cmd_select_bgpic},
    {"EndSelect", bgpic_cmd_end_select},
    {"CopyBGPic", bgpic_cmd_copy_bgpic},
    {nullptr, nullptr},
};

// Enters the commands first, then the image lookup for this object type, then the list. An error
// from the image lookup returns at once, so the picture list is not registered in that case.
int32_t bgpic_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_bgpic_commands, 0);
  if (int32_t rc = rt_register_object_image(BGPIC_TYPE, bgpic_object_image, ERR_FINDBGPIC)) return rc;
  // The registry is given the list's head rather than its first picture, so it can follow the list
  // as pictures come and go.
  return rt_register_object_list(bgpic_list_head());
}

// The pictures are freed while the selection state still stands, and the state is cleared only
// afterwards. The reset therefore has to stay last.
void bgpic_free_all(qvVmState *L) {
  bgpic_free_pictures(L);
  bgpic_select_reset();
}
