// The palette library's command and constant tables and its registration.
#include "libs/palette/lib_palette.h"

#include "libs/brush/brush_api.h"

#include "display/window/draw_image.h"
#include "libs/palette/palette_commands.h"
#include "libs/palette/palette_op.h"
#include "palette/palette.h"
#include "palette/palette_settings.h"
#include "runtime/commands.h"
#include "shapes/draw_style.h"
#include "vm/vm_name_keys.h"

// Each row pairs a script name with its handler, and the null pair closes the table. The extern
// declaration in lib_palette.h gives this array external linkage; a constexpr array without it
// would be private to this file. A new command needs a row here besides its declaration in
// palette_commands.h.
constexpr qvCommandEntry lib_palette_commands[] = {
    {"CreatePalette", palette_cmd_create_palette},
    {"FreePalette", palette_cmd_free_palette},
    {"LoadPalette", palette_cmd_load_palette},
    {"SavePalette", palette_cmd_save_palette},
    {"SetPalette", palette_cmd_set_palette},
    {"CyclePalette", palette_cmd_cycle_palette},
    {"TintPalette", palette_cmd_tint_palette},
    {"InvertPalette", palette_cmd_invert_palette},
    {"PaletteToGray", palette_cmd_palette_to_gray},
    {"SolarizePalette", palette_cmd_solarize_palette},
    {"GammaPalette", palette_cmd_gamma_palette},
    {"ContrastPalette", palette_cmd_contrast_palette},
    {"ModulatePalette", palette_cmd_modulate_palette},
    {"GetBestPen", palette_cmd_get_best_pen},
    {"CopyPalette", palette_cmd_copy_palette},
    {"ExtractPalette", palette_cmd_extract_palette},
    {"SetPaletteMode", palette_cmd_set_palette_mode},
    {"SetDepth", palette_cmd_set_depth},
    {"SetCycleTable", palette_cmd_set_cycle_table},
    {"SetDrawPen", palette_cmd_set_draw_pen},
    {"SetPen", palette_cmd_set_pen},
    {"GetPen", palette_cmd_get_pen},
    {"SelectPalette", palette_cmd_select_palette},
    {"ReadPen", palette_cmd_read_pen},
    {"WritePen", palette_cmd_write_pen},
    {"SetTransparentPen", palette_cmd_set_transparent_pen},
    {"SetPalettePen", palette_cmd_set_palette_pen},
    {"GetPalettePen", palette_cmd_get_palette_pen},
    {"SetPaletteDepth", palette_cmd_set_palette_depth},
    {"SetPaletteTransparentPen", palette_cmd_set_palette_transparent_pen},
    {"SetGradientPalette", palette_cmd_set_gradient_palette},
    {"SetStandardPalette", palette_cmd_set_standard_palette},
    {"SetDitherMode", palette_cmd_set_dither_mode},
    {"SetTransparentThreshold", palette_cmd_set_transparent_threshold},
    {"SetShadowPen", palette_cmd_set_shadow_pen},
    {"SetBorderPen", palette_cmd_set_border_pen},
    {"SetBulletPen", palette_cmd_set_bullet_pen},
    {"CopyPens", palette_cmd_copy_pens},
    {nullptr, nullptr},
};

// The standard palette ids run from -1000 up to -985, so they stay clear of the small values used
// for modes. NOPEN is 2^32 - 1, or 0xFFFFFFFF: read as an unsigned pen and cast to int32_t it
// becomes -1, the value a palette stores for no transparent pen.
constexpr qvConstantEntry lib_palette_constants[] = {
    {"PALETTEMODE_REMAP", nullptr, 1},    {"PALETTEMODE_PEN", nullptr, 0},
    {"DITHERMODE_NONE", nullptr, 0},      {"DITHERMODE_FLOYDSTEINBERG", nullptr, 1},
    {"PALETTE_DEFAULT", nullptr, -1000},  {"PALETTE_CGA", nullptr, -999},
    {"PALETTE_EGA", nullptr, -998},       {"PALETTE_OCS", nullptr, -997},
    {"PALETTE_AGA", nullptr, -996},       {"PALETTE_WORKBENCH", nullptr, -995},
    {"PALETTE_MACINTOSH", nullptr, -994}, {"PALETTE_WINDOWS", nullptr, -993},
    {"PALETTE_GRAY4", nullptr, -992},     {"PALETTE_GRAY8", nullptr, -991},
    {"PALETTE_GRAY16", nullptr, -990},    {"PALETTE_GRAY32", nullptr, -989},
    {"PALETTE_GRAY64", nullptr, -988},    {"PALETTE_GRAY128", nullptr, -987},
    {"PALETTE_GRAY256", nullptr, -986},   {"PALETTE_MONOCHROME", nullptr, -985},
    {"NOPEN", nullptr, 4294967295.0},     {nullptr, nullptr, 0},
};

namespace {

// Gives the pixel test the signature that the hook table takes.
bool copy_direct(int32_t mode, const uint32_t *target, const uint32_t *palette, int32_t pen) {
  return pal_pixels_copy_direct(mode, target, palette, pen);
}

// Under remap the picture's own palette; in pen mode the target's.
const uint32_t *target_palette(int32_t mode, const uint32_t *palette, const uint32_t *target) {
  // The first argument of pal_target_palette says whether the target has a palette: 1 with one, 0
  // when the pointer is null.
  return mode == PALETTEMODE_REMAP_VALUE ? palette : pal_target_palette(target != nullptr ? 1 : 0, target);
}

// These getters read the settings at each call, so a drawing routine that goes through the hooks
// sees a mode changed after registration.
int32_t palette_mode() { return pal_settings().palettemode; }
// Unlike its two neighbours this value comes from the draw style defaults, not from the palette
// settings.
int32_t draw_pen() { return static_cast<int32_t>(draw_style_defaults()->draw_pen); }
int32_t dither_mode() { return pal_settings().dithermode; }

}  // namespace

// The initialisers are positional and must follow the field order of qvDrawPaletteHooks. The three
// getters share one signature, so swapping two of them would still compile.
const qvDrawPaletteHooks palette_draw_hooks = {palette_mode, draw_pen, dither_mode, copy_direct, target_palette};

int32_t palette_register(qvVmState *L) {
  vm_register_library(L, nullptr, lib_palette_commands, 0, VM_NAME_KEYS(lib_palette_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_palette_constants), VM_CONSTANT_VALUES(lib_palette_constants));
  // The settings are reset before they are installed, so each registration starts from the reset
  // values and not from those of an earlier run.
  pal_settings_reset();
  pal_settings_install();
  pal_install_attributes();
  // The result of registering the palette list is the result of the whole registration.
  return rt_register_object_list(pal_list());
}
