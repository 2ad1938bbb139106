// Layer mode and asynchronous runs through the commands: the renderers'
// rectangles land in the layer's work set (its coverage read back after
// every frame against the rectangles the copy helper was given), jumps
// replay silently, a resized layer keeps its progress, the job's queries
// and the runs a script breaks into or a failing allocation ends.
#include <algorithm>
#include <functional>

#include "../../fx/wipe_model.h"
#include "display/layers/layer_create.h"
#include "display/window/async_draw.h"
#include "display/window/display_geometry.h"
#include "fx_jobs.h"
#include "libs/math/math_ops.h"
#include "palette/palette_settings.h"
#include "transitionfx_fixture.h"

namespace {

using wipe_model::Rect;
// The rectangles the copy helper was given, by frame.
std::vector<std::vector<Rect>> rects;
void record_rect(const qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  if (rects.size() <= static_cast<size_t>(t->frame)) rects.resize(static_cast<size_t>(t->frame) + 1);
  rects[static_cast<size_t>(t->frame)].push_back({sx, sy, width, height});
}

// The stripe, blind, bar and quarter effects, and the rectangle wipes.
std::vector<int32_t> stripe_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 0; id <= 23; ++id) ids.push_back(id);
  ids.push_back(28);
  ids.push_back(29);
  return ids;
}
bool is_wipe(int32_t id) {
  return (id >= 24 && id <= 46 && id != 28 && id != 29) || id == 82 || id == 83 || (id >= 88 && id <= 96) ||
         (id >= 105 && id <= 110);
}
std::vector<int32_t> wipe_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 0; id <= 110; ++id)
    if (is_wipe(id)) ids.push_back(id);
  return ids;
}
constexpr long kPuzzleSeed = 9;  // the puzzle's tile order

class LayerMode : public qvFxLayerJobTest {
 protected:
  static constexpr int32_t kW = 40, kH = 24;

  void SetUp() override {
    qvTransitionFxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rects.clear();
    open_with_brush(kW, kH);
  }
  void TearDown() override {
    fx_set_rect_hook(nullptr);
    qvTransitionFxTest::TearDown();
  }

  // The brush as a hidden layer at 4, 4.
  qvLayer *add_layer() {
    EXPECT_EQ(cc->call("DisplayBrush", 1, 4, 4, qvCallTable{{"hidden", 1}}).code, 0);
    return layer_get_nth(d->bgpic, layer_count(d->bgpic));
  }

  // The work set's coverage, row by row.
  static std::vector<bool> coverage(const qvImage &work) {
    std::vector<bool> out;
    for (int32_t y = 0; y < work.height; ++y)
      for (int32_t x = 0; x < work.width; ++x) out.push_back(bmp_read_pixel(work.mask, x, y, true) != 0);
    return out;
  }
  // The work set's pixels where it is covered (0 elsewhere).
  static std::vector<uint32_t> visible_pixels(const qvImage &work) {
    std::vector<uint32_t> out = qvFxRecorder::pixels(work);
    const std::vector<bool> covered = coverage(work);
    for (size_t i = 0; i < out.size(); ++i)
      if (!covered[i]) out[i] = 0;
    return out;
  }
  // The rectangles of frames 0..last on an image of the size: covered (or,
  // hiding, uncovered) where they lie, cut to the image; a rectangle
  // starting left of or above it adds nothing.
  static std::vector<bool> model(const std::vector<std::vector<Rect>> &frames, int32_t last, int32_t width,
                                 int32_t height, bool hide) {
    std::vector<bool> out(static_cast<size_t>(width) * height, hide);
    for (int32_t k = 0; k <= last && k < static_cast<int32_t>(frames.size()); ++k)
      for (const Rect &r : frames[static_cast<size_t>(k)]) {
        if (r.x < 0 || r.y < 0) continue;
        for (int32_t y = r.y; y < std::min(height, r.y + r.h); ++y)
          for (int32_t x = r.x; x < std::min(width, r.x + r.w); ++x) out[static_cast<size_t>(y) * width + x] = !hide;
      }
    return out;
  }
  std::vector<uint32_t> picture_with_layer() {
    std::vector<uint32_t> with(80 * 60, kGround);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) with[static_cast<size_t>(y + 4) * 80 + x + 4] = noise(1, x, y);
    return with;
  }
};

