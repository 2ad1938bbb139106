/*
 * Shows one image object on the current output in two halves: the find step looks the object up
 * through the registry and checks kind, depth and size, and the show step resolves coordinates,
 * inserts a layer or draws, and applies transform and transparency on the way. Both work on
 * borrowed planes of the object; changes go into private copies that scope objects free on return.
 * The current display and output come from disp_globals(), so the find step's result is meant to
 * be used before either changes. The remaining functions prepare a selected off-screen target,
 * make transformed copies and test palette depth, and the show step calls several of them.
 */
#include "display/window/display_object.h"

#include <cstdlib>
#include <iterator>

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/box_list.h"
#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "gfx/image/image_scale.h"
#include "gfx/image/image_transform.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "media/pictures/picture_load.h"
#include "quorvanta/error_codes.h"

namespace {

constexpr int32_t kPaletteDepth = 8;

// These are the target kinds that draw into an object's own planes, so the show step has planes
// prepared for them first. For other kinds that step is skipped.
bool is_selected_kind(int32_t kind) {
  return kind == TARGET_BITMAP || kind == TARGET_MASK || kind == TARGET_ALPHACHANNEL;
}

// The object type a kind is looked up as.
int32_t object_type(int32_t kind) { return kind == DISPOBJ_BRUSHPART ? int32_t{DISPOBJ_BRUSH} : kind; }

// The double buffer's dirty list does not grow: once full it stands for
// the whole picture at the next flip.
void add_dirty_box(qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height) {
  box_list_add(&display->dirty, x, y, width, height, false);
}

// The private parts the routine makes on its way; freed at the end
// unless handed to the caller.
struct qvPrivateParts {
  // Only planes made by this routine may be put here with owned set. A plane that passes to the
  // caller must be set to null first, or the destructor frees it under the caller.
  qvImage set{};
  bool owned = false;
  ~qvPrivateParts() {
    if (owned) img_free(&set);
  }
};

// A new alpha channel for the rectangle at level 255 - t: the object's
// alpha channel scaled, its mask expanded, or a plain fill.
int32_t transparent_alpha(const qvImage &image, int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t level,
                          bool whole, qvBitmap **out) {
  // With whole set, the plane covers the entire image, so the caller's sx and sy stay valid for
  // both colour and alpha. Without it the plane holds just the rectangle and is read from 0,0.
  const int32_t w = whole ? image.width : width, h = whole ? image.height : height;
  const int32_t ox = whole ? 0 : sx, oy = whole ? 0 : sy;
  qvBitmap *alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
  if (alpha == nullptr) return ERR_ALLOCALPHA;
  if (image.alpha != nullptr) {
    bmp_blit_plane(image.alpha, ox, oy, alpha, 0, 0, w, h, PLANE_COPY, 0);
    // The scaling runs on the copy, so the object's own channel keeps its values. At level 200 an
    // alpha of 255 becomes 200.
    bmp_scale_alpha(alpha, alpha, h, level);
  } else if (image.mask != nullptr) {
    bmp_mask_to_plane(image.mask, ox, oy, alpha, 0, 0, w, h, static_cast<uint8_t>(level));
  } else {
    bmp_fill_plane_rect(alpha, 0, 0, w, h, static_cast<uint8_t>(level));
  }
  *out = alpha;
  return 0;
}

}  // namespace

int32_t gfx_lookup_image(int32_t type, qvObjectRef ref, int32_t flags, int32_t frame, qvShownImage *out) {
  *out = qvShownImage{};
  // Planes the object lends pass straight through with the slot's result; the code below deals
  // only with a successful lookup that made new ones.
  const int32_t rc = rt_object_image(type, ref, flags, frame, out);
  if (rc != 0 || !out->made) return rc;
  // Its callers use what they are shown without owning it: planes made
  // for the call would be left to no one.
  img_free(&out->image);
  *out = qvShownImage{};
  return ERR_WRONGUSAGE;
}

