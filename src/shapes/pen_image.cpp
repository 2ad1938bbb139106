// Pen images for palette outputs and the predicates around them.
#include "shapes/pen_image.h"

#include <cstring>

#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"

namespace {

// Builds palette-index images for drawings and answers which pen or route a drawing may use.
// Preparing an image takes one of two routes: a small palette made from the drawing's own colours,
// or a copy of the target's palette with an unused entry as the transparent pen. When the job
// lists no pens or colours, either route writes the values to draw with back into the job. The two
// entry points free a partly built image on failure, so the helpers may return at any step.
constexpr int PALETTE_BYTES = 256 * sizeof(uint32_t);

bool has_palette(const qvDisplay *display, const qvBGPic *output) {
  return (output != nullptr && output->palette != nullptr) ||
         (display != nullptr && display->target.palette != nullptr);
}

// The pen-image conditions of a drawing in colour: solid, opaque, plain.
bool colour_image_fits(const qvPenImageJob &j) {
  // Entry 0 is the transparent pen, which leaves entries 1 to 255 for the list. Antialiased edges
  // need blended shades that the listed colours do not supply.
  if (j.list_length > 255 || j.antialias) return false;
  // These fields still hold transparencies here, so 0 means opaque; the shadow's and border's
  // count only when they are switched on.
  if (j.fill_value != 0 || (j.shadow_on && j.shadow_value != 0) || (j.border_on && j.border_value != 0)) return false;
  if (j.fill_type != FILLNONE && j.fill_type != FILLCOLOR) return false;
  if (j.style == nullptr) return (j.draw_flags & DRAWF_NO_DIRECT) == 0;
  const bool layers_on = j.display != nullptr && j.display->layers_on != 0;
  // An effect list rules the image out in either case, but the style's transparency matters only
  // while layers are off.
  return !j.style->has_effects && (layers_on || j.style->transparency == 0);
}

// The image's palette (zeroed, owned) and size; its pixels come next.
int32_t new_palette(const qvPenImageJob *j, qvImage *out) {
  out->palette = static_cast<uint32_t *>(os_alloc(PALETTE_BYTES, 1));
  if (out->palette == nullptr) return ERR_MEM;
  out->owns_palette = true;
  out->width = j->width;
  out->height = j->height;
  return 0;
}

int32_t colour_image(qvPenImageJob *j, qvImage *out) {
  if (int32_t rc = new_palette(j, out)) return rc;
  if (j->list_length == 0) {
    out->palette[1] = j->colour & 0xFFFFFF;
    out->palette[2] = j->shadow_colour & 0xFFFFFF;
    out->palette[3] = j->border_colour & 0xFFFFFF;
    // Each value is 255 minus its pen: 254 stands for pen 1, 253 for pen 2 and 252 for pen 3,
    // matching the entries set above.
    j->fill_value = 254;
    j->shadow_value = 253;
    j->border_value = 252;
  } else {
    for (int32_t i = 0; i < j->list_length; ++i) out->palette[i + 1] = j->list[i] & 0xFFFFFF;
  }
  out->has_transparent_pen = true;
  out->transparent_pen = 0;
  out->pixels = bmp_alloc_palette(j->width, j->height, 1);
  return out->pixels != nullptr ? 0 : ERR_ALLOCCHUNKY;
}

bool listed(const qvPenImageJob &j, uint32_t pen) {
  for (int32_t i = 0; i < j.list_length; ++i)
    if (j.list[i] == pen) return true;
  return false;
}

bool used_pen(const qvPenImageJob &j, uint32_t pen) {
  return pen == j.draw_pen || (j.shadow_on && pen == j.shadow_pen) || (j.border_on && pen == j.border_pen);
}

int32_t pen_image(qvPenImageJob *j, qvImage *out) {
  if (int32_t rc = new_palette(j, out)) return rc;
  // Both callers have checked has_palette first, so when the display supplies no palette, output
  // is not null and has one.
  const void *from =
      j->display != nullptr && j->display->target.palette != nullptr ? j->display->target.palette : j->output->palette;
  std::memcpy(out->palette, from, PALETTE_BYTES);
  const int32_t depth = j->output != nullptr ? j->output->depth : j->display->target.depth;
  // Depth 4 gives 16 pens, 0 to 15. A depth outside 0 to 31 gives none, so the search below stops
  // at once with ERR_PENRANGE.
  const uint32_t n = depth >= 0 && depth < 32 ? (uint32_t{1} << depth) : 0;
  uint32_t transparent = 0;
  if (j->list_length > 0) {
    while (transparent < n && listed(*j, transparent)) ++transparent;
    // With depth 2 and pens 0, 1 and 3 listed, the search stops at 2. With 0 to 3 all listed it
    // reaches 4, and no pen is left for transparency.
    if (transparent >= n) return ERR_PENRANGE;
    for (int32_t i = 0; i < j->list_length; ++i)
      if (j->list[i] >= n) return ERR_PENRANGE;
  } else {
    while (transparent < n && used_pen(*j, transparent)) ++transparent;
    if (transparent >= n || j->draw_pen >= n || (j->shadow_on && j->shadow_pen >= n) ||
        (j->border_on && j->border_pen >= n))
      return ERR_PENRANGE;
    // The same encoding as on the colour route, but with the target's own pens: draw pen 5 becomes
    // 250.
    j->fill_value = 255 - static_cast<int32_t>(j->draw_pen);
    j->shadow_value = 255 - static_cast<int32_t>(j->shadow_pen);
    j->border_value = 255 - static_cast<int32_t>(j->border_pen);
  }
  out->has_transparent_pen = true;
  out->transparent_pen = static_cast<uint8_t>(transparent);
  out->pixels = bmp_alloc_palette(j->width, j->height, 1);
  if (out->pixels == nullptr) return ERR_ALLOCCHUNKY;
  if (transparent != 0) {
    qvScopedPlane plane(out->pixels, true);
    if (!plane) return ERR_ALLOCCHUNKY;
    // Rows are filled one at a time because the plane's row_bytes, not the width, separates them.
    for (int32_t y = 0; y < j->height; ++y)
      std::memset(plane.data + static_cast<ptrdiff_t>(y) * plane.row_bytes, static_cast<int>(transparent),
                  static_cast<size_t>(j->width));
  }
  return 0;
}

}  // namespace

