// Tile outlines for FreeType's grey rasteriser.
#include "vector/vector_tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Strips of rows, cut into tiles of columns (pixels).
constexpr int32_t kStripRows = 16;
constexpr int32_t kTileColumns = 64;
// Edge cells (pixels crossed) from which tiling pays: FreeType's pool holds
// a few hundred cells, and each overflow walks the outline again.
constexpr int64_t kTiledCells = 16384;
constexpr FT_Pos kFar = FT_Pos{1} << 40;

struct Point {
  FT_Pos x, y;
  bool operator==(const Point &o) const { return x == o.x && y == o.y; }
};

struct Rect {
  FT_Pos x0, y0, x1, y1;
};

// Contours as point runs: `ends[i]` is one past contour i's last point.
struct Contours {
  std::vector<Point> points;
  std::vector<size_t> ends;
  void clear() {
    points.clear();
    ends.clear();
  }
};

bool on_side(const Point &a, const Point &b, const Point &c, const Rect &r) {
  const bool vertical = a.x == b.x && b.x == c.x && (b.x == r.x0 || b.x == r.x1);
  const bool horizontal = a.y == b.y && b.y == c.y && (b.y == r.y0 || b.y == r.y1);
  return vertical || horizontal;
}

// Adds a point laid into the rectangle. Three points along one side become
// two: along a vertical side the winding an edge adds to a row depends only
// on where it starts and ends, and horizontal edges add nothing.
void push(std::vector<Point> &out, size_t first, Point p, const Rect &r) {
  p.x = std::clamp(p.x, r.x0, r.x1);
  p.y = std::clamp(p.y, r.y0, r.y1);
  const size_t n = out.size() - first;
  if (n > 0 && out.back() == p) return;
  if (n >= 2 && on_side(out[out.size() - 2], out.back(), p, r)) {
    out.back() = p;
    return;
  }
  out.push_back(p);
}

// The edge a -> b cut where it crosses the rectangle's four lines, each
// piece laid into the rectangle (a itself is already in).
void cut_edge(std::vector<Point> &out, size_t first, Point a, Point b, const Rect &r) {
  struct Cut {
    double t;
    Point p;
  } cuts[4];
  int n = 0;
  const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
  auto across_x = [&](FT_Pos c) {
    if ((a.x < c && b.x > c) || (a.x > c && b.x < c)) {
      const double t = static_cast<double>(c - a.x) / dx;
      cuts[n++] = {t, {c, a.y + static_cast<FT_Pos>(std::llround(t * dy))}};
    }
  };
  auto across_y = [&](FT_Pos c) {
    if ((a.y < c && b.y > c) || (a.y > c && b.y < c)) {
      const double t = static_cast<double>(c - a.y) / dy;
      cuts[n++] = {t, {a.x + static_cast<FT_Pos>(std::llround(t * dx)), c}};
    }
  };
  across_x(r.x0);
  across_x(r.x1);
  across_y(r.y0);
  across_y(r.y1);
  for (int i = 1; i < n; i++)
    for (int j = i; j > 0 && cuts[j].t < cuts[j - 1].t; j--) std::swap(cuts[j], cuts[j - 1]);
  for (int i = 0; i < n; i++) push(out, first, cuts[i].p, r);
  push(out, first, b, r);
}

// Every contour of `in` laid into the rectangle; contours that shrink to
// fewer than three points add nothing and are dropped.
void clip(const Contours &in, const Rect &r, Contours *out) {
  out->clear();
  size_t start = 0;
  for (size_t end : in.ends) {
    const size_t first = out->points.size();
    if (end - start >= 2) {
      push(out->points, first, in.points[start], r);
      for (size_t i = start; i < end; i++)
        cut_edge(out->points, first, in.points[i], in.points[i + 1 < end ? i + 1 : start], r);
      // The closing point repeats the first.
      if (out->points.size() - first >= 2 && out->points.back() == out->points[first]) out->points.pop_back();
    }
    if (out->points.size() - first >= 3)
      out->ends.push_back(out->points.size());
    else
      out->points.resize(first);
    start = end;
  }
}