// Selected means that the current output is the target's wrapper and wraps this very object: type,
// id and handle must all match. An anim must also match the frame, unless a negative frame asks
// for any of them.
bool gfx_object_is_selected(int32_t type, qvObjectRef ref, int32_t frame) {
  const qvDisplay *display = disp_globals().current;
  const qvBGPic *out = disp_globals().output;
  return display != nullptr && is_selected_kind(display->target_type) && out != nullptr &&
         out == display->target_wrapper && out->wrap_type == type && out->header.id == ref.id &&
         out->header.handle == ref.handle && (type != DISPOBJ_ANIM || frame < 0 || out->wrap_frame == frame);
}

// The comparison is exact, so a scale of 1.0001 already takes the scaling path.
bool gfx_matrix_is_identity(const qvTransform &m) { return m.sx == 1 && m.rx == 0 && m.ry == 0 && m.sy == 1; }

void gfx_transformed_size(const qvTransform &m, int32_t width, int32_t height, int32_t *out_width,
                          int32_t *out_height) {
  int32_t w = width, h = height;
  // Rotation, shear and mirroring need the extent of the transformed corners; a plain positive
  // scale is just a product. gfx_transform_copy branches on the same condition, and the two must
  // stay alike for the sizes to agree.
  if (m.rx != 0 || m.ry != 0 || m.sx < 0 || m.sy < 0) {
    gfx_transformed_extent(m, width, height, &w, &h, nullptr, nullptr);
  } else if (!gfx_matrix_is_identity(m)) {
    const qvDisplay *display = disp_globals().current;
    const qvBGPic *pic = display != nullptr ? display->bgpic : nullptr;
    // A picture of the background's size under the display's own scale takes the display's scaled
    // size as it stands. The product below is truncated and could come out a pixel smaller.
    const bool layer_scaled = pic != nullptr && display->scale_width > 0 && display->scale_flags.layerscale != 0 &&
                              m.sx == display->scale_x && m.sy == display->scale_y && pic->sized != nullptr &&
                              width == pic->sized->width && height == pic->sized->height;
    if (layer_scaled) {
      w = display->scale_width;
      h = display->scale_height;
    } else {
      // The cast drops the fraction: width 5 at scale 0.5 gives 2. Width 1 at 0.5 gives 0, which
      // the lower bound at the end lifts to 1.
      w = static_cast<int32_t>(width * m.sx);
      h = static_cast<int32_t>(height * m.sy);
    }
  }
  *out_width = w < 1 ? 1 : w;
  *out_height = h < 1 ? 1 : h;
}

int32_t gfx_transform_copy(const qvImage &src, int32_t src_x, int32_t src_y, int32_t width, int32_t height, int32_t *x,
                           int32_t *y, const qvDisplayOptions &options, qvImage *out, int32_t *out_width,
                           int32_t *out_height) {
  const qvTransform &m = options.matrix;
  // Position and size are worked out in locals, so the caller's x, y and outputs stay unchanged
  // when the transform fails.
  int32_t nx = *x, ny = *y, nw = width, nh = height;
  gfx_transform_bounds(*x, *y, width, height, options.anchorx, options.anchory, m, &nx, &ny, nullptr, nullptr);
  gfx_transformed_size(m, width, height, &nw, &nh);
  qvImage made{};
  const bool smooth = options.smoothscale != 0;
  // The copy holds planes only: palette, depth and pen stay the source's.
  const qvImage planes = img_of_planes(src.rgb, src.pixels, src.mask, src.alpha);
  int rc;
  if (m.rx != 0 || m.ry != 0 || m.sx < 0 || m.sy < 0) {
    rc = gfx_transform_image(planes, src_x, src_y, width, height, m, smooth, 0, disp_globals().current, &made);
    // The transform reports the size it really produced, and that replaces the size computed
    // beforehand.
    nw = made.width, nh = made.height;
  } else if (!gfx_matrix_is_identity(m)) {
    rc = gfx_scale_image(planes, src_x, src_y, nullptr, width, height, nw, nh, smooth, disp_globals().current, &made);
  } else {
    rc = gfx_copy_image(planes, src_x, src_y, width, height, false, false, nullptr, nullptr, &made);
  }
  if (rc != 0) return rc;
  // The scale and copy branches produce nw x nh planes, so the record is given that size here,
  // whichever branch made it.
  made.width = nw;
  made.height = nh;
  *out = made;
  *x = nx;
  *y = ny;
  *out_width = nw;
  *out_height = nh;
  return 0;
}