// Every stripe, blind, bar and quarter effect and every rectangle wipe,
// revealing and hiding as a job: after each frame the work coverage is
// exactly what the frame's rectangles so far cover (or no longer cover):
// the wipes' rectangles from their formulas (wipe_model.h), the stripes'
// as the copy helper was given them; the run ends after the frames its
// formulas count, with the layer shown whole, or hidden with no coverage
// left and the picture as it was under it.
TEST_F(LayerMode, EachRectangleEffectCoversTheWorkSetAsItsRectanglesSay) {
  fx_set_rect_hook(record_rect);
  std::vector<int32_t> ids = stripe_ids();
  for (int32_t id : wipe_ids()) ids.push_back(id);
  const std::vector<uint32_t> without(80 * 60, kGround);
  for (const bool hide : {false, true}) {
    for (int32_t id : ids) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : " revealing"));
      qvLayer *layer = add_layer();
      if (hide) {
        ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
      }
      rects.clear();
      math_seed_random(kPuzzleSeed);
      qvAsyncDraw *job = start(hide ? "HideLayerFX" : "ShowLayerFX", id);
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(record(job)->layer_mode, 1);
      EXPECT_EQ(record(job)->reverse, hide ? 1 : 0);
      const int32_t effect = record(job)->effect, frames = record(job)->frames;
      const bool formulas = is_wipe(effect);
      const wipe_model::Model m =
          formulas ? wipe_model::of(effect, kW, kH, record(job)->speed, kPuzzleSeed) : wipe_model::Model{};
      if (formulas) {
        EXPECT_EQ(frames, static_cast<int32_t>(m.frames.size()));
      }
      for (int32_t f = 0; f < frames; ++f) {
        ASSERT_EQ(step(job), 0);
        ASSERT_EQ(coverage(layer->shown->xf), model(formulas ? m.frames : rects, f, kW, kH, hide)) << "frame " << f;
      }
      EXPECT_TRUE(job->finished);
      if (hide) {
        EXPECT_EQ(coverage(layer->shown->xf), std::vector<bool>(kW * kH, false));
      }
      ASSERT_EQ(step(job), 0);
      EXPECT_FALSE(disp_async_draw_alive(job));
      EXPECT_TRUE(img_is_empty(layer->shown->xf));
      EXPECT_EQ(layer->hidden, hide ? 1 : 0);
      EXPECT_EQ(window_pixels(d), hide ? without : picture_with_layer());
      ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
      if (HasFatalFailure()) return;
    }
  }
}

