// The render core. Checks, layout, alignment, the image of the text's
// inked box and its way to the target or to the caller.
#include "text/render/text_render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/layers/layer_dirty.h"
#include "display/layers/layer_filters.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/draw_image.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/text/charset.h"
#include "text/fonts/font.h"
#include "text/render/text_draw.h"
#include "text/render/text_layer.h"
#include "text/render/text_render_direct.h"
#include "text/text_services.h"
#include "vm/vm_number.h"

namespace {

bool direct_path_allowed = true;
int64_t direct_path_count = 0;
int64_t render_count = 0;

const qvFont *options_font(const qvTextOptions &o) {
  if (o.style.font != nullptr) return o.style.font;
  return text_current_font() != nullptr ? text_current_font() : font_default();
}

// Break opportunities and tab characters: the sizes of the wrap table and
// the tab trace that a layout records.
void count_breaks(const char *text, bool utf8, size_t *breaks, size_t *tabs) {
  *breaks = *tabs = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
    if (*p == '\t') ++*tabs;
    if (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ') ++*breaks;
    if (utf8 && p[0] == 0xE2 && p[1] == 0x80 && p[2] == 0x8B) ++*breaks;
    if (utf8 && p[0] == 0xC2 && p[1] == 0xAD) ++*breaks;
  }
}

// The wrap table and the tab trace this call made; freed and cleared on
// exit unless the caller keeps them.
struct OwnedTables {
  qvTextOptions *o = nullptr;
  bool wraps = false, tabs = false, keep = false;
  ~OwnedTables() {
    if (keep) return;
    if (wraps) {
      std::free(o->wraptable);
      o->wraptable = nullptr;
      o->wrapcount = 0;
    }
    if (tabs) {
      std::free(o->tabtrace);
      o->tabtrace = nullptr;
      o->tabtracecount = 0;
    }
  }
};

struct LayoutGuard {
  qvTextLayout layout{};
  ~LayoutGuard() { text_free_layout(&layout); }
};

// The image of one rendering (RGB with an alpha channel, or the palette
// pixels of a pen image with their palette and transparent pen) and the
// run drawing's target.
struct Planes {
  qvImage image{};
  qvTextDrawTarget target{};
  ~Planes() {
    text_free_draw_work(&target.work);
    img_free(&image);
  }
  void release() { image = qvImage{}; }
};

// The display's transform and style effects take loose planes; text never
// has a mask, and one they make is dropped.
qvImage planes_of(const qvImage &image) { return img_of_planes(image.rgb, image.pixels, nullptr, image.alpha); }
void take_planes(qvImage *image, qvImage &set) {
  image->rgb = set.rgb, image->alpha = set.alpha, image->pixels = set.pixels;
  if (set.mask != nullptr) bmp_free_mask(set.mask);
  set = qvImage{};
}
void drop_mask(qvImage *image) {
  if (image->mask != nullptr) bmp_free_mask(image->mask);
  image->mask = nullptr;
}

bool frame_selects(const qvTextOptions &o, const qvTextFragment &f) {
  if (o.frame == 0) return true;
  if (o.framemode == FRAMEMODE_FULL) return f.item < o.frame;
  if (o.framemode == FRAMEMODE_SINGLE) return f.item + 1 == o.frame;
  return true;
}

// Pen mode, and the output picture or the display's drawing target has a
// palette.
bool takes_pens(const qvDisplay *display, const qvBGPic *output, int32_t palette_mode) {
  if (text_services()->make_pen_image == text_default_services()->make_pen_image) return false;
  if (palette_mode != PALETTEMODE_PEN) return false;
  return (output != nullptr && output->palette != nullptr) ||
         (display != nullptr && display->target.palette != nullptr);
}

int32_t output_depth(const qvDisplay *display, const qvBGPic *output) {
  if (output != nullptr && output->palette != nullptr) return output->depth;
  return display != nullptr ? display->target.depth : 8;
}

// Whether a pen fits the output's depth.
bool pen_fits(int32_t pen, int32_t depth) {
  return depth >= 0 && depth < 31 && pen >= 0 && (int64_t{pen} >> depth) == 0;
}

// The pens a text writes: each fragment's pen, and its shadow and border
// pens where the run drawing draws those. More than 256 distinct values
// mean some pen lies outside 0..255.
int32_t collect_pens(const qvTextLayout &layout, const qvTextOptions &o, uint32_t table[256], int32_t *count) {
  *count = 0;
  for (const qvTextFragment *f = layout.fragments; f != nullptr; f = f->next) {
    if (f->length == 0 || !frame_selects(o, *f)) continue;
    text_collect_unique(static_cast<uint32_t>(f->style.pen), table, count, nullptr);
    if ((f->style.style & TEXT_STYLE_SHADOW) != 0)
      text_collect_unique(static_cast<uint32_t>(f->style.shadowpen), table, count, nullptr);
    if ((f->style.style & TEXT_STYLE_BORDER) != 0)
      text_collect_unique(static_cast<uint32_t>(f->style.borderpen), table, count, nullptr);
    if (*count > 256) return ERR_PENRANGE;
  }
  return 0;
}

struct Box {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  bool empty() const { return x0 > x1 || y0 > y1; }
};

// The fragment's ink with its effect margins; y covers the line's height.
void add_fragment(Box &box, const qvTextFragment &f) {
  if (f.length == 0) return;
  const qvTextMetrics &m = f.metrics;
  box.x0 = std::min<int64_t>(box.x0, int64_t{f.x} + m.inkminx + m.marginleft);
  box.x1 = std::max<int64_t>(box.x1, int64_t{f.x} + m.inkmaxx + m.marginright);
  box.y0 = std::min<int64_t>(box.y0, int64_t{f.y} + m.margintop);
  box.y1 = std::max<int64_t>(box.y1, int64_t{f.y} + m.height - 1 + m.marginbottom);
}

// Moves every fragment of the line that starts at `first` by the amounts
// of the alignment. The right edge R is exclusive: the rightmost inked
// position + 1, at most the box width, so the widest line of a
// right-aligned text keeps its place. Justified lines spread the amount
// over the gaps only (the new words after the line's first fragment), one
// pixel more for the gaps on the left; a line without a gap stays, and the
// last line is stretched only while the share of each gap is at most twice
// the space width.
void align_line(qvTextFragment *first, qvTextFragment *end, int32_t align, int64_t right, int64_t lineadvance,
                int32_t spacewidth) {
  qvTextFragment *last = first;
  for (qvTextFragment *f = first; f != end; f = f->next) last = f;
  const int64_t amount = right - (int64_t{last->x} + last->metrics.inkmaxx) - 1;
  if (amount <= 0) return;
  if (align == TEXT_ALIGN_RIGHT || align == TEXT_ALIGN_CENTER) {
    const int64_t by = align == TEXT_ALIGN_RIGHT ? amount : amount / 2;
    for (qvTextFragment *f = first; f != end; f = f->next) f->x = text_saturate32(f->x + by);
    return;
  }
  int64_t gaps = 0;
  for (qvTextFragment *f = first->next; f != end; f = f->next)
    if (f->newword) gaps++;
  if (gaps == 0) return;
  bool last_line = true;
  for (qvTextFragment *f = end; f != nullptr; f = f->next)
    if (f->y == first->y + lineadvance) last_line = false;
  if (last_line && amount / gaps > 2 * int64_t{spacewidth}) return;
  const int64_t share = amount / gaps, extra = amount % gaps;
  int64_t shift = 0, gap = 0;
  for (qvTextFragment *f = first->next; f != end; f = f->next) {
    if (f->newword) shift += share + (gap++ < extra ? 1 : 0);
    f->x = text_saturate32(f->x + shift);
  }
}

void align_lines(qvTextLayout &layout, int32_t align, int64_t right, int64_t lineadvance) {
  for (qvTextFragment *first = layout.fragments; first != nullptr;) {
    qvTextFragment *end = first->next;
    while (end != nullptr && end->y == first->y) end = end->next;
    align_line(first, end, align, right, lineadvance, layout.spacewidth);
    first = end;
  }
}

// The checks before anything is laid out.
int32_t check_options(qvTextOptions &o, const qvFont *font) {
  if ((o.style.style & TEXT_STYLE_ANTIALIAS) != 0 && font->antialias_capable == 0) return ERR_ANTIALIAS;
  const char *text = o.text != nullptr ? o.text : "";
  if (o.encoding == 1 && !rt_utf8_validate(text, std::strlen(text), nullptr)) return ERR_INVALIDUTF8;
  if (o.linespacing < -font->height || (o.listmode != 0 && o.align != TEXT_ALIGN_LEFT) || o.wordwrap < 0)
    return ERR_WRONGUSAGE;
  return 0;
}

// A font scaled for one rendering goes back to 1.0 on every exit: text
// layers of one recompose share the font and render one after another.
struct FontScaleGuard {
  qvFont *font = nullptr;
  ~FontScaleGuard() {
    if (font != nullptr) font_set_scale(font, 1.0, 1.0);
  }
};

// How a text meets a transform: the factors the font is scaled by (1, 1
// when it is not) and what is left for the finished image (a mirror, a
// rotation, or the whole matrix for fonts that cannot scale).
struct ScalePlan {
  double fx = 1.0, fy = 1.0;
  qvTransform residual{1, 0, 0, 1};
};

ScalePlan plan_scale(const qvDisplayOptions &geometry, const qvFont *font) {
  ScalePlan plan;
  const qvTransform &m = geometry.matrix;
  const bool rotated = m.rx != 0 || m.ry != 0;
  if (font->scalable == 0 || (rotated && geometry.scaled_rotated == 0)) {
    plan.residual = m;
    return plan;
  }
  const double sx = geometry.scaled_rotated != 0 ? geometry.scalex : m.sx;
  const double sy = geometry.scaled_rotated != 0 ? geometry.scaley : m.sy;
  if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy)) {
    plan.residual = m;
    return plan;
  }
  plan.fx = std::fabs(sx);
  plan.fy = std::fabs(sy);
  const double angle = geometry.scaled_rotated != 0 ? geometry.rotate : 0.0;
  if (sx < 0 || sy < 0 || angle != 0)
    gfx_make_transform(&plan.residual, 0, 0, 1, sx < 0 ? -1.0 : 1.0, sy < 0 ? -1.0 : 1.0, angle, 1);
  return plan;
}

