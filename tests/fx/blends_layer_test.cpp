// The blending renderers (cross-fade, fade and blend, the four waters,
// strudel) in layer mode, through the harness's layer variant: after every
// frame the layer's work set against the effect's fade schedule (the alpha
// channel or the layer's transparency at the frame's fade value, the pixels
// the image's, tinted, or the colour), revealing and hiding, on RGB and palette
// layers; a jump gives the work set of the frames drawn one by one; a
// bordered layer's border follows the fade; the adapter's fade leaves a
// layer for good once anything moves over or under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "blend_model.h"
#include "display/display_services.h"
#include "fx/async_run.h"
#include "fx/effects/crossfade.h"
#include "fx/effects/fade.h"
#include "fx_layer_harness.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "support/display_services_scope.h"

namespace {

using blend_model::Colour;

constexpr uint32_t kColour = 0x336699;
constexpr int32_t kW = 21, kH = 14;

bool is_water(int32_t id) { return id >= 134 && id <= 137; }
bool is_fade(int32_t id) { return id == kFade || id == kBlend; }

// Speeds that keep the runs short: 7, 9, 9, 10 and 45 frames.
int32_t speed_of(int32_t id) {
  if (id == kCrossfade) return 40;
  if (is_fade(id)) return 60;
  if (is_water(id)) return 5;
  return 16;
}

// What the layer shows after frame k (1-based) of a run, by the effect's
// fade schedule: the fade value, the opacity of an opaque image's pixels
// (alpha channel, or 255 - transparency for palette pixels), whether the pixels
// are the fade colour (the colour phase, or the silhouette) and the
// colour's tint over the image otherwise.
struct Frame {
  int32_t fade_value;
  int32_t opacity;
  bool colour;  // the placement holds the colour (fade's colour phase)
  int32_t tint;
  bool last;
};

Frame frame_of(int32_t id, bool hide, int32_t k) {
  Frame f{};
  if (id == kCrossfade) {
    const int32_t level = std::min(k * speed_of(id), 255);
    f.fade_value = hide ? 255 - level : level;
    f.opacity = f.fade_value;
    f.last = level == 255;
  } else if (is_fade(id)) {
    const int32_t level = k * speed_of(id);
    const int32_t a = blend_model::fade_opacity(level);
    f.colour = (id == kFade && level <= 255 && !hide) || (level > 256 && hide);
    f.fade_value = f.colour ? a : 255;
    f.opacity = f.colour ? a : 255;
    f.tint = f.colour ? 0 : a;
    f.last = level > 510;
  } else if (is_water(id)) {
    const int32_t full = 2 * speed_of(id), c = std::min(k, full);
    f.fade_value = hide ? 255 - c * 255 / full : c * 255 / full;
    f.last = c == full;
    f.opacity = f.last ? (hide ? 0 : 255) : f.fade_value;
  } else {
    const int32_t counter = std::min(k * speed_of(id), 720);
    f.fade_value = counter < 720 ? counter * 255 / 720 : 255;
    if (hide) f.fade_value = 255 - f.fade_value;
    f.last = counter == 720;
    f.opacity = f.last ? (hide ? 0 : 255) : f.fade_value;
  }
  return f;
}

int32_t frames_of(int32_t id) {
  int32_t k = 1;
  while (!frame_of(id, false, k).last) ++k;
  return k;
}

std::vector<uint8_t> plane_bytes(qvBitmap *plane, int32_t w, int32_t h) {
  std::vector<uint8_t> out;
  qvScopedPlane lock(plane, false);
  if (!lock) return out;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) out.push_back(lock.data[static_cast<size_t>(y) * lock.row_bytes + x]);
  return out;
}

std::vector<uint32_t> rgb_pixels(qvBitmap *rgb, int32_t w, int32_t h) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) out.push_back(bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF);
  return out;
}

// What a person sees of the work set: the alpha channel and the pixels
// where it is not 0, or the layer's transparency and, unless that hides
// the layer, the pens and the palette.
struct Visible {
  std::vector<uint8_t> alpha, pens;
  std::vector<uint32_t> rgb, palette;
  int32_t transparency = 0;
  bool operator==(const Visible &o) const {
    return alpha == o.alpha && pens == o.pens && rgb == o.rgb && palette == o.palette && transparency == o.transparency;
  }
};

