// The effect runner between the command and the renderer: the drawing
// target's refusals, the effect it settles on, what the renderer receives
// (a recording renderer in place of the effect), the frame loop's restart
// and its checks after script handlers ran, and every failure path.
#include <algorithm>

#include "display/events/event.h"
#include "display/window/bgpic_select.h"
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
  // An asynchronous run blocks nothing.
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 0, 0).code, 0);
  const qvCallResult r = cc->call("ShowLayerFX", 1, qvCallTable{{"type", 0}, {"async", true}});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(cc->call("CancelAsyncDraw", r.pointer(0)).code, 0);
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

// Each property that asks for layer mode reaches the renderer in layer mode
// with the work set installed, and the layer ends shown with its work set
// gone; a plain, unobscured layer runs directly.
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
  static qvCommandCall *call;
  call = cc.get();
  ASSERT_EQ(cc->call("CreateClipRegion", 1, 14, 0, 0, 40, 30).code, 0);
  const Case cases[] = {
      {"translucent", [](qvLayer *l, qvDisplay *) { l->transparency = 100; }, {}},
      {"filtered",
       [](qvLayer *, qvDisplay *) {
         EXPECT_EQ(call->call("SetLayerStyle", 1, qvCallTable{{"tint", 50}}).code, 0);
       },
       {}},
      {"clipped",
       [](qvLayer *, qvDisplay *) {
         EXPECT_EQ(call->call("SetLayerStyle", 1, qvCallTable{{"clipregion", 1}}).code, 0);
       },
       {}},
      {"shadowed", [](qvLayer *l, qvDisplay *) { l->shadow.shadow = 1; }, {}},
      {"bordered", [](qvLayer *l, qvDisplay *) { l->border.border = 1; }, {}},
      {"realtime", [](qvLayer *, qvDisplay *) {}, qvCallTable{{"forcerealtimelayers", true}}},
      {"async", [](qvLayer *, qvDisplay *) {}, qvCallTable{{"async", true}}},
      {"forced back buffer", [](qvLayer *, qvDisplay *dd) { dd->adapter_tag4 = 1; }, {}},
  };
  for (const Case &c : cases) {
    qvFxRecorder::seen.clear();
    ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4, qvCallTable{{"hidden", 1}}).code, 0);
    qvLayer *layer = layer_get_nth(d->bgpic, 1);
    c.make(layer, d);
    qvCallTable options = c.options;
    options.entries.emplace_back("type", 0);
    const qvCallResult r = cc->call("ShowLayerFX", 1, options);
    ASSERT_EQ(r.code, 0) << c.what;
    ASSERT_EQ(qvFxRecorder::seen.size(), 1u) << c.what;
    EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 1) << c.what;
    EXPECT_TRUE(qvFxRecorder::seen[0].work_set) << c.what;
    if (r.size() == 1) {
      // The asynchronous run's job, stepped to its end.
      for (int32_t i = 0; i <= qvFxRecorder::frames; ++i) ASSERT_EQ(cc->call("AsyncDrawFrame", r.pointer(0)).code, 0);
      EXPECT_NE(cc->call("CancelAsyncDraw", r.pointer(0)).code, 0) << "the job is gone";
    }
    EXPECT_EQ(layer->hidden, 0) << c.what;
    EXPECT_TRUE(img_is_empty(layer->shown->xf)) << c.what;
    d->adapter_tag4 = 0;
    ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0) << c.what;
  }
  // A layer that stands for a picture change.
  qvFxRecorder::seen.clear();
  ASSERT_EQ(cc->call("CreateBGPic", 7, 80, 60, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4).code, 0);
  const qvCallResult emu =
      cc->call("ShowLayerFX", 1, qvCallTable{{"bgpicemu", true}, {"bgpic", 7}, {"type", 0}, {"async", true}});
  ASSERT_EQ(emu.code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 1);
  // Its image is the emulated picture under the layer's box.
  EXPECT_EQ(qvFxRecorder::seen[0].image, std::vector<uint32_t>(10 * 8, 0x00FF00));
  ASSERT_EQ(emu.size(), 1u);
  ASSERT_EQ(cc->call("CancelAsyncDraw", emu.pointer(0)).code, 0);
  ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
  // Overlapped by a layer above it.
  qvFxRecorder::seen.clear();
  ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4).code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 2, 8, 6).code, 0);
  EXPECT_EQ(cc->call("ShowLayerFX", 1, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 1);
  ASSERT_EQ(cc->call("RemoveLayer", 2).code, 0);
  // Alone and plain: straight onto the display.
  qvFxRecorder::seen.clear();
  EXPECT_EQ(cc->call("ShowLayerFX", 1, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 0);
  EXPECT_EQ(layer_get_nth(d->bgpic, 1)->hidden, 0);
  // A run that fails in its first state leaves no layer behind.
  EXPECT_EQ(cc->call("DisplayBrushFX", 2, 30, 30, 47, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(layer_count(d->bgpic), 1);
}

// A printed text shown up to one of its lines: a reveal runs in the
// layer's work images and leaves the layer as it was, and a scroll moves
// the layer cut to the lines the frame shows, put back whole at the end.
TEST_F(Runner, ATextShownUpToOneOfItsFramesIsCutToWhatItShows) {
  qvDisplay *d = open(120, 90);
  ASSERT_NE(d, nullptr);
  qvLayer *layer = text_shown_to_line_2(d);
  ASSERT_NE(layer, nullptr);
  qvLayerExtra *p = layer->shown;
  const qvLayerExtra before = *p;
  // What the frame shows: the rows and columns with coverage, found here
  // from the layer's alpha plane.
  const Coverage box = coverage_of(p->image.alpha, p->image.width, p->image.height);
  const std::vector<uint8_t> &coverage = box.values;
  ASSERT_GE(box.x1, 0);
  const int32_t cut_w = box.x1 - box.x0 + 1, cut_h = box.y1 - box.y0 + 1;
  ASSERT_LT(cut_h, p->image.height / 2);  // one line of three

  // Not a scroll: layer mode, whatever else the layer is, and the layer
  // ends as it was.
  fx_set_test_renderer(0, qvFxRecorder::render);
  EXPECT_EQ(cc->call("ShowLayerFX", 1, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 1);
  qvFxRecorder::seen.clear();
  EXPECT_EQ(layer_count(d->bgpic), 1);
  EXPECT_EQ(
      std::vector<int32_t>({p->x, p->y, p->width, p->height, p->image.width, p->image.height}),
      std::vector<int32_t>({before.x, before.y, before.width, before.height, before.image.width, before.image.height}));
  EXPECT_EQ(p->image.alpha, before.image.alpha);
  ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);

  // A scroll: the placement shows the cut while the effect runs.
  static qvLayerExtra during;
  static std::vector<uint8_t> cut_coverage;
  static qvLayerExtra *placement;
  placement = p;
  cut_coverage.clear();
  qvFxRecorder::on_start = [] {
    during = *placement;
    qvScopedLock lock(placement->image.alpha, 0);
    const auto *a = static_cast<const uint8_t *>(lock.lock.pixels);
    for (int32_t y = 0; y < placement->image.height; ++y)
      for (int32_t x = 0; x < placement->image.width; ++x)
        cut_coverage.push_back(a[static_cast<size_t>(y) * lock.lock.pitch + x]);
  };
  fx_set_test_renderer(47, qvFxRecorder::render);
  ASSERT_EQ(cc->call("ShowLayerFX", 1, 47).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  const qvFxSeen &s = qvFxRecorder::seen[0];
  EXPECT_EQ(s.scroll_family, 1);
  EXPECT_EQ(s.layer_mode, 0);
  EXPECT_EQ(s.cropped, 1);
  EXPECT_EQ(std::vector<int32_t>({s.x, s.y, s.width, s.height}),
            std::vector<int32_t>({before.x + box.x0, before.y + box.y0, cut_w, cut_h}));
  EXPECT_EQ(
      std::vector<int32_t>({during.x, during.y, during.width, during.height, during.image.width, during.image.height}),
      std::vector<int32_t>({before.x + box.x0, before.y + box.y0, cut_w, cut_h, cut_w, cut_h}));
  std::vector<uint8_t> expected_cut;
  for (int32_t y = box.y0; y <= box.y1; ++y)
    for (int32_t x = box.x0; x <= box.x1; ++x)
      expected_cut.push_back(coverage[static_cast<size_t>(y) * before.image.width + x]);
  EXPECT_EQ(cut_coverage, expected_cut);
  // Put back exactly: place, size and the layer's own images.
  EXPECT_EQ(
      std::vector<int32_t>({p->x, p->y, p->width, p->height, p->image.width, p->image.height}),
      std::vector<int32_t>({before.x, before.y, before.width, before.height, before.image.width, before.image.height}));
  EXPECT_EQ(p->image.rgb, before.image.rgb);
  EXPECT_EQ(p->image.alpha, before.image.alpha);
  EXPECT_EQ(layer->hidden, 0);
}

// On an autoscaling display the renderer draws into the back buffer only
// and the whole buffer is presented after each frame.
TEST_F(Runner, AnAutoscalingDisplayDrawsIntoTheBackBufferOnly) {
  ASSERT_EQ(
      cc->call("CreateDisplay", 1,
               qvCallTable{{"width", 80}, {"height", 60}, {"scalemode", 1}, {"scalewidth", 160}, {"scaleheight", 120}})
          .code,
      0);
  qvDisplay *d = open_and_show(30, 30);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("SelectDisplay", 1).code, 0);
  ASSERT_EQ(d->scale_flags.autoscale, 1);
  make_noise_brush(1, 10, 8);
  fx_set_test_renderer(0, qvFxRecorder::render);
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 4, 4, 0).code, 0);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 80, 60, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayTransitionFX", 2, 0).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 2u);
  EXPECT_EQ(qvFxRecorder::seen[0].draw_flags, 0x24u);
  EXPECT_EQ(qvFxRecorder::seen[1].draw_flags, 0x64u);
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

// A picture transition on a palette display whose effect mixes the two
// pictures pixel by pixel gets the picture shown before in the new
// picture's pens; the other old-picture effects get it as it was. The new
// palette is the old one upside down, so every pen has exactly one match.
TEST_F(Runner, APaletteOldPictureIsRedrawnInTheNewPensWhereTheEffectMixesThem) {
  qvDisplay *d = open(40, 30);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 40, 30, qvCallTable{{"palette", -990}}).code, 0);  // PALETTE_GRAY16
  ASSERT_EQ(cc->call("CreateBGPic", 3, 40, 30, qvCallTable{{"palette", -990}}).code, 0);
  qvBGPic *two = nullptr, *three = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{2, nullptr}, 0, &two), 0);
  ASSERT_EQ(bgpic_get(qvObjectRef{3, nullptr}, 0, &three), 0);
  ASSERT_NE(two->palette, three->palette);
  const std::vector<uint32_t> gray(two->palette, two->palette + 16);
  for (int32_t i = 0; i < 16; ++i) three->palette[i] = gray[static_cast<size_t>(15 - i)];
  {
    qvScopedLock lock(two->shown->pixels, 0);
    auto *pens = static_cast<uint8_t *>(lock.lock.pixels);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) pens[static_cast<size_t>(y) * lock.lock.pitch + x] = (x + 3 * y) % 16;
  }
  pal_settings().dithermode = 0;
  for (int32_t id : {97, 98, 114, 115, 116, 134, 135, 136, 137, 138, 139, 74, 101, 118}) {
    ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
    ASSERT_NE(d->pic.pixels, nullptr);
    qvFxRecorder::reset();
    fx_set_test_renderer(id, qvFxRecorder::render);
    ASSERT_EQ(cc->call("DisplayTransitionFX", 3, id).code, 0) << id;
    ASSERT_EQ(qvFxRecorder::seen.size(), 1u) << id;
    const qvFxSeen &s = qvFxRecorder::seen[0];
    ASSERT_EQ(s.old_pens.size(), 40u * 30u) << id;
    const bool mixes = id != 74 && id != 101 && id != 118;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const uint32_t pen = static_cast<uint32_t>((x + 3 * y) % 16);
        ASSERT_EQ(s.old_pens[static_cast<size_t>(y) * 40 + x], mixes ? 15 - pen : pen) << id << " " << x << "," << y;
      }
    ASSERT_EQ(s.old_palette.size(), 256u);
    EXPECT_EQ(s.old_palette[0], mixes ? three->palette[0] : two->palette[0]) << id;
  }
}