int32_t scaled(int32_t v, double f) { return vm_double_to_int32(std::round(v * f)); }

// The lengths of the options at the scaled font's size.
void scale_lengths(qvTextOptions &o, const ScalePlan &plan, bool scale_box) {
  o.taborigin = scaled(o.taborigin, plan.fx);
  o.wordwrap = scaled(o.wordwrap, plan.fx);
  for (int32_t &t : o.tabs) t = scaled(t, plan.fx);
  o.style.shadowsize = scaled(o.style.shadowsize, plan.fx);
  o.style.bordersize = scaled(o.style.bordersize, plan.fx);
  o.linespacing = scaled(o.linespacing, plan.fy);
  for (int32_t &s : o.listspacing) s = scaled(s, plan.fy);
  if (scale_box) {
    o.boxx = scaled(o.boxx, plan.fx);
    o.boxy = scaled(o.boxy, plan.fx);
  }
  text_clamp_style(&o.style);
}

// Draws the finished image into the current target (layers off).
void draw_into_target(qvVmState *, const qvImage &image, int32_t x, int32_t y) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->target_type == TARGET_PICTURE) return;
  const int32_t width = image.width, height = image.height;
  qvDrawImage draw{};
  draw.src.rgb = image.rgb;
  draw.src.alpha = image.alpha;
  draw.src.pixels = image.pixels;
  draw.src.palette = image.palette;
  draw.x = x;
  draw.y = y;
  draw.width = draw.src.width = width;
  draw.height = draw.src.height = height;
  draw.transparent_pen = image.has_transparent_pen ? image.transparent_pen : -1;
  draw.palette_mode = -1;
  draw.pen = -1;
  draw.dither_mode = -1;
  disp_draw_image_to_output(&draw);
  if (display->dbuf_on != 0 && display->hard_dbuf == 0) disp_add_dirty_rect(x, y, width, height);
  disp_draw_image(draw);
}

}  // namespace

