// FADE of a palette layer through the commands, on a private Xvfb of 24
// bits and one of 16: each frame the layer's palette entries are the
// image's tinted towards the colour at the frame's opacity exactly as the
// 32-bit tint gives it, whatever the screen (the palette holds 0x00RRGGBB
// values), and the window shows what a person should see there, as the
// screen stores it (5-6-5 on 16 bits): in the colour phase the silhouette
// in the colour, mixed over the picture by the layer's transparency in the
// screen's own arithmetic; in the picture phase the image's pens in the
// tinted colours; on the last frame the image untinted. A jump to frame n
// shows what n frames drawn in turn show. The other blending effects end
// a palette layer on the image there too.
#include <cstdlib>
#include <string>
#include <vector>

#include "display/window/async_draw.h"
#include "fx/blend_model.h"
#include "gfx/store/gfx_formats.h"
#include "transitionfx_fixture.h"

namespace {

constexpr int32_t kFadeDepthW = 19, kFadeDepthH = 13, kFadeDepthAt = 4;
constexpr int32_t kFadeDepthPicW = 80, kFadeDepthPicH = 60;
constexpr uint32_t kFadeDepthColour = 0x2E9D5B;

// A colour as the screen stores it: 0x00RRGGBB on 24 bits, RGB565 on 16.
uint32_t fade_depth_stored(uint32_t c, int32_t depth) {
  if (depth == 24) return c & 0xFFFFFF;
  return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F);
}

// A layer's colour mixed at opacity o over a stored pixel, as the screen's
// arithmetic mixes it: per channel s + (((255 - o) x (d - s)) >> 8); on 16
// bits red and blue in their 5 bits, green as 8 bits keeping its top six.
uint32_t fade_depth_mix(uint32_t colour, uint32_t below, int32_t o, int32_t depth) {
  auto mix = [o](int32_t s, int32_t d) { return s + (((255 - o) * (d - s)) >> 8); };
  const auto s = static_cast<int32_t>(fade_depth_stored(colour, depth)), d = static_cast<int32_t>(below);
  if (depth == 24) {
    uint32_t out = 0;
    for (int32_t shift : {16, 8, 0})
      out |= static_cast<uint32_t>(mix((s >> shift) & 0xFF, (d >> shift) & 0xFF) & 0xFF) << shift;
    return out;
  }
  const int32_t r = mix(s >> 11, d >> 11), g = mix((s & 0x7E0) >> 3, (d & 0x7E0) >> 3), b = mix(s & 0x1F, d & 0x1F);
  return static_cast<uint32_t>((r & 0x1F) << 11 | (g & 0xFC) << 3 | (b & 0x1F));
}

// The brush's pens: every pen 0..15 in a diagonal pattern.
int32_t fade_depth_pen(int32_t x, int32_t y) { return (x + 2 * y) % 16; }

// What the run shows after a frame: the layer's palette (of its work set,
// or of its own image once the run has ended), its transparency and the
// window.
struct FadeDepthShown {
  std::vector<uint32_t> palette;
  int32_t transparency = 0;
  std::vector<uint32_t> window;
  bool operator==(const FadeDepthShown &o) const {
    return palette == o.palette && transparency == o.transparency && window == o.window;
  }
};

