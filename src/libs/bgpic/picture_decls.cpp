// Option tables of picture declarations.
#include "libs/bgpic/picture_decls.h"

#include "display/pictures/fill_style.h"
#include "media/pictures/picture_cache.h"
#include "runtime/applet/decl_records.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// A global alpha of -1 and a display id of 0 mean not declared. Their keys are left out, so the
// loader sees an absent option and not a value.
void push_brush(qvVmState *L, const qvResourceDecl *d, const qvLoadOptionsDecl &o) {
  rt_set_field_int(L, "width", o.width);
  rt_set_field_int(L, "height", o.height);
  rt_set_field_int(L, "x", o.x);
  rt_set_field_int(L, "y", o.y);
  if (o.global_alpha != -1) rt_set_field_int(L, "globalalpha", o.global_alpha);
  rt_set_field_int(L, "hardware", o.hardware);
  rt_set_field_int(L, "scalewidth", o.scale_width);
  rt_set_field_int(L, "scaleheight", o.scale_height);
  rt_set_field_int(L, "smoothscale", o.smooth_scale);
  if (o.display_id != 0) rt_set_field_int(L, "display", o.display_id);
  rt_set_decl_cache_keys(L, d);
}

// Writes just the keys that belong to the declared style, under the names LoadBGPic's option
// reader looks for. Without a style no fill key is written and the reader keeps FILLNONE.
void push_bgpic(qvVmState *L, const qvBGPicDecl &b) {
  if (b.fill_style != FILLNONE) {
    rt_set_field_int(L, "fillstyle", b.fill_style);
    if (b.fill_style == FILLGRADIENT) {
      bgpic_push_fill_style(L, "gradient", &b.gradient);
    } else if (b.fill_style == FILLTEXTURE) {
      rt_set_field_int(L, "texturebrush", b.texture_brush);
      rt_set_field_int(L, "texturex", b.texture_x);
      rt_set_field_int(L, "texturey", b.texture_y);
    } else if (b.fill_style == FILLCOLOR) {
      // Both the colour and the pen are written, as the declaration serves either kind of picture:
      // an RGB load uses the colour, a palette load the pen.
      rt_set_field_uint(L, "fillcolor", static_cast<uint32_t>(b.fill_color));
      rt_set_field_int(L, "fillpen", b.fill_pen);
    }
  }
  rt_set_field_int(L, "scalewidth", b.scale_width);
  rt_set_field_int(L, "scaleheight", b.scale_height);
  rt_set_field_int(L, "smoothscale", b.smooth_scale);
}

}  // namespace

void bgpic_push_decl_options(qvVmState *L, const qvResourceDecl *d) {
  vm_new_table(L);
  rt_set_decl_load_keys(L, d);
  // The payload is untyped and the kind alone tells which record it is, so the kind is tested
  // before the cast. Without a payload the table holds just the general load keys.
  if (d->kind == RT_DECL_BRUSH && d->payload != nullptr)
    push_brush(L, d, *static_cast<const qvLoadOptionsDecl *>(d->payload));
  else if (d->kind == RT_DECL_BGPIC && d->payload != nullptr)
    push_bgpic(L, *static_cast<const qvBGPicDecl *>(d->payload));
}