void text_set_direct_path(bool allowed) { direct_path_allowed = allowed; }
int64_t text_direct_path_count(void) { return direct_path_count; }
int64_t text_render_count(void) { return render_count; }

void text_collect_unique(uint32_t value, uint32_t table[256], int32_t *count, int32_t *out_index) {
  if (out_index != nullptr) *out_index = 0;
  if (*count > 256) return;
  for (int32_t i = 0; i < *count; i++)
    if (table[i] == value) {
      if (out_index != nullptr) *out_index = i + 1;
      return;
    }
  if (*count == 256) {
    *count = 257;
    return;
  }
  table[*count] = value;
  ++*count;
  if (out_index != nullptr) *out_index = *count;
}

int32_t text_render(qvVmState *L, void *layer_content, qvTextOptions *options, int32_t mode, int32_t palette_mode,
                    const qvDisplayOptions *display_options, const qvDisplayStyle *display_style, uint32_t flags,
                    qvTextImage *image_out) {
  render_count++;
  qvTextOptions &o = *options;
  const qvFont *font = options_font(o);
  if (font == nullptr) return ERR_WRONGUSAGE;
  // A target that takes pens draws without anti-aliasing.
  qvDisplay *display = disp_globals().current;
  const qvBGPic *output = disp_globals().output;
  const int32_t pmode = palette_mode >= 0 ? palette_mode : gfx_draw_palette_mode();
  const bool pens = takes_pens(display, output, pmode);
  if (pens) o.style.style &= ~uint32_t{TEXT_STYLE_ANTIALIAS};
  if (int32_t code = check_options(o, font)) return code;
  const char *text = o.text != nullptr ? o.text : "";
  if (direct_path_allowed && flags == 0 && image_out == nullptr && !pens) {
    int32_t code = 0;
    if (text_render_direct(L, o, mode, display_options, &code)) {
      direct_path_count++;
      return code;
    }
  }

  // Working storage: the wrap table and the tab trace unless given.
  OwnedTables owned;
  owned.o = &o;
  owned.keep = mode == TEXT_MODE_OBJECT || (flags & TEXT_RENDER_INTO_LAYER) != 0;
  size_t breaks = 0, tabs = 0;
  count_breaks(text, o.encoding == 1, &breaks, &tabs);
  LayoutGuard lg;
  qvTextLayout &layout = lg.layout;
  if (o.wraptable == nullptr) {
    // A word can break before every separator's next word, and a printed
    // text's first word before itself; one zeroed word more ends the table
    // (a text record copies wrapcount + 1 words).
    o.wraptable = static_cast<int32_t *>(std::calloc(breaks + 2, sizeof(int32_t)));
    if (o.wraptable == nullptr) return ERR_MEM;
    owned.wraps = true;
    o.wrapcount = 0;
    layout.wrapcapacity = breaks + 1;
  } else {
    layout.replay_wraps = 1;
  }
  if (o.tabtrace == nullptr && tabs > 0) {
    o.tabtrace = static_cast<int32_t *>(std::calloc(tabs, sizeof(int32_t)));
    if (o.tabtrace == nullptr) return ERR_MEM;
    owned.tabs = true;
    o.tabtracecount = 0;
    layout.tabtracecapacity = tabs;
  } else if (o.tabtrace != nullptr) {
    layout.replay_tabs = 1;
  }

  // With layers on a printed text becomes a layer, which draws its shadow
  // and border itself.
  const bool to_layer = (mode == TEXT_MODE_TEXTOUT || mode == TEXT_MODE_PRINT) && display != nullptr &&
                        display->layers_on != 0 && display->target_type == TARGET_DISPLAY &&
                        (flags & (TEXT_RENDER_LAYER_SIZE | TEXT_RENDER_INTO_LAYER)) == 0;
  qvDisplayStyle layer_style{};
  if (to_layer) {
    const int32_t depth = output_depth(display, output);
    if (pens && (((o.style.style & TEXT_STYLE_BORDER) != 0 && !pen_fits(o.style.borderpen, depth)) ||
                 ((o.style.style & TEXT_STYLE_SHADOW) != 0 && !pen_fits(o.style.shadowpen, depth))))
      return ERR_PENRANGE;
    if (display_style != nullptr) layer_style = *display_style;
    text_move_effects_to_style(&o, &layer_style);
  }

  // Under a transform a scalable font is scaled and the lengths with it;
  // the finished image takes what is left. A new layer is rendered
  // untransformed: the layers library renders its transformed placements.
  qvDisplayOptions geometry{};
  gfx_matrix_identity(&geometry.matrix);
  geometry.scalex = geometry.scaley = 1.0;
  if (display_options != nullptr) {
    // Without a "transform" the matrix follows from the scale factors and
    // the rotation, for a text of any size; the layers hand their matrix.
    geometry = *display_options;
    if (geometry.has_matrix == 0 && (flags & TEXT_RENDER_INTO_LAYER) == 0)
      gfx_make_transform(&geometry.matrix, 0, 0, 1, geometry.scalex, geometry.scaley, geometry.rotate, 1);
  }
  ScalePlan plan;
  FontScaleGuard guard;
  if (!to_layer && !gfx_matrix_is_identity(geometry.matrix)) {
    plan = plan_scale(geometry, font);
    if (plan.fx != 1.0 || plan.fy != 1.0) {
      guard.font = const_cast<qvFont *>(font);
      font_set_scale(guard.font, plan.fx, plan.fy);
      scale_lengths(o, plan, (flags & TEXT_RENDER_SCALE_BOX) != 0);
    }
  }
  // The layout box: a printed text starts at the left margin, its first
  // line at the cursor.
  const bool print = mode == TEXT_MODE_PRINT;
  layout.vm = L;
  layout.align = o.align;
  layout.palette_target = pens ? 1 : 0;
  layout.startx = print ? o.boxx - o.taborigin : 0;
  layout.wrapwidth = print && o.wordwrap > 0 ? o.wordwrap - o.taborigin + 1 : o.wordwrap;
  if (int32_t code = text_layout(&o, &layout)) return code;

  Box ink;
  for (qvTextFragment *f = layout.fragments; f != nullptr; f = f->next) add_fragment(ink, *f);
  const int64_t lineadvance = int64_t{o.linespacing} + font->height;
  if (!ink.empty() && o.align != TEXT_ALIGN_LEFT) {
    int64_t right = ink.x1 + 1;
    if (layout.wrapwidth > 0) right = std::min<int64_t>(right, int64_t{layout.wrapwidth});
    align_lines(layout, o.align, right, lineadvance);
    ink = Box{};
    for (qvTextFragment *f = layout.fragments; f != nullptr; f = f->next) add_fragment(ink, *f);
  }

  // The printing cursor moves whatever was drawn.
  if (print && display != nullptr && (flags & (TEXT_RENDER_LAYER_SIZE | TEXT_RENDER_INTO_LAYER)) == 0) {
    display->text_x = text_saturate32(int64_t{o.taborigin} + layout.lastx);
    display->text_y = text_saturate32(int64_t{o.boxy} + layout.lasty);
  }
  // The box ends at the wrap width: what lies wholly beyond it (blanks
  // printed past the right margin) draws nothing.
  if (layout.wrapwidth > 0) ink.x1 = std::min<int64_t>(ink.x1, int64_t{layout.wrapwidth} - 1);
  if (ink.empty()) {
    if (image_out != nullptr) *image_out = qvTextImage{};
    return 0;
  }
  const int64_t w64 = ink.x1 - ink.x0 + 1, h64 = ink.y1 - ink.y0 + 1;
  if (w64 <= 0 || h64 <= 0 || w64 > INT32_MAX || h64 > INT32_MAX ||
      !bmp_size_fits(static_cast<int>(w64), static_cast<int>(h64), 4))
    return ERR_BITMAP;
  const int32_t w = static_cast<int32_t>(w64), h = static_cast<int32_t>(h64);

  // The image planes and the work areas of the run drawing: the pen image
  // of the pens the text writes, or RGB with an alpha channel.
  Planes planes;
  if (pens) {
    uint32_t table[256];
    int32_t count = 0;
    if (int32_t code = collect_pens(layout, o, table, &count)) return code;
    if (int32_t code = text_services()->make_pen_image(display, output, w, h, pmode, table, count, &planes.image))
      return code;
  } else {
    planes.image.rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    if (planes.image.rgb == nullptr) return ERR_BITMAP;
    planes.image.alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
    if (planes.image.alpha == nullptr) return ERR_MEM;
  }
  planes.image.width = w;
  planes.image.height = h;
  int32_t area = 1, rows = 1, margin = 0;
  for (qvTextFragment *f = layout.fragments; f != nullptr; f = f->next) {
    if (f->length == 0) continue;
    const qvTextMetrics &m = f->metrics;
    area = std::max(area, std::max(m.extentwidth, m.advance) - std::min(m.inkminx, 0));
    const qvFont *ff = f->style.font != nullptr ? f->style.font : font;
    rows = std::max(rows, ff->height + 1);
    margin = std::max({margin, -m.marginleft, -m.margintop, m.marginright, m.marginbottom});
  }
  qvTextDrawTarget &t = planes.target;
  t.image = planes.image;
  t.clipwidth = w;
  t.clipheight = h;
  t.originx = static_cast<int32_t>(ink.x0);
  t.originy = static_cast<int32_t>(ink.y0);
  t.antialias = (o.style.style & TEXT_STYLE_ANTIALIAS) != 0;
  if (text_alloc_draw_work(&t.work, std::min(area, w + 2 * margin), rows, margin) != 0) return ERR_MEM;
  for (qvTextFragment *f = layout.fragments; f != nullptr; f = f->next) {
    if (f->length == 0 || !frame_selects(o, *f)) continue;
    const int32_t enc = text_fragment_encoding(f, o.encoding);
    if (int32_t code =
            text_draw_run(&t, f, f->x, f->y, std::min(f->metrics.inkminx, 0), f->text, f->length, enc, o.align))
      return code;
  }

  // The position of the image's top-left corner, resolved against the
  // size the text has at the unscaled font.
  const int32_t stored_w = std::max(1, scaled(w, 1.0 / plan.fx)), stored_h = std::max(1, scaled(h, 1.0 / plan.fy));
  int32_t x, y;
  if (print && o.head.x == -100000) {
    x = text_saturate32(int64_t{o.taborigin} + ink.x0);
    y = text_saturate32(int64_t{o.boxy} + ink.y0);
  } else {
    x = text_saturate32(int64_t{gfx_resolve_x(o.head.x, stored_w, 0, geometry.anchorx)} + ink.x0);
    y = text_saturate32(int64_t{gfx_resolve_y(o.head.y, stored_h, 0, geometry.anchory)} + ink.y0);
  }

  if ((flags & TEXT_RENDER_INTO_LAYER) != 0) {
    // A text layer's placement: the place follows from the size the layer
    // stored, the image is the one rendered at the scaled font.
    const auto *stored = static_cast<const qvLayerExtra *>(layer_content);
    int32_t px = stored != nullptr ? stored->anchor_left : x, py = stored != nullptr ? stored->anchor_top : y;
    const int32_t sw = stored != nullptr ? stored->width : stored_w, sh = stored != nullptr ? stored->height : stored_h;
    const int32_t code = text_transform_output(&planes.image, sw, sh, geometry, plan.residual, &px, &py);
    drop_mask(&planes.image);
    if (code != 0) return code;
    if (image_out != nullptr) {
      *image_out = qvTextImage{planes.image, px, py};
      planes.release();
    }
    return 0;
  }

  if (mode == TEXT_MODE_OBJECT) {
    if (image_out != nullptr) {
      *image_out = qvTextImage{planes.image, static_cast<int32_t>(ink.x0), static_cast<int32_t>(ink.y0)};
      planes.release();
    }
    return 0;
  }

  if (to_layer) {
    // The layer's now, also on failure; the view draws it at once.
    planes.image.depth = pens ? output_depth(display, output) : 0;
    const qvImage view = planes.image;
    planes.release();
    bool draw_now = false;
    const int32_t code = text_insert_layer(L, mode, o, display_options, &layer_style, view, x, y, &draw_now);
    if (code == 0 && draw_now) draw_into_target(L, view, x, y);
    return code;
  }

  if (!gfx_matrix_is_identity(geometry.matrix)) {
    const int32_t code = text_transform_output(&planes.image, stored_w, stored_h, geometry, plan.residual, &x, &y);
    drop_mask(&planes.image);
    if (code != 0) return code;
  }
  const int32_t iw = planes.image.width, ih = planes.image.height;
  x = text_saturate32(x - static_cast<int64_t>(geometry.anchorx * iw));
  y = text_saturate32(y - static_cast<int64_t>(geometry.anchory * ih));
  if (display_style != nullptr) {
    qvImage image = planes_of(planes.image);
    const int32_t code = gfx_apply_style_effects(display_style, &image, iw, ih);
    take_planes(&planes.image, image);
    if (code != 0) return code;
  }
  draw_into_target(L, planes.image, x, y);
  return 0;
}

int32_t text_transform_output(qvImage *image, int32_t stored_width, int32_t stored_height,
                              const qvDisplayOptions &options, const qvTransform &residual, int32_t *x, int32_t *y) {
  const int32_t sx = *x, sy = *y;
  gfx_transform_bounds(sx, sy, stored_width, stored_height, options.anchorx, options.anchory, options.matrix, x, y,
                       nullptr, nullptr);
  if (gfx_matrix_is_identity(residual)) return 0;
  qvDisplayOptions rest = options;
  rest.matrix = residual;
  qvImage made{};
  int32_t ix = 0, iy = 0, tw = 0, th = 0;
  if (int32_t code = gfx_transform_copy(*image, 0, 0, image->width, image->height, &ix, &iy, rest, &made, &tw, &th))
    return code;
  // The turned planes replace the old ones; the palette and the pen stay.
  qvImage old = *image;
  old.palette = nullptr;
  old.owns_palette = false;
  img_free(&old);
  image->rgb = made.rgb, image->mask = made.mask, image->alpha = made.alpha, image->pixels = made.pixels;
  image->width = tw;
  image->height = th;
  return 0;
}