// On a palette display, layer mode keeps the brush as it is (an RGB brush
// is not reduced to the picture's pens; a brush of the picture's pens keeps
// them): the work set holds the brush's pixels where the rectangles so far
// cover it, and the window shows the picture with the layer exactly there
// (composed into pens, or the pens copied straight) and without it
// elsewhere, after each frame of a stripe effect and of wipes, revealing
// and hiding.
TEST_F(LayerMode, OnAPaletteDisplayEachFrameShowsTheCoveredLayer) {
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 80, 60, qvCallTable{{"palette", -990}}).code, 0);  // PALETTE_GRAY16
  ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
  ASSERT_NE(d->pic.pixels, nullptr);
  const uint32_t *palette = d->bgpic->palette;
  auto pen = [](int32_t x, int32_t y) { return static_cast<uint32_t>((x * 3 + y) % 16); };
  const int32_t dithermode = pal_settings().dithermode;
  pal_settings().dithermode = 0;
  fx_set_rect_hook(record_rect);
  for (const bool pens : {false, true}) {
    // Brush 1 in the palette's colours, or in its pens.
    ASSERT_EQ(cc->call("CreateBrush", 1, kW, kH, pens ? qvCallTable{{"palette", -990}} : qvCallTable{}).code, 0);
    {
      qvObjectImage brush;
      ASSERT_EQ(brush.load(3, qvObjectRef{1, nullptr}, 0), 0);
      qvScopedLock lock(pens ? brush.image.pixels : brush.image.rgb, 0);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          if (pens)
            static_cast<uint8_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x] =
                static_cast<uint8_t>(pen(x, y));
          else
            static_cast<uint32_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x] =
                palette[pen(x, y)] | 0xFF000000u;
    }
    qvLayer *layer = add_layer();
    ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
    const std::vector<uint32_t> with = window_pixels(d);
    ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
    const std::vector<uint32_t> without = window_pixels(d);
    ASSERT_NE(with, without);
    for (const bool hide : {false, true})
      for (int32_t id : {1, 26, 38, 105, 106}) {
        SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : " revealing")
                                        << (pens ? ", a brush of pens" : ", an RGB brush"));
        if (hide) {
          ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
        }
        rects.clear();
        qvAsyncDraw *job = start(hide ? "HideLayerFX" : "ShowLayerFX", id);
        ASSERT_NE(job, nullptr);
        ASSERT_EQ(record(job)->layer_mode, 1);
        const int32_t effect = record(job)->effect, frames = record(job)->frames;
        const wipe_model::Model m =
            is_wipe(effect) ? wipe_model::of(effect, kW, kH, record(job)->speed) : wipe_model::Model{};
        for (int32_t f = 0; f < frames; ++f) {
          ASSERT_EQ(step(job), 0);
          const qvImage &work = layer->shown->xf;
          ASSERT_EQ(work.pixels != nullptr, pens);
          const std::vector<bool> covered = coverage(work);
          ASSERT_EQ(covered, model(is_wipe(effect) ? m.frames : rects, f, kW, kH, hide)) << "frame " << f;
          const std::vector<uint32_t> held = pens ? qvFxRecorder::pens_of(work) : qvFxRecorder::pixels(work);
          std::vector<uint32_t> window = without;
          for (int32_t i = 0; i < kW * kH; ++i) {
            if (!covered[static_cast<size_t>(i)]) continue;
            const int32_t x = i % kW, y = i / kW;
            ASSERT_EQ(held[static_cast<size_t>(i)], pens ? pen(x, y) : palette[pen(x, y)] & 0xFFFFFF) << x << "," << y;
            const size_t at = static_cast<size_t>(y + 4) * 80 + x + 4;
            window[at] = with[at];
          }
          ASSERT_EQ(window_pixels(d, false), window) << "frame " << f;
        }
        ASSERT_EQ(step(job), 0);
        EXPECT_FALSE(disp_async_draw_alive(job));
        EXPECT_EQ(layer->hidden, hide ? 1 : 0);
        EXPECT_EQ(window_pixels(d), hide ? without : with);
      }
    ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
    ASSERT_EQ(cc->call("FreeBrush", 1).code, 0);
  }
  pal_settings().dithermode = dithermode;
}

// SWISS hiding a layer clears its rectangles from the coverage: four holes
// open at the corners and grow until they meet, the middle covered until
// the last frame.
TEST_F(LayerMode, SwissHidingOpensFourHolesAtTheCorners) {
  qvLayer *layer = add_layer();
  ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
  qvAsyncDraw *job = start("HideLayerFX", 106);
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(record(job)->effect, 106);
  const int32_t frames = record(job)->frames;
  ASSERT_GT(frames, 2);
  auto at = [&](const std::vector<bool> &c, int32_t x, int32_t y) { return c[static_cast<size_t>(y) * kW + x]; };
  size_t open = 0;
  for (int32_t f = 0; f + 1 < frames; ++f) {
    ASSERT_EQ(step(job), 0);
    const std::vector<bool> c = coverage(layer->shown->xf);
    for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}})
      EXPECT_FALSE(at(c, x, y)) << "corner " << x << "," << y << " after frame " << f;
    EXPECT_TRUE(at(c, kW / 2, kH / 2)) << "the middle after frame " << f;
    const size_t now = static_cast<size_t>(std::count(c.begin(), c.end(), false));
    EXPECT_GT(now, open) << "the holes grow at frame " << f;
    open = now;
  }
  ASSERT_EQ(step(job), 0);
  EXPECT_EQ(coverage(layer->shown->xf), std::vector<bool>(kW * kH, false));
  ASSERT_EQ(step(job), 0);
  EXPECT_EQ(layer->hidden, 1);
}