class FadePaletteDepth : public qvTransitionFxTest, public testing::WithParamInterface<int32_t> {
 protected:
  // The whole case runs on a private server of the depth: the driver's
  // default connection and the inspector take it from DISPLAY.
  void SetUp() override {
    if (!qv_have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    depth = GetParam();
    const std::string name = qv_start_private_xvfb(server_process_, depth == 16 ? "640x480x16" : "640x480x24");
    ASSERT_FALSE(name.empty()) << "the private Xvfb gave no display number";
    const char *shared = std::getenv("DISPLAY");
    shared_ = shared != nullptr ? shared : "";
    had_display_ = shared != nullptr;
    moved_ = true;
    setenv("DISPLAY", name.c_str(), 1);
    qvTransitionFxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The format of the run's screen, as opening the first display sets
    // it, before any picture is made.
    qvX11Connection *connection = nullptr;
    ASSERT_EQ(x11_get_connection("", &connection), 0);
    ASSERT_EQ(connection->pixel_format, depth == 16 ? X11_FORMAT_RGB565 : X11_FORMAT_ARGB32);
    x11_driver.display_pixel_format = connection->pixel_format;
    d = open(kFadeDepthPicW, kFadeDepthPicH);
    ASSERT_NE(d, nullptr);
    {
      // The picture is kept in the screen's own pixels.
      qvScopedLock picture(d->pic.rgb, 0);
      ASSERT_EQ(picture.lock.format, depth == 16 ? PIXFMT_RGB565 : PIXFMT_ARGB32);
    }
    ASSERT_EQ(cc->call("EnableLayers").code, 0);
    // Without a window manager the map may still be on its way when the
    // window's first picture goes out: the picture is put once more.
    ASSERT_EQ(window_pixels(d),
              std::vector<uint32_t>(kFadeDepthPicW * kFadeDepthPicH, fade_depth_stored(kGround, depth)));
    for (int32_t i = 0; i < 16; ++i) colours.push_back(noise(7, i, 3));
  }
  void TearDown() override {
    qvTransitionFxTest::TearDown();
    if (moved_) {
      if (had_display_)
        setenv("DISPLAY", shared_.c_str(), 1);
      else
        unsetenv("DISPLAY");
    }
    server_process_.reset();
  }

  // Palette brush 1 of 16 noise colours in the pattern's pens, pen 0
  // transparent when `pen` is 0, shown hidden as layer 1.
  void make_layer(int32_t pen) {
    ASSERT_EQ(cc->call("CreateBrush", 1, kFadeDepthW, kFadeDepthH, qvCallTable{{"palette", -990}}).code, 0);
    {
      qvObjectImage brush;
      ASSERT_EQ(brush.load(3, qvObjectRef{1, nullptr}, 0), 0);
      ASSERT_NE(brush.image.palette, nullptr);
      std::copy(colours.begin(), colours.end(), brush.image.palette);
      qvScopedLock lock(brush.image.pixels, 0);
      for (int32_t y = 0; y < kFadeDepthH; ++y)
        for (int32_t x = 0; x < kFadeDepthW; ++x)
          static_cast<uint8_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x] =
              static_cast<uint8_t>(fade_depth_pen(x, y));
      palette.assign(brush.image.palette, brush.image.palette + 256);
    }
    if (pen >= 0) {
      ASSERT_EQ(cc->call("SetBrushTransparentPen", 1, pen).code, 0);
    }
    ASSERT_EQ(cc->call("DisplayBrush", 1, kFadeDepthAt, kFadeDepthAt, qvCallTable{{"hidden", 1}}).code, 0);
  }
  qvAsyncDraw *start(int32_t speed, int32_t effect = kFade) {
    const qvCallResult r = cc->call("ShowLayerFX", 1,
                                    qvCallTable{{"type", effect},
                                                {"speed", speed},
                                                {"parameter", static_cast<int32_t>(kFadeDepthColour)},
                                                {"async", true}});
    EXPECT_EQ(r.code, 0);
    if (r.code != 0 || r.size() != 1) return nullptr;
    return static_cast<qvAsyncDraw *>(r.pointer(0));
  }
  int32_t step(qvAsyncDraw *job) { return cc->call("AsyncDrawFrame", static_cast<void *>(job)).code; }
  int32_t jump(qvAsyncDraw *job, int32_t n) { return cc->call("AsyncDrawFrame", static_cast<void *>(job), n).code; }
  int32_t cancel(qvAsyncDraw *job) { return cc->call("CancelAsyncDraw", static_cast<void *>(job)).code; }

  // What the window and the layer show now; the window as the code under
  // test left it (nothing covers a window of the private server).
  FadeDepthShown shown() {
    FadeDepthShown s;
    const qvLayer *layer = layer_get_nth(d->bgpic, 1);
    if (layer == nullptr) return s;
    const qvImage &work = layer->shown->xf;
    const uint32_t *held = !img_is_empty(work) ? work.palette : layer->shown->image.palette;
    if (held != nullptr)
      for (int32_t i = 0; i < 256; ++i) s.palette.push_back(held[i] & 0xFFFFFF);
    s.transparency = layer->transparency;
    s.window = window_pixels(d, false);
    return s;
  }

  // Frame k (from 1) of a FADE at the step against the model: the
  // palette, the transparency and every window pixel.
  void expect_frame(const FadeDepthShown &s, int32_t pen, int32_t step, int32_t k) {
    const int32_t level = k * step, a = blend_model::fade_opacity(level);
    const bool colour_phase = level <= 255;
    const int32_t silhouette = pen == 0 ? 1 : 0;
    ASSERT_EQ(s.palette.size(), 256u) << "frame " << k;
    for (int32_t i = 0; i < 256; ++i) {
      const uint32_t own = palette[static_cast<size_t>(i)] & 0xFFFFFF;
      const uint32_t want =
          colour_phase ? (i == silhouette ? kFadeDepthColour : own) : blend_model::tint(own, kFadeDepthColour, a);
      ASSERT_EQ(s.palette[static_cast<size_t>(i)], want) << "frame " << k << " entry " << i;
    }
    EXPECT_EQ(s.transparency, colour_phase ? 255 - a : 0) << "frame " << k;
    const uint32_t ground = fade_depth_stored(kGround, depth);
    expect_window(s.window, pen, k, [&](int32_t p) {
      return colour_phase
                 ? fade_depth_mix(kFadeDepthColour, ground, a, depth)
                 : fade_depth_stored(blend_model::tint(palette[static_cast<size_t>(p)], kFadeDepthColour, a), depth);
    });
  }

