/*
 * Draws one picture, made of RGB, palette pixels or a bare alpha channel, onto the current
 * display. disp_draw_image fills in default modes and hands a private copy of the request to a
 * qvDraw, whose run clips it, shapes it by the clip mask, chooses a destination, draws, updates
 * the target's other planes and then shows the result. Hardware double buffering and overlapping
 * sprites leave this path early; the sprite path calls disp_draw_image again with sprites switched
 * off, so the recursion ends. The steps share their state through qvDraw's members, so their order
 * matters. disp_draw_image_to_output draws nothing itself but prepares a request aimed at the
 * current output.
 */
#include "display/window/draw_image.h"

#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_present.h"
#include "display/window/display_refresh.h"
#include "gfx/gfx_services.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "quorvanta/plugin.h"
#include "runtime/registry/registry.h"

namespace {

const qvDrawPaletteHooks &palette_hooks() { return disp_services()->draw_palette; }

// Corners are inclusive, so sharing a single column or row counts: 0 to 9 overlaps 9 to 20, but
// not 10 to 20.
bool boxes_overlap(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1, int32_t by1, int32_t bx2,
                   int32_t by2) {
  return ay2 >= by1 && by2 >= ay1 && ax2 >= bx1 && bx2 >= ax1;
}

bool autoscaled(const qvDisplay *d) {
  return d->scale_flags.autoscale != 0 && d->scale_width > 0 && d->scale_height > 0;
}

// Falls back to the base image when nothing else is shown; null means that the display has no
// picture at all.
const qvImage *shown_set(const qvDisplay *d) {
  return d->bgpic == nullptr ? nullptr : d->bgpic->shown != nullptr ? d->bgpic->shown : d->bgpic->base;
}

uint32_t *bg_palette(const qvDisplay *d) { return d->bgpic != nullptr ? d->bgpic->palette : nullptr; }
int32_t bg_depth(const qvDisplay *d) { return d->bgpic != nullptr ? d->bgpic->depth : 0; }

// Recomposes a rectangle of the picture's layers (options as the compositor
// says). The routine runs on the main thread, whose script state is the one
// a text layer's tag values name variables of.
void recompose(qvDisplay *d, qvBGPic *pic, int32_t x, int32_t y, int32_t width, int32_t height, int32_t options) {
  disp_services()->compose_rect(rt_main_state(), d, pic, nullptr, x, y, width, height, options);
}

// The temporary plane of a shaped clip (a mask, an alpha channel or palette
// pixels, in its image's plane of that kind), freed at the end of the draw
// when it was allocated for this draw alone; the core's scratch plane is
// only borrowed.
struct qvClipTemp {
  qvImage image{};
  bool owned = false;
  qvClipTemp() = default;
  // Copying is ruled out because two owners of one plane would both free it.
  qvClipTemp(const qvClipTemp &) = delete;
  qvClipTemp &operator=(const qvClipTemp &) = delete;
  ~qvClipTemp() {
    if (owned) img_free(&image);
  }
};

// A plane of the kind for the clip: one the adapter owns for this draw, or
// the core's scratch plane.
qvBitmap *clip_plane(qvClipTemp *temp, int32_t kind, int32_t width, int32_t height, int32_t row_bytes) {
  qvBitmap **slot = kind == BMP_KIND_MASK    ? &temp->image.mask
                    : kind == BMP_KIND_ALPHA ? &temp->image.alpha
                                             : &temp->image.pixels;
  if (gfx_adapter_has(QV_ADAPTER_OWNS_BITMAPS)) {
    // Ownership is set before allocating. If the allocation fails, the slot holds null and the
    // destructor frees an image without planes.
    temp->owned = true;
    *slot = kind == BMP_KIND_MASK    ? bmp_alloc_mask(nullptr, width, height, 1, nullptr, 0)
            : kind == BMP_KIND_ALPHA ? bmp_alloc_alpha(width, height, 1, nullptr, 0)
                                     : bmp_alloc_palette(width, height, 1);
    return *slot;
  }
  *slot = gfx_clip_scratch_plane(kind, width, height, row_bytes);
  // row_bytes counts for the scratch plane alone; an adapter's plane gets its own row length,
  // which is why clip_mask reads the length back from the lock.
  return *slot;
}

// One object serves one draw: run clips a_ in place and may swap its source planes, so a second
// run would start from altered values.
class qvDraw {
 public:
  qvDraw(qvDrawImage a, qvDisplay *d) : a_(a), d_(d) {}
  void run();