// A jump into any wipe replays its frames silently from frame 0 (each
// starts its positions afresh there): the work set, its coverage and the
// window equal those of the same frames drawn one by one by another run.
TEST_F(LayerMode, AJumpIntoAWipeGivesTheWorkSetOfItsFramesDrawnOneByOne) {
  qvLayer *layer = add_layer();
  for (int32_t id : wipe_ids()) {
    SCOPED_TRACE(testing::Message() << "effect " << id);
    math_seed_random(kPuzzleSeed);
    qvAsyncDraw *job = start("ShowLayerFX", id);
    ASSERT_NE(job, nullptr);
    const int32_t n = std::max(1, record(job)->frames / 2);
    for (int32_t f = 0; f < n; ++f) ASSERT_EQ(step(job), 0);
    const std::vector<bool> covered = coverage(layer->shown->xf);
    const std::vector<uint32_t> shown = visible_pixels(layer->shown->xf);
    const std::vector<uint32_t> window = window_pixels(d);
    ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
    ASSERT_EQ(layer->hidden, 1);

    math_seed_random(kPuzzleSeed);
    job = start("ShowLayerFX", id);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(jump(job, n), 0);
    EXPECT_EQ(record(job)->frame, n);
    EXPECT_EQ(coverage(layer->shown->xf), covered);
    EXPECT_EQ(visible_pixels(layer->shown->xf), shown);
    EXPECT_EQ(window_pixels(d), window);
    ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
    if (HasFatalFailure()) return;
  }
}

// A jump replays the frames silently: forward from where the job is, or
// from the start when it goes back; the work set equals that of the same
// frames drawn one by one, and the window shows it.
TEST_F(LayerMode, AJumpGivesTheWorkSetOfTheFramesDrawnOneByOne) {
  qvLayer *layer = add_layer();
  qvAsyncDraw *job = start("ShowLayerFX", 1);
  ASSERT_NE(job, nullptr);
  ASSERT_GT(record(job)->frames, 8);
  for (int32_t f = 0; f < 5; ++f) ASSERT_EQ(step(job), 0);
  const std::vector<bool> five = coverage(layer->shown->xf);
  const std::vector<uint32_t> five_pixels = visible_pixels(layer->shown->xf);
  const std::vector<uint32_t> five_window = window_pixels(d);
  for (int32_t f = 0; f < 3; ++f) ASSERT_EQ(step(job), 0);
  ASSERT_EQ(jump(job, 5), 0);
  EXPECT_EQ(record(job)->frame, 5);
  EXPECT_EQ(coverage(layer->shown->xf), five);
  EXPECT_EQ(window_pixels(d), five_window);
  ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
  EXPECT_EQ(layer->hidden, 1);
  EXPECT_TRUE(img_is_empty(layer->shown->xf));

  job = start("ShowLayerFX", 1);
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(jump(job, 5), 0);
  EXPECT_EQ(record(job)->frame, 5);
  EXPECT_EQ(coverage(layer->shown->xf), five);
  EXPECT_EQ(visible_pixels(layer->shown->xf), five_pixels);
  EXPECT_EQ(window_pixels(d), five_window);
  // The jump to the frame it is at rebuilds the work set from the image
  // and the coverage kept beside it.
  bmp_fill_rect(layer->shown->xf.rgb, 0, 0, kW, kH, 0);
  ASSERT_EQ(disp_query_async_draw(job, ADQ_JUMP, reinterpret_cast<intptr_t>(&record(job)->frame)), 0);
  EXPECT_EQ(visible_pixels(layer->shown->xf), five_pixels);
  EXPECT_EQ(coverage(layer->shown->xf), five);
  ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
}

