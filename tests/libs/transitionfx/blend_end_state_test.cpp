// What a person sees once a blending effect (cross-fade, fade, blend, the
// four waters, strudel) has run: the window read back from the test X
// server ends on the new picture exactly, for a brush, a masked brush and a
// picture change.
#include "transitionfx_fixture.h"

#include "display/pictures/screen_sprite.h"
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
