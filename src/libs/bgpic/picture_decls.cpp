// Option tables of picture declarations.
#include "libs/bgpic/picture_decls.h"

#include "display/pictures/fill_style.h"
#include "media/pictures/picture_cache.h"
#include "runtime/applet/decl_records.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Declaration flags shared by the picture kinds.
constexpr uint32_t kLoadAlpha = 0x1, kLoadTransparency = 0x2, kLoadPalette = 0x4, kTransparentPen = 0x8;

void push_common(qvVmState *L, const qvResourceDecl *d) {
  const uint32_t flags = static_cast<uint32_t>(d->flags);
  if (d->value != -1) rt_set_field_uint(L, "transparency", static_cast<uint32_t>(d->value));
  if ((flags & kLoadAlpha) != 0)
    rt_set_field_int(L, "loadalpha", 1);
  else if ((flags & kLoadTransparency) != 0)
    rt_set_field_int(L, "loadtransparency", 1);
  if ((flags & kLoadPalette) != 0) rt_set_field_int(L, "loadpalette", 1);
  if ((flags & kTransparentPen) != 0) rt_set_field_int(L, "transparentpen", flags >> 24);
}

void push_names(qvVmState *L, const qvResourceDecl *d) {
  if (d->loader[0] != '\0') rt_set_field_string(L, "loader", d->loader);
  if (d->adapter[0] != '\0') rt_set_field_string(L, "adapter", d->adapter);
}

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
  // The cache names are the declared file names, so that the declarations
  // that share a picture find each other.
  const char *name = d->file_name != nullptr ? d->file_name : "";
  if (o.cache != 0) {
    rt_set_field_string(L, "cache", name);
    rt_set_field_int(L, "cachealpha", o.cache_alpha);
  }
  if (o.cached_load != 0) rt_set_field_string(L, "cachedload", name);
}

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
  push_common(L, d);
  if (d->kind == RT_DECL_BRUSH && d->payload != nullptr)
    push_brush(L, d, *static_cast<const qvLoadOptionsDecl *>(d->payload));
  else if (d->kind == RT_DECL_BGPIC && d->payload != nullptr)
    push_bgpic(L, *static_cast<const qvBGPicDecl *>(d->payload));
  push_names(L, d);
}