int32_t gfx_transform_copy(qvImageSource *source, const qvImage &src, int32_t src_x, int32_t src_y, int32_t width,
                           int32_t height, int32_t *x, int32_t *y, const qvDisplayOptions &options, qvImage *out,
                           int32_t *out_width, int32_t *out_height) {
  const qvTransform &m = options.matrix;
  // The source is asked only when there is something to transform; otherwise the object's existing
  // planes are good enough to copy or scale.
  if (source == nullptr || gfx_matrix_is_identity(m))
    return gfx_transform_copy(src, src_x, src_y, width, height, x, y, options, out, out_width, out_height);
  int32_t nx = *x, ny = *y, nw = width, nh = height;
  gfx_transform_bounds(*x, *y, width, height, options.anchorx, options.anchory, m, &nx, &ny, nullptr, nullptr);
  gfx_transformed_size(m, width, height, &nw, &nh);
  // The matrix applies to the object as it is shown; the source draws from
  // its natural size, which an object scaled before no longer has.
  int32_t natural_width = 0, natural_height = 0;
  plugin_image_size(source, &natural_width, &natural_height);
  // The factor turns natural units into shown units. A source 200 wide that is shown 100 wide
  // gives fx 0.5; a matrix sx of 2 then becomes 1, and the drawing comes out 200 wide, which is
  // the nw computed above. A natural size of 0 leaves the factor at 1.
  const double fx = natural_width > 0 ? static_cast<double>(width) / natural_width : 1.0;
  const double fy = natural_height > 0 ? static_cast<double>(height) / natural_height : 1.0;
  // fx goes with the two coefficients applied to the source's x, and fy with the two applied to
  // its y, because the object was scaled before the matrix acts.
  const double matrix[4] = {m.sx * fx, m.rx * fx, m.ry * fy, m.sy * fy};
  uint32_t *pixels = nullptr;
  int32_t pitch = 0, alpha = 0;
  // On success the pixel buffer belongs to this function and has to be released with std::free
  // below.
  if (int32_t rc = plugin_image_transform(source, matrix, nw, nh, &pixels, &pitch, &alpha, nullptr, nullptr)) return rc;
  qvImage made{};
  made.width = nw;
  made.height = nh;
  // Only the colour plane is taken here; the alpha channel is built separately from the same
  // pixels, so the buffer must live until both are done.
  int rc = bmp_from_argb(pixels, -1, nw, nh, pitch, false, 0, nullptr, &made.rgb, nullptr, nullptr);
  if (rc == 0) {
    made.alpha = bmp_alpha_from_argb(pixels, nw, nh, pitch);
    if (made.alpha == nullptr) rc = ERR_ALLOCALPHA;
  }
  // Both planes are copies by now, so the buffer goes on success and on failure alike.
  std::free(pixels);
  if (rc != 0) {
    // An error means the alpha channel was never made or came back null, so the colour plane is
    // the only thing that can be left to free.
    bmp_free_rgb(made.rgb);
    return rc;
  }
  *out = made;
  *x = nx, *y = ny;
  *out_width = nw, *out_height = nh;
  return 0;
}

bool brush_check_target_depth(int32_t depth) {
  const qvDisplay *display = disp_globals().current;
  // With no current display there is nothing to compare against, and any depth passes.
  if (display == nullptr) return true;
  int32_t limit = 0;
  if (display->target_type == TARGET_DISPLAY) {
    if (display->pic.pixels != nullptr && display->bgpic != nullptr) limit = display->bgpic->depth;
  } else if (display->target.pixels != nullptr) {
    limit = display->target.depth;
  }
  // A limit of 0 means the target holds no palette pixels, so every depth is accepted. With a
  // target of depth 4, an image of depth 4 passes and one of depth 8 is refused.
  return limit == 0 || depth <= limit;
}

