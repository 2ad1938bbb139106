// Display 1 in a window of the test X server over a noise picture, with the
// libraries the Move commands reach, noise brushes and sprites made in the
// test, and the engine's trace of each frame's position and frame change.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "../../display/display_window_show.h"
#include "anim/anim.h"
#include "anim/move.h"
#include "anim/sprite.h"
#include "display/layers/layer.h"
#include "display/window/display.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "libs/brush/brush.h"
#include "platform/os/os_time.h"
#include "support/fx_harness.h"

// One call of the engine's trace. A record with changed set reports a change of frame and not a
// step along the path, so positions() skips it. at_us is in microseconds on the monotonic clock.
struct qvMoveFrame {
  int32_t x, y;
  int32_t frame;
  bool changed;
  int64_t at_us;
};

// Tests compare two sides. open() puts a computable noise picture on the display and the helpers
// make objects of computable noise; model() then works out the expected pixels from the same
// functions, without reading anything back from the engine. The trace fills frames() while a move
// runs.
class qvMoveTest : public qvDisplayWindowShowTest {
 protected:
  // open(), model() and plain() all use this size, so their pixel lists have the same length and
  // order.
  static constexpr int32_t kWidth = 160, kHeight = 100;

  void SetUp() override {
    qvDisplayWindowShowTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be checked here before cc and libs are used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(*cc, {"graphics", "brush", "layers", "text", "anim", "sprite", "moveobject"}), 0);
    // The list is static and outlives a test, so frames of the one before must go.
    frames().clear();
    sprite_move_set_trace(record);
  }
  void TearDown() override {
    // The trace and the two failure hooks are set in the engine, not in the fixture. Resetting
    // them here covers tests that stop early and would pass a forced failure on to the next one.
    sprite_move_set_trace(nullptr);
    sprite_move_fail_allocation(0);
    sprite_move_fail_after_lock(0);
    qvDisplayWindowShowTest::TearDown();
  }

  // Static because record() is handed to the engine as a plain function and has no fixture object
  // to store into.
  static std::vector<qvMoveFrame> &frames() {
    static std::vector<qvMoveFrame> list;
    return list;
  }
  static int64_t now_us() {
    qvTimeVal t{};
    os_get_monotonic_time(&t);
    // Widened to 64 bits before the multiplication, so the product cannot overflow a 32-bit int. 3
    // s and 250 us give 3000250.
    return int64_t{t.seconds} * 1000000 + t.microseconds;
  }
  static void record(const qvMoveJob *job, bool changed) {
    // Copies the values out, since the job's position changes with the next step.
    frames().push_back({job->x, job->y, job->frame, changed, now_us()});
  }
  // The positions of the frames (frame changes left out).
  static std::vector<std::pair<int32_t, int32_t>> positions() {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const qvMoveFrame &f : frames())
      if (!f.changed) out.emplace_back(f.x, f.y);
    return out;
  }

  static uint32_t ground(int32_t x, int32_t y) { return qvFxHarness::noise(7, x, y); }
  // The seed depends on the id: image 1 uses 101, image 31 uses 131, and the ground uses 7.
  // Objects with different ids can therefore be told apart by their pixels.
  static uint32_t ink(int32_t id, int32_t x, int32_t y) { return qvFxHarness::noise(100 + id, x, y); }
  // Brushes and sprite frames of `masked` kind have a hole where
  // (x + y) % 4 == 0.
  static bool hole(int32_t x, int32_t y) { return (x + y) % 4 == 0; }

  qvDisplay *open() {
    EXPECT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", kWidth}, {"height", kHeight}}).code, 0);
    qvDisplay *d = open_and_show(30, 30);
    EXPECT_EQ(cc->call("SelectDisplay", 1).code, 0);
    // The EXPECTs above do not stop the function, so a missing display must be caught before it is
    // dereferenced; the tests check for the null.
    if (d == nullptr) return nullptr;
    // Both the display's own picture and the image of its background picture get the ground. Moves
    // restore what they pass over, and the result matches model() only if both agree.
    for (qvBitmap *rgb : {d->pic.rgb, d->bgpic->shown->rgb}) paint(rgb, kWidth, kHeight, ground);
    // The painting went into bitmaps; this brings it to the window that window_pixels() is
    // compared with.
    EXPECT_EQ(gfx_refresh_display(cc->state(), d, 0), 0);
    return d;
  }

  template <class Colour>
  static void paint(qvBitmap *rgb, int32_t w, int32_t h, Colour colour) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) bmp_fill_rect(rgb, x, y, 1, 1, colour(x, y));
  }

  // The image belongs to the caller, who hands it to an object or frees it with img_free.
  static qvImage noise_image(int32_t id, int32_t w, int32_t h, bool masked) {
    qvImage im{};
    im.width = w;
    im.height = h;
    im.depth = masked ? 32 : 24;
    im.rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    paint(im.rgb, w, h, [id](int32_t x, int32_t y) { return ink(id, x, y); });
    if (masked) {
      im.mask = bmp_alloc_mask(im.rgb, w, h, 1, nullptr, 0);
      // The mask starts fully visible and the holes are cut afterwards, one pixel in four along
      // each row.
      bmp_mask_fill_rect(im.mask, 0, 0, w, h, MASKVISIBLE);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (hole(x, y)) bmp_mask_fill_rect(im.mask, x, y, 1, 1, MASKINVISIBLE);
    }
    return im;
  }

  // An anim of noise frames (ink of id * 10 + k) with the delays.
  static qvAnim *make_anim(int32_t id, int32_t w, int32_t h, const std::vector<int32_t> &delays) {
    const auto count = static_cast<int32_t>(delays.size());
    qvAnimFrame *list = anim_alloc_frames(count);
    for (int32_t k = 0; k < count; ++k) {
      // Frame k gets the ink of id * 10 + k, so anim 4 shows images 40 and 41.
      list[k].image = noise_image(id * 10 + k, w, h, false);
      list[k].depth = 24;
      list[k].delay = delays[k];
    }
    qvAnimFields fields{};
    fields.width = w;
    fields.height = h;
    fields.frames = list;
    fields.count = count;
    qvObjectRef ref{id, nullptr};
    qvAnim *anim = nullptr;
    EXPECT_EQ(anim_insert(nullptr, &ref, fields, &anim), 0);
    return anim;
  }

  // The id also picks the noise, so model() can name a brush by its id alone. Brushes have holes
  // unless masked is false.
  qvBrush *brush(int32_t id, int32_t w, int32_t h, bool masked = true) {
    qvBrushParts parts{};
    parts.image = noise_image(id, w, h, masked);
    parts.transparent = BRUSH_NO_TRANSPARENT;
    qvObjectRef ref{id, nullptr};
    qvBrush *b = nullptr;
    EXPECT_EQ(brush_insert(&ref, parts, &b), 0);
    return b;
  }

  qvSprite *sprite(int32_t id, int32_t w, int32_t h, int32_t count) {
    qvAnimFrame *list = anim_alloc_frames(count);
    for (int32_t k = 0; k < count; ++k) {
      list[k].image = noise_image(id * 10 + k, w, h, false);
      list[k].depth = 24;
    }
    qvObjectRef ref{id, nullptr};
    qvSprite *s = nullptr;
    // The sprite is built from the frame list, with no member sprites; s stays null if the insert
    // fails.
    EXPECT_EQ(sprite_insert(cc->state(), &ref, w, h, nullptr, list, count, nullptr, &s), 0);
    return s;
  }

  // The ground with the images (id, x, y, w, h, masked) over it in order.
  struct Shown {
    int32_t id, x, y, w, h;
    bool masked;
  };
  static std::vector<uint32_t> model(const std::vector<Shown> &shown) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) out.push_back(ground(x, y));
    for (const Shown &s : shown)
      for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
          const int32_t px = s.x + x, py = s.y + y;
          // Pixels outside the display are cut off, and holes leave what lies beneath. For a
          // masked image at (100, 0), its pixel (0, 0) is a hole and keeps the ground, while (1,
          // 0) goes to index 101.
          if (px < 0 || py < 0 || px >= kWidth || py >= kHeight || (s.masked && hole(x, y))) continue;
          out[static_cast<size_t>(py) * kWidth + px] = ink(s.id, x, y);
        }
    return out;
  }
  static std::vector<uint32_t> plain(qvBitmap *rgb) {
    std::vector<uint32_t> out;
    // Row by row like model(), and with the top byte masked off, so the two lists can be compared
    // directly.
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) out.push_back(bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF);
    return out;
  }
  // Reads the pointer as an object header, so it may be given only objects that begin with one.
  static int32_t locks(const void *object) { return static_cast<const qvObjectHeader *>(object)->lock_count; }
};

// The display's n-th layer.
inline qvLayer *nth(int32_t n) { return layer_get_nth(disp_globals().output, n); }