 private:
  bool clip_mask();
  void sprite_path(const qvScreenSprite *sprite);
  bool choose_destination();
  void draw_parts();
  void update_target_planes();
  void mirror_and_show();
  void show_straight(qvBitmap *rgb, qvBitmap *pixels, const uint32_t *palette);
  void pen_mask(qvBitmap *mask, int mode);

  bool rgb_source() const { return a_.src.rgb != nullptr; }
  // An alpha channel without any colours is a shape to be filled; transparent_pen then carries the
  // fill colour instead of a pen number.
  bool coverage() const { return a_.src.rgb == nullptr && a_.src.pixels == nullptr && a_.src.alpha != nullptr; }
  int32_t selection_mode() const { return gfx_services()->target().selection_mode; }
  bool offscreen() const { return (a_.flags & DRAWF_OFFSCREEN) != 0; }

  // A private copy, so clipping and plane replacement do not reach the caller's request.
  qvDrawImage a_;
  qvDisplay *d_;
  qvBitmap *rgb_mask_ = nullptr;     // the RGB picture's mask
  qvBitmap *pixels_mask_ = nullptr;  // the palette pixels' mask
  qvClipTemp temp_;
  // Where step 9 draws: RGB and palette pixels with their palette and
  // depth (planes borrowed, never freed here).
  qvImage dst_{};
  // Stays false unless choose_destination picks one of the display's own buffers and the caller
  // has not asked for DRAWF_NOPRESENT.
  bool show_ = false;
  bool draw_ = true;  // step 9 runs
};

void qvDraw::run() {
  // The source mask belongs to the palette pixels when there are any, otherwise to the RGB
  // picture. At most one of the two members is set here, and clip_mask may later replace it.
  rgb_mask_ = a_.src.pixels != nullptr ? nullptr : a_.src.mask;
  pixels_mask_ = a_.src.pixels != nullptr ? a_.src.mask : nullptr;
  if (a_.src_x < 0 || a_.src_y < 0) return;
  const bool use_clip = a_.clip != nullptr && (a_.flags & DRAWF_NOCLIPREGION) == 0;
  // DRAWF_RESOLVED means that the caller has already clipped the rectangle. Otherwise the source
  // start, the destination start and the size are adjusted together, so that each pixel keeps its
  // place.
  if ((a_.flags & DRAWF_RESOLVED) == 0) {
    qvClipRect rect{};
    if (use_clip) rect = qvClipRect{a_.clip->x, a_.clip->y, a_.clip->width, a_.clip->height};
    gfx_clip_blit(use_clip ? &rect : nullptr, &a_.src_x, &a_.src_y, &a_.x, &a_.y, &a_.width, &a_.height, a_.src.width,
                  a_.src.height, a_.dst.width, a_.dst.height, use_clip);
  }
  if (a_.width <= 0 || a_.height <= 0) return;
  // In hardware double buffering a direct draw goes straight to the presenter, masks and alpha
  // included. Sprites, the clip mask and the target's planes are not considered on this path.
  if (d_->hard_dbuf != 0 && (a_.flags & DRAWF_DIRECT) != 0) {
    disp_present(a_.src.rgb, a_.src_x, a_.src_y, d_, a_.x, a_.y, a_.width, a_.height, 0, 0, 0, rgb_mask_, a_.src.alpha,
                 a_.src.pixels, a_.src.palette, a_.transparent_pen, nullptr);
    return;
  }
  if ((a_.flags & DRAWF_NOSPRITES) == 0 && d_->bgpic != nullptr) {
    // The first overlapping sprite is enough, because sprite_path recomposes the whole drawn
    // rectangle and not just the part under that sprite.
    for (const qvScreenSprite *s = d_->bgpic->sprites; s != nullptr; s = s->next) {
      if (boxes_overlap(a_.x, a_.y, a_.x + a_.width - 1, a_.y + a_.height - 1, s->x, s->y, s->x + s->width - 1,
                        s->y + s->height - 1)) {
        sprite_path(s);
        return;
      }
    }
  }
  // The clip mask comes after the sprite test because sprite_path passes the clip on to its inner
  // draw, which applies the mask there. If no shaped plane can be had, the draw is dropped rather
  // than done unclipped.
  if (use_clip && a_.clip->mask != nullptr && !clip_mask()) return;
  if (!choose_destination()) return;
  if (draw_) draw_parts();
  if (!offscreen()) update_target_planes();
  mirror_and_show();
}

// Replaces one source part by a plane in source coordinates that holds the
// part where the clip mask is set: false when no plane can be had.
bool qvDraw::clip_mask() {
  const qvClipRegion &clip = *a_.clip;
  qvScopedPlane bits(clip.mask, false);
  if (!bits) return false;
  qvClipMaskJob job{};
  job.clip = bits.data;
  job.clip_row_bytes = bits.row_bytes;
  // The offset from the clip region's corner to the first drawn pixel: drawing at x = 30 with a
  // region at x = 20 starts in mask column 10.
  job.clip_dx = a_.x - clip.x;
  job.clip_dy = a_.y - clip.y;
  job.x = a_.src_x;
  job.y = a_.src_y;
  job.width = a_.width;
  job.height = a_.height;
  // The plane keeps source coordinates, so later steps can use src_x and src_y unchanged. It
  // reaches down to the last row needed: src_y = 20 with a height of 30 takes 50 rows.
  const int32_t rows = a_.src_y + a_.height;
  qvBitmap **replaced;
  qvBitmap *part;
  int32_t kind, row_bytes;
  // The part that already decides visibility is the one to shape: the alpha channel first, then
  // palette pixels through their transparent pen, else the mask.
  if (a_.src.alpha != nullptr) {
    replaced = &a_.src.alpha, part = a_.src.alpha, kind = BMP_KIND_ALPHA, row_bytes = a_.src.width;
  } else if (a_.src.pixels != nullptr && a_.transparent_pen >= 0) {
    replaced = &a_.src.pixels, part = a_.src.pixels, kind = BMP_KIND_PALETTE, row_bytes = a_.src.width;
    // Pixels outside the clip mask become the transparent pen, so the normal pen test skips them
    // later.
    job.fill = static_cast<uint8_t>(a_.transparent_pen);
  } else {
    replaced = a_.src.pixels != nullptr ? &pixels_mask_ : &rgb_mask_;
    // May be null for an opaque source; the new mask then comes from the clip mask alone.
    part = *replaced;
    kind = BMP_KIND_MASK;
    const int32_t n = a_.src.rgb != nullptr ? static_cast<int32_t>(bmp_get_attr(a_.src.rgb, 9)) : a_.src.width;
    // The longer of the two widths sets the row length, so a row holds at least the picture's
    // width.
    row_bytes = bmp_plane_row_bytes(BMP_KIND_MASK, a_.src.width, n > a_.src.width ? n : a_.src.width);
  }
  qvScopedPlane source(part, false);
  // A source mask shares its rows with the plane, so the plane takes the
  // mask's row length.
  if (kind == BMP_KIND_MASK && source) row_bytes = source.row_bytes;
  qvBitmap *plane = clip_plane(&temp_, kind, a_.src.width, rows, row_bytes);
  if (plane == nullptr) return false;
  // The row length the lock reports: an adapter's plane may be padded.
  qvScopedPlane out(plane, true);
  if (!out) return false;
  job.dst = out.data;
  job.dst_pitch = out.row_bytes;
  if (kind == BMP_KIND_MASK) {
    job.second_mask = source ? source.data : nullptr;
    // The job carries one row length for the new mask and the source mask, so differing lengths
    // cannot be combined and the draw is given up.
    if (source && source.row_bytes != out.row_bytes) return false;
  } else {
    // Unlike a mask, an alpha channel or palette pixels must be readable, since their values are
    // copied into the plane.
    if (!source) return false;
    job.src = source.data;
    job.src_pitch = source.row_bytes;
  }
  gfx_apply_clip_mask(job);
  *replaced = plane;
  // The planes opened here are released on return, before draw_parts reads the new plane. The
  // plane itself lives in temp_ as long as the qvDraw does.
  return true;
}

void qvDraw::sprite_path(const qvScreenSprite *) {
  qvBGPic *pic = d_->bgpic;
  const qvImage *set = shown_set(d_);
  const int32_t width = set != nullptr ? set->width : 0, height = set != nullptr ? set->height : 0;
  qvDrawImage inner = a_;
  // The flags are replaced, not extended: DRAWF_NOSPRITES stops a second detour, and the given
  // destination planes keep the inner draw from presenting by itself.
  inner.flags = DRAWF_NOSPRITES;
  inner.dst.width = width;
  inner.dst.height = height;
  inner.dst.palette = pic->palette;
  inner.dst.depth = pic->depth;
  if ((a_.flags & DRAWF_BACKGROUND) != 0) {
    inner.dst.rgb = d_->pic.rgb;
    inner.dst.pixels = d_->pic.pixels;
    disp_draw_image(inner);
    // A background draw changes the buffer below the layers and sprites, so the rectangle is
    // composed again after it, ready in pic2 for showing.
    recompose(d_, pic, a_.x, a_.y, a_.width, a_.height, 0);
  } else {
    // A draw above the background lands in pic2 between two compositor passes, option 1 before it
    // and option 2 after it, so what the second pass adds ends up on top of the picture.
    recompose(d_, pic, a_.x, a_.y, a_.width, a_.height, 1);
    inner.dst.rgb = d_->pic2.rgb;
    inner.dst.pixels = d_->pic2.pixels;
    disp_draw_image(inner);
    recompose(d_, pic, a_.x, a_.y, a_.width, a_.height, 2);
  }
  if ((a_.flags & DRAWF_NOPRESENT) != 0) return;
  qvDrawImage out{};
  out.src.rgb = d_->pic2.rgb;
  out.src.pixels = d_->pic2.pixels;
  out.src.palette = pic->palette;
  // The composed buffer uses display coordinates, so the source start equals the destination
  // start; the original src_x and src_y belong to the caller's picture.
  out.src_x = a_.x;
  out.src_y = a_.y;
  out.dst = a_.dst;
  out.x = a_.x;
  out.y = a_.y;
  out.width = a_.width;
  out.height = a_.height;
  out.src.width = out.dst.width = width;
  out.src.height = out.dst.height = height;
  // The inner draw has already applied the clip, and the sprites are already composed in, so
  // neither is handled again.
  out.flags = DRAWF_NOCLIPREGION | DRAWF_NOSPRITES;
  // With no transparent pen, pixels of every value are copied.
  out.transparent_pen = -1;
  out.palette_mode = PALETTEMODE_PEN;
  disp_draw_image(out);
}

// Step 8: where the picture goes. False when the draw ends here.
bool qvDraw::choose_destination() {
  if (a_.dst.rgb != nullptr || a_.dst.pixels != nullptr) {
    // An explicit destination comes before all other rules, and show_ stays false, so such a draw
    // does not reach the window by itself.
    dst_ = a_.dst;
    return true;
  }
  // dst_ keeps both planes null here, so draw_parts has nothing to write to.
  if (d_->target_type != DISPLAY_TYPE) return true;  // only the target's planes
  uint32_t *palette = bg_palette(d_);
  const uint32_t f = a_.flags;
  // DRAWF_BACKGROUND reaches the background buffer only while layers are off;
  // DRAWF_BACKGROUNDALWAYS does so with layers as well.
  if ((f & DRAWF_BACKGROUNDALWAYS) != 0 || ((f & DRAWF_BACKGROUND) != 0 && d_->layers_on == 0)) {
    dst_.rgb = d_->pic.rgb;
    dst_.pixels = d_->pic.pixels;
    dst_.palette = palette;
    dst_.depth = bg_depth(d_);
    show_ = (f & DRAWF_NOPRESENT) == 0;
    return true;
  }
  if (d_->layers_on != 0 && (f & DRAWF_COMPOSELAYERS) != 0) {
    // With layers on, the rectangle is built from the layers and shown. The source picture is not
    // read here, and returning false also skips the target's planes.
    recompose(d_, d_->bgpic, a_.x, a_.y, a_.width, a_.height, 0);
    gfx_blit_to_display(d_->pic2.rgb, a_.x, a_.y, d_, a_.x, a_.y, a_.width, a_.height, d_->pic2.pixels, palette,
                        GFX_BLIT_WHOLE_WHEN_SCALED);
    return false;
  }
  const bool plain = a_.src.mask == nullptr && a_.src.alpha == nullptr;
  const bool own_buffer =
      a_.src.pixels != nullptr && (a_.src.pixels == d_->pic.pixels || a_.src.pixels == d_->pic2.pixels);
  if (d_->pic2.pixels != nullptr) {
    // When the hook allows a direct copy, control falls out of this block, and plain pixels are
    // shown below without being stored in pic2.
    const bool direct =
        !rgb_source() && a_.src.pixels != nullptr &&
        palette_hooks().pixels_copy_direct(a_.palette_mode, palette, a_.src.palette, a_.transparent_pen);
    if (!direct) {
      // The display's own buffer already holds the pixels in its palette, so it goes to the window
      // without being drawn into pic2 again.
      if (own_buffer && plain && !rgb_source()) {
        show_straight(nullptr, a_.src.pixels, palette);
        return false;
      }
      dst_.pixels = d_->pic2.pixels;
      dst_.palette = palette;
      dst_.depth = bg_depth(d_);
      show_ = (f & DRAWF_NOPRESENT) == 0;
      return true;
    }
  }
  // A true-colour display: nothing is copied; a picture with a mask or an
  // alpha channel only updates the target's planes.
  draw_ = false;
  if (!plain) return true;
  // A source with both RGB and palette pixels is shown from its pixels. Either way the result is
  // true, so the target's planes are still updated after the picture has been shown.
  if (rgb_source() && a_.src.pixels == nullptr) {
    show_straight(a_.src.rgb, nullptr, nullptr);
  } else if (a_.src.pixels != nullptr) {
    show_straight(nullptr, a_.src.pixels, palette_hooks().target_palette(a_.palette_mode, a_.src.palette, palette));
  }
  return true;
}

void qvDraw::show_straight(qvBitmap *rgb, qvBitmap *pixels, const uint32_t *palette) {
  if ((a_.flags & DRAWF_NOPRESENT) != 0) return;
  // The whole-picture flag is given for the display's own buffers while scaling; a foreign picture
  // is passed as the rectangle it is.
  const bool own = (rgb != nullptr && (rgb == d_->pic.rgb || rgb == d_->pic2.rgb)) ||
                   (pixels != nullptr && (pixels == d_->pic.pixels || pixels == d_->pic2.pixels));
  gfx_blit_to_display(rgb, a_.src_x, a_.src_y, d_, a_.x, a_.y, a_.width, a_.height, pixels, palette,
                      own && autoscaled(d_) ? GFX_BLIT_WHOLE_WHEN_SCALED : 0u);
}

// Step 9: the first case that matches the source parts.
void qvDraw::draw_parts() {
  // The order of the cases decides between parts: an RGB picture with both a mask and an alpha
  // channel is drawn through the mask, and RGB with palette pixels but no alpha is drawn from the
  // pixels. Each case serves the RGB plane and the palette plane separately, as either may be
  // missing.
  const int sx = a_.src_x, sy = a_.src_y, x = a_.x, y = a_.y, w = a_.width, h = a_.height;
  qvBitmap *D = dst_.rgb, *P = dst_.pixels;
  // The two flags say that the plane holds palette pixels and that no RGB was drawn along with it;
  // update_target_planes fills the same fields from its own findings.
  const qvPlaneUpdate remap{dst_.palette, dst_.depth, true, false, a_.dither_mode};
  const uint32_t colour = static_cast<uint32_t>(a_.transparent_pen);
  if (rgb_source() && rgb_mask_ != nullptr) {
    if (D != nullptr) bmp_blit_masked(a_.src.rgb, sx, sy, D, x, y, w, h, rgb_mask_);
    if (P != nullptr) bmp_update_plane_masked(a_.src.rgb, sx, sy, P, x, y, w, h, rgb_mask_, remap);
  } else if ((rgb_source() || coverage()) && a_.src.alpha != nullptr) {
    qvBitmap *alpha = a_.src.alpha;
    if (D != nullptr) {
      qvBitmap *target_alpha = d_->target.alpha;
      const int mode = selection_mode();
      // A target without an alpha channel cannot store transparency, so the colours are blended
      // into it at once.
      if (target_alpha == nullptr || offscreen()) {
        if (rgb_source()) {
          bmp_blit_alpha_any(a_.src.rgb, sx, sy, D, x, y, w, h, alpha);
        } else {
          qvCoverageArgs args{};
          args.colour = colour;
          args.mode = 1;
          bmp_blend_color_through_alpha(alpha, sx, sy, D, x, y, w, h, args);
        }
      } else if (mode == 0) {
        // In mode 0 the colours are copied unblended, because update_target_planes copies the
        // source's alpha into the target afterwards. Blending here too would apply the
        // transparency twice.
        if (rgb_source()) {
          bmp_blit(a_.src.rgb, sx, sy, D, x, y, w, h);
        } else {
          bmp_fill_rect(D, x, y, w, h, colour);
        }
      } else {
        // Mode 2 needs the target's alpha as it was before this draw, so this must run before
        // update_target_planes merges the new alpha in. A bare alpha channel passes null for the
        // RGB and relies on the colour.
        bmp_blit_alpha(a_.src.rgb, sx, sy, D, x, y, w, h, alpha, mode == 2 ? target_alpha : nullptr, mode, colour);
      }
    }
    if (P != nullptr) {
      if (rgb_source()) {
        bmp_remap_to_palette(a_.src.rgb, nullptr, alpha, nullptr, sx, sy, P, x, y, w, h, nullptr, -1, dst_.palette,
                             dst_.depth, a_.dither_mode, false, nullptr);
      } else {
        bmp_fill_palette_through_plane(alpha, sx, sy, P, x, y, w, h, dst_.palette, dst_.depth, colour);
      }
    }
  } else if (a_.src.pixels != nullptr) {
    if (D != nullptr) {
      // Onto a target with a mask every pixel is copied: the mask decides.
      const bool all = d_->target.mask != nullptr && selection_mode() == 0 && !offscreen();
      bmp_blit_palette_to_rgb(a_.src.pixels, sx, sy, D, x, y, w, h, a_.src.palette, all ? -1 : a_.transparent_pen,
                              pixels_mask_);
    }
    if (P != nullptr) {
      bmp_blit_palette(a_.src.pixels, sx, sy, P, x, y, w, h, a_.src.palette, dst_.palette, dst_.depth,
                       a_.transparent_pen, 0, a_.palette_mode, a_.dither_mode, pixels_mask_, nullptr);
    }
  } else if (rgb_source()) {
    if (D != nullptr) bmp_blit(a_.src.rgb, sx, sy, D, x, y, w, h);
    if (P != nullptr) bmp_update_plane_rect(a_.src.rgb, sx, sy, P, x, y, w, h, remap);
  }
}

// The bits of a palette picture with a transparent pen: s = the pen is not
// the transparent one, combined into the mask by the mask mode.
void qvDraw::pen_mask(qvBitmap *mask, int mode) {
  // If either plane cannot be opened, the mask stays as it was.
  qvScopedPlane pens(a_.src.pixels, false);
  qvScopedPlane bits(mask, true);
  if (!pens || !bits) return;
  // A rectangle marked as resolved has skipped the clipping in run, so it is cut to the mask here
  // before any bit is touched.
  const int x0 = a_.x < 0 ? 0 : a_.x, y0 = a_.y < 0 ? 0 : a_.y;
  const int x1 = a_.x + a_.width < mask->width ? a_.x + a_.width : mask->width;
  const int y1 = a_.y + a_.height < mask->height ? a_.y + a_.height : mask->height;
  for (int y = y0; y < y1; ++y) {
    // The source start moves with the cut: at a_.x = -3 the loop begins in mask column 0 and reads
    // from src_x + 3.
    const uint8_t *in = gfx_at(pens.data, a_.src_x + (x0 - a_.x), a_.src_y + (y - a_.y), pens.row_bytes);
    uint8_t *row = gfx_at(bits.data, 0, y, bits.row_bytes);
    for (int x = x0; x < x1; ++x) {
      const bool s = in[x - x0] != a_.transparent_pen;
      if (gfx_combine_mask_bit(mode, gfx_mask_bit(row, x), s)) {
        gfx_mask_set(row, x);
      } else {
        gfx_mask_clear(row, x);
      }
    }
  }
}

// Step 10: the drawing target's mask, alpha channel or palette pixels.
void qvDraw::update_target_planes() {
  const int sx = a_.src_x, sy = a_.src_y, x = a_.x, y = a_.y, w = a_.width, h = a_.height;
  // True when draw_parts had an RGB plane to draw on; the target's planes then have to match those
  // new colours.
  const bool rgb_drawn = dst_.rgb != nullptr && draw_;
  const qvGfxState &g = gfx_state();
  qvBitmap *alpha = a_.src.alpha;
  if (qvBitmap *mask = d_->target.mask; mask != nullptr) {
    // Along with drawn colours the mask is copied plainly so that it matches them; a draw into the
    // mask alone follows the mask mode set in the graphics state.
    const int mode = rgb_drawn ? MASKVANILLACOPY : g.mask_mode;
    if (rgb_source() && rgb_mask_ != nullptr) {
      bmp_combine_mask(rgb_mask_, sx, sy, mask, x, y, w, h, mode, nullptr, 0);
    } else if (alpha != nullptr) {
      bmp_mask_from_pen(alpha, sx, sy, mask, x, y, w, h, mode, 1, 255);
    } else if (a_.src.pixels != nullptr && a_.transparent_pen >= 0) {
      pen_mask(mask, mode);
    } else {
      // A source without transparency covers its whole rectangle.
      bmp_mask_fill_rect(mask, x, y, w, h, mode);
    }
  }
  qvBitmap *target_alpha = d_->target.alpha;
  qvBitmap *target_pixels = d_->target.pixels;
  const auto *target_palette = static_cast<const uint32_t *>(d_->target.palette);
  const int mode = selection_mode();
  if (target_alpha != nullptr && alpha != nullptr) {
    // A fixed intensity replaces the source's alpha values only when no colours were drawn;
    // otherwise the channel takes its values from the source.
    if (g.alpha_intensity != VANILLACOPY && !rgb_drawn) {
      bmp_blit_plane(alpha, sx, sy, target_alpha, x, y, w, h, PLANE_CONST_SET,
                     static_cast<uint32_t>(g.alpha_intensity));
    } else {
      // The plane mode follows the selection mode used in draw_parts: 0 copies, 2 forms the union
      // with the alpha already there, and other modes use PLANE_COPY_SET.
      const int plane_mode = mode == 0 ? PLANE_COPY : mode == 2 ? PLANE_ALPHA_UNION : PLANE_COPY_SET;
      bmp_blit_plane(alpha, sx, sy, target_alpha, x, y, w, h, plane_mode, static_cast<uint32_t>(g.alpha_intensity));
    }
    return;
  }
  if (target_alpha == nullptr && target_pixels != nullptr && alpha != nullptr) {
    // An RGB source is remapped to the target's palette through its alpha; a bare alpha channel
    // fills with the colour held in transparent_pen.
    if (rgb_source()) {
      bmp_remap_to_palette(a_.src.rgb, nullptr, alpha, nullptr, sx, sy, target_pixels, x, y, w, h, nullptr, -1,
                           target_palette, d_->target.depth, a_.dither_mode, false, nullptr);
    } else {
      bmp_fill_palette_through_plane(alpha, sx, sy, target_pixels, x, y, w, h, target_palette, d_->target.depth,
                                     static_cast<uint32_t>(a_.transparent_pen));
    }
    return;
  }
  // Sources with an alpha channel have been dealt with above, so what remains is opaque, masked or
  // cut out by a pen. The target's alpha channel is preferred to its palette pixels.
  qvBitmap *plane = target_alpha != nullptr ? target_alpha : target_pixels;
  if (plane == nullptr || alpha != nullptr) return;
  const bool is_palette = plane == target_pixels;
  const qvPlaneUpdate update{target_palette, d_->target.depth, is_palette, rgb_drawn, a_.dither_mode};
  if (a_.src.pixels != nullptr) {
    // Bit 0 marks an alpha plane and bit 1 says that RGB was drawn too: an alpha channel beside
    // drawn colours gives 3, palette pixels alone give 0.
    const int selector = (is_palette ? 0 : 1) | (rgb_drawn ? 2 : 0);
    bmp_blit_palette(a_.src.pixels, sx, sy, plane, x, y, w, h, a_.src.palette, target_palette, d_->target.depth,
                     a_.transparent_pen, selector, a_.palette_mode, a_.dither_mode, pixels_mask_, nullptr);
  } else if (rgb_source() && rgb_mask_ != nullptr) {
    bmp_update_plane_masked(a_.src.rgb, sx, sy, plane, x, y, w, h, rgb_mask_, update);
  } else if (rgb_source()) {
    bmp_update_plane_rect(a_.src.rgb, sx, sy, plane, x, y, w, h, update);
  }
}

// Steps 11 and 12: the scaled front buffer follows the background buffer,
// and the drawn rectangle goes to the window.
void qvDraw::mirror_and_show() {
  const int x = a_.x, y = a_.y, w = a_.width, h = a_.height;
  const bool scaled = autoscaled(d_);
  // Tells by comparing pointers whether the draw went into the background buffer, which also
  // catches a caller who passed that buffer as an explicit destination.
  const bool background =
      (dst_.rgb != nullptr && dst_.rgb == d_->pic.rgb) || (dst_.pixels != nullptr && dst_.pixels == d_->pic.pixels);
  if (scaled && background && !offscreen()) {
    // The copy uses equal coordinates on both sides, so no scaling happens here. It must come
    // before the blit to the window below, which reads pic2 for a scaled background.
    if (dst_.rgb != nullptr && d_->pic2.rgb != nullptr) bmp_blit(dst_.rgb, x, y, d_->pic2.rgb, x, y, w, h);
    if (dst_.pixels != nullptr && d_->pic2.pixels != nullptr)
      bmp_blit_plane(dst_.pixels, x, y, d_->pic2.pixels, x, y, w, h, PLANE_COPY, 0);
  }
  if (!show_) return;
  qvBitmap *rgb = dst_.rgb, *pixels = dst_.pixels;
  if (scaled && background) {
    rgb = rgb != nullptr ? d_->pic2.rgb : nullptr;
    pixels = pixels != nullptr ? d_->pic2.pixels : nullptr;
  }
  // The RGB plane is shown when there is one, and the palette pixels are handed over only in its
  // absence.
  gfx_blit_to_display(rgb, x, y, d_, x, y, w, h, rgb != nullptr ? nullptr : pixels, bg_palette(d_),
                      GFX_BLIT_WHOLE_WHEN_SCALED);
}

}  // namespace

