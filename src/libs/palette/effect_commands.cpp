// CyclePalette and the palette effects.
#include "libs/palette/palette_commands.h"
#include "libs/palette/palette_effects.h"
#include "runtime/commands.h"

namespace {

// Runs after the caller has read its own arguments, because the palette in argument 1 is looked up
// last. Returns the lookup's error or the effect's result; no value is pushed for the script.
int32_t run_effect(qvVmState *L, qvPaletteEffect effect, const qvPaletteEffectArgs &args) {
  qvPalette *palette;
  if (int32_t error = pal_get(rt_arg_object_ref(L, 1), &palette)) return error;
  return pal_apply_effect(palette, effect, args);
}

// The effects of three factors: palette, a, b, c.
int32_t three_factors(qvVmState *L, qvPaletteEffect effect) {
  // The exact count comes first, so all three factors are present when they are read.
  rt_check_args(L, 4, 4);
  qvPaletteEffectArgs args{};
  args.a = vm_check_number(L, 2);
  args.b = vm_check_number(L, 3);
  args.c = vm_check_number(L, 4);
  return run_effect(L, effect, args);
}

}  // namespace

int32_t palette_cmd_cycle_palette(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  // The cast turns a negative pen into a huge one: -1 becomes 4294967295, which the upper bound
  // check in pal_cycle refuses.
  const auto a = static_cast<uint32_t>(rt_arg_int64(L, 2));
  const auto b = static_cast<uint32_t>(rt_arg_int64(L, 3));
  // Kept at 64 bits, because pal_cycle reduces large counts itself.
  const int64_t steps = rt_opt_int64(L, 4, 1);
  qvPalette *palette;
  if (int32_t error = pal_get(ref, &palette)) return error;
  return pal_cycle(palette, a, b, steps);
}

int32_t palette_cmd_tint_palette(qvVmState *L) {
  rt_check_args(L, 3, 3);
  // Value initialisation zeroes the fields that the effect does not read.
  qvPaletteEffectArgs args{};
  args.colour = static_cast<uint32_t>(rt_arg_int64(L, 2));
  args.level = rt_arg_level(L, 3);
  return run_effect(L, qvPaletteEffect::Tint, args);
}

int32_t palette_cmd_invert_palette(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return run_effect(L, qvPaletteEffect::Invert, {});
}

int32_t palette_cmd_palette_to_gray(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return run_effect(L, qvPaletteEffect::Gray, {});
}

int32_t palette_cmd_solarize_palette(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvPaletteEffectArgs args{};
  args.level = rt_arg_level(L, 2);
  return run_effect(L, qvPaletteEffect::Solarize, args);
}

int32_t palette_cmd_gamma_palette(qvVmState *L) { return three_factors(L, qvPaletteEffect::Gamma); }

int32_t palette_cmd_contrast_palette(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvPaletteEffectArgs args{};
  args.flag = rt_arg_int(L, 2);
  // The default of 1 is also the smallest step count that pal_apply_effect accepts for contrast.
  args.level = rt_opt_int(L, 3, 1);
  return run_effect(L, qvPaletteEffect::Contrast, args);
}

int32_t palette_cmd_modulate_palette(qvVmState *L) { return three_factors(L, qvPaletteEffect::Modulate); }

int32_t palette_cmd_set_gradient_palette(qvVmState *L) {
  rt_check_args(L, 3, 3);
  qvPaletteEffectArgs args{};
  // Both colours keep their low 32 bits here; pal_apply_effect masks them to 24.
  args.colour = static_cast<uint32_t>(rt_arg_int64(L, 2));
  args.end_colour = static_cast<uint32_t>(rt_arg_int64(L, 3));
  return run_effect(L, qvPaletteEffect::Gradient, args);
}
