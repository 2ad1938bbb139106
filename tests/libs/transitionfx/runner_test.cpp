// The effect runner between the command and the renderer: the drawing
// target's refusals, the effect it settles on, what the renderer receives
// (a recording renderer in place of the effect), the frame loop's restart
// and its checks after script handlers ran, and every failure path.
#include <algorithm>

#include "display/events/event.h"
#include "display/pictures/bgpic_select.h"
#include "libs/text/lib_text.h"
#include "palette/palette.h"
#include "palette/palette_settings.h"
#include "transitionfx_fixture.h"

namespace {

class Runner : public qvTransitionFxTest {
 protected:
  void SetUp() override {
    qvTransitionFxTest::SetUp();
    current = this;
  }
  void TearDown() override {
    current = nullptr;
    qvTransitionFxTest::TearDown();
  }
  static inline Runner *current = nullptr;
};

TEST_F(Runner, TheDrawingTargetRefusesOrIsEnded) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 8, 6);
  make_noise_brush(2, 8, 6);
  ASSERT_EQ(cc->call("CreateBGPic", 5, 80, 60, 0x00FF00).code, 0);
  fx_set_test_renderer(0, qvFxRecorder::render);
  struct Case {
    const char *select;
    int32_t object;
    int32_t code;
  };
  const Case refusals[] = {{"SelectBGPic", 5, ERR_SELECTBG},
                           {"SelectBrush", 2, ERR_SELECTBRUSH},
                           {"SelectMask", 2, ERR_SELECTMASK},
                           {"SelectAlphaChannel", 2, ERR_SELECTALPHACHANNEL}};
  for (const Case &c : refusals) {
    if (std::string(c.select) == "SelectBGPic") {
      ASSERT_EQ(cc->call("EnableLayers").code, 0);
    }
    ASSERT_EQ(cc->call(c.select, c.object).code, 0) << c.select;
    EXPECT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, 0).code, c.code) << c.select;
    ASSERT_EQ(cc->call("EndSelect").code, 0);
    if (std::string(c.select) == "SelectBGPic") {
      ASSERT_EQ(cc->call("DisableLayers").code, 0);
    }
  }
  EXPECT_TRUE(qvFxRecorder::seen.empty());
  // The brush that is selected: the selection ends and the run goes on.
  ASSERT_EQ(cc->call("SelectBrush", 1).code, 0);
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, 0).code, 0);
  EXPECT_EQ(qvFxRecorder::seen.size(), 1u);
  EXPECT_EQ(d->target_type, TARGET_DISPLAY);
  // A target of another kind: 1511 while refreshes are batched, else
  // nothing runs and nothing is kept.
  d->target_type = 45;
  d->refresh_mode = 1;
  EXPECT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, 0).code, ERR_BEGINREFRESH);
  d->refresh_mode = 0;
  EXPECT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, 0).code, 0);
  d->target_type = TARGET_DISPLAY;
  EXPECT_EQ(qvFxRecorder::seen.size(), 1u);
  // BeginRefresh on the display leaves the display the target.
  ASSERT_EQ(cc->call("BeginRefresh").code, 0);
  EXPECT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, 0).code, 0);
  ASSERT_EQ(cc->call("EndRefresh").code, 0);
  EXPECT_EQ(qvFxRecorder::seen.size(), 2u);
}

// The brush and the text object a run shows are locked while it runs: a
// handler cannot free or change them meanwhile.
TEST_F(Runner, TheObjectShownIsLockedForTheRun) {
  ASSERT_NE(open(80, 60), nullptr);
  make_noise_brush(1, 8, 6);
  ASSERT_EQ(libs.add(*cc, {"string", "text"}), 0);
  ASSERT_EQ(text_init_font_engine(), 0);
  ASSERT_EQ(cc->call("CreateTextObject", 2, "Hg").code, 0);
  fx_set_test_renderer(0, qvFxRecorder::render);
  static int32_t type;
  static qvCommandCall *call;
  static std::vector<int32_t> during;
  call = cc.get();
  during.clear();
  qvFxRecorder::on_start = [] {
    during.push_back(rt_find_object(type, qvObjectRef{type == 3 ? 1 : 2, nullptr})->lock_count);
    during.push_back(type == 3 ? call->call("FreeBrush", 1).code : call->call("FreeTextObject", 2).code);
  };
  type = 3;
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, 0).code, 0);
  type = 8;
  ASSERT_EQ(cc->call("DisplayTextObjectFX", 2, 0, 0, 0).code, 0);
  EXPECT_EQ(during, (std::vector<int32_t>{1, ERR_LOCKEDOBJ, 1, ERR_LOCKEDOBJ}));
  EXPECT_EQ(rt_find_object(3, qvObjectRef{1, nullptr})->lock_count, 0);
  EXPECT_EQ(rt_find_object(8, qvObjectRef{2, nullptr})->lock_count, 0);
  EXPECT_EQ(cc->call("FreeBrush", 1).code, 0);
  EXPECT_EQ(cc->call("FreeTextObject", 2).code, 0);
}