void disp_draw_image(const qvDrawImage &args) {
  qvDrawImage a = args;
  // A value of -1 asks for the current setting. It is resolved once here, so the nested draws of
  // sprite_path inherit fixed values.
  if (a.palette_mode == -1) a.palette_mode = palette_hooks().palette_mode();
  if (a.pen == -1) a.pen = palette_hooks().pen();
  if (a.dither_mode == -1) a.dither_mode = palette_hooks().dither_mode();
  qvDisplayGlobals &globals = disp_globals();
  if (globals.current != nullptr) {
    // Boxes that sprite moves marked are recomposed before drawing changes
    // the buffers under them (not by the compositor's own drawing).
    if ((a.flags & DRAWF_OFFSCREEN) == 0 && globals.current->sprite_boxes.count != 0)
      disp_settle_sprite_rects(nullptr, globals.current);
    qvDraw(a, globals.current).run();
    return;
  }
  qvDisplay *offscreen = gfx_state().offscreen;
  // Without a current display, a draw goes ahead only if it is marked offscreen, names a
  // destination plane and an offscreen display exists; anything else is dropped silently.
  if ((a.dst.rgb == nullptr && a.dst.pixels == nullptr) || (a.flags & DRAWF_OFFSCREEN) == 0 || offscreen == nullptr)
    return;
  a.flags |= DRAWF_NOSPRITES;
  // The offscreen display is current just for this draw, so code that looks up the current display
  // finds it. The temporary qvDraw, with any plane it owns, is gone before current returns to
  // null.
  globals.current = offscreen;
  qvDraw(a, offscreen).run();
  globals.current = nullptr;
}