// The layer's image takes another size halfway through: the work set
// follows it and the effect goes on at the same progress of its new frame
// count.
TEST_F(LayerMode, AResizedLayerKeepsItsProgress) {
  make_noise_brush(3, 60, 40);
  qvLayer *layer = add_layer();
  qvAsyncDraw *job = start("ShowLayerFX", 1);
  ASSERT_NE(job, nullptr);
  const int32_t old_frames = record(job)->frames;
  for (int32_t f = 0; f < old_frames / 2; ++f) ASSERT_EQ(step(job), 0);
  const int32_t old_frame = record(job)->frame;
  layer->object = qvObjectRef{3, nullptr};
  qvLayerExtra *p = layer->shown;
  p->width = p->draw_width = 60;
  p->height = p->draw_height = 40;
  EXPECT_EQ(disp_query_async_draw(job, ADQ_LAYER_CHANGED, reinterpret_cast<intptr_t>(layer)), 0);
  const auto frames = static_cast<int32_t>(disp_query_async_draw(job, ADQ_FRAME_COUNT, 0));
  EXPECT_NE(frames, old_frames);
  const int32_t expected =
      std::clamp(static_cast<int32_t>(std::lround(static_cast<double>(frames) * old_frame / old_frames)), 1, frames);
  EXPECT_EQ(disp_query_async_draw(job, ADQ_CURRENT_FRAME, 0), expected);
  EXPECT_EQ(p->xf.width, 60);
  EXPECT_EQ(p->xf.height, 40);
  while (disp_async_draw_alive(job)) ASSERT_EQ(step(job), 0);
  EXPECT_EQ(layer->hidden, 0);
  layer->object = qvObjectRef{1, nullptr};
  p->width = p->draw_width = kW;
  p->height = p->draw_height = kH;
}

int32_t notices[2];
int32_t record_notice(qvTransition *, int32_t code, void *) {
  ++notices[code];
  return 0;
}

// The job's query hook, code by code, as the job list asks it; a layer a
// job draws refuses a second effect.
TEST_F(LayerMode, TheJobAnswersItsQueries) {
  qvLayer *layer = add_layer();
  fx_set_test_renderer(0, qvFxRecorder::render);
  qvFxRecorder::frames = 6;
  qvAsyncDraw *job = start("ShowLayerFX", 0);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(cc->call("ShowLayerFX", 1, 0).code, ERR_ALREADYASYNC);
  ASSERT_EQ(step(job), 0);
  void *slot = nullptr;
  int32_t three = 3;
  struct Case {
    int32_t code;
    intptr_t arg;
    intptr_t answer;
  };
  const Case cases[] = {
      {ADQ_FRAME_COUNT, 0, 6},
      {ADQ_CURRENT_FRAME, 0, 1},
      {ADQ_JUMP, reinterpret_cast<intptr_t>(&three), 0},
      {ADQ_CURRENT_FRAME, 0, 3},
      {ADQ_REDRAW, 0, 0},
      {ADQ_LAYER, reinterpret_cast<intptr_t>(&slot), 0},
      {ADQ_FX_BITMAP, reinterpret_cast<intptr_t>(&slot), 0},
      {ADQ_LAYER_REFRESH, 1, 0},
      {99, 0, 0},
  };
  for (const Case &c : cases) {
    slot = nullptr;
    EXPECT_EQ(disp_query_async_draw(job, c.code, c.arg), c.answer) << "code " << c.code;
    if (c.code == ADQ_LAYER) {
      EXPECT_EQ(slot, layer);
    }
    if (c.code == ADQ_FX_BITMAP) {
      EXPECT_EQ(slot, nullptr) << "not a picture-change run";
    }
  }
  EXPECT_EQ(record(job)->silent, 1);
  EXPECT_EQ(disp_query_async_draw(job, ADQ_LAYER_REFRESH, 0), 0);
  EXPECT_EQ(record(job)->silent, 0);
  // A row with a layer-notice hook hears of layer changes and removals.
  notices[0] = notices[1] = 0;
  fx_set_test_layer_notice(0, record_notice);
  qvLayer other{};
  disp_query_async_draw(job, ADQ_LAYER_CHANGED, reinterpret_cast<intptr_t>(&other));
  disp_query_async_draw(job, ADQ_LAYER_REMOVED, reinterpret_cast<intptr_t>(&other));
  EXPECT_EQ(notices[0], 1);
  EXPECT_EQ(notices[1], 1);
  ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);

  // A picture-change run reports its emulated picture.
  ASSERT_EQ(cc->call("CreateBGPic", 7, 80, 60, 0x00FF00).code, 0);
  job = start("ShowLayerFX", 0, qvCallTable{{"bgpicemu", true}, {"bgpic", 7}});
  ASSERT_NE(job, nullptr);
  qvBGPic *emu = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{7, nullptr}, 0, &emu), 0);
  EXPECT_EQ(disp_async_fx_target(), emu);
  ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
  EXPECT_EQ(disp_async_fx_target(), nullptr);
}