// The tile's contours as a FreeType outline moved by (-dx, -dy), rendered
// into the tile's part of the buffer.
bool render_tile(FT_Library library, const Contours &c, int flags, FT_Pos dx, FT_Pos dy, uint8_t *buffer, int32_t pitch,
                 int32_t width, int32_t height, std::vector<FT_Vector> &points, std::vector<char> &tags,
                 std::vector<short> &ends) {
  if (c.ends.empty()) return true;
  if (c.points.size() > 32767 || c.ends.size() > 32767) return false;
  points.resize(c.points.size());
  tags.assign(c.points.size(), FT_CURVE_TAG_ON);
  ends.resize(c.ends.size());
  for (size_t i = 0; i < c.points.size(); i++) points[i] = {c.points[i].x - dx, c.points[i].y - dy};
  for (size_t i = 0; i < c.ends.size(); i++) ends[i] = static_cast<short>(c.ends[i] - 1);
  FT_Outline outline{};
  outline.n_points = static_cast<short>(points.size());
  outline.n_contours = static_cast<short>(ends.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = ends.data();
  outline.flags = flags;
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(height);
  bitmap.width = static_cast<unsigned>(width);
  bitmap.pitch = -pitch;
  bitmap.buffer = buffer;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  bitmap.num_grays = 256;
  return dynlib_freetype.FT_Outline_Get_Bitmap(library, &outline, &bitmap) == 0;
}

}  // namespace

bool vec_tiles_pay(const FT_Outline &outline, int32_t width, int32_t height) {
  if (width <= kTileColumns && height <= kStripRows) return false;
  int64_t cells = 0;
  int start = 0;
  for (int c = 0; c < outline.n_contours; c++) {
    const int end = outline.contours[c];
    for (int i = start; i <= end; i++) {
      if (FT_CURVE_TAG(outline.tags[i]) != FT_CURVE_TAG_ON) return false;
      const FT_Vector &a = outline.points[i], &b = outline.points[i < end ? i + 1 : start];
      cells += (std::labs(b.x - a.x) + std::labs(b.y - a.y)) >> 6;
    }
    start = end + 1;
  }
  return cells >= kTiledCells;
}

bool vec_render_tiled(FT_Library library, const FT_Outline &outline, uint8_t *buffer, int32_t pitch, int32_t width,
                      int32_t height) {
  Contours whole, strip, tile;
  int start = 0;
  for (int c = 0; c < outline.n_contours; c++) {
    const int end = outline.contours[c];
    for (int i = start; i <= end; i++) whole.points.push_back({outline.points[i].x, outline.points[i].y});
    whole.ends.push_back(whole.points.size());
    start = end + 1;
  }
  const int flags = outline.flags & FT_OUTLINE_EVEN_ODD_FILL;
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  for (int32_t y = 0; y < height; y += kStripRows) {
    const int32_t rows = std::min(kStripRows, height - y);
    clip(whole, Rect{-kFar, FT_Pos{y} * 64, kFar, FT_Pos{y + rows} * 64}, &strip);
    if (strip.ends.empty()) continue;
    for (int32_t x = 0; x < width; x += kTileColumns) {
      const int32_t columns = std::min(kTileColumns, width - x);
      clip(strip, Rect{FT_Pos{x} * 64, FT_Pos{y} * 64, FT_Pos{x + columns} * 64, FT_Pos{y + rows} * 64}, &tile);
      uint8_t *at = buffer + static_cast<ptrdiff_t>(y) * pitch + x;
      if (!render_tile(library, tile, flags, FT_Pos{x} * 64, FT_Pos{y} * 64, at, pitch, columns, rows, points, tags,
                       ends)) {
        for (int32_t row = 0; row < height; row++)
          std::memset(buffer + static_cast<ptrdiff_t>(row) * pitch, 0, static_cast<size_t>(width));
        return false;
      }
    }
  }
  return true;
}
