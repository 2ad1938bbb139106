#include "libs/brush/brush_target.h"

#include "display/layers/layer.h"
#include "display/layers/layer_content.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/fill_style.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_open.h"
#include "gfx/image/image_scale.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "icons/icon.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_convert.h"
#include "libs/graphics/graphics_api.h"
#include "libs/system/system_api.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_bitmap.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

constexpr int32_t kLayerType = 22, kSpriteType = 32;
// Video-bitmap support a hardware brush needs to be drawn into: its planes
// (mask, alpha) or its pixels.
constexpr int kDrawPlanes = 0x80, kDrawPixels = 0x40;

int32_t select_brush(qvDisplay *display, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode, int32_t option) {
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(ref, OBJGET_HARDWARE | OBJGET_NO_VECTOR, &b)) return rc;
  if (b->hardware != 0) {
    const int need = kind == TARGET_MASK || kind == TARGET_ALPHACHANNEL ? kDrawPlanes : kDrawPixels;
    if ((os_resolve_bitmap_flags(need) & need) == 0) return ERR_HWBRUSH;
  }
  qvSelectedImage image{BRUSH_TYPE, ref, index, b, b->image, b->image.rgb != nullptr && b->image.rgb->video ? 1 : 0};
  image.image.owns_palette = false;  // still the brush's
  return bgpic_select_image(display, image, kind, mode, option);
}

// An anim frame (index from 0), through the registry's image slot of anims:
// the anim library sits above this one. A disk-based anim has no frame
// images to draw into: the slot refuses it.
int32_t select_anim_frame(qvDisplay *display, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode,
                          int32_t option) {
  qvShownImage shown{};
  if (int32_t rc = rt_object_image(DISPOBJ_ANIM, ref, OBJGET_MODIFY, index, &shown)) return rc;
  qvSelectedImage image{DISPOBJ_ANIM, ref, index, shown.object, shown.image, 0};
  image.image.owns_palette = false;  // still the frame's
  return bgpic_select_image(display, image, kind, mode, option);
}

// What a conversion copies: the source's image (not owned) with the
// rectangle's corner, the transparent colour or pen as a brush keeps it,
// and the colour cycles.
struct qvConvertSource {
  qvImage image;
  int32_t x, y;
  uint32_t transparent;
  const uint8_t *cycle;
  int32_t cycle_count;
};

// A type whose image only the object registry knows (text objects, icons):
// its image, lent or made for the call (*made, the caller's then).
int32_t registry_source(qvVmState *, int32_t type, qvObjectRef ref, int32_t frame, qvConvertSource *out, bool *made) {
  qvShownImage shown{};
  if (int32_t rc = rt_object_image(type, ref, 0, frame, &shown)) return rc;
  const qvImage &image = shown.image;
  *made = shown.made;
  if (img_is_empty(image)) {
    if (*made) img_free(&shown.image);
    *made = false;
    return ERR_BADDIMENSIONS;
  }
  *out = qvConvertSource{};
  out->image = image;
  out->transparent = image.has_transparent_pen ? image.transparent_pen : BRUSH_NO_TRANSPARENT;
  return 0;
}

int32_t convert_source(qvVmState *L, int32_t type, qvObjectRef ref, int32_t frame, qvConvertSource *out, bool *made) {
  *made = false;
  if (type == BGPIC_TYPE) {
    qvBGPic *pic = nullptr;
    if (int32_t rc = bgpic_get(ref, 0, &pic)) return rc;
    const qvImage *set = pic->sized;
    *out = qvConvertSource{};
    out->image = *set;
    out->image.palette = pic->palette;
    out->image.owns_palette = false;
    out->image.depth = pic->depth;
    out->transparent = static_cast<uint32_t>(pic->transparent_pen);
    return 0;
  }
  if (type == BRUSH_TYPE) {
    qvBrush *b = nullptr;
    if (int32_t rc = brush_get(ref, 0, &b)) return rc;
    *out = qvConvertSource{b->image, 0, 0, b->transparent, b->cycle, b->cycle_count};
    out->image.owns_palette = false;
    return 0;
  }
  if (type == DISPOBJ_TEXTOBJECT || type == ICON_TYPE) return registry_source(L, type, ref, frame, out, made);
  // A frame of an anim (the slot counts from 0; a disk-based anim lends a
  // decoded one) or a sprite (the slot counts from 1, 0 is no frame here).
  if (type == DISPOBJ_ANIM) return registry_source(L, type, ref, frame - 1, out, made);
  if (type == kSpriteType) return frame < 1 ? ERR_ANIMFRAME : registry_source(L, type, ref, frame, out, made);
  if (type == kLayerType) {
    const qvDisplay *display = disp_globals().current;
    return display == nullptr || display->layers_on == 0 ? ERR_NOLAYERS : ERR_LAYERRANGE;
  }
  return ERR_WRONGUSAGE;
}

}  // namespace

