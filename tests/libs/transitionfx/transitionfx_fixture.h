// Display 1 in a window of the test X server with the libraries a
// transition needs (graphics with vertical waiting off, brushes, layers,
// math for the seed, transitionfx), and a recording renderer that a case
// puts in place of one effect: it remembers what the runner handed it and
// draws nothing.
#pragma once

#include "display/display_window_show.h"

#include <algorithm>
#include <vector>

#include "display/layers/layer.h"
#include "fx/effect_table.h"
#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "fx/run_transition.h"
#include "fx/transition.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "libs/text/lib_text.h"
#include "quorvanta/error_codes.h"
#include "support/fx_harness.h"

// What the recording renderer saw at its state-0 call.
struct qvFxSeen {
  int32_t effect, kind, x, y, width, height, speed, parameter, layer_mode, scroll_family, cropped, reverse;
  uint32_t draw_flags;
  bool masked, has_alpha, palette;
  bool work_set;                   // layer mode: the work set was installed in the layer
  std::vector<uint32_t> image;     // RGB pixels, no alpha byte
  std::vector<uint32_t> old;       // the old picture's pixels, empty when none
  std::vector<uint32_t> pens;      // palette pixels, empty for an RGB image
  std::vector<uint32_t> old_pens;  // the old picture's palette pixels, empty when none
  std::vector<uint32_t> old_palette;
};

struct qvFxRecorder {
  static inline std::vector<qvFxSeen> seen;
  static inline int32_t frames = 4;
  static inline int32_t frames_drawn = 0;
  // Called after every frame the recording renderer draws (frame number
  // from 0), or NULL.
  static inline void (*on_frame)(int32_t frame) = nullptr;
  // Called at the state-0 call, after the record was looked at, or NULL.
  static inline void (*on_start)() = nullptr;

  static std::vector<uint32_t> pixels(const qvImage &image) {
    std::vector<uint32_t> out;
    if (image.rgb == nullptr) return out;
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) out.push_back(bmp_read_pixel(image.rgb, x, y, false) & 0xFFFFFF);
    return out;
  }

  static std::vector<uint32_t> pens_of(const qvImage &image) {
    std::vector<uint32_t> out;
    if (image.pixels == nullptr) return out;
    qvScopedLock lock(image.pixels, 0);
    const auto *pens = static_cast<const uint8_t *>(lock.lock.pixels);
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) out.push_back(pens[static_cast<size_t>(y) * lock.lock.pitch + x]);
    return out;
  }

  static int32_t render(qvTransition *t, int32_t *done) {
    if (t->state == 0) {
      qvFxSeen s{};
      s.effect = t->effect;
      s.kind = t->kind;
      s.x = t->x;
      s.y = t->y;
      s.width = t->image.width;
      s.height = t->image.height;
      s.speed = t->speed;
      s.parameter = t->parameter;
      s.layer_mode = t->layer_mode;
      s.scroll_family = t->scroll_family;
      s.cropped = t->cropped;
      s.reverse = t->reverse;
      s.draw_flags = t->draw_flags;
      s.masked = t->image.mask != nullptr;
      s.has_alpha = t->image.alpha != nullptr;
      s.palette = t->image.pixels != nullptr;
      s.work_set = t->layer_prepared != 0 && t->layer != nullptr && !img_is_empty(t->layer->shown->xf);
      s.image = pixels(t->image);
      s.old = pixels(t->old_image);
      s.pens = pens_of(t->image);
      s.old_pens = pens_of(t->old_image);
      if (t->old_image.palette != nullptr) s.old_palette.assign(t->old_image.palette, t->old_image.palette + 256);
      seen.push_back(s);
      t->frames = frames;
      if (on_start != nullptr) on_start();
      return 0;
    }
    fx_begin_frame(t);
    ++frames_drawn;
    const int32_t frame = t->frame;
    if (int32_t rc = fx_end_frame(t)) return rc;
    if (t->frame >= t->frames) *done = 1;
    if (on_frame != nullptr) on_frame(frame);
    return 0;
  }

  static void reset() {
    seen.clear();
    frames = 4;
    frames_drawn = 0;
    on_frame = nullptr;
    on_start = nullptr;
    fx_reset_test_renderers();
  }
};

class qvTransitionFxTest : public qvDisplayWindowShowTest {
 protected:
  static constexpr uint32_t kGround = 0x3050A0;