bool gfx_check_palette_depth(const uint32_t *palette, int32_t depth) {
  // The target's depth matters only when pens are written as they are. An image without a palette,
  // or the remapping mode, passes without looking at the target.
  return palette == nullptr || gfx_draw_palette_mode() == PALETTEMODE_REMAP || brush_check_target_depth(depth);
}

int32_t brush_ensure_alpha_channel(qvBitmap **alpha, qvBitmap **mask, int32_t width, int32_t height, int32_t level) {
  // An existing channel is scaled in place, so the caller must own it. The show step passes only
  // its private copy here.
  if (*alpha != nullptr) {
    bmp_scale_alpha(*alpha, *alpha, height, level);
    return 0;
  }
  qvBitmap *made = bmp_alloc_alpha(width, height, 1, nullptr, 0);
  if (made == nullptr) return ERR_ALLOCALPHA;
  if (*mask != nullptr) {
    bmp_mask_to_plane(*mask, 0, 0, made, 0, 0, width, height, static_cast<uint8_t>(level));
    // The mask is freed only after its bits have been carried into the new channel. If the
    // allocation above fails, the caller still has its mask.
    bmp_free_mask(*mask);
    *mask = nullptr;
  } else {
    bmp_fill_plane_rect(made, 0, 0, width, height, static_cast<uint8_t>(level));
  }
  *alpha = made;
  return 0;
}

// Works on the current display's target and returns 0 without doing anything when the output is
// the double buffer or the target is neither a mask nor an alpha channel. It can be called before
// each draw, since planes that already exist are kept.
int32_t gfx_prepare_target(void) {
  qvDisplay *display = disp_globals().current;
  qvBGPic *out = disp_globals().output;
  if (display == nullptr || out == nullptr || out == display->dbuf_bgpic) return 0;
  const int32_t kind = display->target_type;
  if (kind != TARGET_MASK && kind != TARGET_ALPHACHANNEL) return 0;
  // The record whose mask or alpha channel the target gets; brushes and
  // anims also have their depth raised to 32 with it.
  qvImage *own = nullptr;
  bool own_depth = false;
  qvBitmap *rgb = nullptr;
  int32_t width = out->base != nullptr ? out->base->width : 0, height = out->base != nullptr ? out->base->height : 0;
  if (out->wrap_type == BGPIC_TYPE) {
    auto *pic = static_cast<qvBGPic *>(out->wrap_object);
    if (pic == nullptr || pic->base == nullptr) return ERR_WRONGUSAGE;
    own = pic->base, rgb = pic->base->rgb;
    width = pic->base->width, height = pic->base->height;
  } else if (out->wrap_type == DISPOBJ_BRUSH || out->wrap_type == DISPOBJ_ANIM) {
    qvShownImage image{};
    const int32_t flags = OBJGET_MODIFY | (display->target_flag != 0 ? OBJGET_HARDWARE : 0);
    const qvObjectRef ref{out->header.id, out->header.handle};
    if (int32_t rc = gfx_lookup_image(out->wrap_type, ref, flags, out->wrap_frame, &image)) return rc;
    // The planes are attached through image.own, the object's record, so they outlast this call.
    // The local image serves only for its size and to see which planes there are.
    own = image.own, own_depth = true, rgb = image.image.rgb;
    width = image.image.width, height = image.image.height;
    // Pens are range-checked by shifting out the target's depth: at depth 4, pen 15 shifts to 0
    // and passes, while pen 16 shifts to 1 and gives ERR_PENRANGE.
    if (image.image.pixels != nullptr) {
      // A palette target is drawn through its pens: no plane is made.
      if (kind == TARGET_ALPHACHANNEL && gfx_draw_palette_mode() == PALETTEMODE_PEN &&
          (gfx_draw_pen() >> display->target.depth) != 0)
        return ERR_PENRANGE;
      return 0;
    }
  } else {
    return ERR_WRONGUSAGE;
  }
  if (display->target.pixels != nullptr) return 0;
  // A target with the hardware flag has only its bitmap prepared; no mask or alpha channel is
  // attached to it.
  if (display->target_flag != 0 && rgb != nullptr) return bmp_prepare_video(rgb), 0;
  if (own == nullptr) return 0;
  qvBitmap **mask_slot = &own->mask, **alpha_slot = &own->alpha;
  // An RGB image with a plane of its own has depth 32.
  if (own_depth && own->depth > kPaletteDepth) own->depth = 32;
  // In both branches the wanted plane is in place before the other one is freed, so a failed
  // allocation leaves the object with the planes it had. The contents of the dropped plane are not
  // converted: the new one starts fully visible or opaque.
  if (kind == TARGET_MASK) {
    if (*mask_slot == nullptr) {
      qvBitmap *mask = bmp_alloc_mask(rgb, width, height, 0, nullptr, 0);
      if (mask == nullptr) return ERR_ALLOCMASK;
      bmp_mask_fill_rect(mask, 0, 0, width, height, MASKVISIBLE);
      *mask_slot = mask;
    }
    // The target is pointed at the plane on each call, also when it existed before, since drawing
    // goes through display->target.
    display->target.mask = *mask_slot;
    if (*alpha_slot != nullptr) {
      bmp_free_alpha(*alpha_slot);
      *alpha_slot = nullptr;
    }
  } else {
    if (*alpha_slot == nullptr) {
      qvBitmap *alpha = bmp_alloc_alpha(width, height, 1, nullptr, 0);
      if (alpha == nullptr) return ERR_ALLOCALPHA;
      bmp_fill_plane_rect(alpha, 0, 0, width, height, 255);
      *alpha_slot = alpha;
    }
    display->target.alpha = *alpha_slot;
    if (*mask_slot != nullptr) {
      bmp_free_mask(*mask_slot);
      *mask_slot = nullptr;
    }
  }
  return 0;
}