// A picture transition that changes the display's kind of bitmap (RGB to
// palette pixels and back) converts the look shown before to the new kind:
// the renderer and the display's background image both have it there. The
// RGB picture is painted in the palette's own colours, so each colour has
// exactly one pen.
TEST_F(Runner, TheOldLookIsConvertedWhenThePictureChangesTheDisplaysKind) {
  qvDisplay *d = open(40, 30);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  ASSERT_EQ(cc->call("CreateBGPic", 3, 40, 30, qvCallTable{{"palette", -990}}).code, 0);  // PALETTE_GRAY16
  ASSERT_EQ(cc->call("CreateBGPic", 4, 40, 30, 0).code, 0);
  qvBGPic *three = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{3, nullptr}, 0, &three), 0);
  const std::vector<uint32_t> gray(three->palette, three->palette + 16);
  auto pen_at = [](int32_t x, int32_t y) { return static_cast<uint32_t>((x + 3 * y) % 16); };
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) bmp_fill_rect(d->bgpic->shown->rgb, x, y, 1, 1, gray[pen_at(x, y)] & 0xFFFFFF);
  ASSERT_EQ(bgpic_set_display_background(d, d->bgpic), 0);
  static qvDisplay *display;
  static std::vector<uint32_t> background_pens, background_rgb;
  display = d;
  qvFxRecorder::on_start = [] {
    background_pens = qvFxRecorder::pens_of(display->pic);
    background_rgb = qvFxRecorder::pixels(display->pic);
  };
  fx_set_test_renderer(78, qvFxRecorder::render);
  pal_settings().dithermode = 0;
  // RGB to palette pixels.
  ASSERT_EQ(cc->call("DisplayTransitionFX", 3, 78).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  std::vector<uint32_t> pens, colours;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      pens.push_back(pen_at(x, y));
      colours.push_back(gray[pen_at(x, y)] & 0xFFFFFF);
    }
  EXPECT_EQ(qvFxRecorder::seen[0].old_pens, pens);
  EXPECT_EQ(background_pens, pens);
  // Palette pixels to RGB.
  {
    qvScopedLock lock(three->shown->pixels, 0);
    auto *p = static_cast<uint8_t *>(lock.lock.pixels);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x)
        p[static_cast<size_t>(y) * lock.lock.pitch + x] = static_cast<uint8_t>(pen_at(x, y));
  }
  ASSERT_EQ(bgpic_set_display_background(d, d->bgpic), 0);
  ASSERT_EQ(cc->call("DisplayTransitionFX", 4, 78).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 2u);
  EXPECT_EQ(qvFxRecorder::seen[1].old, colours);
  EXPECT_EQ(background_rgb, colours);
}

}  // namespace