int32_t gfx_draw_palette_mode(void) { return palette_hooks().palette_mode(); }
int32_t gfx_draw_pen(void) { return palette_hooks().pen(); }

void disp_draw_image_to_output(qvDrawImage *args) {
  const qvDisplay *display = disp_globals().current;
  const qvBGPic *out = disp_globals().output;
  // A selected target supplies the RGB plane; for the display itself, dst.rgb stays as the caller
  // set it.
  if (display != nullptr && display->target_type != TARGET_DISPLAY) args->dst.rgb = display->target.rgb;
  args->dst.width = out != nullptr && out->sized != nullptr ? out->sized->width : 0;
  args->dst.height = out != nullptr && out->sized != nullptr ? out->sized->height : 0;
  // When the output is the wrapper around the selected target, the size of its base image replaces
  // the one set above.
  if (display != nullptr && out != nullptr && out == display->target_wrapper && out->base != nullptr) {
    args->dst.width = out->base->width;
    args->dst.height = out->base->height;
  }
  // Overwrites flags, modes and clip, so a caller that wants other values must set them after this
  // call. The modes of -1 are resolved later by disp_draw_image, and the clip region is borrowed
  // from the output.
  args->flags = DRAWF_BACKGROUND | DRAWF_COMPOSELAYERS | DRAWF_DIRECT;
  args->palette_mode = args->pen = args->dither_mode = -1;
  args->clip = out != nullptr ? out->clip : nullptr;
}