int32_t brush_object_image(qvObjectHeader *object, int32_t flags, int32_t, qvShownImage *out) {
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get_from(reinterpret_cast<qvBrush *>(object), flags, &b)) return rc;
  out->object = b;
  out->image = brush_image_view(*b);
  out->hardware = b->hardware;
  out->display = b->display;
  out->vector = b->image_type == IMAGETYPE_VECTOR ? 1 : 0;
  out->scaled_vector = b->scaled_vector;
  out->own = &b->image;
  out->source =
      b->image_type == IMAGETYPE_VECTOR && b->source != nullptr && b->source->render != nullptr ? b->source : nullptr;
  return 0;
}

int32_t brush_select_target(qvVmState *L, int32_t type, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode,
                            int32_t option) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  bool already = false;
  if (int32_t rc = bgpic_select_begin(display, kind, type, ref, index, &already); rc != 0 || already) return rc;
  switch (type) {
    case BGPIC_TYPE:
      return bgpic_select_picture(L, type, ref, kind, index, mode, option);
    case BRUSH_TYPE:
      return select_brush(display, ref, kind, index, mode, option);
    case DISPOBJ_ANIM:
      return select_anim_frame(display, ref, kind, index, mode, option);
    default:
      // Layers are selected through their own library.
      return ERR_WRONGUSAGE;
  }
}

namespace {
constexpr int32_t kPathType = 49;

// The registry frame of ConvertToBrush's icon entry: its position from 1
// (anything else names no entry) and the selected image's bit.
int32_t icon_frame(int32_t position, int32_t selected) {
  if (position < 1 || position >= ICON_FRAME_SELECTED) return -1;
  return position | (selected != 0 ? ICON_FRAME_SELECTED : 0);
}
}  // namespace

int32_t brush_convert_object(qvVmState *L, int32_t type, qvObjectRef source, qvObjectRef *new_ref, int32_t frame,
                             int32_t selected) {
  // A path brush's items come from the table at argument `frame`.
  if (type == kPathType) return lib_services()->path_brush(L, new_ref, frame);
  if (type == BRUSH_TYPE && new_ref->handle == nullptr && new_ref->id == source.id && source.handle == nullptr)
    return ERR_WRONGUSAGE;
  if (new_ref->handle == nullptr && type == BRUSH_TYPE)
    if (int32_t rc = brush_free_by_id(L, *new_ref, false)) return rc;
  qvConvertSource src{};
  bool made = false;
  const int32_t asked = type == ICON_TYPE                             ? icon_frame(frame, selected)
                        : type == DISPOBJ_ANIM || type == kSpriteType ? frame
                                                                      : 0;
  if (int32_t rc = convert_source(L, type, source, asked, &src, &made)) return rc;
  if (new_ref->handle == nullptr && type != BRUSH_TYPE)
    if (int32_t rc = brush_free_by_id(L, *new_ref, false)) {
      if (made) img_free(&src.image);
      return rc;
    }
  qvBrushParts parts{};
  // Only a palette image brings its palette along.
  if (src.image.pixels == nullptr) {
    if (made && src.image.owns_palette) os_free(src.image.palette);
    src.image.palette = nullptr;
    src.image.owns_palette = false;
  }
  // Planes made for the conversion become the brush's as they are.
  int rc = 0;
  if (made)
    parts.image = src.image;
  else
    rc = img_crop(src.image, src.x, src.y, src.image.width, src.image.height, &parts.image);
  if (rc == 0) rc = brush_copy_cycle(src.cycle, src.cycle_count, &parts.cycle);
  if (rc != 0) {
    brush_free_parts(&parts);
    return rc;
  }
  parts.cycle_count = parts.cycle != nullptr ? src.cycle_count : 0;
  parts.source_pitch = src.image.width;
  parts.transparent = src.transparent;
  if (int32_t err = brush_insert(new_ref, parts, nullptr)) {
    brush_free_parts(&parts);
    return err;
  }
  return 0;
}

void brush_install_seams(void) {
  layer_set_collector(LAYER_COLLECT_BRUSHES, brush_collect_detached);
  qvLayerKindOps ops;
  ops.copy_object = brush_copy_for_layers;
  layer_register_kind(LAYER_BRUSH, ops);
}

void brush_remove_seams(void) {
  layer_set_collector(LAYER_COLLECT_BRUSHES, nullptr);
  layer_register_kind(LAYER_BRUSH, qvLayerKindOps{});
}
