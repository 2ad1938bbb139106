// What a person sees once a blending effect (cross-fade, fade, blend, the
// four waters, strudel) has run: the window read back from the test X
// server ends on the new picture exactly, for a brush, a masked brush and a
// picture change.
#include "transitionfx_fixture.h"

#include <functional>

#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "fx/blend_model.h"
#include "fx/effects/crossfade.h"
#include "fx/effects/effects.h"
#include "support/display_services_scope.h"

namespace {

using BlendEndState = qvTransitionFxTest;

// Fast speeds: a few frames each.
constexpr EffectRun kRuns[] = {{115, 120}, {116, 255}, {117, 255}, {134, 5}, {135, 5}, {136, 5}, {137, 5}, {138, 16}};

TEST_F(BlendEndState, ABrushEndsExactlyAsItsPlainDisplayDrawsIt) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 37, 23);
  make_noise_brush(2, 12, 9);
  ASSERT_EQ(cc->call("SetBrushTransparency", 2, static_cast<int64_t>(noise(2, 3, 3))).code, 0);
  for (int32_t brush : {1, 2}) {
    bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, kGround);
    ASSERT_EQ(cc->call("DisplayBrush", brush, 11, 7).code, 0);
    const std::vector<uint32_t> want = window_pixels(d);
    for (const EffectRun &run : kRuns) {
      bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, kGround);
      ASSERT_EQ(cc->call("DisplayBrushFX", brush, 11, 7, run.id, run.speed).code, 0) << run.id;
      EXPECT_EQ(window_pixels(d), want) << "effect " << run.id << " brush " << brush;
    }
  }
}

TEST_F(BlendEndState, APictureChangeEndsOnTheNewPicture) {
  qvDisplay *d = open(64, 48);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 64, 48, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("CreateBGPic", 3, 64, 48, 0xFF0000).code, 0);
  int32_t next = 2;
  for (const EffectRun &run : kRuns) {
    const uint32_t colour = next == 2 ? 0x00FF00 : 0xFF0000;
    ASSERT_EQ(cc->call("DisplayTransitionFX", next, run.id, run.speed).code, 0) << run.id;
    const std::vector<uint32_t> want(64 * 48, colour);
    EXPECT_EQ(window_pixels(d), want) << run.id;
    EXPECT_EQ(background(d), want) << run.id;
    next = next == 2 ? 3 : 2;
  }
}

// Each frame of a picture change on a window, as the display's background
// buffer holds it and as the window shows it once the frame ends.
struct CrossfadeFrames {
  static inline qvDisplay *display = nullptr;
  static inline std::function<std::vector<uint32_t>()> read_window;
  static inline std::vector<std::vector<uint32_t>> shown, buffer;
  static int32_t render(qvTransition *t, int32_t *done) {
    const int32_t rc = fx_render_crossfade(t, done);
    if (rc == 0 && t->state == 1) {
      buffer.push_back(qvFxRecorder::pixels(display->pic));
      shown.push_back(read_window());
    }
    return rc;
  }
};

// A whole picture changed on a window without layers is composed in the
// display's background buffer: after every frame the buffer and the window
// hold the old picture blended over the new one at the frame's level, as
// the work image drawn there would leave them.
TEST_F(BlendEndState, EveryCrossfadeFrameOfAPictureChangeIsInTheBufferAndTheWindow) {
  constexpr int32_t w = 64, h = 48, speed = 60;
  qvDisplay *d = open(w, h);
  ASSERT_NE(d, nullptr);
  for (int32_t id : {2, 3}) {
    ASSERT_EQ(cc->call("CreateBGPic", id, w, h, 0).code, 0);
    qvBGPic *pic = nullptr;
    ASSERT_EQ(bgpic_get(qvObjectRef{id, nullptr}, 0, &pic), 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        bmp_fill_rect(pic->shown->rgb, x, y, 1, 1, noise(static_cast<uint32_t>(id), x, y));
  }
  ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
  CrossfadeFrames::display = d;
  CrossfadeFrames::read_window = [this, d] { return window_pixels(d, false); };
  CrossfadeFrames::shown.clear();
  CrossfadeFrames::buffer.clear();
  fx_set_test_renderer(kCrossfade, CrossfadeFrames::render);
  ASSERT_EQ(cc->call("DisplayTransitionFX", 3, kCrossfade, speed).code, 0);
  const std::vector<int32_t> levels = blend_model::crossfade_levels(speed);
  ASSERT_EQ(CrossfadeFrames::buffer.size(), levels.size());
  for (size_t k = 0; k < levels.size(); ++k) {
    std::vector<uint32_t> want;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t o = noise(2, x, y) & 0xFFFFFF, n = noise(3, x, y) & 0xFFFFFF;
        want.push_back(levels[k] == 255 ? n : blend_model::mix(o, n, levels[k]));
      }
    EXPECT_EQ(CrossfadeFrames::buffer[k], want) << "frame " << k;
    EXPECT_EQ(CrossfadeFrames::shown[k], want) << "frame " << k;
  }
}

int adapter_fades(int) { return 0x2; }

// Whether the cross-fade chose the adapter's fade: the real state 0, then
// one frame that draws nothing.
struct AdapterProbe {
  static inline int32_t hardware = -1;
  static int32_t render(qvTransition *t, int32_t *done) {
    if (t->state == 0) {
      const int32_t rc = fx_render_crossfade(t, done);
      hardware = rc == 0 ? static_cast<qvCrossfadeState *>(t->private_data)->hardware : -1;
      return rc;
    }
    *done = 1;
    ++t->frame;
    return 0;
  }
};

// The adapter's fade is taken only when the adapter says it fades composed
// images (no adapter grants that today) and no on-screen sprite lies over
// the image's box.
TEST_F(BlendEndState, TheCrossfadeLeavesTheFadeToAnAdapterOnlyWhenNothingInterferes) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 20, 10);
  fx_set_test_renderer(115, AdapterProbe::render);
  qvScreenSprite sprite{};
  struct Case {
    bool adapter;
    int32_t sprite_x;  // -1: no sprite
    int32_t hardware;
  } cases[] = {{false, -1, 0}, {true, -1, 1}, {true, 25, 0}, {true, 60, 1}};
  for (const Case &c : cases) {
    qvDisplayServicesScope services;
    if (c.adapter) services.table.adapter_bitmap_flags = adapter_fades;
    services.install();
    sprite = qvScreenSprite{};
    sprite.x = c.sprite_x;
    sprite.y = 12;
    sprite.width = sprite.height = 8;
    d->bgpic->sprites = c.sprite_x >= 0 ? &sprite : nullptr;
    AdapterProbe::hardware = -1;
    const int32_t rc = cc->call("DisplayBrushFX", 1, 10, 10, 115).code;
    d->bgpic->sprites = nullptr;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(AdapterProbe::hardware, c.hardware) << c.adapter << " " << c.sprite_x;
  }
}

}  // namespace
