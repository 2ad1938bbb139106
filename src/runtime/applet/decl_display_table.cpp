// The option table of a display declaration: what CreateDisplay gets from
// a declared display, with the preload's own additions.
#include "runtime/applet/decl_display_table.h"

#include "runtime/applet/applet.h"
#include "runtime/applet/decl_records.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"

namespace {

// Turns a declared display into an option table left on the VM stack. Plain flags go through the
// two key tables, while flags that depend on each other, on a value or on the preload's flags are
// handled one by one in rt_push_display_table. Many keys are left out when the definition holds
// its default, so the receiver can tell an option that was not given from one that was set.
struct qvFlagKey {
  uint32_t bit;
  const char *key;
};

// Flags that send their key = 1; 0x40, 0x100 (scale modes), 0x80 (smooth
// scale), 0x200 (use "bgpic") and 0x800 (hidden) have rules of their own.
const qvFlagKey kFlagKeys[] = {
    {0x1, "borderless"},
    {0x2, "sizeable"},
    {0x4, "fixed"},
    {0x8, "nomodeswitch"},
    {0x10, "hidepointer"},
    {0x20, "nohide"},
    {0x400, "active"},
    {0x1000, "layers"},
    {0x4000, "noclose"},
    {0x8000, "keepproportions"},
    {0x10000, "fitscale"},
    {0x20000, "noliveresize"},
    {0x40000, "keepscreenon"},
    {0x80000, "hidefromtaskbar"},
    {0x100000, "hideoptionsmenu"},
    {0x200000, "nohardwarescale"},
    {0x400000, "alwaysontop"},
    {0x800000, "singlemenu"},
    {0x1000000, "disableblanker"},
    {0x8000000, "rememberposition"},
    {0x10000000, "maximized"},
    {0x20000000, "traprmb"},
    {0x40000000, "noscaleengine"},
    {0x80000000, "nativeunits"},
};
// Bits 0x2 to 0x10 of flags2 are missing here because they choose between 0 and 1 and are handled
// in rt_push_display_table.
const qvFlagKey kFlag2Keys[] = {{0x1, "nocyclermenu"}, {0x20, "softwarerenderer"}, {0x40, "vsync"}};

// Adds a list of region tables to the table on top of the stack, or no key at all when there are
// no regions.
void push_regions(qvVmState *L, const char *key, const qvDisplayRegion *regions, int32_t count) {
  if (count == 0) return;
  vm_push_string(L, key);
  vm_new_table(L);
  for (int32_t i = 0; i < count; ++i) {
    // Indexes start at 0, not at 1.
    vm_push_number(L, i);
    vm_new_table(L);
    rt_set_field_int(L, "type", regions[i].type);
    rt_set_field_int(L, "x", regions[i].x);
    rt_set_field_int(L, "y", regions[i].y);
    rt_set_field_int(L, "width", regions[i].width);
    rt_set_field_int(L, "height", regions[i].height);
    // The region table and its index lie above the list, which puts the list at -3; the last call
    // below stores the list in the options table the same way.
    vm_set_table(L, -3);
  }
  vm_set_table(L, -3);
}

}  // namespace

