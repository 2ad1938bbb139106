// Registration and clean-up of the brush library.
#include "libs/brush/lib_brush.h"

#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_target.h"
#include "libs/graphics/graphics_commands.h"
#include "runtime/commands.h"

// In the library's fixed order; the loading, effect, pixel and palette
// commands join them in their places.
const qvCommandEntry lib_brush_commands[] = {
    {"CreateBrush", brush_cmd_create_brush},
    {"DisplayBrush", brush_cmd_display_brush},
    {"DisplayBrushPart", brush_cmd_display_brush_part},
    {"FreeBrush", brush_cmd_free_brush},
    {"GetBrushLink", brush_cmd_get_brush_link},
    {"SelectBrush", brush_cmd_select_brush},
    {"CopyBrush", brush_cmd_copy_brush},
    {"LoadBrush", brush_cmd_load_brush},
    {"SelectMask", brush_cmd_select_mask},
    {"SetMaskMode", brush_cmd_set_mask_mode},
    {"SaveBrush", brush_cmd_save_brush},
    {"SelectAlphaChannel", brush_cmd_select_alpha_channel},
    {"SetAlphaIntensity", brush_cmd_set_alpha_intensity},
    {"BeginDoubleBuffer", graphics_cmd_begin_double_buffer},
    {"EndDoubleBuffer", graphics_cmd_end_double_buffer},
    {"Flip", graphics_cmd_flip},
    {"ConvertToBrush", brush_cmd_convert_to_brush},
    {"GrabDesktop", brush_cmd_grab_desktop},
    {"CreateShadowBrush", brush_cmd_create_shadow_brush},
    {"CreateBorderBrush", brush_cmd_create_border_brush},
    {"CreateGradientBrush", brush_cmd_create_gradient_brush},
    {"CreateTexturedBrush", brush_cmd_create_textured_brush},
    {nullptr, nullptr},
};

const qvConstantEntry lib_brush_constants[] = {
    {"MASKVISIBLE", nullptr, 0},    {"MASKINVISIBLE", nullptr, 1},  {"MASKVANILLACOPY", nullptr, 2},
    {"MASKXOR", nullptr, 3},        {"MASKAND", nullptr, 4},        {"MASKOR", nullptr, 5},
    {"VANILLACOPY", nullptr, -1},   {"SELMODE_NORMAL", nullptr, 0}, {"SELMODE_COMBO", nullptr, 1},
    {"SELMODE_LAYERS", nullptr, 2}, {nullptr, nullptr, 0},
};

int32_t brush_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_brush_commands, 0);
  vm_register_constants(L, lib_brush_constants, 0);
  brush_install_seams();
  brush_install_attributes();
  return rt_register_object_list(brush_list_head());
}

void brush_lib_free_all(qvVmState *L) {
  brush_free_all(L);
  brush_remove_seams();
}
