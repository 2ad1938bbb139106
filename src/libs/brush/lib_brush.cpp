// Registration and clean-up of the brush library.
#include "libs/brush/lib_brush.h"

#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_target.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order. BeginDoubleBuffer, EndDoubleBuffer and
// Flip belong between DeleteMask and ConvertToBrush; the display pipeline
// that implements them registers them there.
constexpr qvCommandEntry lib_brush_commands[] = {
    {"CreateBrush", brush_cmd_create_brush},
    {"DisplayBrush", brush_cmd_display_brush},
    {"DisplayBrushPart", brush_cmd_display_brush_part},
    {"ScaleBrush", brush_cmd_scale_brush},
    {"FreeBrush", brush_cmd_free_brush},
    {"TintBrush", brush_cmd_tint_brush},
    {"ReplaceColors", brush_cmd_replace_colors},
    {"InvertBrush", brush_cmd_invert_brush},
    {"FlipBrush", brush_cmd_flip_brush},
    {"MixBrush", brush_cmd_mix_brush},
    {"BrushToGray", brush_cmd_brush_to_gray},
    {"RotateBrush", brush_cmd_rotate_brush},
    {"GetBrushLink", brush_cmd_get_brush_link},
    {"SelectBrush", brush_cmd_select_brush},
    {"CopyBrush", brush_cmd_copy_brush},
    {"SetBrushTransparency", brush_cmd_set_brush_transparency},
    {"LoadBrush", brush_cmd_load_brush},
    {"SelectMask", brush_cmd_select_mask},
    {"SetMaskMode", brush_cmd_set_mask_mode},
    {"SaveBrush", brush_cmd_save_brush},
    {"SelectAlphaChannel", brush_cmd_select_alpha_channel},
    {"SetAlphaIntensity", brush_cmd_set_alpha_intensity},
    {"DeleteAlphaChannel", brush_cmd_delete_alpha_channel},
    {"CropBrush", brush_cmd_crop_brush},
    {"InvertMask", brush_cmd_invert_mask},
    {"InvertAlphaChannel", brush_cmd_invert_alpha_channel},
    {"FloodFill", brush_cmd_flood_fill},
    {"DeleteMask", brush_cmd_delete_mask},
    {"BeginDoubleBuffer", brush_cmd_begin_double_buffer},
    {"EndDoubleBuffer", brush_cmd_end_double_buffer},
    {"Flip", brush_cmd_flip},
    {"ConvertToBrush", brush_cmd_convert_to_brush},
    {"GrabDesktop", brush_cmd_grab_desktop},
    {"TransformBrush", brush_cmd_transform_brush},
    {"TrimBrush", brush_cmd_trim_brush},
    {"RasterizeBrush", brush_cmd_rasterize_brush},
    {"BlurBrush", brush_cmd_blur_brush},
    {"EmbossBrush", brush_cmd_emboss_brush},
    {"EdgeBrush", brush_cmd_edge_brush},
    {"SharpenBrush", brush_cmd_sharpen_brush},
    {"SolarizeBrush", brush_cmd_solarize_brush},
    {"GammaBrush", brush_cmd_gamma_brush},
    {"ContrastBrush", brush_cmd_contrast_brush},
    {"ModulateBrush", brush_cmd_modulate_brush},
    {"SepiaToneBrush", brush_cmd_sepia_tone_brush},
    {"CharcoalBrush", brush_cmd_charcoal_brush},
    {"SwirlBrush", brush_cmd_swirl_brush},
    {"PixelateBrush", brush_cmd_pixelate_brush},
    {"BrushToMonochrome", brush_cmd_brush_to_monochrome},
    {"ChangeBrushTransparency", brush_cmd_change_brush_transparency},
    {"CreateShadowBrush", brush_cmd_create_shadow_brush},
    {"CreateBorderBrush", brush_cmd_create_border_brush},
    {"WaterRippleBrush", brush_cmd_water_ripple_brush},
    {"OilPaintBrush", brush_cmd_oil_paint_brush},
    {"BrushToRGBArray", brush_cmd_brush_to_rgb_array},
    {"RGBArrayToBrush", brush_cmd_rgb_array_to_brush},
    {"PerspectiveDistortBrush", brush_cmd_perspective_distort_brush},
    {"ArcDistortBrush", brush_cmd_arc_distort_brush},
    {"PolarDistortBrush", brush_cmd_polar_distort_brush},
    {"BarrelDistortBrush", brush_cmd_barrel_distort_brush},
    {"CreateGradientBrush", brush_cmd_create_gradient_brush},
    {"CreateTexturedBrush", brush_cmd_create_textured_brush},
    {"ReadBrushPixel", brush_cmd_read_brush_pixel},
    {"WriteBrushPixel", brush_cmd_write_brush_pixel},
    {"QuantizeBrush", brush_cmd_quantize_brush},
    {"ReduceAlphaChannel", brush_cmd_reduce_alpha_channel},
    {"IsBrushEmpty", brush_cmd_is_brush_empty},
    {"RemapBrush", brush_cmd_remap_brush},
    {"RemoveBrushPalette", brush_cmd_remove_brush_palette},
    {"SetBrushPen", brush_cmd_set_brush_pen},
    {"GetBrushPen", brush_cmd_get_brush_pen},
    {"SetBrushDepth", brush_cmd_set_brush_depth},
    {"SetBrushTransparentPen", brush_cmd_set_brush_transparent_pen},
    {"SetBrushPalette", brush_cmd_set_brush_palette},
    {"BrushToPenArray", brush_cmd_brush_to_pen_array},
    {"PenArrayToBrush", brush_cmd_pen_array_to_brush},
    {nullptr, nullptr},
};