int32_t gfx_find_display_object(const qvDisplayObject &a, qvDisplayObjectFound *out) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  if ((a.flags & DISPOBJ_RERENDER) != 0) return ERR_WRONGUSAGE;  // no layers to re-render
  const int32_t type = object_type(a.kind);
  // DISPOBJ_DETACHED is made of two bits, and one of them, 0x8, is also DISPOBJ_RESCALE. The full
  // comparison keeps a plain rescale request from being taken as a search for detached objects.
  int32_t lookup_flags = (a.flags & DISPOBJ_DETACHED) == DISPOBJ_DETACHED ? OBJGET_DETACHED : 0;
  // Hardware images are admitted only when the output can take them: a hardware double buffer that
  // is on, or a target with the hardware flag.
  if ((display->dbuf_on != 0 && display->hard_dbuf != 0) || display->target_flag != 0) lookup_flags |= OBJGET_HARDWARE;

  // Step 1: the object, its parts and its whole size.
  if (gfx_object_is_selected(type, a.ref, a.frame))
    if (int32_t rc = bgpic_end_select(display, false)) return rc;
  // The lookup comes after the selection has been ended above, so it sees the object as it is once
  // it is no longer the drawing target.
  qvShownImage image{};
  int32_t width = a.width, height = a.height;
  if (type == DISPOBJ_BRUSH || type == DISPOBJ_ANIM || type == DISPOBJ_VIDEO || type == DISPOBJ_TEXTOBJECT) {
    if (int32_t rc = gfx_lookup_image(type, a.ref, lookup_flags, a.frame, &image)) return rc;
    // A hardware image is tied to the display it was made for and cannot be shown on another one.
    if (image.hardware != 0 && image.display != display) return ERR_INCOMPATBRUSH;
    if (a.kind == DISPOBJ_BRUSHPART && image.vector != 0) return ERR_BRUSHTYPE;
    if (image.scaled_vector != 0 && display->layers_on != 0) return ERR_TFVBRUSH;
    // A whole object brings its own size and overrides the caller's; a brush part keeps the
    // requested size, which the show step clips to the image.
    if (a.kind != DISPOBJ_BRUSHPART) width = image.image.width, height = image.image.height;
  } else if (a.kind == DISPOBJ_BGPICPART) {
    qvBGPic *pic = display->bgpic;
    // Id -1 together with a null handle keeps the display's own picture; any other reference is
    // looked up and replaces it.
    if (a.ref.id != -1 || a.ref.handle != nullptr)
      if (int32_t rc = bgpic_get(a.ref, lookup_flags & OBJGET_DETACHED, &pic)) return rc;
    if (pic == nullptr || pic->sized == nullptr) return ERR_WRONGUSAGE;
    const qvImage *set = pic->sized;
    image = qvShownImage{};
    image.object = pic;
    image.image = *set;
    image.image.palette = pic->palette;
    // The palette is borrowed from the picture, so this view must not be taken for its owner.
    image.image.owns_palette = false;
    image.image.depth = pic->depth;
    img_set_pen(&image.image, pic->transparent_pen);
  } else {
    if (a.image.rgb == nullptr) return ERR_WRONGUSAGE;
    image.image.rgb = a.image.rgb;
    image.image.width = width, image.image.height = height;
  }

  // Steps 2 to 6: depth, size, tags and coordinates.
  if (image.image.pixels != nullptr && image.image.depth <= kPaletteDepth &&
      !gfx_check_palette_depth(image.image.palette, image.image.depth))
    return ERR_DEPTHMISMATCH;
  // This also catches a caller's bitmap or part given with no size. The result is filled in only
  // after it, so *out is untouched on every error.
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  out->display = display;
  out->type = type;
  out->image = image;
  out->width = width;
  out->height = height;
  return 0;
}

