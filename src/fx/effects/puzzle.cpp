#include "fx/effects/effects.h"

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

// The free tile numbers as a bitset with a summary level above each level
// (a bit for every word of the level below that still has a free number),
// so that the largest free number at or below a draw is found in a few
// word scans: a linear search per tile would take hours on a large picture
// at a small tile size.
class FreeNumbers {
 public:
  ~FreeNumbers() { std::free(words_); }

  bool make(int32_t count) {
    size_t sizes[kMostLevels] = {}, total = 0;
    size_t bits = static_cast<size_t>(count);
    do {
      sizes[levels_] = (bits + 63) / 64;
      total += sizes[levels_];
      bits = sizes[levels_++];
    } while (bits > 1);
    words_ = static_cast<uint64_t *>(fx_alloc(total * sizeof(uint64_t)));
    if (words_ == nullptr) return false;
    bits = static_cast<size_t>(count);
    for (int32_t level = 0, at = 0; level < levels_; at += static_cast<int32_t>(sizes[level]), ++level) {
      // Every number free: the first `bits` bits of the level set.
      level_[level] = words_ + at;
      for (size_t w = 0; w < bits / 64; ++w) level_[level][w] = ~uint64_t{0};
      if (bits % 64 != 0) level_[level][bits / 64] = (uint64_t{1} << (bits % 64)) - 1;
      bits = sizes[level];
    }
    return true;
  }

  // The largest free number at or below n, or -1.
  int32_t largest_up_to(int32_t n) const {
    for (int32_t level = 0; level < levels_; ++level) {
      const int32_t word = n / 64, bit = n % 64;
      const uint64_t below = bit == 63 ? ~uint64_t{0} : (uint64_t{2} << bit) - 1;
      if (const uint64_t w = level_[level][word] & below) {
        int32_t at = word * 64 + 63 - __builtin_clzll(w);
        for (int32_t down = level - 1; down >= 0; --down) at = at * 64 + 63 - __builtin_clzll(level_[down][at]);
        return at;
      }
      if (word == 0) return -1;
      n = word - 1;  // the words before this one, a level up
    }
    return -1;
  }

  // The smallest free number; there is one.
  int32_t smallest() const {
    int32_t at = 0;
    for (int32_t level = levels_ - 1; level >= 0; --level) at = at * 64 + __builtin_ctzll(level_[level][at]);
    return at;
  }

  void take(int32_t n) {
    for (int32_t level = 0; level < levels_; ++level) {
      uint64_t &w = level_[level][n / 64];
      w &= ~(uint64_t{1} << (n % 64));
      if (w != 0) return;
      n /= 64;
    }
  }

 private:
  static constexpr int32_t kMostLevels = 6;  // 64^6 exceeds any int32_t count
  uint64_t *words_ = nullptr;
  uint64_t *level_[kMostLevels] = {};
  int32_t levels_ = 0;
};

}  // namespace

int32_t fx_puzzle_order(int32_t *order, int32_t count) {
  FreeNumbers free_numbers;
  if (!free_numbers.make(count)) return ERR_MEM;
  for (int32_t i = 0; i < count; ++i) {
    const auto drawn = static_cast<int32_t>(drand48() * count);
    // None free at or below: the smallest free one lies above.
    int32_t j = free_numbers.largest_up_to(drawn);
    if (j < 0) j = free_numbers.smallest();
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