// A layer showing a playing video runs as a job the runner steps itself to
// its end; a frame that fails frees the job and the record once.
int32_t video_render(qvTransition *t, int32_t *done) {
  if (t->state == 0) {
    t->async = 1;
    t->video_layer = 1;
  } else if (t->frame == 2 && qvFxRecorder::on_start != nullptr) {
    return ERR_MEM;
  }
  return qvFxRecorder::render(t, done);
}
void fail_later() {}

TEST_F(LayerMode, AVideoLayersRunIsDrivenByTheRunner) {
  qvLayer *layer = add_layer();
  fx_set_test_renderer(0, video_render);
  const qvCallResult r = cc->call("ShowLayerFX", 1, qvCallTable{{"type", 0}, {"forcerealtimelayers", true}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(qvFxRecorder::frames_drawn, qvFxRecorder::frames);
  EXPECT_EQ(*disp_async_draw_list(), nullptr);
  EXPECT_EQ(layer->hidden, 0);
  ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  qvFxRecorder::on_start = fail_later;
  EXPECT_EQ(cc->call("ShowLayerFX", 1, qvCallTable{{"type", 0}, {"forcerealtimelayers", true}}).code, ERR_MEM);
  EXPECT_EQ(*disp_async_draw_list(), nullptr);
  EXPECT_EQ(layer->hidden, 1);
  EXPECT_TRUE(img_is_empty(layer->shown->xf));
}

int32_t *border_levels;
qvLayer *bordered;
void read_border_level(int32_t frame) { border_levels[frame] = bordered->fx_border_level; }

// A bordered layer revealed in layer mode fades its border in with the
// progress, unless "noborderfade".
TEST_F(LayerMode, TheBorderFadesInWithTheProgress) {
  bordered = add_layer();
  bordered->border.border = 1;
  fx_set_test_renderer(0, qvFxRecorder::render);
  qvFxRecorder::frames = 5;
  int32_t levels[5] = {};
  border_levels = levels;
  qvFxRecorder::on_frame = read_border_level;
  ASSERT_EQ(cc->call("ShowLayerFX", 1, 0).code, 0);
  for (int32_t f = 0; f < 5; ++f) EXPECT_EQ(levels[f], f * 255 / 5 + 1) << "frame " << f;
  EXPECT_EQ(bordered->fx_border_level, 0) << "cleared at the end";
  ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  ASSERT_EQ(cc->call("ShowLayerFX", 1, qvCallTable{{"type", 0}, {"noborderfade", true}}).code, 0);
  for (int32_t f = 0; f < 5; ++f) EXPECT_EQ(levels[f], 0) << "frame " << f;
}

// Scripts run between frames: the emulated picture freed, or the layer
// removed, ends the job cleanly.
TEST_F(LayerMode, AJobWhosePictureOrLayerWentEndsCleanly) {
  qvLayer *layer = add_layer();
  ASSERT_EQ(cc->call("CreateBGPic", 7, 80, 60, 0x00FF00).code, 0);
  qvAsyncDraw *job = start("ShowLayerFX", 1, qvCallTable{{"bgpicemu", true}, {"bgpic", 7}});
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(step(job), 0);
  ASSERT_EQ(cc->call("FreeBGPic", 7).code, 0);
  EXPECT_EQ(disp_async_fx_target(), nullptr);
  while (disp_async_draw_alive(job)) ASSERT_EQ(step(job), 0);
  EXPECT_EQ(layer->hidden, 0);
  EXPECT_EQ(layer->fx_busy, 0);

  ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  job = start("ShowLayerFX", 1);
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(step(job), 0);
  layer_remove(cc->state(), layer, false, nullptr, nullptr, true);
  ASSERT_EQ(step(job), 0);
  EXPECT_TRUE(job->finished);
  ASSERT_EQ(step(job), 0);
  EXPECT_FALSE(disp_async_draw_alive(job));
  EXPECT_EQ(window_pixels(d), std::vector<uint32_t>(80 * 60, kGround));
}

// A job still running when everything is freed ends without touching what
// went before it.
TEST_F(LayerMode, AJobLeftRunningIsFreedWithTheRest) {
  add_layer();
  qvAsyncDraw *job = start("ShowLayerFX", 1);
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(step(job), 0);
}

// Every allocation of a layer-mode run and of an asynchronous run failing
// in turn: the run ends with the code of what could not be allocated, the
// layer as it was (hidden, no work set, its place kept) and nothing leaked.
TEST_F(LayerMode, EveryFailingAllocationLeavesTheLayerAsItWas) {
  qvLayer *layer = add_layer();
  for (const bool async : {false, true}) {
    int32_t k = 1;
    for (;; ++k) {
      SCOPED_TRACE(testing::Message() << (async ? "async" : "layer mode") << ", allocation " << k);
      fx_fail_allocation(k);
      const qvCallResult r =
          cc->call("ShowLayerFX", 1, qvCallTable{{"type", 0}, {"forcerealtimelayers", true}, {"async", async}});
      fx_fail_allocation(0);
      if (r.code == 0) {
        if (r.size() == 1) {
          while (disp_async_draw_alive(static_cast<qvAsyncDraw *>(r.pointer(0))))
            ASSERT_EQ(step(static_cast<qvAsyncDraw *>(r.pointer(0))), 0);
        }
        break;
      }
      EXPECT_TRUE(r.code == ERR_MEM || r.code == ERR_BITMAP || r.code == ERR_ALLOCALPHA || r.code == ERR_ALLOCMASK ||
                  r.code == ERR_ALLOCCHUNKY)
          << r.code;
      EXPECT_EQ(layer_count(d->bgpic), 1);
      EXPECT_EQ(layer->hidden, 1);
      EXPECT_TRUE(img_is_empty(layer->shown->xf));
      EXPECT_EQ(layer->shown->x, 4);
      EXPECT_EQ(layer->shown->y, 4);
      EXPECT_EQ(*disp_async_draw_list(), nullptr);
    }
    EXPECT_GT(k, 2);
    EXPECT_EQ(layer->hidden, 0);
    ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  }
}

// What the window showed after each frame that the wrapped renderer drew,
// and whether it drew in layer mode.
std::vector<std::vector<uint32_t>> grower_frames_shown;
bool grower_layer_mode = true;
std::function<std::vector<uint32_t>()> grower_read_window;

// The effect's own renderer, the window read after every frame it draws.
int32_t grower_renderer_reading_the_window(qvTransition *t, int32_t *done) {
  const int32_t frame = t->frame;
  const int32_t rc = fx_effect(t->effect)->renderer(t, done);
  if (t->state != 0 && t->layer_mode == 0) grower_layer_mode = false;
  if (rc == 0 && t->frame != frame) grower_frames_shown.push_back(grower_read_window());
  return rc;
}

// A stretch, a flow and a strange push on a layer, revealing and hiding:
// run straight through in layer mode, each shows after every frame exactly
// what the same effect run as a job shows after each step (growers_layer_test
// holds the jobs' frames against the growers' model), and ends with the
// layer shown whole (or hidden, the picture as it was under it), no work
// set and no job left.
TEST_F(LayerMode, AGrowerRunStraightThroughShowsTheFramesOfItsJob) {
  qvLayer *layer = add_layer();
  const std::vector<uint32_t> without(80 * 60, kGround);
  window_pixels(d);  // the window shows the picture from here on
  grower_read_window = [this] { return window_pixels(d, false); };
  for (const bool hide : {false, true})
    for (const int32_t id : {55, 70, 99}) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : " revealing"));
      const char *command = hide ? "HideLayerFX" : "ShowLayerFX";
      if (hide) {
        ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
      }
      qvAsyncDraw *job = start(command, id);
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(record(job)->layer_mode, 1);
      const int32_t frames = record(job)->frames;
      ASSERT_GT(frames, 2);
      std::vector<std::vector<uint32_t>> stepped;
      for (int32_t f = 0; f < frames; ++f) {
        ASSERT_EQ(step(job), 0);
        stepped.push_back(window_pixels(d, false));
      }
      EXPECT_TRUE(job->finished);
      ASSERT_EQ(step(job), 0);
      ASSERT_FALSE(disp_async_draw_alive(job));
      ASSERT_EQ(cc->call(hide ? "ShowLayer" : "HideLayer", 1).code, 0);

      grower_frames_shown.clear();
      grower_layer_mode = true;
      fx_set_test_renderer(id, grower_renderer_reading_the_window);
      fx_set_test_renderer(fx_twin_effect(id), grower_renderer_reading_the_window);
      const qvCallResult r = cc->call(command, 1, qvCallTable{{"type", id}, {"forcerealtimelayers", true}});
      fx_reset_test_renderers();
      ASSERT_EQ(r.code, 0);
      EXPECT_TRUE(grower_layer_mode);
      ASSERT_EQ(grower_frames_shown.size(), stepped.size());
      for (size_t f = 0; f < stepped.size(); ++f) EXPECT_TRUE(grower_frames_shown[f] == stepped[f]) << "frame " << f;
      EXPECT_EQ(layer_count(d->bgpic), 1);
      EXPECT_EQ(layer->hidden, hide ? 1 : 0);
      EXPECT_TRUE(img_is_empty(layer->shown->xf));
      EXPECT_EQ(*disp_async_draw_list(), nullptr);
      EXPECT_EQ(window_pixels(d), hide ? without : picture_with_layer());
      if (!hide) {
        ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
      }
      if (HasFatalFailure()) return;
    }
}

}  // namespace