Visible visible_of(const qvLayer *layer) {
  const qvImage &work = layer->shown->xf;
  Visible v;
  v.transparency = layer->transparency;
  if (work.pixels != nullptr) {
    // A layer of transparency 255 shows nothing.
    if (v.transparency == 255) return v;
    v.pens = plane_bytes(work.pixels, work.width, work.height);
    v.palette.assign(work.palette, work.palette + 256);
    return v;
  }
  v.alpha = plane_bytes(work.alpha, work.width, work.height);
  v.rgb = rgb_pixels(work.rgb, work.width, work.height);
  for (size_t i = 0; i < v.rgb.size(); ++i)
    if (v.alpha[i] == 0) v.rgb[i] = 0;
  return v;
}

const uint32_t kPalette[] = {0x000000, 0x20C040, 0x3070A0, 0xE05010, 0x808080, 0xF0F0F0};

class FxBlendsLayer : public qvFxLayerHarness {
 protected:
  void TearDown() override {
    std::srand(1);
    qvFxLayerHarness::TearDown();
  }

  qvLayer *add_layer(const qvImage &image, int32_t pen, bool shown) {
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *made = nullptr;
    EXPECT_EQ(layer_new(cc.state(), LAYER_BRUSH, nullptr, kX, kY, image.width, image.height, nullptr, nullptr, image, p,
                        -1, 0, image.pixels != nullptr ? 8 : 0, pen, &made),
              0);
    if (made != nullptr) made->hidden = shown ? 0 : 1;
    return made;
  }
  qvLayer *add_rgb_layer(const Colour &colour, bool shown) {
    return add_layer(qvFxHarness::rgb_image(kW, kH, colour), -1, shown);
  }
  // Pens 1..5 in a pattern, pen `pen` (transparent when pen >= 0) in a
  // band across the middle.
  qvLayer *add_pens_layer(int32_t pen, bool shown) {
    qvImage image{};
    image.pixels = bmp_alloc_palette(kW, kH, 1);
    {
      qvScopedPlane lock(image.pixels, true);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          lock.data[static_cast<size_t>(y) * lock.row_bytes + x] =
              static_cast<uint8_t>(y == kH / 2 && pen >= 0 ? pen : 1 + (x * 3 + y) % 5);
    }
    image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    std::copy(std::begin(kPalette), std::end(kPalette), image.palette);
    image.owns_palette = true;
    image.width = kW;
    image.height = kH;
    image.depth = 8;
    img_set_pen(&image, pen);
    return add_layer(image, pen, shown);
  }
  // Runs the record, each frame's fade value checked against the schedule
  // before `check` looks at the work set; gives the frames drawn.
  int32_t run_by_schedule(qvTransition *t, int32_t id, bool hide,
                          const std::function<void(const Frame &, int32_t)> &check) {
    int32_t k = 0;
    EXPECT_EQ(run(t,
                  [&](const qvTransition &r) {
                    ++k;
                    const Frame f = frame_of(id, hide, k);
                    ASSERT_EQ(r.fade_value, f.fade_value) << "frame " << k;
                    check(f, k);
                  }),
              0);
    return k;
  }
  qvTransition *start(int32_t id, qvLayer *layer, bool hide) {
    layer->hidden = hide ? 0 : 1;
    qvTransition *t = make_layer_run(id, layer, hide, speed_of(id));
    if (t == nullptr) return nullptr;
    t->parameter = kColour;
    return t;
  }
};

const int32_t kIds[] = {115, 116, 117, 134, 135, 136, 137, 138};

// An opaque RGB layer (noise; a constant colour for the displacing effects,
// whose rippled or whirled frames then show that colour wherever they
// sample): each frame's alpha channel is the schedule's opacity everywhere,
// its pixels the image, the colour, or the image tinted; the last frame of
// a reveal shows the image whole, of a hide nothing; the run ends with the
// layer shown (or hidden) and the work set gone.
TEST_F(FxBlendsLayer, EachEffectFadesAnRgbLayerByItsSchedule) {
  for (const int32_t id : kIds)
    for (const bool hide : {false, true}) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (hide ? " hiding" : " revealing"));
      const bool displacing = is_water(id) || id == kStrudel;
      const Colour image = displacing ? Colour([](int32_t, int32_t) { return 0xE05010u; })
                                      : Colour([](int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); });
      qvLayer *layer = add_rgb_layer(image, hide);
      ASSERT_NE(layer, nullptr);
      qvTransition *t = start(id, layer, hide);
      ASSERT_NE(t, nullptr) << prepared;
      const int32_t drawn = run_by_schedule(t, id, hide, [&](const Frame &f, int32_t k) {
        const qvImage &work = layer->shown->xf;
        const std::vector<uint8_t> alpha = plane_bytes(work.alpha, kW, kH);
        ASSERT_EQ(alpha, std::vector<uint8_t>(kW * kH, static_cast<uint8_t>(f.opacity))) << "frame " << k;
        if (f.opacity == 0) return;
        const std::vector<uint32_t> got = rgb_pixels(work.rgb, kW, kH);
        for (int32_t i = 0; i < kW * kH; ++i) {
          const uint32_t want = f.colour     ? kColour
                                : f.tint > 0 ? blend_model::tint(image(i % kW, i / kW), kColour, f.tint)
                                             : image(i % kW, i / kW);
          ASSERT_EQ(got[static_cast<size_t>(i)], want) << "frame " << k << " pixel " << i;
        }
      });
      EXPECT_EQ(drawn, frames_of(id));
      EXPECT_EQ(layer->hidden, hide ? 1 : 0);
      EXPECT_TRUE(img_is_empty(layer->shown->xf));
      EXPECT_EQ(layer->transparency, 0);
      layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
    }
}