// The declaration must carry a display payload, which is read without a check. The new table stays
// on the stack for the caller.
void rt_push_display_table(qvVmState *L, const qvResourceDecl *decl, const qvDisplayTableContext &context) {
  const qvDisplayDecl *d = static_cast<const qvDisplayDecl *>(decl->payload);
  vm_new_table(L);
  const bool use_bgpic = (d->flags & RT_DISPLAY_USE_BGPIC) != 0;
  // A background picture comes from the display's own flag first; without it, display 1 takes
  // picture 1 if the context says that one is declared.
  if (use_bgpic) {
    rt_set_field_int(L, "bgpic", d->bgpic);
  } else if (decl->id == 1 && context.bgpic1_declared) {
    rt_set_field_int(L, "bgpic", 1);
  }
  rt_set_field_int(L, "x", d->x);
  rt_set_field_int(L, "y", d->y);
  // Size and fill are sent only when neither of the cases above gave a background picture.
  if (!use_bgpic && !(decl->id == 1 && context.bgpic1_declared)) {
    rt_set_field_int(L, "width", d->width);
    rt_set_field_int(L, "height", d->height);
    rt_set_field_int(L, "fillstyle", d->fill_style);
    rt_set_field_uint(L, "color", static_cast<uint32_t>(d->color));
    if (d->fill_style == 3) {
      rt_set_field_int(L, "texturebrush", d->texture_brush);
      rt_set_field_int(L, "texturex", d->texture_x);
      rt_set_field_int(L, "texturey", d->texture_y);
    }
  }
  for (const qvFlagKey &k : kFlagKeys)
    if ((d->flags & k.bit) != 0) rt_set_field_int(L, k.key, 1);
  for (const qvFlagKey &k : kFlag2Keys)
    if ((d->flags2 & k.bit) != 0) rt_set_field_int(L, k.key, 1);
  if ((d->flags & 0x40) != 0) rt_set_field_int(L, "scalemode", 1);
  // Written after the 0x40 case, so when both bits are set the table ends up with 2.
  if ((d->flags & 0x100) != 0) rt_set_field_int(L, "scalemode", 2);
  // The display's own 0x80 wins. Otherwise the preload flag gives 1, and bit 0x10 alone gives an
  // explicit 0. With none of them the key is absent.
  const bool smooth_from_plugin = (context.preload_flags & 0x4) != 0;
  if ((d->flags & 0x80) != 0)
    rt_set_field_int(L, "smoothscale", 1);
  else if ((d->flags2 & 0x10) != 0 || smooth_from_plugin)
    rt_set_field_int(L, "smoothscale", smooth_from_plugin ? 1 : 0);
  if ((d->flags & 0x800) != 0 || (context.preload_flags & 0x1) != 0) rt_set_field_int(L, "hidden", 1);
  // An explicit 0 is sent only when 0x8000 has not already sent 1 through the key table.
  if ((d->flags2 & 0x8) != 0 && (d->flags & 0x8000) == 0) rt_set_field_int(L, "keepproportions", 0);
  // Bit 0x2 sends 1 and bit 0x4 sends 0; with both set, 0x2 wins, and with neither the key is left
  // out.
  if ((d->flags2 & 0x6) != 0) rt_set_field_int(L, "scaleswitch", (d->flags2 & 0x2) != 0 ? 1 : 0);
  if (d->scale_width != 0) rt_set_field_int(L, "scalewidth", d->scale_width);
  if (d->scale_height != 0) rt_set_field_int(L, "scaleheight", d->scale_height);
  push_regions(L, "dragregion", d->drag_regions, d->drag_region_count);
  push_regions(L, "sizeregion", d->size_regions, d->size_region_count);
  rt_set_field_string(L, "title", d->title);
  rt_set_field_int(L, "orientation", d->orientation);
  // The record counts monitors from 0 and the option from 1: a stored 1 is sent as 2, and a stored
  // 0 is not sent.
  if (d->monitor != 0) rt_set_field_int(L, "monitor", d->monitor + 1);
  if (d->menu != -1) rt_set_field_int(L, "menu", d->menu);
  // The preload's request replaces the declared mode. A declared code is sent by name only if the
  // name maps back to a code, which keeps "(not found)" out of the table.
  if ((context.preload_flags & 0x2) != 0)
    rt_set_field_string(L, "mode", "systemscale");
  else if (disp_mode_code(disp_mode_name(d->mode.mode)) >= 0)
    rt_set_field_string(L, "mode", disp_mode_name(d->mode.mode));
  rt_set_field_int(L, "desktop", d->mode.desktop);
  rt_set_field_int(L, "scrwidth", d->mode.screen_width);
  rt_set_field_int(L, "scrheight", d->mode.screen_height);
  rt_set_field_int(L, "scrdepth", d->mode.screen_depth);
  if (d->x_server[0] != '\0') rt_set_field_string(L, "xserver", d->x_server);
  if (d->scale_factor != 1.0) rt_set_field_number(L, "scalefactor", d->scale_factor);
  rt_set_field_int(L, "immersivemode", d->immersive_mode);
  // The pen is meaningful here only together with a palette, so both keys depend on the palette
  // id.
  if (d->palette != 0) {
    rt_set_field_int(L, "palette", d->palette);
    rt_set_field_int(L, "fillpen", d->fill_pen);
  }
  // These sizes come from the context, not from the declaration, and 0 means there is nothing to
  // restore.
  if (context.restore_width != 0) rt_set_field_int(L, "__restorewidth", context.restore_width);
  if (context.restore_height != 0) rt_set_field_int(L, "__restoreheight", context.restore_height);
}
