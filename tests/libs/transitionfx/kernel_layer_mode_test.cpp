// The roll and wallpaper, clock wipe, star, sun, pixel zoom and dissolve on
// layers, through the commands as asynchronous jobs: every frame the window
// shows the layer where its work set is covered and the picture under it
// elsewhere; revealing ends on the picture with the layer, hiding on the
// picture without it; a jump gives the work set of the frames drawn one by
// one; a resized layer keeps the progress; a palette image never shows its
// transparent pen; and the pixel zoom of a layer that stands for a picture
// follows the changes of both pictures.
#include <algorithm>

#include "../../fx/effects/kernel_wipe_model.h"
#include "display/layers/layer_create.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "fx_jobs.h"
#include "libs/math/math_ops.h"
#include "palette/palette.h"
#include "palette/palette_settings.h"
#include "transitionfx_fixture.h"

namespace {

constexpr uint64_t kSeed = 23;  // the dissolve's thresholds

class KernelLayerMode : public qvFxLayerJobTest {
 protected:
  static constexpr int32_t kW = 40, kH = 24, kAt = 4;

  void SetUp() override {
    qvTransitionFxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_with_brush(kW, kH);
  }

  // Brush 1 as a layer at kAt, kAt, shown or hidden.
  qvLayer *add_layer(bool shown) {
    EXPECT_EQ(cc->call("DisplayBrush", 1, kAt, kAt, qvCallTable{{"hidden", shown ? 0 : 1}}).code, 0);
    return layer_get_nth(d->bgpic, layer_count(d->bgpic));
  }

  // The work set, pixel by pixel: covered or not, and what it holds where
  // it is (0 elsewhere).
  struct Work {
    std::vector<bool> covered;
    std::vector<uint32_t> shown;
  };
  static Work work_of(const qvImage &work) {
    Work w{{}, qvFxRecorder::pixels(work)};
    for (int32_t y = 0; y < work.height; ++y)
      for (int32_t x = 0; x < work.width; ++x) w.covered.push_back(bmp_read_pixel(work.mask, x, y, true) != 0);
    for (size_t i = 0; i < w.shown.size(); ++i)
      if (!w.covered[i]) w.shown[i] = 0;
    return w;
  }

  // The window as the work set says: the layer's pixel where it is covered,
  // the ground elsewhere.
  std::vector<uint32_t> window_of(const Work &w) const {
    std::vector<uint32_t> out(80 * 60, kGround);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const size_t i = static_cast<size_t>(y) * kW + x;
        if (w.covered[i]) out[static_cast<size_t>(y + kAt) * 80 + x + kAt] = w.shown[i];
      }
    return out;
  }
};

// Each of the ten effects reveals a layer and hides it again as a job:
// after every frame the window shows the layer's work set over the
// picture, pixel for pixel; a reveal ends with the layer shown whole, a
// hide with the layer hidden and the picture as it was under it, the work
// set gone.
TEST_F(KernelLayerMode, EachRevealsAndHidesALayerFrameByFrame) {
  const std::vector<uint32_t> without(80 * 60, kGround);
  Work whole{std::vector<bool>(kW * kH, true), {}};
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) whole.shown.push_back(noise(1, x, y));
  for (const bool hide : {false, true})
    for (int32_t id : kKernelEffectIds) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : " revealing"));
      qvLayer *layer = add_layer(hide);
      window_pixels(d);  // the window drawn whole before the frames draw their parts
      qvAsyncDraw *job = start(hide ? "HideLayerFX" : "ShowLayerFX", id);
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(record(job)->layer_mode, 1);
      const int32_t frames = record(job)->frames;
      for (int32_t f = 0; f < frames; ++f) {
        ASSERT_EQ(step(job), 0);
        ASSERT_EQ(window_pixels(d, false), window_of(work_of(layer->shown->xf))) << "frame " << f;
      }
      EXPECT_TRUE(job->finished);
      ASSERT_EQ(step(job), 0);
      EXPECT_FALSE(disp_async_draw_alive(job));
      EXPECT_TRUE(img_is_empty(layer->shown->xf));
      EXPECT_EQ(layer->hidden, hide ? 1 : 0);
      EXPECT_EQ(window_pixels(d), hide ? without : window_of(whole));
      ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
      if (HasFatalFailure()) return;
    }
}

