// The stretch and zoom, flow, strange-push and zoom-in/zoom-out effects
// drawn through the harness against the model of their formulas
// (grower_model.h): a noise image over an old picture of other noise, with
// a disc mask, an alpha ramp, or as palette pixels with a transparent pen;
// the first, a middle and the last frame equal the model exactly, the last
// one the image laid whole over the old picture.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fx/effects/stretch.h"
#include "fx/fx_alloc.h"
#include "gfx/kernels/blit.h"
#include "grower_model.h"
#include "palette/palette_settings.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "support/fx_harness.h"

namespace {

namespace gm = grower_model;

enum class Look { opaque, disc, ramp, pens };

const char *name_of(Look look) {
  static const char *const names[] = {"opaque", "disc", "ramp", "pens"};
  return names[static_cast<int>(look)];
}

bool is_stretch(int32_t id) { return id >= 55 && id <= 69; }
bool is_flow(int32_t id) { return id >= 70 && id <= 73; }
bool is_push(int32_t id) { return id == 99 || id == 100; }
bool is_zoom(int32_t id) { return id == 118 || id == 119; }

std::vector<int32_t> grower_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 55; id <= 73; ++id) ids.push_back(id);
  for (int32_t id : {99, 100, 118, 119}) ids.push_back(id);
  return ids;
}

class FxGrowers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fx.open(), 0); }
  void TearDown() override {
    fx_fail_allocation(0);
    pal_settings().palettemode = 1;
    pal_settings_install();
  }

  // A record for the effect: the image of the look at 0, 0 over an old
  // picture of other noise, which the target shows when the run starts.
  qvTransition *make(int32_t effect, int32_t w, int32_t h, int32_t speed, Look look) {
    qvTransition *t = fx.make(effect, w, h, speed);
    t->old_image = noise_image(w, h, 2);
    img_blit_colour(t->old_image, 0, 0, *t->target_bitmap, 0, 0, w, h);
    qvImage &image = t->image;
    const int32_t cx = w / 2, cy = h / 2, r2 = (w * w + h * h) / 16;
    if (look == Look::disc) {
      image.mask = bmp_alloc_mask(image.rgb, w, h, 1, nullptr, 0);
      t->owns_mask = 1;
      qvScopedPlane m(image.mask, true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2 || w * h == 1)
            m.data[y * m.row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    } else if (look == Look::ramp) {
      image.alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
      t->owns_alpha = 1;
      qvScopedPlane a(image.alpha, true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) a.data[y * a.row_bytes + x] = static_cast<uint8_t>((x * 29 + y * 7) % 256);
    } else if (look == Look::pens) {
      bmp_free_rgb(image.rgb);
      image.rgb = nullptr;
      t->owns_source = 0;
      image.pixels = bmp_alloc_palette(w, h, 1);
      t->owns_palette_pixels = 1;
      image.palette = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 1));
      t->owns_palette = 1;
      for (int32_t i = 0; i < 256; ++i) image.palette[i] = 0xFF000000u | qvFxHarness::noise(5, i, 0);
      image.depth = 4;
      img_set_pen(&image, 3);
      qvScopedPlane p(image.pixels, true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p.data[y * p.row_bytes + x] = qvFxHarness::noise(1, x, y) % 16;
    }
    return t;
  }

  static qvImage noise_image(int32_t w, int32_t h, uint32_t seed) {
    qvImage image{};
    image.rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    image.width = w;
    image.height = h;
    image.depth = 24;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        bmp_fill_rect(image.rgb, x, y, 1, 1, 0xFF000000u | qvFxHarness::noise(seed, x, y));
    return image;
  }

  // What the model says frame k of a fresh run leaves in the box.
  static gm::Box expected(const qvTransition &t, const gm::Pixels &image, const gm::Pixels &old, int32_t k,
                          const qvImage &source, const qvImage &old_image, bool pens_hide) {
    const int32_t id = t.effect, W = image.w, H = image.h;
    if (is_stretch(id)) {
      const gm::Rect r = gm::stretch_rect(id, W, H, t.step, k);
      qvImage scaled{};
      img_scale(source, 0, 0, W, H, r.w, r.h, false, nullptr, &scaled);
      const gm::Pixels s = gm::read(scaled);
      img_free(&scaled);
      gm::Box b = gm::box_of(old);
      b.over(s, 0, 0, r.w, r.h, r.x, r.y);
      return b;
    }
    if (is_flow(id)) return gm::flow_frame(id, image, old, t.step, k);
    if (is_push(id)) {
      gm::Pixels shown = image;
      if (!pens_hide && source.pixels != nullptr) shown = gm::read(source, false);
      return gm::push_frame(id, shown, old, t.step, k);
    }
    return gm::zoom_frame(id, source, old_image, t.step, k, static_cast<uint32_t>(t.parameter));
  }

  static std::string differs(const gm::Box &want, const std::vector<uint32_t> &got) {
    if (got.size() != want.px.size()) return "size";
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != want.px[i])
        return "at " + std::to_string(i % want.w) + "," + std::to_string(i / want.w) + ": " + std::to_string(got[i]) +
               " want " + std::to_string(want.px[i]);
    return "";
  }

  qvFxHarness fx;
};

class FxGrowerFrames : public FxGrowers, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FxGrowerFrames, FirstMiddleAndLastFramesAreTheModels) {
  const int32_t id = GetParam();
  struct Size {
    int32_t w, h;
  };
  for (Size s : {Size{320, 200}, Size{37, 23}, Size{1, 1}})
    for (int32_t speed : {int32_t{FX_NORMALSPEED}, int32_t{FX_FASTSPEED}})
      for (Look look : {Look::opaque, Look::disc, Look::ramp, Look::pens}) {
        if (is_zoom(id) && look != Look::opaque) continue;  // pictures are opaque
        if (s.w == 320 && (look == Look::ramp || look == Look::pens)) continue;
        SCOPED_TRACE(testing::Message() << "effect " << id << " " << s.w << "x" << s.h << " speed " << speed << " "
                                        << name_of(look));
        qvTransition *t = make(id, s.w, s.h, speed, look);
        const gm::Pixels image = gm::read(t->image), old = gm::read(t->old_image);
        const qvImage source = t->image, old_image = t->old_image;
        // The model reads the images while the run holds them.
        std::vector<gm::Box> models;
        std::vector<std::vector<uint32_t>> got;
        int32_t frames = 0;
        const int32_t rc = fx.run(t, [&](const qvTransition &r) {
          frames = r.frames;
          const int32_t k = r.frame - 1;
          if (k == 0 || k == r.frames / 2 || k == r.frames - 1) {
            models.push_back(expected(r, image, old, k, source, old_image, true));
            got.push_back(fx.target_pixels());
          }
        });
        ASSERT_EQ(rc, 0);
        ASSERT_FALSE(got.empty());
        for (size_t i = 0; i < got.size(); ++i) {
          const std::string d = differs(models[i], got[i]);
          ASSERT_EQ(d, "") << "checked frame " << i;
        }
        // The end: the image laid whole over the old picture.
        gm::Box whole = gm::box_of(old);
        whole.over(image, 0, 0, s.w, s.h, 0, 0);
        if (is_zoom(id)) whole.px = image.rgb;
        EXPECT_EQ(differs(whole, got.back()), "");
        EXPECT_GE(frames, 1);
      }
}

INSTANTIATE_TEST_SUITE_P(Effect, FxGrowerFrames, ::testing::ValuesIn(grower_ids()),
                         [](const ::testing::TestParamInfo<int32_t> &info) { return std::to_string(info.param); });

}  // namespace