// A palette layer fades through its transparency (255 - the fade value)
// with its pens whole; FADE and BLEND show a one-pen silhouette of the
// image in the colour (pen 1 for a transparent pen 0, pen 0 for any other
// transparent pen or none) in the colour phase and the image's pens on a
// tinted palette in the picture phase, the last frame on the palette as it
// was. The layer's transparency and its compose mark are its own again
// afterwards.
TEST_F(FxBlendsLayer, EachEffectFadesAPaletteLayerThroughItsTransparency) {
  for (const int32_t pen : {0, 5, -1})
    for (const int32_t id : kIds)
      for (const bool hide : {false, true}) {
        SCOPED_TRACE(testing::Message() << "effect " << id << " pen " << pen << (hide ? " hiding" : " revealing"));
        qvLayer *layer = add_pens_layer(pen, hide);
        ASSERT_NE(layer, nullptr);
        layer->transparency = 40;
        const std::vector<uint8_t> pens = plane_bytes(layer->shown->image.pixels, kW, kH);
        qvTransition *t = start(id, layer, hide);
        ASSERT_NE(t, nullptr) << prepared;
        const int32_t silhouette = pen == 0 ? 1 : 0;
        const int32_t drawn = run_by_schedule(t, id, hide, [&](const Frame &f, int32_t k) {
          const qvImage &work = layer->shown->xf;
          const std::vector<uint8_t> got = plane_bytes(work.pixels, kW, kH);
          if (f.colour) {
            EXPECT_EQ(layer->transparency, 255 - f.opacity) << "frame " << k;
            EXPECT_EQ(work.palette[silhouette], kColour) << "frame " << k;
            for (int32_t i = 0; i < kW * kH; ++i) {
              const uint8_t p = pens[static_cast<size_t>(i)];
              const int32_t want = pen < 0 ? 0 : p == pen ? pen : silhouette;
              ASSERT_EQ(got[static_cast<size_t>(i)], want) << "frame " << k << " pixel " << i;
            }
            return;
          }
          if (is_fade(id)) {
            EXPECT_EQ(layer->transparency, id == kFade ? 0 : 40) << "frame " << k;
            for (int32_t c = 0; c < 6; ++c)
              EXPECT_EQ(work.palette[c] & 0xFFFFFF,
                        f.tint > 0 ? blend_model::tint(kPalette[c], kColour, f.tint) : kPalette[c])
                  << "frame " << k << " entry " << c;
          } else {
            EXPECT_EQ(layer->transparency, f.last ? (hide ? 255 : 0) : 255 - f.fade_value) << "frame " << k;
          }
          // The displacing effects whirl the pens until their last frame.
          if (id == kCrossfade || is_fade(id) || (f.last && !hide)) {
            ASSERT_EQ(got, pens) << "frame " << k;
          }
        });
        EXPECT_EQ(drawn, frames_of(id));
        EXPECT_EQ(layer->transparency, 40);
        EXPECT_EQ(layer->fx_force_remap, 0);
        EXPECT_EQ(layer->hidden, hide ? 1 : 0);
        EXPECT_TRUE(img_is_empty(layer->shown->xf));
        layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
      }
}