TEST_F(Runner, APluginThatForbadeWaitsRefusesASynchronousRun) {
  ASSERT_NE(open(40, 30), nullptr);
  make_noise_brush(1, 8, 6);
  evt_globals().waits_disabled = 1;
  EXPECT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, 0).code, ERR_FORBIDMODAL);
  evt_globals().waits_disabled = 0;
}

TEST_F(Runner, ATransparentPictureIsRefusedAndTheWindowStaysAsItWas) {
  qvDisplay *d = open(40, 30);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 40, 30, 0x00FF00).code, 0);
  qvBGPic *two = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{2, nullptr}, 0, &two), 0);
  two->has_transparency = 1;  // as a picture with an alpha channel has
  const std::vector<uint32_t> before = window_pixels(d);
  EXPECT_EQ(cc->call("DisplayTransitionFX", 2, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(window_pixels(d), before);
}

TEST_F(Runner, OldPictureEffectsAndReversesSettleOnTheirIds) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 8, 6);
  fx_set_test_renderer(0, qvFxRecorder::render);
  fx_set_test_renderer(78, qvFxRecorder::render);
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 0, 0, 78).code, 0);  // PUSHLEFT on a brush
  ASSERT_EQ(cc->call("CreateBGPic", 2, 80, 60, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("DisplayTransitionFX", 2, 78).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 2u);
  EXPECT_EQ(qvFxRecorder::seen[0].effect, 0);
  EXPECT_EQ(qvFxRecorder::seen[1].effect, 78);

  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  struct Twin {
    int32_t asked, run;
  };
  for (Twin twin : {Twin{30, 31}, Twin{38, 88}, Twin{96, 46}}) {
    qvFxRecorder::reset();
    fx_set_test_renderer(twin.run, qvFxRecorder::render);
    ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4).code, 0);
    ASSERT_EQ(cc->call("HideLayerFX", 1, twin.asked).code, 0);
    ASSERT_EQ(qvFxRecorder::seen.size(), 1u) << twin.asked;
    EXPECT_EQ(qvFxRecorder::seen[0].effect, twin.run);
    EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 0);
    EXPECT_EQ(layer_get_nth(d->bgpic, 1)->hidden, 1);
    ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
  }
}

