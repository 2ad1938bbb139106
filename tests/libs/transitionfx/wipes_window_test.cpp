// The rectangle wipes run from a script command on a window of the test X
// server: the window read back in the middle of a run and at its end against
// the model of their formulas (wipe_model.h), and the reverse of a layer's
// reveal hiding it through the twin effect.
#include "../../fx/wipe_model.h"
#include "libs/math/math_ops.h"
#include "transitionfx_fixture.h"

namespace {

using wipe_model::Rect;

std::vector<int32_t> wipe_effect_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 24; id <= 46; ++id)
    if (id != 28 && id != 29) ids.push_back(id);
  for (int32_t id : {82, 83}) ids.push_back(id);
  for (int32_t id = 88; id <= 96; ++id) ids.push_back(id);
  for (int32_t id = 105; id <= 110; ++id) ids.push_back(id);
  return ids;
}

class WipesOnTheWindow : public qvTransitionFxTest {
 protected:
  static constexpr int32_t kWidth = 80, kHeight = 60, kLeft = 11, kTop = 7;

  void SetUp() override {
    qvTransitionFxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    self = this;
    polls = 0;
    dump_at = -1;
    dumped.clear();
    hook = rt_add_poll_hook(
        [](qvVmState *, void *) -> int32_t {
          if (++polls == dump_at) dumped = self->window_now();
          return 0;
        },
        nullptr);
  }
  void TearDown() override {
    if (hook != nullptr) rt_remove_hook(hook);
    hook = nullptr;
    self = nullptr;
    qvTransitionFxTest::TearDown();
  }

  // The window as the X server holds it now, without a refresh of ours.
  std::vector<uint32_t> window_now() { return window_pixels(shown, false); }

  // The window a person should see: inside the image's box the first colour
  // where the rectangles of the frames 0..last cover it (cut to the image; a
  // rectangle starting left of or above it adds nothing), else the second;
  // the ground outside.
  static std::vector<uint32_t> expected(const wipe_model::Model &m, int32_t last, int32_t w, int32_t h,
                                        uint32_t (*covered)(int32_t, int32_t), uint32_t (*bare)(int32_t, int32_t)) {
    std::vector<char> on(static_cast<size_t>(w) * h, 0);
    for (int32_t k = 0; k <= last && k < static_cast<int32_t>(m.frames.size()); ++k)
      for (const Rect &r : m.frames[static_cast<size_t>(k)]) {
        if (r.x < 0 || r.y < 0) continue;
        for (int32_t y = r.y; y < std::min(r.y + r.h, h); ++y)
          for (int32_t x = r.x; x < std::min(r.x + r.w, w); ++x) on[static_cast<size_t>(y) * w + x] = 1;
      }
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight, kGround);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        out[static_cast<size_t>(y + kTop) * kWidth + x + kLeft] =
            on[static_cast<size_t>(y) * w + x] != 0 ? covered(x, y) : bare(x, y);
    return out;
  }

  static uint32_t brush(int32_t x, int32_t y) { return noise(1, x, y); }
  static uint32_t ground(int32_t, int32_t) { return kGround; }

  // Compares two window dumps, naming the first few pixels that differ.
  static void compare(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, const std::string &what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    int differ = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != want[i] && differ++ < 3)
        ADD_FAILURE() << what << " at " << i % kWidth << "," << i / kWidth << ": " << std::hex << got[i] << " want "
                      << want[i];
    EXPECT_EQ(differ, 0) << what;
  }

  static inline WipesOnTheWindow *self = nullptr;
  static inline qvHook *hook = nullptr;
  static inline int polls = 0, dump_at = -1;
  static inline std::vector<uint32_t> dumped;
  qvDisplay *shown = nullptr;
};

// Every wipe drawn by DisplayBrushFX: halfway through the window shows the
// brush exactly where the model's rectangles so far lie, and at the end the
// brush exactly over its box, with nothing outside the box changed. The
// frame loop polls once before each frame, so the poll after frame k is
// poll k + 2, and a run of n frames polls n times.
TEST_F(WipesOnTheWindow, EveryWipeFromDisplayBrushFXShowsWhatItsFormulasCover) {
  shown = open(kWidth, kHeight);
  ASSERT_NE(shown, nullptr);
  struct Size {
    int32_t w, h, speed;
  };
  for (Size size : {Size{37, 23, FX_NORMALSPEED}, Size{37, 23, FX_FASTSPEED}, Size{1, 1, 5}}) {
    make_noise_brush(1, size.w, size.h);
    for (int32_t id : wipe_effect_ids()) {
      const std::string what = "effect " + std::to_string(id) + " " + std::to_string(size.w) + "x" +
                               std::to_string(size.h) + " speed " + std::to_string(size.speed);
      const wipe_model::Model m = wipe_model::of(id, size.w, size.h, size.speed, 3);
      const int32_t n = static_cast<int32_t>(m.frames.size());
      const int32_t middle = n / 2;
      bmp_fill_rect(shown->pic.rgb, 0, 0, kWidth, kHeight, kGround);
      ASSERT_EQ(gfx_refresh_display(cc->state(), shown, 0), 0);
      polls = 0;
      dump_at = middle + 2;
      dumped.clear();
      math_seed_random(3);  // the puzzle's tile order
      ASSERT_EQ(cc->call("DisplayBrushFX", 1, kLeft, kTop, id, size.speed).code, 0) << what;
      EXPECT_EQ(polls, n) << what;
      if (middle + 1 < n)
        compare(dumped, expected(m, middle, size.w, size.h, brush, ground), what + " frame " + std::to_string(middle));
      compare(window_pixels(shown), expected(m, n - 1, size.w, size.h, brush, ground), what + " at the end");
      if (HasFailure()) return;
    }
  }
}

// Hiding a layer with REVEALLEFT runs REVEALRIGHT over the picture without
// the layer: halfway through, the right-hand columns the model names show
// the ground again; at the end the layer is hidden and the window is the
// picture alone.
TEST_F(WipesOnTheWindow, HidingALayerWithARevealRunsItsTwin) {
  shown = open(kWidth, kHeight);
  ASSERT_NE(shown, nullptr);
  make_noise_brush(1, 37, 23);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, kLeft, kTop).code, 0);
  ASSERT_EQ(gfx_refresh_display(cc->state(), shown, 0), 0);
  const wipe_model::Model m = wipe_model::of(31, 37, 23, FX_NORMALSPEED);
  const int32_t n = static_cast<int32_t>(m.frames.size());
  ASSERT_GT(n, 2);
  polls = 0;
  dump_at = n / 2 + 2;
  ASSERT_EQ(cc->call("HideLayerFX", 1, 30).code, 0);
  EXPECT_EQ(polls, n);
  compare(dumped, expected(m, n / 2, 37, 23, ground, brush), "REVEALRIGHT halfway");
  EXPECT_EQ(layer_get_nth(shown->bgpic, 1)->hidden, 1);
  compare(window_pixels(shown), std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, kGround), "the end");
}

}  // namespace