int32_t gfx_show_display_object(const qvDisplayObject &a, const qvDisplayObjectFound &found) {
  qvDisplay *display = found.display;
  const int32_t type = found.type;
  const qvShownImage &image = found.image;
  int32_t width = found.width, height = found.height;
  qvDisplayOptions options{};
  qvDisplayStyle style{};
  // This stays null when the caller gives options but no style, so each later use tests it first.
  const qvDisplayStyle *use_style = a.style;
  if (a.options != nullptr) {
    options = *a.options;
  } else {
    gfx_init_display_options(&options, &style, 0, 0, 0, 0);
    if (use_style == nullptr) use_style = &style;
  }
  int32_t x = gfx_resolve_x(a.x, width, 0, options.anchorx);
  int32_t y = gfx_resolve_y(a.y, height, 0, options.anchory);
  int32_t sx = 0, sy = 0;
  if (a.kind == DISPOBJ_BRUSHPART || a.kind == DISPOBJ_BGPICPART) {
    // Only parts have a source corner; for everything else it stays 0,0 and the whole image is
    // shown.
    sx = gfx_resolve_x(a.src_x, width, image.image.width, 0);
    sy = gfx_resolve_y(a.src_y, height, image.image.height, 0);
  }
  if (sx < 0 || sy < 0) return ERR_NEGCOORDS;
  if (sx >= image.image.width || sy >= image.image.height) return ERR_COORDSRANGE;
  // A part that runs over the edge is cut, not refused: 30 columns from corner 90 of an image 100
  // wide leave 10. A corner on or past the edge was already an error above.
  if (width > image.image.width - sx) width = image.image.width - sx;
  if (height > image.image.height - sy) height = image.image.height - sy;

  // Step 7: a selected target gets its planes.
  if (is_selected_kind(display->target_type))
    if (int32_t rc = gfx_prepare_target()) return rc;

  const bool hand_back = a.out_image != nullptr;
  const bool identity = gfx_matrix_is_identity(options.matrix);

  // Step 9: layers on: the layer shows the object.
  if (display->layers_on != 0) {
    // An anim's layer keeps its frame where a part keeps its corner.
    const int32_t part_x = type == DISPOBJ_ANIM ? a.frame : sx;
    // The record points at this function's local options and style and at the found image, so
    // those pointers hold only for the duration of the add_layer call. The position is passed
    // before the anchor offset is taken off.
    const qvLayerInsert insert{a.kind,    a.ref,  part_x,        sy,         x, y, width, height, &options,
                               use_style, &image, a.flags | 0x2, a.out_layer};
    if (int32_t rc = disp_services()->add_layer(rt_main_state(), disp_globals().output, insert)) return rc;
    const bool special = use_style != nullptr && use_style->special != 0;
    // After the insertion a plain object is also drawn directly by the steps below. A transform, a
    // special style, a hardware image, a hand-back or one of the two flags ends the work with the
    // layer.
    if (!identity || special || (a.flags & (DISPOBJ_LAYER_ONLY | DISPOBJ_NO_DRAW)) != 0 || image.hardware != 0 ||
        hand_back)
      return 0;
  }

  // Steps 10 and 11: transformed copy, filters and transparency.
  qvPrivateParts copy;
  // These are borrowed planes. Replacing a pointer in this local record changes what is drawn and
  // leaves the object alone.
  qvImage parts = img_of_planes(image.image.rgb, image.image.pixels, image.image.mask, image.image.alpha);
  int32_t src_w = image.image.width, src_h = image.image.height;
  if (!identity) {
    int32_t tw = 0, th = 0;
    // A brush part is always transformed from its pixels, because a source draws the whole object
    // and not a rectangle of it.
    qvImageSource *source = a.kind != DISPOBJ_BRUSHPART ? image.source : nullptr;
    if (int32_t rc = gfx_transform_copy(source, parts, sx, sy, width, height, &x, &y, options, &copy.set, &tw, &th))
      return rc;
    // From here each return frees the copy, including the error returns below.
    copy.owned = true;
    parts = copy.set;
    // The copy contains just the requested rectangle, so it is read from its own corner, and its
    // size replaces both the drawn size and the source size.
    sx = sy = 0;
    width = src_w = tw;
    height = src_h = th;
  }
  if (use_style != nullptr && gfx_filters_enabled(use_style->filters) && image.hardware != 0) return ERR_HWBRUSHFUNC;
  qvBitmap *extra_alpha = nullptr;
  if (use_style != nullptr && use_style->transparency != 0) {
    // Transparency counts the other way round from alpha: 55 becomes level 200, and 255 becomes
    // level 0, fully invisible.
    const int32_t level = 255 - use_style->transparency;
    if (image.image.pixels != nullptr) return ERR_NOPALETTEIMAGE;
    if (image.hardware != 0) return ERR_HWBRUSHFUNC;
    // A private copy can take the level in its own planes. Without one a separate channel is made,
    // because changing the object's alpha would make it fainter each time it was shown.
    if (copy.owned) {
      if (int32_t rc = brush_ensure_alpha_channel(&copy.set.alpha, &copy.set.mask, src_w, src_h, level)) return rc;
      parts = copy.set;
    } else {
      // Colour and alpha are read with the same offset. A part starting away from 0,0 therefore
      // needs a channel of the full image, while one starting at 0,0 gets by with a channel of its
      // own size.
      const bool whole = sx != 0 || sy != 0;
      if (int32_t rc = transparent_alpha(image.image, sx, sy, width, height, level, whole, &extra_alpha)) return rc;
      parts.alpha = extra_alpha;
      // The mask's shape is already contained in the new channel, so the draw must not apply it
      // again.
      parts.mask = nullptr;
      if (!whole) sx = sy = 0, src_w = width, src_h = height;
    }
  }
  // Takes charge of the separate channel so that it is freed on every way out, after the draw has
  // used it.
  qvPrivateParts alpha_part;
  alpha_part.set.alpha = extra_alpha;
  alpha_part.owned = extra_alpha != nullptr;

  // Step 12: the anchor, or the image handed back.
  if (hand_back) {
    *a.out_image = qvImage{};
    a.out_image->rgb = parts.rgb;
    a.out_image->pixels = parts.pixels;
    a.out_image->palette = image.image.palette;
    a.out_image->depth = image.image.depth;
    a.out_image->width = src_w;
    a.out_image->height = src_h;
    // With 1 the caller must free the colour plane; with 0 it is still the object's and must be
    // left alone.
    if (a.out_owned != nullptr) *a.out_owned = copy.owned ? 1 : 0;
    if (copy.owned) {
      // The caller frees the colour plane it was handed; the rest goes here.
      copy.set.rgb = nullptr;
      copy.set.pixels = nullptr;
    }
    return 0;
  }
  if ((a.flags & (DISPOBJ_NO_DRAW | DISPOBJ_RESCALE)) != 0) return 0;
  // The anchor offset uses the final width, after clipping and transform: x 300, width 100 and
  // anchor 0.5 draw from 250. It is taken off only now because the transform also works with the
  // anchored position.
  x -= static_cast<int32_t>(width * options.anchorx);
  y -= static_cast<int32_t>(height * options.anchory);

  // Step 13: the draw.
  if (display->target_type == TARGET_PICTURE) return 0;
  // While layer scaling is active with a scale other than 1, nothing is drawn straight to the
  // display; off-screen targets are still drawn.
  const bool layer_scaled = display->scale_flags.layerscale != 0 && (display->scale_x != 1 || display->scale_y != 1);
  if (display->target_type == TARGET_DISPLAY && layer_scaled) return 0;
  // Needed only for a double buffer in software. It comes after clipping and anchoring, so the box
  // is the rectangle really drawn.
  if (display->dbuf_on != 0 && display->hard_dbuf == 0) add_dirty_box(display, x, y, width, height);
  const qvBGPic *out = disp_globals().output;
  qvDrawImage draw{};
  draw.src.rgb = parts.rgb;
  draw.src_x = sx;
  draw.src_y = sy;
  draw.x = x;
  draw.y = y;
  draw.width = width;
  draw.height = height;
  draw.src.width = src_w;
  draw.src.height = src_h;
  // A selected target's planes and pens are the routine's own business.
  if (display->target_type != TARGET_DISPLAY) draw.dst.rgb = display->target.rgb;
  draw.dst.width = out != nullptr && out->sized != nullptr ? out->sized->width : 0;
  draw.dst.height = out != nullptr && out->sized != nullptr ? out->sized->height : 0;
  // A selected target is measured by its base image; the size set above, from the sized picture,
  // holds for ordinary output.
  if (out != nullptr && out == display->target_wrapper && out->base != nullptr) {
    draw.dst.width = out->base->width;
    draw.dst.height = out->base->height;
  }
  draw.flags = DRAWF_BACKGROUND | DRAWF_COMPOSELAYERS | DRAWF_DIRECT;
  draw.src.mask = parts.mask;
  draw.src.alpha = parts.alpha;
  draw.src.pixels = parts.pixels;
  // Palette and transparent pen come from the object even when the planes are a transformed copy,
  // since such a copy carries planes only.
  draw.src.palette = image.image.palette;
  draw.transparent_pen = img_pen(image.image);
  draw.palette_mode = draw.pen = draw.dither_mode = -1;
  draw.clip = out != nullptr ? out->clip : nullptr;
  disp_draw_image(draw);
  // Marks the off-screen target as changed; drawing to an ordinary output sets no mark here.
  if (out != nullptr && out == display->target_wrapper) disp_globals().output->modified = 1;
  return 0;
}

// The found record borrows the object's planes, so nothing may free or change the object between
// the halves. A command that calls them separately has to keep to the same rule.
int32_t gfx_display_object(const qvDisplayObject &args) {
  qvDisplayObjectFound found;
  if (int32_t rc = gfx_find_display_object(args, &found)) return rc;
  return gfx_show_display_object(args, found);
}
