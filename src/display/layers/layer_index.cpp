#include "display/layers/layer_index.h"

#include <algorithm>
#include <functional>
#include <new>
#include <unordered_map>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"

namespace {

// Cells of 64 x 64 pixels; a box over more cells than kWideCells is kept on
// the list every query looks at (a full-picture layer would otherwise sit
// in every cell).
constexpr int32_t kCellShift = 6;
constexpr int64_t kWideCells = 256;
// Below this many layers a walk costs less than keeping the index. The
// debug build indexes every stack, so that the tests run through the index
// and its check against the walk (layer_compose.cpp).
#ifdef NDEBUG
constexpr int32_t kMinLayers = 64;
constexpr int32_t kWalksBeforeBuild = 2;
#else
constexpr int32_t kMinLayers = 0;
constexpr int32_t kWalksBeforeBuild = 1;
#endif
constexpr uint32_t kNone = UINT32_MAX;

struct qvIndexEntry {
  qvLayer *layer;  // NULL: dead (boxed again or removed)
  uint32_t order;  // stack order, bottom lowest
  uint32_t stamp;  // the last query that met it
  bool unknown;    // the reach is not known yet: every query gets it
  int32_t x, y, width, height;
};

// The entries filed in one cell (or on the wide list), kept in stack order
// so that a query can walk them from the top: a layer boxed again keeps
// its order but is filed at the end, which marks the list for a sort at
// its next query.
struct qvIndexCell {
  std::vector<uint32_t> ids;
  bool unsorted = false;
};

struct qvLayerIndexState {
  const qvBGPic *pic = nullptr;
  bool valid = false;
  int32_t walks = 0;  // queries answered by walks since it became invalid
  int32_t width = 0, height = 0;
  double scale_x = 1, scale_y = 1;
  int32_t cols = 0, rows = 0;
  std::vector<qvIndexCell> cells;
  qvIndexCell wide;
  std::vector<qvIndexEntry> entries;
  std::unordered_map<const qvLayer *, uint32_t> slot;
  uint32_t next_order = 0;
  uint32_t dead = 0;
  uint32_t stamp = 0;
  uint32_t generation = 0;  // counts the times the entries were dropped
};

qvLayerIndexState index_state;

void display_scale(double *sx, double *sy) {
  const qvDisplay *display = disp_globals().current;
  *sx = display != nullptr && display->scale_x > 0 ? display->scale_x : 1.0;
  *sy = display != nullptr && display->scale_y > 0 ? display->scale_y : 1.0;
}

void clear_entries(qvLayerIndexState &s) {
  ++s.generation;
  s.valid = false;
  s.cells.clear();
  s.wide = qvIndexCell{};
  s.entries.clear();
  s.slot.clear();
  s.next_order = 0;
  s.dead = 0;
}

void file_id(qvLayerIndexState &s, qvIndexCell &cell, uint32_t id) {
  if (!cell.ids.empty() && s.entries[cell.ids.back()].order > s.entries[id].order) cell.unsorted = true;
  cell.ids.push_back(id);
}

// Files a new entry for the layer under the given order. May throw
// std::bad_alloc.
void file_entry(qvLayerIndexState &s, qvLayer *layer, uint32_t order) {
  qvIndexEntry e{layer, order, 0, false, 0, 0, 0, 0};
  const qvLayerExtra *p = layer->shown;
  e.unknown = p == nullptr || !layer_reach(layer, p, &e.x, &e.y, &e.width, &e.height);
  const auto id = static_cast<uint32_t>(s.entries.size());
  s.entries.push_back(e);
  s.slot[layer] = id;
  if (e.unknown) {
    file_id(s, s.wide, id);
    return;
  }
  if (e.width <= 0 || e.height <= 0) return;
  // Cells of the part inside the picture; a box outside it meets no
  // rectangle that is recomposed.
  const int64_t x0 = std::max<int64_t>(e.x, 0), y0 = std::max<int64_t>(e.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{e.x} + e.width, s.width);
  const int64_t y1 = std::min<int64_t>(int64_t{e.y} + e.height, s.height);
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t c0 = x0 >> kCellShift, c1 = (x1 - 1) >> kCellShift;
  const int64_t r0 = y0 >> kCellShift, r1 = (y1 - 1) >> kCellShift;
  if ((c1 - c0 + 1) * (r1 - r0 + 1) > kWideCells) {
    file_id(s, s.wide, id);
    return;
  }
  for (int64_t r = r0; r <= r1; ++r)
    for (int64_t c = c0; c <= c1; ++c) file_id(s, s.cells[static_cast<size_t>(r * s.cols + c)], id);
}

// Puts a list back in stack order, dropping its dead entries.
void sort_cell(qvLayerIndexState &s, qvIndexCell &cell) {
  if (!cell.unsorted) return;
  std::erase_if(cell.ids, [&](uint32_t id) { return s.entries[id].layer == nullptr; });
  std::sort(cell.ids.begin(), cell.ids.end(),
            [&](uint32_t a, uint32_t b) { return s.entries[a].order < s.entries[b].order; });
  cell.unsorted = false;
}

void kill_entry(qvLayerIndexState &s, uint32_t id) {
  s.entries[id].layer = nullptr;
  ++s.dead;
}

bool build(qvLayerIndexState &s, const qvBGPic *pic) {
  clear_entries(s);
  s.pic = pic;
  s.width = pic->shown->width;
  s.height = pic->shown->height;
  display_scale(&s.scale_x, &s.scale_y);
  s.cols = (s.width + (1 << kCellShift) - 1) >> kCellShift;
  s.rows = (s.height + (1 << kCellShift) - 1) >> kCellShift;
  try {
    s.cells.resize(static_cast<size_t>(s.cols) * static_cast<size_t>(s.rows));
    for (qvLayer &l : layer_walk(pic)) file_entry(s, &l, s.next_order++);
  } catch (const std::bad_alloc &) {
    clear_entries(s);
    return false;
  }
  s.valid = true;
  s.walks = 0;
  return true;
}

// Whether the index still describes the picture as it is shown now.
bool current(const qvLayerIndexState &s, const qvBGPic *pic) {
  if (!s.valid || s.pic != pic || pic->shown == nullptr) return false;
  double sx = 1, sy = 1;
  display_scale(&sx, &sy);
  return s.width == pic->shown->width && s.height == pic->shown->height && s.scale_x == sx && s.scale_y == sy;
}

}  // namespace

