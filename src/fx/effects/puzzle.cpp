#include "fx/effects/puzzle.h"

#include <algorithm>
#include <cstdlib>

#include "fx/effects/renderer_block.h"

namespace {

struct Puzzle {
  int32_t drawn;  // tiles shown so far
  int32_t tiles;
  int32_t columns;
  int32_t rows;
  int32_t *order;  // the tile numbers in the order they are shown
};

struct Diagonal {
  int32_t front;        // the diagonal's position along the top row
  int32_t active_rows;  // square rows taking part so far
};

// The free tile numbers as a Fenwick tree of counts, so that the largest
// free number at or below a draw is found in log time: a linear search per
// tile would take hours on a large picture at a small tile size.
class FreeNumbers {
 public:
  ~FreeNumbers() { std::free(tree_); }

  bool make(int32_t count) {
    count_ = count;
    tree_ = static_cast<int32_t *>(fx_alloc((static_cast<size_t>(count) + 1) * sizeof(int32_t)));
    if (tree_ == nullptr) return false;
    // Every number free: each node counts the span its lowest bit covers.
    for (int32_t i = 1; i <= count; ++i) tree_[i] = i & -i;
    top_ = 1;
    while (top_ * 2 <= count) top_ *= 2;
    return true;
  }

  // Free numbers in 0..n.
  int32_t free_up_to(int32_t n) const {
    int32_t sum = 0;
    for (int32_t i = n + 1; i > 0; i -= i & -i) sum += tree_[i];
    return sum;
  }

  // The c-th free number (1-based).
  int32_t nth_free(int32_t c) const {
    int32_t at = 0;
    for (int32_t bit = top_; bit > 0; bit /= 2) {
      if (at + bit <= count_ && tree_[at + bit] < c) {
        at += bit;
        c -= tree_[at];
      }
    }
    return at;
  }

  void take(int32_t n) {
    for (int32_t i = n + 1; i <= count_; i += i & -i) --tree_[i];
  }

 private:
  int32_t *tree_ = nullptr;
  int32_t count_ = 0;
  int32_t top_ = 1;
};

}  // namespace

int32_t fx_puzzle_order(int32_t *order, int32_t count) {
  FreeNumbers free_numbers;
  if (!free_numbers.make(count)) return ERR_MEM;
  for (int32_t i = 0; i < count; ++i) {
    const auto drawn = static_cast<int32_t>(drand48() * count);
    const int32_t below = free_numbers.free_up_to(drawn);
    // None free at or below: the first free one is the smallest above.
    const int32_t j = free_numbers.nth_free(below > 0 ? below : 1);
    order[i] = j;
    free_numbers.take(j);
  }
  return 0;
}

int32_t fx_render_puzzle(qvTransition *t, int32_t *done) {
  if (t->state == 0) {
    Puzzle *p = nullptr;
    if (int32_t rc = fx_new_block(t, &p)) return rc;
    const int32_t tile = std::max(fx_step_size(t->step, t->image.width, 20, 10, 30), 5);
    t->step = tile;
    // One column and one row more than fit, also when the size is a
    // multiple of the tile.
    const int64_t columns = t->image.width / tile + 1, rows = t->image.height / tile + 1;
    const int64_t tiles = columns * rows;
    if (tiles > INT32_MAX || static_cast<uint64_t>(tiles) > SIZE_MAX / sizeof(int32_t)) return ERR_MEM;
    p->columns = static_cast<int32_t>(columns);
    p->rows = static_cast<int32_t>(rows);
    p->tiles = static_cast<int32_t>(tiles);
    p->order = static_cast<int32_t *>(fx_alloc(static_cast<size_t>(tiles) * sizeof(int32_t)));
    if (p->order == nullptr) return ERR_MEM;
    if (int32_t rc = fx_puzzle_order(p->order, p->tiles)) return rc;
    t->frames = fx_frame_count(p->tiles - 1, 1, 0);
    return 0;
  }
  if (t->state != 1) return 0;
  Puzzle &p = fx_block<Puzzle>(t);
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) p.drawn = 0;
    if (p.drawn + 1 >= p.tiles) *done = 1;
    if (p.drawn < p.tiles) {
      const int32_t k = p.order[p.drawn], tile = t->step;
      // Tiles of the extra column and row are cut, or draw nothing.
      fx_copy_rect(t, k % p.columns * tile, k / p.columns * tile, tile, tile);
    }
    ++p.drawn;
  });
}

void fx_free_puzzle(qvTransition *t, int32_t) {
  auto *p = static_cast<Puzzle *>(t->private_data);
  if (p == nullptr) return;
  std::free(p->order);
  p->order = nullptr;
}

int32_t fx_render_diagonal(qvTransition *t, int32_t *done) {
  const int32_t width = t->image.width, height = t->image.height;
  if (t->state == 0) {
    Diagonal *d = nullptr;
    if (int32_t rc = fx_new_block(t, &d)) return rc;
    int32_t s = std::max(fx_step_size(t->step, width, 60, 20, 130), 1);
    if (s > width / 4) s = 1;
    t->step = s;
    d->front = s;
    t->frames = fx_frame_count(width + height - s, s, 0);
    return 0;
  }
  if (t->state != 1) return 0;
  Diagonal &d = fx_block<Diagonal>(t);
  const int32_t s = t->step;
  return fx_draw_frame(t, [&] {
    // The rows a replay from frame 0 keeps start left of the image and
    // draw nothing.
    if (t->frame == 0) d.front = s;
    if (d.front >= width + height) {
      d.front = width + height;
      *done = 1;
    }
    d.active_rows = std::min(d.active_rows + 1, height / s + 1);
    for (int32_t i = 0; i < d.active_rows; ++i) fx_copy_rect(t, d.front - (i + 1) * s, i * s, s, s);
    d.front += s;
  });
}