  // The window of frame k: the ground outside the layer's box and where
  // the box has the transparent pen, `seen(pen)` elsewhere in it.
  template <typename Seen>
  void expect_window(const std::vector<uint32_t> &window, int32_t pen, int32_t k, Seen seen) {
    ASSERT_EQ(window.size(), static_cast<size_t>(kFadeDepthPicW * kFadeDepthPicH)) << "frame " << k;
    for (int32_t y = 0; y < kFadeDepthPicH; ++y)
      for (int32_t x = 0; x < kFadeDepthPicW; ++x) {
        const int32_t u = x - kFadeDepthAt, v = y - kFadeDepthAt;
        const bool inside = u >= 0 && u < kFadeDepthW && v >= 0 && v < kFadeDepthH;
        const int32_t p = inside ? fade_depth_pen(u, v) : -1;
        const uint32_t want = p < 0 || p == pen ? fade_depth_stored(kGround, depth) : seen(p);
        ASSERT_EQ(window[static_cast<size_t>(y) * kFadeDepthPicW + x], want)
            << std::hex << "frame " << std::dec << k << " at " << x << "," << y;
      }
  }

  int32_t depth = 24;
  qvDisplay *d = nullptr;
  std::vector<uint32_t> colours, palette;

 private:
  std::unique_ptr<qvPeerProcess> server_process_;
  std::string shared_;
  bool had_display_ = false, moved_ = false;
};

// Revealing a palette layer by FADE at the default speed (52 frames), at
// 60 (9) and at 255 (3: the solid colour, opacity 1, the last frame), with
// no transparent pen (silhouette in pen 0) and with pen 0 transparent
// (silhouette in pen 1): every frame by the model, the last one the image
// untinted; then every jump to frame n of a fresh run shows what frame n
// showed.
TEST_P(FadePaletteDepth, EachFrameTintsThePaletteAsTheModelAndTheWindowShowsIt) {
  for (const int32_t pen : {-1, 0})
    for (const int32_t speed : {static_cast<int32_t>(FX_NORMALSPEED), 60, 255}) {
      SCOPED_TRACE(testing::Message() << depth << " bits, transparent pen " << pen << ", speed " << speed);
      make_layer(pen);
      if (HasFatalFailure()) return;
      const int32_t level_step = blend_model::fade_step(speed);
      qvAsyncDraw *job = start(speed);
      ASSERT_NE(job, nullptr);
      const auto total = static_cast<int32_t>(disp_query_async_draw(job, ADQ_FRAME_COUNT, 0));
      ASSERT_EQ(total, 510 / level_step + 1);
      std::vector<FadeDepthShown> frames{{}};
      for (int32_t k = 1; k <= total; ++k) {
        ASSERT_EQ(step(job), 0) << "frame " << k;
        frames.push_back(shown());
        expect_frame(frames.back(), pen, level_step, k);
        if (HasFatalFailure()) return;
      }
      ASSERT_EQ(cancel(job), 0);
      // The run tinted copies: the brush's palette is as it was.
      {
        qvObjectImage brush;
        ASSERT_EQ(brush.load(3, qvObjectRef{1, nullptr}, 0), 0);
        EXPECT_EQ(std::vector<uint32_t>(brush.image.palette, brush.image.palette + 256), palette);
      }
      for (int32_t n = 2; n <= total; ++n) {
        ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
        job = start(speed);
        ASSERT_NE(job, nullptr);
        ASSERT_EQ(jump(job, n), 0);
        EXPECT_EQ(shown(), frames[static_cast<size_t>(n)]) << "jump to " << n;
        ASSERT_EQ(cancel(job), 0);
      }
      ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
    }
}

// The other blending effects fade a palette layer through its
// transparency and end on the image: each cross-fade frame shows the
// image's colours mixed over the picture at the frame's level in the
// screen's arithmetic, and the last frame of every one of them (the
// layer opaque again, its pens copied straight to the window) shows the
// image's colours as the screen stores them.
TEST_P(FadePaletteDepth, TheOtherBlendsEndAPaletteLayerOnTheImage) {
  make_layer(-1);
  if (HasFatalFailure()) return;
  const uint32_t ground = fade_depth_stored(kGround, depth);
  for (const EffectRun &run : {EffectRun{kCrossfade, 40}, {134, 5}, {135, 5}, {136, 5}, {137, 5}, {kStrudel, 16}}) {
    SCOPED_TRACE(testing::Message() << depth << " bits, effect " << run.id);
    qvAsyncDraw *job = start(run.speed, run.id);
    ASSERT_NE(job, nullptr);
    const auto total = static_cast<int32_t>(disp_query_async_draw(job, ADQ_FRAME_COUNT, 0));
    for (int32_t k = 1; k <= total; ++k) {
      ASSERT_EQ(step(job), 0) << "frame " << k;
      if (run.id != kCrossfade && k < total) continue;
      const int32_t level = k < total ? k * run.speed : 255;
      expect_window(window_pixels(d, false), -1, k,
                    [&](int32_t p) { return fade_depth_mix(palette[static_cast<size_t>(p)], ground, level, depth); });
      if (HasFatalFailure()) return;
    }
    ASSERT_EQ(cancel(job), 0);
    ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, FadePaletteDepth, testing::Values(24, 16),
                         [](const testing::TestParamInfo<int32_t> &info) {
                           return std::to_string(info.param) + "Bits";
                         });

}  // namespace