// A masked brush reaches the renderer drawn over the picture under its box;
// the old picture is captured for the ids of the capture table.
TEST_F(Runner, TheRendererGetsAnOpaqueImageAndTheOldPictureWhereItsEffectNeedsIt) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 80; ++x) bmp_fill_rect(d->bgpic->shown->rgb, x, y, 1, 1, noise(9, x, y));
  ASSERT_EQ(bgpic_set_display_background(d, d->bgpic), 0);
  make_noise_brush(1, 10, 8);
  {
    qvObjectImage brush;
    ASSERT_EQ(brush.load(3, qvObjectRef{1, nullptr}, 0), 0);
    bmp_fill_rect(brush.image.rgb, 0, 0, 5, 8, 0x000000);
  }
  ASSERT_EQ(cc->call("SetBrushTransparency", 1, 0x000000).code, 0);
  fx_set_test_renderer(0, qvFxRecorder::render);
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 20, 10, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  const qvFxSeen &s = qvFxRecorder::seen[0];
  EXPECT_FALSE(s.masked);
  EXPECT_FALSE(s.has_alpha);
  EXPECT_EQ(s.draw_flags, 4u);
  ASSERT_EQ(s.image.size(), 80u);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(s.image[static_cast<size_t>(y) * 10 + x], x < 5 ? noise(9, 20 + x, 10 + y) : noise(1, x, y))
          << x << "," << y;
  EXPECT_TRUE(s.old.empty());

  // Old pictures: captured for these ids outside layer mode (a brush never
  // runs the old-picture ids), and equal to the picture under the box.
  for (int32_t id : {55, 70, 84, 97, 114, 115, 116, 134, 24, 38, 82, 105}) {
    qvFxRecorder::reset();
    fx_set_test_renderer(id, qvFxRecorder::render);
    ASSERT_EQ(cc->call("DisplayBrushFX", 1, 20, 10, id).code, 0) << id;
    ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
    const std::vector<uint32_t> &old = qvFxRecorder::seen[0].old;
    if (!fx_captures_old_picture(id, false)) {
      EXPECT_TRUE(old.empty()) << id;
      continue;
    }
    ASSERT_EQ(old.size(), 80u) << id;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 10; ++x)
        ASSERT_EQ(old[static_cast<size_t>(y) * 10 + x], noise(9, 20 + x, 10 + y)) << id << " " << x << "," << y;
    // The effect drew nothing: the window is as the picture.
    bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, 0);
    ASSERT_EQ(bgpic_set_display_background(d, d->bgpic), 0);
  }

  // A picture with layers on draws into the background always.
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 80, 60, 0x00FF00).code, 0);
  qvFxRecorder::reset();
  fx_set_test_renderer(0, qvFxRecorder::render);
  ASSERT_EQ(cc->call("DisplayTransitionFX", 2, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  EXPECT_EQ(qvFxRecorder::seen[0].draw_flags, 0x44u);
}

// Each property that asks for layer mode ends the run at the layer-mode
// stand-in (nothing left behind); a plain, unobscured layer runs directly.
TEST_F(Runner, TheLayerModeDecision) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  make_noise_brush(2, 10, 8);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  fx_set_test_renderer(0, qvFxRecorder::render);
  struct Case {
    const char *what;
    void (*make)(qvLayer *layer, qvDisplay *d);
    qvCallTable options;
  };
  const Case cases[] = {
      {"translucent", [](qvLayer *l, qvDisplay *) { l->transparency = 100; }, {}},
      {"shadowed", [](qvLayer *l, qvDisplay *) { l->shadow.shadow = 1; }, {}},
      {"bordered", [](qvLayer *l, qvDisplay *) { l->border.border = 1; }, {}},
      {"realtime", [](qvLayer *, qvDisplay *) {}, qvCallTable{{"forcerealtimelayers", true}}},
      {"async", [](qvLayer *, qvDisplay *) {}, qvCallTable{{"async", true}}},
      {"forced back buffer", [](qvLayer *, qvDisplay *dd) { dd->adapter_tag4 = 1; }, {}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4).code, 0);
    qvLayer *layer = layer_get_nth(d->bgpic, 1);
    c.make(layer, d);
    qvCallTable options = c.options;
    options.entries.emplace_back("type", 0);
    EXPECT_EQ(cc->call("ShowLayerFX", 1, options).code, ERR_UNSUPPORTEDFEAT) << c.what;
    EXPECT_EQ(layer_count(d->bgpic), 1) << c.what;
    EXPECT_EQ(layer->hidden, 1) << c.what;
    d->adapter_tag4 = 0;
    ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
  }
  // A layer that stands for a picture change reaches its own stand-in.
  ASSERT_EQ(cc->call("CreateBGPic", 7, 80, 60, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4).code, 0);
  EXPECT_EQ(cc->call("ShowLayerFX", 1, qvCallTable{{"bgpicemu", true}, {"bgpic", 7}, {"type", 0}}).code,
            ERR_UNSUPPORTEDFEAT);
  ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
  // Overlapped by a layer above it.
  ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4).code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 2, 8, 6).code, 0);
  EXPECT_EQ(cc->call("ShowLayerFX", 1, 0).code, ERR_UNSUPPORTEDFEAT);
  ASSERT_EQ(cc->call("RemoveLayer", 2).code, 0);
  EXPECT_TRUE(qvFxRecorder::seen.empty());
  // Alone and plain: straight onto the display.
  EXPECT_EQ(cc->call("ShowLayerFX", 1, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 0);
  EXPECT_EQ(layer_get_nth(d->bgpic, 1)->hidden, 0);
  // An effect whose renderer is still to come leaves no layer behind.
  EXPECT_EQ(cc->call("DisplayBrushFX", 2, 30, 30, 84).code, ERR_UNSUPPORTEDFEAT);
  EXPECT_EQ(layer_count(d->bgpic), 1);
}