// A jump to frame n from the start of a job gives the work set of n frames
// drawn one by one by another run, revealing and hiding: equal for the
// dissolve and the pixel zoom; for the roll except where the frame copies
// no curl line (the jump then draws the flat image up to the roll); for the
// clock, sun and star except on the edges the geometric model leaves free
// (the jump fills the area swept so far as one polygon, where the frames
// filled one wedge or shape each).
TEST_F(KernelLayerMode, AJumpGivesTheWorkSetOfTheFramesDrawnOneByOne) {
  using namespace kernel_wipe;
  for (const bool hide : {false, true})
    for (int32_t id : {84, 85, 86, 87, 97, 98, 114, 132, 139}) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : " revealing"));
      qvLayer *layer = add_layer(hide);
      const char *command = hide ? "HideLayerFX" : "ShowLayerFX";
      math_seed_random(kSeed);
      qvAsyncDraw *job = start(command, id);
      ASSERT_NE(job, nullptr);
      const int32_t frames = record(job)->frames, speed = record(job)->speed;
      std::vector<Work> one_by_one{work_of(layer->shown->xf)};
      for (int32_t f = 0; f < frames; ++f) {
        ASSERT_EQ(step(job), 0);
        one_by_one.push_back(work_of(layer->shown->xf));
      }
      ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
      const Shapes shapes = id == kClock || id == kStar || id == kSun ? shapes_of(id, kW, kH, speed) : Shapes{};
      for (int32_t n = 2; n <= frames; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        if (hide) {
          ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
        }
        math_seed_random(kSeed);
        job = start(command, id);
        ASSERT_NE(job, nullptr);
        ASSERT_EQ(jump(job, n), 0);
        EXPECT_EQ(record(job)->frame, n);
        const Work got = work_of(layer->shown->xf), &want = one_by_one[static_cast<size_t>(n)];
        ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
        if (id >= 84 && id <= 87) {
          const bool across = by_columns(id);
          const int32_t size = across ? kW : kH, pos = hide ? size - n * roll_step(speed) : n * roll_step(speed);
          const std::vector<int32_t> curl = curl_at(lines_of(id, size), size, pos);
          const bool copied = std::any_of(curl.begin(), curl.end(), [](int32_t l) { return l >= 0; });
          if (!copied && n < frames) continue;
        }
        if (id != kClock && id != kStar && id != kSun) {
          EXPECT_EQ(got.covered, want.covered);
          EXPECT_EQ(got.shown, want.shown);
        } else {
          // Sure on both ways of drawing frame n: the frames' shapes one by
          // one, and the jump's one polygon.
          Sweep frames_drawn(kW, kH), jumped(kW, kH);
          for (int32_t k = 1; k <= n; ++k)
            sweep_frame(&frames_drawn, id, shapes, kW, kH, static_cast<size_t>(k - 1), k == frames);
          if (id == kClock && n < frames) {
            Clock c(kW, kH, clock_step(speed));
            for (int32_t k = 1; k < n; ++k) c.advance();
            jumped.add(c.swept());
          } else {
            sweep_frame(&jumped, id, shapes, kW, kH, static_cast<size_t>(n - 1), n == frames);
          }
          for (int32_t i = 0; i < kW * kH; ++i) {
            const auto at = static_cast<size_t>(i);
            if (frames_drawn.at(i % kW, i / kW) == 0 || jumped.at(i % kW, i / kW) == 0) continue;
            ASSERT_EQ(got.covered[at], want.covered[at]) << i % kW << "," << i / kW;
            ASSERT_EQ(got.shown[at], want.shown[at]) << i % kW << "," << i / kW;
          }
        }
        if (HasFatalFailure()) return;
      }
      ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
    }
}