bool draw_target_uses_pens(const qvDisplay *display, const qvBGPic *output, int32_t palette_mode) {
  return palette_mode == PALETTEMODE_PEN && has_palette(display, output);
}

int32_t draw_nearest_pen(uint32_t colour, const uint32_t *palette, int32_t depth) {
  // Depth 0 to 8 gives 1 to 256 entries; any other depth searches 256.
  const int32_t count = depth >= 0 && depth < 9 ? 1 << depth : 256;
  const int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  int32_t best = -1;
  // The largest possible distance is 3 * 255 * 255 = 195075, below this start value, so any entry
  // can win and -1 comes back only for a null palette.
  int64_t best_distance = 196000;
  for (int32_t i = 0; i < count && palette != nullptr; ++i) {
    const int dr = r - static_cast<int>((palette[i] >> 16) & 0xFF), dg = g - static_cast<int>((palette[i] >> 8) & 0xFF),
              db = b - static_cast<int>(palette[i] & 0xFF);
    const int64_t distance = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (distance == 0) return i;
    if (distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

int32_t draw_pen_for_color(uint32_t colour, const uint32_t *palette, int32_t depth) {
  // The mode comes from the shared palette settings, not from the caller; in any mode but remap
  // the colour and palette are ignored.
  if (draw_palette_settings().palette_mode == PALETTEMODE_REMAP) return draw_nearest_pen(colour, palette, depth);
  return static_cast<int32_t>(draw_style_defaults()->draw_pen);
}

bool draw_style_allows_direct(const qvPenStyleView *style, int32_t draw_flags) {
  if (style != nullptr && style->has_effects) return false;
  return (draw_flags & DRAWF_NO_DIRECT) == 0;
}

bool draw_can_render_direct(int32_t x_offset, int32_t y_offset, int32_t fill_type, const qvPenStyleView *style,
                            int32_t draw_flags) {
  // An offset, gradient or texture rules out direct drawing whatever the style says. The style's
  // transparency is not looked at here.
  if (x_offset != 0 || y_offset != 0 || fill_type == FILLGRADIENT || fill_type == FILLTEXTURE) return false;
  return draw_style_allows_direct(style, draw_flags);
}

bool draw_options_have_effects(const qvPenStyleView *style) {
  // Transparency counts as an effect here, unlike in draw_style_allows_direct, so the two are not
  // opposites.
  return style != nullptr && (style->has_effects || style->transparency != 0);
}

int32_t draw_prepare_pen_image(qvPenImageJob *job, qvImage *out, bool *made) {
  *out = qvImage{};
  *made = false;
  bool palette_texture = false;
  if (job->fill_type == FILLTEXTURE) {
    qvImage brush{};
    if (int32_t rc = bgpic_brush_image(job->texture, &brush)) return rc;
    // A brush with palette pixels can stay on the pen route; one without them sends the job to the
    // colour route.
    palette_texture = brush.pixels != nullptr;
  }
  const bool colour_route = job->palette_mode == PALETTEMODE_REMAP || !has_palette(job->display, job->output) ||
                            job->fill_type == FILLGRADIENT || (job->fill_type == FILLTEXTURE && !palette_texture);
  int32_t rc = 0;
  if (colour_route) {
    // Not an error: *made stays false. Gradients, and textures without palette pixels, end here
    // because the check accepts only no fill or a colour fill.
    if (!colour_image_fits(*job)) return 0;
    rc = colour_image(job, out);
  } else {
    rc = pen_image(job, out);
  }
  if (rc != 0) {
    img_free(out);
    return rc;
  }
  *made = true;
  return 0;
}

int32_t draw_make_pen_list_image(const qvDisplay *display, const qvBGPic *output, int32_t width, int32_t height,
                                 int32_t palette_mode, const uint32_t *pens, int32_t count, qvImage *out) {
  *out = qvImage{};
  // pen_image reads a palette without testing for one, so this check has to come first.
  if (!has_palette(display, output)) return ERR_PENRANGE;
  qvPenImageJob job{};
  job.display = display;
  job.output = output;
  job.width = width;
  job.height = height;
  job.palette_mode = palette_mode;
  job.list = pens;
  job.list_length = count;
  job.fill_type = FILLCOLOR;
  // A list of pens always takes the pen route: the image is made.
  if (int32_t rc = count > 0 ? pen_image(&job, out) : ERR_PENRANGE) {
    img_free(out);
    return rc;
  }
  return 0;
}
