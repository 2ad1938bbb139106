// The brush library's command functions.
#pragma once

#include <cstdint>

// Only pointers to the VM state appear below, so this declaration is enough and the header needs
// no VM include.
struct qvVmState;

// brush_commands.cpp
int32_t brush_cmd_create_brush(qvVmState *L);
// Leaves the new brush's reference as its one result when the id is automatic; for an id the
// caller chose it returns 0 and pushes nothing. An error code comes back through the same return
// value.
int32_t brush_cmd_copy_brush(qvVmState *L);
int32_t brush_cmd_free_brush(qvVmState *L);

// brush_show_commands.cpp
int32_t brush_cmd_display_brush(qvVmState *L);
// The signature shows neither number nor types of the arguments, since the state pointer is all
// that is passed; a command's body has to check them.
int32_t brush_cmd_display_brush_part(qvVmState *L);
// While a brush is selected, brush_free_by_id refuses it with ERR_MODIFYABR. That blocks freeing
// it and also creating or copying another brush onto its id.
int32_t brush_cmd_select_brush(qvVmState *L);
int32_t brush_cmd_select_mask(qvVmState *L);
int32_t brush_cmd_select_alpha_channel(qvVmState *L);
int32_t brush_cmd_convert_to_brush(qvVmState *L);
int32_t brush_cmd_get_brush_link(qvVmState *L);
int32_t brush_cmd_set_mask_mode(qvVmState *L);
int32_t brush_cmd_set_alpha_intensity(qvVmState *L);

// brush_file_commands.cpp
int32_t brush_cmd_load_brush(qvVmState *L);
int32_t brush_cmd_grab_desktop(qvVmState *L);
int32_t brush_cmd_save_brush(qvVmState *L);

// brush_make_commands.cpp
int32_t brush_cmd_create_shadow_brush(qvVmState *L);
int32_t brush_cmd_create_border_brush(qvVmState *L);
int32_t brush_cmd_create_gradient_brush(qvVmState *L);
int32_t brush_cmd_create_textured_brush(qvVmState *L);

// brush_effect_commands.cpp
int32_t brush_cmd_gamma_brush(qvVmState *L);
// The palette view shares its memory with image.palette, so writing through it recolours a palette
// brush without touching a single pen.
int32_t brush_cmd_contrast_brush(qvVmState *L);
int32_t brush_cmd_modulate_brush(qvVmState *L);
int32_t brush_cmd_solarize_brush(qvVmState *L);
int32_t brush_cmd_brush_to_gray(qvVmState *L);
int32_t brush_cmd_invert_brush(qvVmState *L);
int32_t brush_cmd_tint_brush(qvVmState *L);
int32_t brush_cmd_sepia_tone_brush(qvVmState *L);
int32_t brush_cmd_charcoal_brush(qvVmState *L);
int32_t brush_cmd_oil_paint_brush(qvVmState *L);
int32_t brush_cmd_brush_to_monochrome(qvVmState *L);
int32_t brush_cmd_sharpen_brush(qvVmState *L);
int32_t brush_cmd_edge_brush(qvVmState *L);
int32_t brush_cmd_emboss_brush(qvVmState *L);
int32_t brush_cmd_blur_brush(qvVmState *L);
int32_t brush_cmd_pixelate_brush(qvVmState *L);
int32_t brush_cmd_swirl_brush(qvVmState *L);
int32_t brush_cmd_water_ripple_brush(qvVmState *L);
int32_t brush_cmd_flip_brush(qvVmState *L);
int32_t brush_cmd_mix_brush(qvVmState *L);

// brush_edit_commands.cpp
int32_t brush_cmd_scale_brush(qvVmState *L);
int32_t brush_cmd_rotate_brush(qvVmState *L);
int32_t brush_cmd_transform_brush(qvVmState *L);
int32_t brush_cmd_crop_brush(qvVmState *L);
int32_t brush_cmd_trim_brush(qvVmState *L);
int32_t brush_cmd_flood_fill(qvVmState *L);
int32_t brush_cmd_replace_colors(qvVmState *L);
int32_t brush_cmd_rasterize_brush(qvVmState *L);
int32_t brush_cmd_perspective_distort_brush(qvVmState *L);
int32_t brush_cmd_arc_distort_brush(qvVmState *L);
int32_t brush_cmd_polar_distort_brush(qvVmState *L);
int32_t brush_cmd_barrel_distort_brush(qvVmState *L);

// brush_mask_commands.cpp
int32_t brush_cmd_delete_mask(qvVmState *L);
// Depth goes with the planes: 32 as long as a mask or an alpha channel is left, 24 for plain RGB.
// Code that drops the last of the two has to keep the depth in step.
int32_t brush_cmd_delete_alpha_channel(qvVmState *L);
int32_t brush_cmd_invert_mask(qvVmState *L);
int32_t brush_cmd_invert_alpha_channel(qvVmState *L);
int32_t brush_cmd_set_brush_transparency(qvVmState *L);
int32_t brush_cmd_change_brush_transparency(qvVmState *L);
int32_t brush_cmd_reduce_alpha_channel(qvVmState *L);

// brush_pixel_commands.cpp
int32_t brush_cmd_read_brush_pixel(qvVmState *L);
// Having a size does not prove there are pixels: a brush waiting for its display or source can be
// 320 wide with `image.rgb` null, so test the plane before touching it.
int32_t brush_cmd_write_brush_pixel(qvVmState *L);
int32_t brush_cmd_is_brush_empty(qvVmState *L);
int32_t brush_cmd_brush_to_rgb_array(qvVmState *L);
int32_t brush_cmd_rgb_array_to_brush(qvVmState *L);
int32_t brush_cmd_brush_to_pen_array(qvVmState *L);
int32_t brush_cmd_pen_array_to_brush(qvVmState *L);
int32_t brush_cmd_quantize_brush(qvVmState *L);
int32_t brush_cmd_remap_brush(qvVmState *L);
int32_t brush_cmd_remove_brush_palette(qvVmState *L);

// brush_palette_commands.cpp
int32_t brush_cmd_set_brush_pen(qvVmState *L);
int32_t brush_cmd_get_brush_pen(qvVmState *L);
int32_t brush_cmd_set_brush_palette(qvVmState *L);
// In a palette brush `transparent` holds a pen, and pen 0 is a valid one; "none" is
// BRUSH_NO_TRANSPARENT in the record and -1 towards scripts.
int32_t brush_cmd_set_brush_transparent_pen(qvVmState *L);
// A depth of n bits can address 2^n pens, so 4 gives 16, while the palette array keeps its 256
// entries at every depth.
int32_t brush_cmd_set_brush_depth(qvVmState *L);

// Double buffering.
int32_t brush_cmd_begin_double_buffer(qvVmState *L);
int32_t brush_cmd_end_double_buffer(qvVmState *L);
int32_t brush_cmd_flip(qvVmState *L);
