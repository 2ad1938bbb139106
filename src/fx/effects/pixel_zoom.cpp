#include "fx/effects/effects.h"

#include "display/window/display.h"
#include "fx/effects/renderer_block.h"
#include "fx/effects/shape_wipe.h"
#include "fx/effects/warp_blend.h"
#include "fx/layer_work.h"
#include "gfx/filters/displace.h"
#include "palette/palette.h"
#include "palette/palette_settings.h"

namespace {

struct PixelZoom {
  qvImage zoom;     // the pixelated picture: RGB or palette pixels, with a mask or alpha channel
  qvImage compose;  // the composition of transparent images over the old picture
  qvPixelateJob map;
  int32_t counter;
};

constexpr int32_t kPixelZoom2 = 133;

// The pen that counts as transparent: the image's own only while palette
// images are remapped; in pen mode a palette image is opaque.
int32_t pen_in_force(const qvTransition *t) {
  return pal_settings().palettemode == PALETTEMODE_REMAP_VALUE ? img_pen(t->image) : -1;
}

bool transparent(const qvTransition *t) {
  const qvImage &image = t->image;
  return image.mask != nullptr || image.alpha != nullptr || (image.pixels != nullptr && pen_in_force(t) >= 0);
}

// Layer mode draws 133 as 132 unless the layer stands for a picture.
int32_t effect_of(const qvTransition *t) {
  return t->effect == kPixelZoom2 && t->layer_mode != 0 && t->bgpicemu == 0 ? kPixelZoom2 - 1 : t->effect;
}

bool palette_display() {
  const qvDisplay *display = disp_globals().current;
  return display != nullptr && img_is_palette(display->pic);
}

int32_t start(qvTransition *t) {
  PixelZoom *z = nullptr;
  if (int32_t rc = fx_new_block(t, &z)) return rc;
  const int32_t width = t->image.width, height = t->image.height;
  const bool pens = img_is_palette(t->image) && (palette_display() || t->layer_mode != 0);
  qvBitmap *plane = nullptr;
  if (int32_t rc = fx_alloc_rgb_or_palette(width, height, pens, &plane)) return rc;
  (pens ? z->zoom.pixels : z->zoom.rgb) = plane;
  z->zoom.width = width;
  z->zoom.height = height;
  z->zoom.depth = pens ? t->image.depth : 24;
  if (transparent(t)) {
    if (int32_t rc = fx_alloc_scratch(t, &z->compose)) return rc;
    if (t->image.alpha != nullptr) {
      z->zoom.alpha = fx_alloc_alpha(width, height);
      if (z->zoom.alpha == nullptr) return ERR_ALLOCALPHA;
    } else {
      z->zoom.mask = fx_alloc_mask(z->zoom.rgb, width, height);
      if (z->zoom.mask == nullptr) return ERR_ALLOCMASK;
    }
  }
  t->frames = fx_frame_count(effect_of(t) == kPixelZoom2 ? 49 : 25, 1, 1);
  return 0;
}

// The frame's picture and block size; false on the last frame.
struct Phase {
  bool old;
  int32_t block;
};

bool phase_of(const qvTransition *t, int32_t c, Phase *p) {
  if (t->reverse != 0) {
    *p = {false, c + 1};
    return c <= 24;
  }
  if (effect_of(t) == kPixelZoom2) {
    *p = c <= 23 ? Phase{true, c + 1} : Phase{false, 49 - c};
    return c <= 48;
  }
  *p = {false, 25 - c};
  return c <= 24;
}

// Blocks of the picture into the pixelated image. A block of 1 copies the
// picture itself. A failed lock leaves the previous contents.
void pixelate(const qvTransition *t, PixelZoom &z, const qvImage &picture, const uint32_t *palette, int32_t pen,
              bool with_planes, int32_t block) {
  qvScopedLock in(img_colour_plane(picture), BMP_LOCK_READ), out(img_colour_plane(z.zoom), 0);
  if (!in || !out) return;
  const bool source_pens = picture.rgb == nullptr;
  const int32_t out_bytes = z.zoom.rgb != nullptr ? out.lock.bytes_per_pixel : 1;
  if (out_bytes == 1 && !source_pens) return;
  qvPixelateJob &m = z.map;
  m = qvPixelateJob{};
  m.src = in.lock.pixels;
  m.src_pitch = in.lock.pitch;
  m.bytes_per_pixel = source_pens ? 1 : in.lock.bytes_per_pixel;
  m.dst = out.lock.pixels;
  m.dst_pitch = out.lock.pitch;
  m.format = z.zoom.rgb != nullptr ? out.lock.format : 14;
  m.width = t->image.width;
  m.height = t->image.height;
  m.block = block;
  m.palette = source_pens && out_bytes != 1 ? palette : nullptr;
  m.transparent_pen = pen;
  qvScopedPlane src_mask(with_planes ? picture.mask : nullptr, false);
  qvScopedPlane src_alpha(with_planes && picture.mask == nullptr ? picture.alpha : nullptr, false);
  qvScopedPlane dst_mask(with_planes ? z.zoom.mask : nullptr, true);
  qvScopedPlane dst_alpha(with_planes && z.zoom.mask == nullptr ? z.zoom.alpha : nullptr, true);
  m.src_mask = src_mask.data, m.src_mask_row_bytes = src_mask.row_bytes;
  m.src_plane = src_alpha.data, m.src_plane_row_bytes = src_alpha.row_bytes;
  m.dst_mask = dst_mask.data, m.dst_mask_row_bytes = dst_mask.row_bytes;
  m.dst_plane = dst_alpha.data, m.dst_plane_row_bytes = dst_alpha.row_bytes;
  if (out_bytes == 2)
    gfx_pixelate16(m);
  else if (out_bytes == 4)
    gfx_pixelate32(m);
  else
    gfx_pixelate8(m);
}

// Layer mode: the frame's picture (opaque, or with its own coverage) into
// the work set whole.
void draw_layer(qvTransition *t, qvImage &work, const qvImage &view) {
  const uint32_t mode = t->state == 2 || t->silent != 0 || t->back_buffer_only != 0 ? FXBLIT_NO_PRESENT : 0u;
  fx_layer_blit(view, 0, 0, work, 0, 0, t->image.width, t->image.height, t, mode);
}

// Draws the frame of counter c; 1 when it was the last one.
bool draw(qvTransition *t, PixelZoom &z, int32_t c) {
  Phase p{};
  bool last = !phase_of(t, c, &p);
  // A jump to the end of a reveal shows the picture its last frame left.
  if (last && t->state == 2 && t->reverse == 0) {
    p = {false, 1};
    last = false;
  }
  // The layer stands for a picture: both pictures follow its changes.
  if (t->bgpicemu != 0 && t->effect == kPixelZoom2) fx_refresh_sources(t, !last && p.old ? 3 : 2);
  qvImage *work = fx_work_images(t);
  if (last) {
    if (t->reverse == 0) return true;
    if (work == nullptr) {
      fx_draw_rect(t, t->old_image, 0, 0, t->x, t->y, t->image.width, t->image.height, -1);
    } else {
      const uint32_t mode = t->state == 2 || t->silent != 0 || t->back_buffer_only != 0 ? FXBLIT_NO_PRESENT : 0u;
      fx_layer_blit(*work, 0, 0, *work, 0, 0, t->image.width, t->image.height, t, FXBLIT_COVERAGE | mode);
    }
    return true;
  }
  const qvImage &picture = p.old ? t->old_image : t->image;
  const uint32_t *palette =
      p.old ? (t->bg_old.palette != nullptr ? t->bg_old.palette : picture.palette) : t->image.palette;
  const int32_t pen = p.old ? -1 : pen_in_force(t);
  const bool see_through = transparent(t) && !p.old;
  // A transparent image at block 1 is drawn as itself.
  if (!(see_through && p.block == 1)) pixelate(t, z, picture, palette, pen, see_through, p.block);
  qvImage view = z.zoom;
  if (!see_through) view.mask = view.alpha = nullptr;
  if (see_through && p.block == 1) view = t->image;
  view.palette = const_cast<uint32_t *>(palette);
  img_set_pen(&view, pen);
  if (work != nullptr) {
    // The pixelated planes carry the coverage: no pen.
    if (!(see_through && p.block == 1)) img_set_pen(&view, -1);
    draw_layer(t, *work, view);
  } else if (!transparent(t)) {
    fx_draw_rect(t, view, 0, 0, t->x, t->y, t->image.width, t->image.height, pen);
  } else {
    // The old picture's own blocks are opaque: its phase shows them whole.
    fx_composite_blit(t, view, 0, 0, t->target_bitmap, t->x, t->y, t->image.width, t->image.height, t->display_width,
                      t->display_height, t->draw_flags, 0, z.compose);
  }
  return false;
}

}  // namespace

int32_t fx_render_pixelzoom(qvTransition *t, int32_t *done) {
  if (t->state == 0) return start(t);
  PixelZoom &z = fx_block<PixelZoom>(t);
  if (t->state == 2) {
    z.counter = t->frame;
    draw(t, z, z.counter);
    return 0;
  }
  if (t->state != 1) return 0;
  fx_begin_frame(t);
  ++z.counter;
  if (draw(t, z, z.counter)) *done = 1;
  return fx_end_frame(t);
}

void fx_free_pixelzoom(qvTransition *t, int32_t) {
  PixelZoom &z = fx_block<PixelZoom>(t);
  img_free(&z.zoom);
  img_free(&z.compose);
}
