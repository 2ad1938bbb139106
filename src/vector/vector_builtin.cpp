// The built-in engine's outline walk and its eight operations.
#include "vector/vector_builtin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/dynlib/first_use_freetype.h"

#include "text/fonts/font_tt.h"
#include "vector/vector_engine.h"
#include "vector/vector_outline.h"
#include "vector/vector_path.h"
#include "vector/vector_tiles.h"

namespace {

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max() / 2;

struct StrokerHolder {
  FT_Stroker stroker = nullptr;
  ~StrokerHolder() {
    if (stroker != nullptr) dynlib_freetype.FT_Stroker_Done(stroker);
  }
};

// The outline of a walk in mode 1; freed unless released.
struct OutlineHolder {
  FT_Outline outline{};
  bool valid = false;
  ~OutlineHolder() {
    if (valid) dynlib_freetype.FT_Outline_Done(font_tt_library(), &outline);
  }
};

// Exports one border (or both, `border` -1) of the stroker into a new
// outline.
bool export_borders(FT_Stroker stroker, int border, FT_Outline *out) {
  FT_UInt points = 0, contours = 0;
  FT_Error error = border < 0 ? dynlib_freetype.FT_Stroker_GetCounts(stroker, &points, &contours)
                              : dynlib_freetype.FT_Stroker_GetBorderCounts(
                                    stroker, static_cast<FT_StrokerBorder>(border), &points, &contours);
  if (error != 0) return false;
  if (dynlib_freetype.FT_Outline_New(font_tt_library(), points, static_cast<FT_Int>(contours), out) != 0) return false;
  out->n_points = 0;
  out->n_contours = 0;
  if (border < 0)
    dynlib_freetype.FT_Stroker_Export(stroker, out);
  else
    dynlib_freetype.FT_Stroker_ExportBorder(stroker, static_cast<FT_StrokerBorder>(border), out);
  return true;
}

// Half a line width in 26.6, truncated; kept inside what the stroker can
// take.
FT_Fixed stroke_radius(int32_t width) {
  return static_cast<FT_Fixed>(std::clamp<int64_t>(int64_t{width} * 32, 0, 1 << 24));
}

bool is_identity(const double *t) { return t == nullptr || (t[0] == 1 && t[1] == 0 && t[2] == 0 && t[3] == 1); }

void apply_transform(FT_Outline *outline, const double *t) {
  if (is_identity(t)) return;
  FT_Matrix m{vec_to_16_16(t[0]), vec_to_16_16(t[2]), vec_to_16_16(t[1]), vec_to_16_16(t[3])};
  dynlib_freetype.FT_Outline_Transform(outline, &m);
}

// One character of a Text item: a byte below 0x80, or two bytes by the
// two-byte UTF-8 rule. A lead byte before the terminating zero is a code of
// its own, so the zero is never stepped over.
uint32_t next_char(const uint8_t *&p) {
  const uint32_t c = *p++;
  if (c < 0x80 || *p == 0) return c;
  return ((c & 0x1F) << 6) | (*p++ & 0x3F);
}

void add_text(qvVecAccumulator &acc, const qvVectorState *state, const uint8_t *item, double *cx, double *cy) {
  const uint32_t key = static_cast<uint32_t>(vec_read_int(item + 4));
  const int32_t size = vec_read_int(item + 8);
  void *handle =
      state != nullptr && state->font_handle != nullptr ? state->font_handle(vec_builtin_engine(), key) : nullptr;
  auto *font = static_cast<qvBuiltinFontHandle *>(handle);
  if (font == nullptr) return;
  FT_Face face = font->face;
  // The face is shared with the text library, which keeps a size and a
  // transform of its own: text items make theirs current first.
  if (dynlib_freetype.FT_Activate_Size(font->size) != 0) return;
  dynlib_freetype.FT_Set_Transform(face, nullptr, nullptr);
  const FT_F26Dot6 char_size = size > 0 && size < (1 << 24) ? static_cast<FT_F26Dot6>(size) * 64 : 0;
  if (dynlib_freetype.FT_Set_Char_Size(face, 0, char_size, 72, 72) != 0) return;
  const FT_Matrix flip{1 << 16, 0, 0, -(1 << 16)};
  for (const uint8_t *p = item + 12; *p != 0;) {
    const FT_UInt index = dynlib_freetype.FT_Get_Char_Index(face, next_char(p));
    if (dynlib_freetype.FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
    FT_Outline *glyph = &face->glyph->outline;
    dynlib_freetype.FT_Outline_Transform(glyph, &flip);
    dynlib_freetype.FT_Outline_Translate(glyph, vec_to_26_6(*cx), vec_to_26_6(*cy));
    vec_append_outline_to_stroker(acc, *glyph, false);
    *cx += face->glyph->advance.x / 64.0;
  }
}

void translate_stream(uint8_t *stream, double dx, double dy) {
  auto move = [&](uint8_t *p) {
    vec_write_double(p, vec_read_double(p) + dx);
    vec_write_double(p + 8, vec_read_double(p + 8) + dy);
  };
  for (uint8_t *p = stream;;) {
    const size_t size = vec_item_size(p, kNoLimit);
    if (size == 0) return;
    const int32_t code = vec_read_int(p);
    const bool absolute = (code >= VEC_ITEM_MOVETO && code <= VEC_ITEM_CURVETO) && vec_read_int(p + 4) == 0;
    if (absolute) {
      move(p + 8);
      if (code == VEC_ITEM_CURVETO) {
        move(p + 24);
        move(p + 40);
      }
    }
    if (code == VEC_ITEM_ARC || code == VEC_ITEM_BOX) move(p + 4);
    p += size;
  }
}

// An outline kept as plain arrays: the FreeType instance it was made on
// may be done with before it is asked for again.
struct KeptOutline {
  bool valid = false;
  int32_t line_width = 0, cap = 0, join = 0;
  double miterlimit = 0;
  int flags = 0;
  bool ended_open = false;  // a filled shape's: its last sub-path was left open
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
};

void keep_outline(const FT_Outline &from, KeptOutline *to) {
  to->valid = true;
  to->flags = from.flags;
  to->points.assign(from.points, from.points + from.n_points);
  to->tags.assign(from.tags, from.tags + from.n_points);
  to->contours.assign(from.contours, from.contours + from.n_contours);
}

// The stroke of a filled shape's outline, `line_width` wide in the state's
// caps and joins, into a new outline.
bool stroke_outline(FT_Stroker stroker, const qvVectorState *state, int32_t line_width, FT_Outline *fill,
                    bool ended_open, FT_Outline *out) {
  const FT_Fixed radius = stroke_radius(line_width);
  const int32_t cap = state != nullptr ? state->cap : CAPBUTT;
  const int32_t join = state != nullptr ? state->join : JOINMITER;
  const FT_Stroker_LineCap line_cap = cap == CAPROUND    ? FT_STROKER_LINECAP_ROUND
                                      : cap == CAPSQUARE ? FT_STROKER_LINECAP_SQUARE
                                                         : FT_STROKER_LINECAP_BUTT;
  const FT_Stroker_LineJoin line_join = join == JOINROUND   ? FT_STROKER_LINEJOIN_ROUND
                                        : join == JOINBEVEL ? FT_STROKER_LINEJOIN_BEVEL
                                                            : FT_STROKER_LINEJOIN_MITER_FIXED;
  dynlib_freetype.FT_Stroker_Set(stroker, radius, line_cap, line_join,
                                 vec_to_16_16(state != nullptr ? state->miterlimit : 10.0));
  if (dynlib_freetype.FT_Stroker_ParseOutline(stroker, fill, ended_open ? 1 : 0) != 0) return false;
  return export_borders(stroker, -1, out);
}

bool build_outline(uint8_t *stream, const qvVectorState *state, int32_t line_width, double dx, double dy, int fill_only,
                   FT_Outline *out, double *out_x, double *out_y, KeptOutline *kept_fill) {
  if (font_tt_start() == nullptr) return false;
  StrokerHolder holder;
  if (dynlib_freetype.FT_Stroker_New(font_tt_library(), &holder.stroker) != 0) return false;
  // With radius 0 every join is the vertex itself; bevelled ones cost one
  // point where round ones cost a degenerate curve.
  dynlib_freetype.FT_Stroker_Set(holder.stroker, 0, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_BEVEL, 0);
  qvVecAccumulator acc;
  acc.stroker = holder.stroker;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false, ended_open = false;
  for (const uint8_t *p = stream;;) {
    const size_t size = vec_item_size(p, kNoLimit);
    if (size == 0) break;
    const int32_t code = vec_read_int(p);
    const bool rel = code >= VEC_ITEM_MOVETO && code <= VEC_ITEM_CURVETO && vec_read_int(p + 4) == 1;
    const double bx = rel ? cx : dx, by = rel ? cy : dy;
    ended_open = false;
    switch (code) {
      case VEC_ITEM_MOVETO: {
        const double x = vec_read_double(p + 8) + bx, y = vec_read_double(p + 16) + by;
        if (open) {
          vec_end_subpath(acc, true);
          ended_open = true;
        }
        const int32_t next = vec_read_int(p + size);
        open = next != VEC_ITEM_END && next != VEC_ITEM_TEXT;
        if (open) acc.begin(x, y);
        cx = sx = x;
        cy = sy = y;
        break;
      }
      case VEC_ITEM_LINETO: {
        const double x = vec_read_double(p + 8) + bx, y = vec_read_double(p + 16) + by;
        if (open) {
          acc.line_to(x, y);
        } else {
          acc.begin(x, y);
          sx = cx;
          sy = cy;
        }
        open = true;
        cx = x;
        cy = y;
        break;
      }
      case VEC_ITEM_CURVETO: {
        double v[6];
        for (int i = 0; i < 6; i++) v[i] = vec_read_double(p + 8 + 8 * i) + (i % 2 == 0 ? bx : by);
        if (!open) {
          acc.begin(v[0], v[1]);
          sx = v[0];
          sy = v[1];
        }
        acc.cubic_to(v[0], v[1], v[2], v[3], v[4], v[5]);
        open = true;
        cx = v[4];
        cy = v[5];
        break;
      }
      case VEC_ITEM_CLOSEPATH:
        if (open) {
          vec_end_subpath(acc, false);
          open = false;
          cx = sx;
          cy = sy;
        }
        break;
      case VEC_ITEM_ARC: {
        double v[6];
        for (int i = 0; i < 6; i++) v[i] = vec_read_double(p + 4 + 8 * i);
        bool begin = !open;
        vec_bi_add_arc(acc, true, vec_read_int(p + 52) != 0, v[0] + dx, v[1] + dy, v[2], v[3], v[4], v[5], &begin, &cx,
                       &cy, open, &sx, &sy);
        open = true;
        break;
      }
      case VEC_ITEM_BOX: {
        double v[4];
        for (int i = 0; i < 4; i++) v[i] = vec_read_double(p + 4 + 8 * i);
        int32_t corners[4];
        for (int i = 0; i < 4; i++) corners[i] = vec_read_int(p + 36 + 4 * i);
        const double x1 = v[0] + dx, y1 = v[1] + dy;
        vec_bi_add_box(acc, corners, x1, y1, x1 + v[2], y1 + v[3], &cx, &cy);
        vec_end_subpath(acc, false);
        open = false;
        break;
      }
      case VEC_ITEM_TEXT:
        add_text(acc, state, p, &cx, &cy);
        open = false;
        break;
      default:
        break;
    }
    p += size;
  }
  if (open) {
    vec_end_subpath(acc, true);
    ended_open = true;
  }
  if (acc.failed) return false;

  OutlineHolder fill;
  if (!export_borders(holder.stroker, FT_STROKER_BORDER_LEFT, &fill.outline)) return false;
  fill.valid = true;
  if (state != nullptr && state->fillrule == FILLRULEEVENODD) fill.outline.flags |= FT_OUTLINE_EVEN_ODD_FILL;
  if (kept_fill != nullptr) {
    keep_outline(fill.outline, kept_fill);
    kept_fill->ended_open = ended_open;
  }
  if (fill_only == 0) {
    if (!stroke_outline(holder.stroker, state, line_width, &fill.outline, ended_open, out)) return false;
  } else {
    *out = fill.outline;
    fill.valid = false;
  }
  if (out_x != nullptr) *out_x = cx;
  if (out_y != nullptr) *out_y = cy;
  return true;
}

}  // namespace

bool vec_bi_build_outline(int mode, uint8_t *stream, const qvVectorState *state, int32_t line_width, double dx,
                          double dy, int fill_only, FT_Outline *out, double *out_x, double *out_y) {
  if (mode == VEC_BI_TRANSLATE) {
    translate_stream(stream, dx, dy);
    return false;
  }
  return build_outline(stream, state, line_width, dx, dy, fill_only, out, out_x, out_y, nullptr);
}

namespace {

// The outlines of the stream built last, at the few moves it was built
// at, for measuring and drawing the same path again: a path with a border
// is measured and drawn as its shape and as its stroke, each built through
// the stroker, and a path drawn again is built again. Only streams of
// straight lines are kept. A kept outline stands for the stream at another
// move by whole pixels only where every point's 26.6 value moves by
// exactly that many pixels: the stroker's arithmetic works on differences
// of points and moves with them, so the outline is the one a new build
// would give.
struct KeptMove {
  double dx = 0, dy = 0;
  KeptOutline fill, stroke;
};
struct OutlineMemo {
  std::vector<uint8_t> stream;
  int32_t fillrule = 0;
  // The first `live` are the stream's, the newest last; the rest keep
  // their memory for the next ones.
  std::vector<KeptMove> moves;
  size_t live = 0;
};
constexpr size_t kKeptMoves = 4;

OutlineMemo &outline_memo() {
  static OutlineMemo memo;
  return memo;
}

// The bytes of a stream of moves, lines and closes up to and with its end
// item; 0 when it has other items.
size_t lines_only_length(const uint8_t *stream) {
  size_t at = 0;
  for (;;) {
    const size_t size = vec_item_size(stream + at, kNoLimit);
    const int32_t code = vec_read_int(stream + at);
    if (size == 0) return code == VEC_ITEM_END ? at + 4 : 0;
    if (code != VEC_ITEM_MOVETO && code != VEC_ITEM_LINETO && code != VEC_ITEM_CLOSEPATH) return 0;
    at += size;
  }
}

bool whole_pixels(double v) { return std::isfinite(v) && std::fabs(v) < (1 << 20) && v == std::floor(v); }

// Whether every point the walk hands the stroker, moved by (dx, dy)
// instead of (from_x, from_y), lands exactly that many pixels away in
// 26.6. Follows the walk's current and start points.
bool moves_by_whole_pixels(const uint8_t *stream, double from_x, double from_y, double dx, double dy) {
  struct Walk {
    double bx, by, cx = 0, cy = 0, sx = 0, sy = 0;
    bool open = false;
  } a{from_x, from_y}, b{dx, dy};
  const auto shift_x = static_cast<FT_Pos>((dx - from_x) * 64), shift_y = static_cast<FT_Pos>((dy - from_y) * 64);
  for (const uint8_t *p = stream;;) {
    const size_t size = vec_item_size(p, kNoLimit);
    if (size == 0) return true;
    const int32_t code = vec_read_int(p);
    for (Walk *w : {&a, &b}) {
      const bool rel = code != VEC_ITEM_CLOSEPATH && vec_read_int(p + 4) == 1;
      if (code == VEC_ITEM_CLOSEPATH) {
        if (w->open) w->cx = w->sx, w->cy = w->sy;
        w->open = false;
        continue;
      }
      const double x = vec_read_double(p + 8) + (rel ? w->cx : w->bx);
      const double y = vec_read_double(p + 16) + (rel ? w->cy : w->by);
      if (code == VEC_ITEM_MOVETO) {
        w->sx = x, w->sy = y;
        w->open = true;
      } else if (!w->open) {
        w->sx = w->cx, w->sy = w->cy;
        w->open = true;
      }
      w->cx = x, w->cy = y;
    }
    if (code != VEC_ITEM_CLOSEPATH &&
        (vec_to_26_6(b.cx) != vec_to_26_6(a.cx) + shift_x || vec_to_26_6(b.cy) != vec_to_26_6(a.cy) + shift_y))
      return false;
    p += size;
  }
}

bool outline_of_kept(const KeptOutline &kept, FT_Pos shift_x, FT_Pos shift_y, FT_Outline *out) {
  if (dynlib_freetype.FT_Outline_New(font_tt_library(), static_cast<FT_UInt>(kept.points.size()),
                                     static_cast<FT_Int>(kept.contours.size()), out) != 0)
    return false;
  std::copy(kept.points.begin(), kept.points.end(), out->points);
  std::copy(kept.tags.begin(), kept.tags.end(), out->tags);
  std::copy(kept.contours.begin(), kept.contours.end(), out->contours);
  out->flags = kept.flags;
  if (shift_x != 0 || shift_y != 0) dynlib_freetype.FT_Outline_Translate(out, shift_x, shift_y);
  return true;
}

// The outline of an engine request: a kept one where it stands for it,
// else built (and kept when the stream is one of lines).
bool request_outline(const uint8_t *stream, const qvVectorState *state, int32_t line_width, double dx, double dy,
                     int fill_only, FT_Outline *out) {
  auto *bytes = const_cast<uint8_t *>(stream);
  const size_t length = lines_only_length(stream);
  if (length == 0 || !whole_pixels(dx) || !whole_pixels(dy) || font_tt_start() == nullptr)
    return build_outline(bytes, state, line_width, dx, dy, fill_only, out, nullptr, nullptr, nullptr);
  const int32_t fillrule = state != nullptr ? state->fillrule : 0;
  const int32_t cap = state != nullptr ? state->cap : CAPBUTT, join = state != nullptr ? state->join : JOINMITER;
  const double miterlimit = state != nullptr ? state->miterlimit : 10.0;
  OutlineMemo &memo = outline_memo();
  if (memo.stream.size() != length || std::memcmp(memo.stream.data(), stream, length) != 0 ||
      memo.fillrule != fillrule) {
    memo.stream.assign(stream, stream + length);
    memo.fillrule = fillrule;
    memo.live = 0;
  }
  auto fits = [&](const KeptOutline &k) {
    return k.valid && (fill_only != 0 ||
                       (k.line_width == line_width && k.cap == cap && k.join == join && k.miterlimit == miterlimit));
  };
  size_t own = memo.live;
  const KeptMove *with_fill = nullptr;  // a move whose filled shape stands for this one's
  for (size_t i = memo.live; i-- > 0;) {
    const KeptMove &m = memo.moves[i];
    const bool exact = m.dx == dx && m.dy == dy;
    if (exact) own = i;
    if (!exact && !moves_by_whole_pixels(stream, m.dx, m.dy, dx, dy)) continue;
    const KeptOutline &kept = fill_only != 0 ? m.fill : m.stroke;
    if (fits(kept))
      return outline_of_kept(kept, static_cast<FT_Pos>((dx - m.dx) * 64), static_cast<FT_Pos>((dy - m.dy) * 64), out);
    if (with_fill == nullptr && m.fill.valid) with_fill = &m;
  }
  // A stroke whose filled shape is kept: only the stroker's second pass.
  bool stroked = false;
  if (fill_only == 0 && with_fill != nullptr) {
    OutlineHolder fill;
    StrokerHolder holder;
    fill.valid = outline_of_kept(with_fill->fill, static_cast<FT_Pos>((dx - with_fill->dx) * 64),
                                 static_cast<FT_Pos>((dy - with_fill->dy) * 64), &fill.outline);
    if (!fill.valid || dynlib_freetype.FT_Stroker_New(font_tt_library(), &holder.stroker) != 0) return false;
    if (!stroke_outline(holder.stroker, state, line_width, &fill.outline, with_fill->fill.ended_open, out))
      return false;
    stroked = true;
  }

  if (own == memo.live) {
    if (memo.live == kKeptMoves) {
      // The oldest makes room, its memory reused.
      std::rotate(memo.moves.begin(), memo.moves.begin() + 1, memo.moves.end());
      own = --memo.live;
    }
    if (memo.moves.size() == memo.live) memo.moves.emplace_back();
    KeptMove &m = memo.moves[memo.live++];
    m.dx = dx, m.dy = dy;
    m.fill.valid = m.stroke.valid = false;
  }
  KeptMove &m = memo.moves[own];
  if (!stroked && !build_outline(bytes, state, line_width, dx, dy, fill_only, out, nullptr, nullptr,
                                 m.fill.valid ? nullptr : &m.fill)) {
    m.fill.valid = m.stroke.valid = false;
    return false;
  }
  if (fill_only == 0) {
    keep_outline(*out, &m.stroke);
    m.stroke.line_width = line_width, m.stroke.cap = cap, m.stroke.join = join;
    m.stroke.miterlimit = miterlimit;
  }
  return true;
}

}  // namespace

void vec_bi_forget_outlines() {
  outline_memo().stream.clear();
  outline_memo().live = 0;
}

// ---------------------------------------------------------------- operations

void vec_bi_get_extents(qvVectorExtents *request) {
  OutlineHolder outline;
  outline.valid = request_outline(request->stream, request->state, request->linewidth, request->dx, request->dy,
                                  request->fillonly, &outline.outline);
  if (!outline.valid) return;
  apply_transform(&outline.outline, request->transform);
  FT_BBox box{};
  dynlib_freetype.FT_Outline_Get_BBox(&outline.outline, &box);
  request->x1 = box.xMin / 64.0;
  request->y1 = box.yMin / 64.0;
  request->x2 = box.xMax / 64.0;
  request->y2 = box.yMax / 64.0;
}

namespace {

// Renders an outline whose minimum corner lies on the origin into 8-bit
// coverage, row 0 the smallest y: grey levels straight into the buffer, or
// mono through a temporary bitmap whose bits become 0 and 255.
bool render_coverage(FT_Outline *outline, uint8_t *buffer, int32_t pitch, int32_t width, int32_t height,
                     bool antialias) {
  if (width <= 0 || height <= 0) return true;
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(height);
  bitmap.width = static_cast<unsigned>(width);
  bitmap.num_grays = 256;
  if (antialias) {
    if (vec_tiles_pay(*outline, width, height) &&
        vec_render_tiled(font_tt_library(), *outline, buffer, pitch, width, height))
      return true;
    bitmap.pitch = -pitch;
    bitmap.buffer = buffer;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    dynlib_freetype.FT_Outline_Get_Bitmap(font_tt_library(), outline, &bitmap);
    return true;
  }
  const int32_t mono_pitch = 2 * ((width + 15) / 16);
  auto *bits = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(mono_pitch) * static_cast<size_t>(height), 1));
  if (bits == nullptr) return false;
  bitmap.pitch = -mono_pitch;
  bitmap.buffer = bits;
  bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
  bitmap.num_grays = 2;
  dynlib_freetype.FT_Outline_Get_Bitmap(font_tt_library(), outline, &bitmap);
  for (int32_t y = 0; y < height; y++) {
    const uint8_t *row = bits + static_cast<size_t>(y) * static_cast<size_t>(mono_pitch);
    uint8_t *dst = buffer + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < width; x++) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
  }
  std::free(bits);
  return true;
}