// A jump to frame n (the job's jump: one call of the renderer in state 2)
// gives the work set that n frames drawn one by one give, for every frame
// of every effect, revealing and hiding, on RGB and palette layers: the
// alpha channel, the pixels wherever they show, the pens, the palette and
// the transparency.
TEST_F(FxBlendsLayer, AJumpGivesTheWorkSetOfTheFramesDrawnOneByOne) {
  for (const bool pens : {false, true})
    for (const int32_t id : kIds)
      for (const bool hide : {false, true}) {
        SCOPED_TRACE(testing::Message() << "effect " << id << (pens ? " palette" : " rgb")
                                        << (hide ? " hiding" : " revealing"));
        qvLayer *layer = pens ? add_pens_layer(0, hide)
                              : add_rgb_layer([](int32_t x, int32_t y) { return qvFxHarness::noise(3, x, y); }, hide);
        ASSERT_NE(layer, nullptr);
        std::vector<Visible> after{Visible{}};
        qvTransition *t = start(id, layer, hide);
        ASSERT_NE(t, nullptr) << prepared;
        ASSERT_EQ(run(t, [&](const qvTransition &) { after.push_back(visible_of(layer)); }), 0);
        const int32_t frames = static_cast<int32_t>(after.size()) - 1;
        for (int32_t n = 2; n <= frames; ++n) {
          t = start(id, layer, hide);
          ASSERT_NE(t, nullptr) << prepared;
          t->state = 0;
          ASSERT_EQ(t->renderer(t, nullptr), 0);
          t->state = 1;
          ASSERT_EQ(fx_goto_frame(t, n, 0), 0);
          EXPECT_EQ(t->frame, n);
          EXPECT_EQ(layer->hidden, 0) << "the frame jumped to is shown";
          EXPECT_TRUE(visible_of(layer) == after[static_cast<size_t>(n)]) << "jump to " << n;
          // Broken off right after the jump: the layer is not left composed
          // through its pens for good.
          fx_free_transition(t, 0);
          EXPECT_EQ(layer->fx_force_remap, 0);
        }
        layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
      }
}

// A bordered layer shows its whole bounds each frame with the border at the
// effect's fade value, unless the run says "noborderfade".
TEST_F(FxBlendsLayer, ABorderFollowsTheFadeUnlessTold) {
  for (const int32_t id : {115, 116, 134, 138})
    for (const bool no_fade : {false, true}) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (no_fade ? " noborderfade" : ""));
      qvLayer *layer = add_rgb_layer([](int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); }, false);
      ASSERT_NE(layer, nullptr);
      layer->border.border = 1;
      qvTransition *t = start(id, layer, false);
      ASSERT_NE(t, nullptr) << prepared;
      t->no_border_fade = no_fade ? 1 : 0;
      int32_t k = 0;
      ASSERT_EQ(run(t,
                    [&](const qvTransition &r) {
                      ++k;
                      EXPECT_EQ(layer->fx_border_level, no_fade ? 0 : r.fade_value + 1) << "frame " << k;
                    }),
                0);
      EXPECT_EQ(layer->fx_border_level, 0);
      layer->border.border = 0;
      layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
    }
}

// In layer mode the composite blit lays the source's rectangle into the
// work set at its place in the image (the output position less the
// record's) and shows it, unless frames are replayed silently.
TEST_F(FxBlendsLayer, ALayerModeCompositeBlitGoesIntoTheWorkSet) {
  qvLayer *layer = add_rgb_layer([](int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); }, false);
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(d->pic2.rgb, nullptr);
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "shown");
    layer->hidden = 1;
    qvTransition *t = start(kCrossfade, layer, false);
    ASSERT_NE(t, nullptr) << prepared;
    qvImage source = qvFxHarness::rgb_image(kW, kH, [](int32_t x, int32_t y) { return qvFxHarness::noise(5, x, y); });
    constexpr uint32_t kMarker = 0x010203;
    bmp_fill_rect(d->pic2.rgb, t->x + 3, t->y + 2, 1, 1, kMarker);
    t->silent = silent ? 1 : 0;
    fx_composite_blit(t, source, 2, 1, nullptr, t->x + 3, t->y + 2, 4, 3, 0, 0, 0, 0, qvImage{});
    const qvImage &work = layer->shown->xf;
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(bmp_read_pixel(work.rgb, 3 + x, 2 + y, false) & 0xFFFFFF, qvFxHarness::noise(5, 2 + x, 1 + y));
    EXPECT_EQ((bmp_read_pixel(d->pic2.rgb, t->x + 3, t->y + 2, false) & 0xFFFFFF) == kMarker, silent);
    fx_free_transition(t, 0);
    img_free(&source);
  }
  layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
}