// A palette brush whose pen 0 is transparent in a checker of 3-pixel
// cells, revealed and hidden by each effect: inside the area the effect has
// reached as outside it, the window never shows pen 0's colour, and where
// the brush has pen 0 the picture under the layer (the roll's curl and the
// pixel zoom's blocks show other pens there); the brush's other pens show
// where the layer does, and all of them at the end of a reveal.
TEST_F(KernelLayerMode, APaletteImageNeverShowsItsTransparentPen) {
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  const int32_t palettemode = pal_settings().palettemode;
  pal_settings().palettemode = PALETTEMODE_REMAP_VALUE;
  ASSERT_EQ(cc->call("CreateBrush", 1, kW, kH, qvCallTable{{"palette", -990}}).code, 0);  // PALETTE_GRAY16
  auto pen = [](int32_t x, int32_t y) {
    return kernel_wipe::masked_on(x, y) ? 0u : static_cast<uint32_t>(x + y) % 15 + 1;
  };
  std::vector<uint32_t> colours;
  {
    qvObjectImage brush;
    ASSERT_EQ(brush.load(3, qvObjectRef{1, nullptr}, 0), 0);
    colours.assign(brush.image.palette, brush.image.palette + 16);
    qvScopedLock lock(brush.image.pixels, 0);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        static_cast<uint8_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x] =
            static_cast<uint8_t>(pen(x, y));
  }
  ASSERT_EQ(cc->call("SetBrushTransparentPen", 1, 0).code, 0);
  for (const bool hide : {false, true})
    for (int32_t id : kKernelEffectIds) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : " revealing"));
      add_layer(hide);
      window_pixels(d);
      qvAsyncDraw *job = start(hide ? "HideLayerFX" : "ShowLayerFX", id);
      ASSERT_NE(job, nullptr);
      const int32_t frames = record(job)->frames;
      for (int32_t f = 0; f <= frames; ++f) {
        ASSERT_EQ(step(job), 0);
        const std::vector<uint32_t> shown = window_pixels(d, false);
        const bool end = f == frames;
        for (int32_t y = 0; y < kH; ++y)
          for (int32_t x = 0; x < kW; ++x) {
            const uint32_t got = shown[static_cast<size_t>(y + kAt) * 80 + x + kAt], p = pen(x, y);
            const uint32_t own = colours[p] & 0xFFFFFF;
            ASSERT_NE(got, colours[0] & 0xFFFFFF) << "frame " << f << " at " << x << "," << y;
            if (end) {
              ASSERT_EQ(got, hide || p == 0 ? kGround : own) << x << "," << y;
            } else if (id != 132 && (id < 84 || id > 87)) {
              // Elsewhere the roll's curl and the pixel zoom's blocks show
              // other pens of the brush.
              ASSERT_TRUE(got == kGround || (p != 0 && got == own)) << "frame " << f << " at " << x << "," << y;
            }
          }
      }
      ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
    }
  pal_settings().palettemode = palettemode;
}