void move_to_origin(FT_Outline *outline, FT_BBox *box) {
  dynlib_freetype.FT_Outline_Get_BBox(outline, box);
  dynlib_freetype.FT_Outline_Translate(outline, -box->xMin, -box->yMin);
}

}  // namespace

int32_t vec_bi_draw(qvVectorDrawRequest *request) {
  OutlineHolder outline;
  outline.valid = request_outline(request->stream, request->state, request->linewidth, -request->bx, -request->by,
                                  request->fillonly, &outline.outline);
  if (!outline.valid) return 0;
  apply_transform(&outline.outline, request->transform);
  FT_BBox box{};
  move_to_origin(&outline.outline, &box);
  const bool antialias = request->state != nullptr && request->state->antialias == 1;
  return render_coverage(&outline.outline, request->buffer, request->pitch, request->width, request->height, antialias)
             ? 1
             : 0;
}

void vec_bi_translate(qvVectorTranslate *request) {
  vec_bi_build_outline(VEC_BI_TRANSLATE, request->stream, nullptr, 0, request->dx, request->dy, 1, nullptr, nullptr,
                       nullptr);
}

void vec_bi_current_point(const uint8_t *stream, const qvVectorState *state, double *x, double *y) {
  OutlineHolder outline;
  outline.valid =
      vec_bi_build_outline(VEC_BI_BUILD, const_cast<uint8_t *>(stream), state, 1, 0, 0, 1, &outline.outline, x, y);
}