namespace {

// On a display that scales layers, a resize fits the picture a running
// picture-change job draws into as it fits the display's own; without such
// a job only the display's.
TEST_F(LayerMode, AResizeFitsThePictureARunningJobDrawsInto) {
  add_layer();
  ASSERT_EQ(cc->call("CreateBGPic", 7, 80, 60, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("CreateBGPic", 8, 80, 60, 0x0000FF).code, 0);
  qvBGPic *emu = nullptr, *other = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{7, nullptr}, 0, &emu), 0);
  ASSERT_EQ(bgpic_get(qvObjectRef{8, nullptr}, 0, &other), 0);
  qvAsyncDraw *job = start("ShowLayerFX", 1, qvCallTable{{"bgpicemu", true}, {"bgpic", 7}});
  ASSERT_NE(job, nullptr);
  d->scale_flags.layerscale = 1;
  ASSERT_EQ(disp_resize(cc->state(), d, KEEPPOSITION, KEEPPOSITION, 160, 120, 0, 0, 0, 0), 0);
  EXPECT_EQ(d->bgpic->shown->width, d->scale_width);
  EXPECT_GT(d->scale_width, 80);
  EXPECT_EQ(emu->shown->width, d->scale_width);
  EXPECT_EQ(emu->shown->height, d->scale_height);
  EXPECT_EQ(other->shown->width, 80);
  ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0);
  ASSERT_EQ(disp_resize(cc->state(), d, KEEPPOSITION, KEEPPOSITION, 200, 150, 0, 0, 0, 0), 0);
  EXPECT_EQ(d->bgpic->shown->width, d->scale_width);
  EXPECT_NE(emu->shown->width, d->scale_width);
  d->scale_flags.layerscale = 0;
}

}  // namespace

namespace {

// The old picture is captured in layer mode for exactly the effects the
// capture table names for it.
TEST_F(LayerMode, TheOldPictureIsCapturedByTheLayerModeColumn) {
  add_layer();
  ASSERT_EQ(cc->call("ShowLayer", 1).code, 0);
  ASSERT_EQ(cc->call("CreateBGPic", 7, 80, 60, 0x00FF00).code, 0);
  struct Case {
    int32_t effect;
    bool captured;
  };
  const Case cases[] = {{0, false}, {55, false}, {74, true}, {75, true}, {115, true}, {116, false}, {134, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.effect);
    qvFxRecorder::reset();
    fx_set_test_renderer(c.effect, qvFxRecorder::render);
    ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
    ASSERT_EQ(cc->call("ShowLayerFX", 1,
                       qvCallTable{{"type", c.effect}, {"bgpicemu", true}, {"bgpic", 7}, {"forcerealtimelayers", true}})
                  .code,
              0);
    ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
    EXPECT_EQ(qvFxRecorder::seen[0].layer_mode, 1);
    EXPECT_EQ(!qvFxRecorder::seen[0].old.empty(), c.captured);
  }
}

}  // namespace