int layer_adapter_fades(int) { return 0x2; }

// The adapter's fade of a layer: taken when the adapter says it fades and
// the layer is plain and alone in its place; each frame then draws the
// composed picture with flags 3. A layer moved over it, or the layer
// itself moved, drops the run to the compositor for good; without the
// adapter's word it is never taken.
TEST_F(FxBlendsLayer, TheAdaptersFadeLeavesALayerForGoodOnceAnythingMoves) {
  enum class Change { none, cover, move, no_adapter };
  for (const Change change : {Change::none, Change::cover, Change::move, Change::no_adapter}) {
    SCOPED_TRACE(static_cast<int>(change));
    qvDisplayServicesScope services;
    if (change != Change::no_adapter) services.table.adapter_bitmap_flags = layer_adapter_fades;
    services.install();
    qvLayer *layer = add_rgb_layer([](int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); }, false);
    ASSERT_NE(layer, nullptr);
    qvLayer *cover = nullptr;
    qvTransition *t = start(kCrossfade, layer, false);
    ASSERT_NE(t, nullptr) << prepared;
    std::vector<int32_t> hardware;
    int32_t k = 0;
    ASSERT_EQ(run(t,
                  [&](const qvTransition &r) {
                    ++k;
                    const auto *c = static_cast<const qvCrossfadeState *>(r.private_data);
                    hardware.push_back(c->hardware);
                    if (c->hardware != 0) {
                      EXPECT_EQ(r.draw_flags & 0x7, k == frames_of(kCrossfade) ? 4u : 3u) << "frame " << k;
                    }
                    if (k == 2 && change == Change::cover) cover = add(kX + 3, kY + 2, 5, 4, 0x123456);
                    if (k == 2 && change == Change::move) layer->shown->x += 1;
                    if (k == 3 && change == Change::cover) {
                      layer_remove(cc.state(), cover, false, nullptr, nullptr, true);
                    }
                    if (k == 3 && change == Change::move) layer->shown->x -= 1;
                  }),
              0);
    std::vector<int32_t> want(static_cast<size_t>(frames_of(kCrossfade)), change == Change::no_adapter ? 0 : 1);
    if (change == Change::cover || change == Change::move) std::fill(want.begin() + 2, want.end(), 0);
    EXPECT_EQ(hardware, want);
    layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
  }
}

// Every allocation of a layer-mode run can fail: the run ends with the code
// of what was being allocated (1000, 1522, 1565, 1648, or the work set's
// own) and everything taken before is freed (LeakSanitizer checks at exit).
TEST_F(FxBlendsLayer, EachFailingAllocationEndsTheRunWithItsCode) {
  for (const bool pens : {false, true})
    for (const int32_t id : kIds) {
      SCOPED_TRACE(testing::Message() << "effect " << id << (pens ? " palette" : " rgb"));
      qvLayer *layer = pens ? add_pens_layer(0, false)
                            : add_rgb_layer([](int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); }, false);
      ASSERT_NE(layer, nullptr);
      for (int32_t fail = 1;; ++fail) {
        layer->hidden = 1;
        fx_fail_allocation(fail);
        qvTransition *t = make_layer_run(id, layer, false, speed_of(id));
        int32_t rc = 0;
        if (t == nullptr) {
          rc = prepared;
        } else {
          t->parameter = kColour;
          rc = run(t);
        }
        fx_fail_allocation(0);
        if (rc == 0) break;
        EXPECT_TRUE(rc == ERR_MEM || rc == ERR_BITMAP || rc == ERR_ALLOCMASK || rc == ERR_ALLOCCHUNKY ||
                    rc == ERR_ALLOCALPHA)
            << "allocation " << fail << ": " << rc;
        EXPECT_TRUE(img_is_empty(layer->shown->xf));
        ASSERT_LT(fail, 40);
      }
      // A jump makes an RGB layer's opacity plane anew: ERR_MEM when it
      // cannot.
      if (!pens) {
        layer->hidden = 1;
        qvTransition *t = start(id, layer, false);
        ASSERT_NE(t, nullptr) << prepared;
        t->state = 0;
        ASSERT_EQ(t->renderer(t, nullptr), 0);
        t->state = 1;
        fx_fail_allocation(1);
        EXPECT_EQ(fx_goto_frame(t, 2, 0), ERR_MEM);
        fx_fail_allocation(0);
        fx_free_transition(t, 0);
      }
      layer_remove(cc.state(), layer, false, nullptr, nullptr, true);
    }
}

}  // namespace