// The two groups overlap in value: 1 is MASKINVISIBLE as well as SELMODE_COMBO, so a bare number
// only has a meaning together with the command that takes it. VANILLACOPY is -1, outside both
// ranges (0 to 5 and 0 to 2). The null entry closes the table, so new constants go before it.
constexpr qvConstantEntry lib_brush_constants[] = {
    {"MASKVISIBLE", nullptr, 0},    {"MASKINVISIBLE", nullptr, 1},  {"MASKVANILLACOPY", nullptr, 2},
    {"MASKXOR", nullptr, 3},        {"MASKAND", nullptr, 4},        {"MASKOR", nullptr, 5},
    {"VANILLACOPY", nullptr, -1},   {"SELMODE_NORMAL", nullptr, 0}, {"SELMODE_COMBO", nullptr, 1},
    {"SELMODE_LAYERS", nullptr, 2}, {nullptr, nullptr, 0},
};

// Nothing is undone when a later step fails: commands, constants and seams are in place by then,
// and brush_free_all is what takes the seams out again. Only the two registry calls at the end can
// make this function fail.
int32_t brush_register(qvVmState *L) {
  // No library name is given, so the commands land in the globals table the caller has pushed. The
  // key list is built from the same array as the entries, which keeps names and functions in step.
  vm_register_library(L, nullptr, lib_brush_commands, 0, VM_NAME_KEYS(lib_brush_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_brush_constants), VM_CONSTANT_VALUES(lib_brush_constants));
  // Gives the layer code a collector for detached brushes and a copy function for brush layers.
  // From here on the display side reaches brushes through these registered functions.
  brush_install_seams();
  brush_install_attributes();
  // Ties the type number to brush_object_image, so that code holding only a type and a reference
  // can get a brush's picture through the registry, the way ConvertToBrush gets those of text
  // objects and icons.
  if (int32_t rc = rt_register_object_image(BRUSH_TYPE, brush_object_image, ERR_FINDBRUSH, brush_list_head()))
    return rc;
  // The same list head as above, this time entered as an object list. Its result is the answer of
  // the whole registration, so 0 means that both registry calls succeeded.
  return rt_register_object_list(brush_list_head());
}

// Runs the installation backwards: the brushes go while the layer code still has its collector and
// copy function, and only then are the seams replaced by a null collector and an empty set of
// operations. Call it while the VM state is still alive, since freeing the list takes it.
void brush_free_all(qvVmState *L) {
  brush_free_list(L);
  brush_remove_seams();
}