// Shown with layers on, the brush becomes a layer: a direct-mode reveal,
// the layer visible at the end; a removal takes it with the effect.
TEST_F(Runner, ShowHideAndRemoveALayerOnTheWindow) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4, qvCallTable{{"hidden", 1}}).code, 0);
  const std::vector<uint32_t> without(80 * 60, kGround);
  EXPECT_EQ(window_pixels(d), without);
  ASSERT_EQ(cc->call("ShowLayerFX", 1, 28).code, 0);
  std::vector<uint32_t> with = without;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) with[static_cast<size_t>(y + 4) * 80 + x + 4] = noise(1, x, y);
  EXPECT_EQ(window_pixels(d), with);
  ASSERT_EQ(cc->call("HideLayerFX", 1, 28).code, 0);
  EXPECT_EQ(layer_get_nth(d->bgpic, 1)->hidden, 1);
  EXPECT_EQ(window_pixels(d), without);
  ASSERT_EQ(cc->call("ShowLayerFX", 1, 29).code, 0);
  EXPECT_EQ(window_pixels(d), with);
  ASSERT_EQ(cc->call("RemoveLayerFX", 1, 0).code, 0);
  EXPECT_EQ(layer_count(d->bgpic), 0);
  EXPECT_EQ(window_pixels(d), without);
}

// The scroll effects move the layer itself: whatever the layer, no layer
// mode, and the image's box is the base placement's bounds.
TEST_F(Runner, AScrollEffectGetsTheLayersBoundsAndNoLayerMode) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  make_noise_brush(2, 10, 8);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 5).code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 2, 8, 6).code, 0);  // overlapping it
  layer_get_nth(d->bgpic, 1)->transparency = 100;
  fx_set_test_renderer(47, qvFxRecorder::render);
  ASSERT_EQ(cc->call("ShowLayerFX", 1, 47).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  const qvFxSeen &s = qvFxRecorder::seen[0];
  EXPECT_EQ(s.scroll_family, 1);
  EXPECT_EQ(s.layer_mode, 0);
  EXPECT_EQ(s.x, 4);
  EXPECT_EQ(s.y, 5);
  EXPECT_EQ(s.width, 10);
  EXPECT_EQ(s.height, 8);
}

// On a palette display an RGB brush arrives in the picture's pens, with the
// picture's depth: a brush painted in the palette's own colours arrives as
// exactly those pens.
TEST_F(Runner, OnAPaletteDisplayAnRgbBrushArrivesInThePicturesPens) {
  qvDisplay *d = open(40, 30);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 40, 30, qvCallTable{{"palette", -990}}).code, 0);  // PALETTE_GRAY16
  ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
  ASSERT_NE(d->pic.pixels, nullptr);
  const uint32_t *palette = d->bgpic->palette;
  ASSERT_EQ(cc->call("CreateBrush", 1, 6, 4, 0).code, 0);
  {
    qvObjectImage brush;
    ASSERT_EQ(brush.load(3, qvObjectRef{1, nullptr}, 0), 0);
    for (int32_t i = 0; i < 24; ++i) bmp_fill_rect(brush.image.rgb, i % 6, i / 6, 1, 1, palette[i % 16] & 0xFFFFFF);
  }
  fx_set_test_renderer(0, qvFxRecorder::render);
  pal_settings().dithermode = 0;
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 3, 3, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  const qvFxSeen &s = qvFxRecorder::seen[0];
  EXPECT_TRUE(s.palette);
  ASSERT_EQ(s.pens.size(), 24u);
  for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(s.pens[static_cast<size_t>(i)], static_cast<uint32_t>(i % 16)) << i;

  // A palette brush of another palette (pens up to 23) is remapped into the
  // picture's 16 pens in the remapping palette mode; in the pen mode its
  // pens stay and do not fit the picture's depth.
  ASSERT_EQ(cc->call("CreateBrush", 4, 6, 4, qvCallTable{{"palette", -1000}}).code, 0);  // PALETTE_DEFAULT
  {
    qvObjectImage brush;
    ASSERT_EQ(brush.load(3, qvObjectRef{4, nullptr}, 0), 0);
    ASSERT_NE(brush.image.pixels, nullptr);
    qvScopedLock lock(brush.image.pixels, 0);
    auto *pens = static_cast<uint8_t *>(lock.lock.pixels);
    for (int32_t i = 0; i < 24; ++i)
      pens[static_cast<size_t>(i / 6) * lock.lock.pitch + i % 6] = static_cast<uint8_t>(i);
  }
  qvFxRecorder::reset();
  fx_set_test_renderer(0, qvFxRecorder::render);
  pal_settings().palettemode = PALETTEMODE_REMAP_VALUE;
  ASSERT_EQ(cc->call("DisplayBrushFX", 4, 3, 3, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  const std::vector<uint32_t> &pens = qvFxRecorder::seen[0].pens;
  ASSERT_EQ(pens.size(), 24u);
  for (uint32_t pen : pens) EXPECT_LT(pen, 16u);
  pal_settings().palettemode = 0;
  EXPECT_EQ(cc->call("DisplayBrushFX", 4, 3, 3, 0).code, ERR_DEPTHMISMATCH);
  pal_settings().palettemode = 1;
}

}  // namespace