bool layer_index_query(const qvBGPic *pic, int32_t x, int32_t y, int32_t width, int32_t height,
                       const std::function<bool(qvLayer *)> &hides, std::vector<qvLayer *> *out) {
  qvLayerIndexState &s = index_state;
  out->clear();
  if (pic == nullptr || pic->shown == nullptr || width <= 0 || height <= 0) return false;
  if (!current(s, pic)) {
    if (s.pic != pic) s.walks = 0;
    s.valid = false;
    s.pic = pic;
    if (pic->layer_count < kMinLayers || ++s.walks < kWalksBeforeBuild || !build(s, pic)) return false;
  }
  // Rebuilt once the dead entries outnumber the live ones.
  if (s.dead > 1024 && s.dead > s.entries.size() / 2 && !build(s, pic)) return false;
  if (++s.stamp == 0) {
    for (qvIndexEntry &e : s.entries) e.stamp = 0;
    s.stamp = 1;
  }
  // The lists that can hold the rectangle's layers, each walked from its
  // top end; the next layer down is the highest of their current ends.
  // Positions, not iterators: `hides` may file entries (at the ends, past
  // the walk), and when it drops the index the query gives no answer.
  struct qvCursor {
    const qvIndexCell *cell;
    size_t left;  // entries still to walk, from the end
  };
  std::vector<qvCursor> cursors;
  try {
    auto take = [&](qvIndexCell &cell) {
      sort_cell(s, cell);
      if (!cell.ids.empty()) cursors.push_back({&cell, cell.ids.size()});
    };
    take(s.wide);
    const int64_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{x} + width, s.width);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + height, s.height);
    if (x0 < x1 && y0 < y1) {
      for (int64_t r = y0 >> kCellShift; r <= (y1 - 1) >> kCellShift; ++r)
        for (int64_t c = x0 >> kCellShift; c <= (x1 - 1) >> kCellShift; ++c)
          take(s.cells[static_cast<size_t>(r * s.cols + c)]);
    }
    const uint32_t stamp = s.stamp, generation = s.generation;
    auto top_order = [&](const qvCursor &k) { return s.entries[k.cell->ids[k.left - 1]].order; };
    auto below = [&](const qvCursor &a, const qvCursor &b) { return top_order(a) < top_order(b); };
    std::make_heap(cursors.begin(), cursors.end(), below);
    while (!cursors.empty()) {
      std::pop_heap(cursors.begin(), cursors.end(), below);
      qvCursor &k = cursors.back();
      const uint32_t id = k.cell->ids[--k.left];
      if (k.left == 0)
        cursors.pop_back();
      else
        std::push_heap(cursors.begin(), cursors.end(), below);
      qvIndexEntry &e = s.entries[id];
      if (e.layer == nullptr || e.stamp == stamp) continue;
      e.stamp = stamp;
      if (!e.unknown && !layer_rects_overlap(e.x, e.y, e.width, e.height, x, y, width, height)) continue;
      qvLayer *layer = e.layer;
      out->push_back(layer);
      const bool stop = hides(layer);
      if (s.generation != generation || !current(s, pic)) {
        out->clear();
        return false;
      }
      if (stop) break;
    }
  } catch (const std::bad_alloc &) {
    clear_entries(s);
    out->clear();
    return false;
  }
  std::reverse(out->begin(), out->end());
  return true;
}

void layer_index_added(const qvBGPic *pic, qvLayer *layer) {
  qvLayerIndexState &s = index_state;
  if (!s.valid || s.pic != pic) return;
  if (s.next_order == kNone) {
    clear_entries(s);
    return;
  }
  try {
    file_entry(s, layer, s.next_order++);
  } catch (const std::bad_alloc &) {
    clear_entries(s);
  }
}

void layer_index_update(qvLayer *layer) {
  qvLayerIndexState &s = index_state;
  if (!s.valid) return;
  const auto it = s.slot.find(layer);
  if (it == s.slot.end()) return;
  const uint32_t id = it->second;
  const uint32_t order = s.entries[id].order;
  kill_entry(s, id);
  try {
    file_entry(s, layer, order);
  } catch (const std::bad_alloc &) {
    clear_entries(s);
  }
}

void layer_index_removed(const qvLayer *layer) {
  qvLayerIndexState &s = index_state;
  if (!s.valid) return;
  const auto it = s.slot.find(layer);
  if (it == s.slot.end()) return;
  kill_entry(s, it->second);
  s.slot.erase(it);
}

void layer_index_invalidate(void) {
  qvLayerIndexState &s = index_state;
  if (s.valid) clear_entries(s);
  s.walks = 0;
}

void layer_index_reset(void) {
  qvLayerIndexState &s = index_state;
  clear_entries(s);
  s.pic = nullptr;
  s.walks = 0;
  // Give the memory back, not only the entries.
  std::vector<qvIndexCell>().swap(s.cells);
  s.wide = qvIndexCell{};
  std::vector<qvIndexEntry>().swap(s.entries);
  std::unordered_map<const qvLayer *, uint32_t>().swap(s.slot);
}