void *vec_bi_create_font(void *face) {
  if (face == nullptr) return nullptr;
  auto *font = static_cast<qvBuiltinFontHandle *>(std::calloc(1, sizeof(qvBuiltinFontHandle)));
  if (font == nullptr) return nullptr;
  font->face = static_cast<FT_Face>(face);
  if (dynlib_freetype.FT_New_Size(font->face, &font->size) != 0) {
    std::free(font);
    return nullptr;
  }
  return font;
}

// The size goes with its face (FT_Done_Face frees every size), so freeing
// a handle never touches a face that may already be closed.
void vec_bi_free_font(void *handle) { std::free(handle); }

void *vec_bi_open_font(const void *data, int32_t size) {
  FT_Face face = nullptr;
  if (font_tt_start() == nullptr || data == nullptr || size <= 0) return nullptr;
  if (dynlib_freetype.FT_New_Memory_Face(font_tt_library(), static_cast<const FT_Byte *>(data), size, 0, &face) != 0)
    return nullptr;
  return face;
}

void vec_bi_close_font(void *face) {
  if (face != nullptr) dynlib_freetype.FT_Done_Face(static_cast<FT_Face>(face));
}

// ---------------------------------------------------------------- shapes

namespace {

bool vec_bi_shape_outline(const qvVecShape &shape, double start, double end, int32_t direction, FT_Outline *out) {
  if (font_tt_start() == nullptr) return false;
  const double m = shape.margin;
  StrokerHolder holder;
  if (dynlib_freetype.FT_Stroker_New(font_tt_library(), &holder.stroker) != 0) return false;
  qvVecAccumulator acc;
  acc.stroker = holder.stroker;
  double x = 0, y = 0, sx = 0, sy = 0;
  if (shape.kind == VEC_SHAPE_BOX) {
    static const int32_t square[4] = {0, 0, 0, 0};
    vec_bi_add_box(acc, shape.corners != nullptr ? shape.corners : square, 0, 0, shape.width + 2 * m,
                   shape.height + 2 * m, &x, &y);
  } else {
    bool begin = true;
    vec_bi_add_arc(acc, false, direction == 1, 0, 0, shape.rx + m, shape.ry + m, start, end, &begin, &x, &y, false, &sx,
                   &sy);
  }
  vec_end_subpath(acc, false);
  if (acc.failed) return false;
  OutlineHolder fill;
  if (!export_borders(holder.stroker, FT_STROKER_BORDER_LEFT, &fill.outline)) return false;
  fill.valid = true;
  if (shape.filled != 0) {
    apply_transform(&fill.outline, shape.transform);
    *out = fill.outline;
    fill.valid = false;
    return true;
  }
  // The line width is never scaled: the outline is transformed first.
  apply_transform(&fill.outline, shape.transform);
  const FT_Fixed radius = stroke_radius(shape.thickness);
  dynlib_freetype.FT_Stroker_Set(holder.stroker, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  if (dynlib_freetype.FT_Stroker_ParseOutline(holder.stroker, &fill.outline, 0) != 0) return false;
  return export_borders(holder.stroker, -1, out);
}

}  // namespace

int32_t vec_bi_render_shape(qvVecShape *shape) {
  double start = shape->start, end = shape->end;
  int32_t direction = shape->direction;
  OutlineHolder outline;
  FT_BBox box{};
  if (shape->kind == VEC_SHAPE_ARC) {
    if ((direction == 0 && start < end) || (direction == 1 && end < start)) {
      std::swap(start, end);
      direction = direction == 0 ? 1 : 0;
    }
  }
  if (shape->kind == VEC_SHAPE_ARC && !(start == 0 && end == 360)) {
    // The pie sits inside the box of its full ellipse.
    FT_BBox full{};
    {
      OutlineHolder ellipse;
      ellipse.valid = vec_bi_shape_outline(*shape, 0, 360, 1, &ellipse.outline);
      if (!ellipse.valid) return 0;
      move_to_origin(&ellipse.outline, &full);
      dynlib_freetype.FT_Outline_Get_BBox(&ellipse.outline, &box);
    }
    outline.valid = vec_bi_shape_outline(*shape, start, end, direction, &outline.outline);
    if (!outline.valid) return 0;
    dynlib_freetype.FT_Outline_Translate(&outline.outline, -full.xMin, -full.yMin);
  } else {
    const bool full = shape->kind == VEC_SHAPE_ARC;
    outline.valid =
        vec_bi_shape_outline(*shape, full ? 0 : start, full ? 360 : end, full ? 1 : direction, &outline.outline);
    if (!outline.valid) return 0;
    move_to_origin(&outline.outline, &box);
    dynlib_freetype.FT_Outline_Get_BBox(&outline.outline, &box);
  }
  if (shape->buffer == nullptr) {
    shape->out_width = static_cast<int32_t>(((box.xMax + 63) >> 6) - (box.xMin >> 6));
    shape->out_height = static_cast<int32_t>(((box.yMax + 63) >> 6) - (box.yMin >> 6));
    return 0;
  }
  render_coverage(&outline.outline, shape->buffer, shape->pitch, shape->out_width, shape->out_height, true);
  return 0;
}