// A layer that stands for a picture ("bgpicemu") shown with PIXELZOOM2:
// the old picture under the layer coarsens in blocks of 2 to 24, then the
// emulated picture sharpens from blocks of 25 to 1; a change of either
// picture while its phase runs shows at the next frame.
TEST_F(KernelLayerMode, PixelZoom2OnAPictureLayerFollowsBothPictures) {
  // A picture's layer covers it from its corner.
  ASSERT_EQ(cc->call("DisplayBrush", 1, 0, 0, qvCallTable{{"hidden", 1}}).code, 0);
  ASSERT_EQ(cc->call("CreateBGPic", 7, 80, 60, 0x00FF00).code, 0);
  qvBGPic *emu = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{7, nullptr}, 0, &emu), 0);
  auto paint = [](const qvImage &into, uint32_t seed) {
    for (int32_t y = 0; y < into.height; ++y)
      for (int32_t x = 0; x < into.width; ++x) bmp_fill_rect(into.rgb, x, y, 1, 1, noise(seed, x, y));
  };
  paint(*d->bgpic->shown, 5);
  paint(d->pic, 5);
  paint(*emu->shown, 6);
  qvAsyncDraw *job = start("ShowLayerFX", 133, qvCallTable{{"bgpicemu", true}, {"bgpic", 7}});
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(record(job)->effect, 133);
  ASSERT_EQ(record(job)->frames, 49);
  qvLayer *layer = layer_get_nth(d->bgpic, 1);
  uint32_t old_seed = 5, new_seed = 6;
  for (int32_t c = 1; c <= 48; ++c) {
    SCOPED_TRACE(c);
    // Each picture changes halfway through its phase.
    if (c == 12) {
      paint(*d->bgpic->shown, old_seed = 7);
      paint(d->pic, 7);
      d->bgpic->modified = 1;
    }
    if (c == 36) {
      paint(*emu->shown, new_seed = 8);
      emu->modified = 1;
    }
    ASSERT_EQ(step(job), 0);
    const bool old = c <= 23;
    const int32_t block = old ? c + 1 : 49 - c;
    const std::vector<uint32_t> got = qvFxRecorder::pixels(layer->shown->xf);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t bx = x / block * block, by = y / block * block;
        ASSERT_EQ(got[static_cast<size_t>(y) * kW + x], noise(old ? old_seed : new_seed, bx, by)) << x << "," << y;
      }
  }
  ASSERT_EQ(step(job), 0);
  EXPECT_TRUE(job->finished);
  ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
}

// The layer takes another size halfway through each effect, revealing and
// hiding: the effect starts over on the new size at the same progress of
// its new frame count, and ends with the layer of the new size shown
// whole, or hidden.
TEST_F(KernelLayerMode, AResizedLayerGoesOnAtTheSameProgress) {
  make_noise_brush(3, 60, 40);
  std::vector<uint32_t> bigger(80 * 60, kGround);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) bigger[static_cast<size_t>(y + kAt) * 80 + x + kAt] = noise(3, x, y);
  for (const bool hide : {false, true})
    for (int32_t id : kKernelEffectIds) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : " revealing"));
      qvLayer *layer = add_layer(hide);
      qvAsyncDraw *job = start(hide ? "HideLayerFX" : "ShowLayerFX", id);
      ASSERT_NE(job, nullptr);
      const int32_t old_frames = record(job)->frames;
      for (int32_t f = 0; f < old_frames / 2; ++f) ASSERT_EQ(step(job), 0);
      const int32_t old_frame = record(job)->frame;
      layer->object = qvObjectRef{3, nullptr};
      qvLayerExtra *p = layer->shown;
      p->width = p->draw_width = 60;
      p->height = p->draw_height = 40;
      ASSERT_EQ(disp_query_async_draw(job, ADQ_LAYER_CHANGED, reinterpret_cast<intptr_t>(layer)), 0);
      const auto frames = static_cast<int32_t>(disp_query_async_draw(job, ADQ_FRAME_COUNT, 0));
      const int32_t expected = std::clamp(
          static_cast<int32_t>(std::lround(static_cast<double>(frames) * old_frame / old_frames)), 1, frames);
      EXPECT_EQ(disp_query_async_draw(job, ADQ_CURRENT_FRAME, 0), expected);
      EXPECT_EQ(p->xf.width, 60);
      while (disp_async_draw_alive(job)) ASSERT_EQ(step(job), 0);
      EXPECT_EQ(layer->hidden, hide ? 1 : 0);
      EXPECT_EQ(window_pixels(d), hide ? std::vector<uint32_t>(80 * 60, kGround) : bigger);
      ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
      if (HasFatalFailure()) return;
    }
}

}  // namespace