  void SetUp() override {
    qvDisplayWindowShowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(*cc, {"graphics", "math", "brush", "layers", "transitionfx"}), 0);
    qvFxRecorder::reset();
    fx_fail_allocation(0);
    ASSERT_EQ(cc->call("DisableVWait").code, 0);
  }
  void TearDown() override {
    qvFxRecorder::reset();
    fx_fail_allocation(0);
    qvDisplayWindowShowTest::TearDown();
  }

  // Display 1 at the size, its picture filled with the ground colour, shown
  // in its window and current.
  qvDisplay *open(int32_t width, int32_t height) {
    EXPECT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", width}, {"height", height}}).code, 0);
    qvDisplay *d = open_and_show(30, 30);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(cc->call("SelectDisplay", 1).code, 0);
    if (d == nullptr) return nullptr;
    bmp_fill_rect(d->pic.rgb, 0, 0, width, height, kGround);
    bmp_fill_rect(d->bgpic->shown->rgb, 0, 0, width, height, kGround);
    return d;
  }

  // The display's background image (its first buffer), without alpha.
  static std::vector<uint32_t> background(const qvDisplay *d) { return qvFxRecorder::pixels(d->pic); }

  // A brush of noise colours at the size.
  void make_noise_brush(int32_t id, int32_t width, int32_t height) {
    ASSERT_EQ(cc->call("CreateBrush", id, width, height, 0).code, 0);
    qvObjectImage brush;
    ASSERT_EQ(brush.load(3, qvObjectRef{id, nullptr}, 0), 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) bmp_fill_rect(brush.image.rgb, x, y, 1, 1, noise(id, x, y));
  }
  static uint32_t noise(uint32_t seed, int32_t x, int32_t y) { return qvFxHarness::noise(seed, x, y); }

  // Layers on, and a printed text of three lines shown up to its second
  // (text frame 2) at 6, 5 as layer 1, a TEXTOUT layer with an alpha
  // channel; NULL when that failed.
  qvLayer *text_shown_to_line_2(qvDisplay *d) {
    EXPECT_EQ(libs.add(*cc, {"string", "text"}), 0);
    EXPECT_EQ(text_init_font_engine(), 0);
    EXPECT_EQ(cc->call("EnableLayers").code, 0);
    EXPECT_EQ(cc->call("TextOut", 6, 5, "Hg\nHgHgHgHg\nHgHg", qvCallTable{{"frame", 2}, {"listmode", 1}}).code, 0);
    EXPECT_EQ(layer_count(d->bgpic), 1);
    qvLayer *layer = layer_get_nth(d->bgpic, 1);
    const bool text = layer != nullptr && layer->type == LAYER_TEXTOUT && layer->shown->image.alpha != nullptr;
    EXPECT_TRUE(text);
    return text ? layer : nullptr;
  }

  // An alpha plane's values row by row, and the box of the pixels it covers
  // (x1 < 0 when it covers none).
  struct Coverage {
    std::vector<uint8_t> values;
    int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  };
  static Coverage coverage_of(qvBitmap *alpha, int32_t width, int32_t height) {
    Coverage c;
    qvScopedLock lock(alpha, 0);
    const auto *a = static_cast<const uint8_t *>(lock.lock.pixels);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t v = a[static_cast<size_t>(y) * lock.lock.pitch + x];
        c.values.push_back(v);
        if (v == 0) continue;
        c.x0 = std::min(c.x0, x), c.x1 = std::max(c.x1, x);
        c.y0 = std::min(c.y0, y), c.y1 = std::max(c.y1, y);
      }
    return c;
  }

  // Shows noise brush 1 of the size at 11, 7 of an 80 x 60 display with the
  // effect: the window ends with the brush exactly over its box and the
  // ground elsewhere.
  void expect_brush_over_box(qvDisplay *d, int32_t effect, int32_t speed, int32_t w, int32_t h) {
    bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, kGround);
    ASSERT_EQ(cc->call("DisplayBrushFX", 1, 11, 7, effect, speed).code, 0) << effect;
    const std::vector<uint32_t> shown = window_pixels(d);
    ASSERT_EQ(shown.size(), 80u * 60u);
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 80; ++x) {
        const bool inside = x >= 11 && x < 11 + w && y >= 7 && y < 7 + h;
        const uint32_t want = inside ? noise(1, x - 11, y - 7) : kGround;
        ASSERT_EQ(shown[static_cast<size_t>(y) * 80 + x], want)
            << "effect " << effect << " size " << w << "x" << h << " at " << x << "," << y;
      }
  }

  // The same for each effect, with a brush of an odd size and with a single
  // pixel; stops at the first fatal failure.
  void expect_brushes_over_box(qvDisplay *d, const std::vector<int32_t> &effects, int32_t speed) {
    struct Size {
      int32_t w, h;
    };
    for (Size size : {Size{37, 23}, Size{1, 1}}) {
      make_noise_brush(1, size.w, size.h);
      for (int32_t effect : effects) {
        expect_brush_over_box(d, effect, speed, size.w, size.h);
        if (HasFatalFailure()) return;
      }
    }
  }
};

// The roll and wallpaper, clock wipe, star, sun, pixel zoom and dissolve.
inline const std::vector<int32_t> kKernelEffectIds = {84, 85, 86, 87, 97, 98, 114, 132, 133, 139};

// An effect run by id at a speed.
struct EffectRun {
  int32_t id, speed;
};
