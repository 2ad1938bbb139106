// What a person sees once an effect has run: the window, read back from the
// test X server, and the display's background image.
#include "libs/math/math_ops.h"
#include "libs/text/lib_text.h"
#include "transitionfx_fixture.h"

#include <algorithm>
#include <functional>

namespace {

using EndState = qvTransitionFxTest;

TEST_F(EndState, APictureTransitionLeavesTheWindowAndTheBackgroundShowingTheNewPicture) {
  qvDisplay *d = open(64, 48);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 64, 48, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("DisplayTransitionFX", 2, 0).code, 0);  // HSTRIPES
  const std::vector<uint32_t> green(64 * 48, 0x00FF00);
  EXPECT_EQ(background(d), green);
  EXPECT_EQ(window_pixels(d), green);
  EXPECT_FALSE(fx_bgpic_transition_active());
}

// The transition starts from what was shown: when the renderer starts, the
// window still shows the old picture, layers included.
TEST_F(EndState, APictureTransitionStartsFromWhatWasShown) {
  qvDisplay *d = open(64, 48);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 64, 48, 0x00FF00).code, 0);
  make_noise_brush(1, 10, 8);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 4, 4).code, 0);
  static std::vector<uint32_t> before, at_start;
  before = window_pixels(d);
  static qvDisplay *shown;
  shown = d;
  static std::function<std::vector<uint32_t>()> read;
  read = [&] {
    XSync(inspector_, False);
    XImage *image = XGetImage(inspector_, shown->x11.window->window, 0, 0, 64, 48, AllPlanes, ZPixmap);
    std::vector<uint32_t> got;
    for (int y = 0; image != nullptr && y < 48; ++y)
      for (int x = 0; x < 64; ++x) got.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    if (image != nullptr) XDestroyImage(image);
    return got;
  };
  qvFxRecorder::on_start = [] {
    for (qvX11Connection *c = x11_driver.connections; c != nullptr; c = c->next) XSync(c->display, False);
    at_start = read();
  };
  fx_set_test_renderer(0, qvFxRecorder::render);
  ASSERT_EQ(cc->call("DisplayTransitionFX", 2, 0).code, 0);
  EXPECT_EQ(at_start, before);
  EXPECT_EQ(window_pixels(d), std::vector<uint32_t>(64 * 48, 0x00FF00));
}

// Every stripe, blind, bar and quarter effect leaves the brush drawn
// exactly over its box and the rest of the picture as it was, at odd sizes.
TEST_F(EndState, EveryStripeEffectLeavesTheBrushExactlyOverItsBox) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  std::vector<int32_t> ids;
  for (int32_t id = 0; id <= 23; ++id) ids.push_back(id);
  ids.push_back(28);
  ids.push_back(29);
  expect_brushes_over_box(d, ids, 5);
}

// A text object, a part of a picture and a masked brush end exactly as
// their plain display commands draw them.
TEST_F(EndState, EachObjectEndsAsItsPlainDisplayCommandDrawsIt) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(libs.add(*cc, {"string", "text"}), 0);
  ASSERT_EQ(text_init_font_engine(), 0);
  ASSERT_EQ(cc->call("CreateTextObject", 1, "Hg").code, 0);
  make_noise_brush(2, 12, 9);
  ASSERT_EQ(cc->call("SetBrushTransparency", 2, static_cast<int64_t>(noise(2, 3, 3))).code, 0);
  qvBGPic *picture = nullptr;
  ASSERT_EQ(cc->call("CreateBGPic", 3, 40, 30, 0).code, 0);
  ASSERT_EQ(bgpic_get(qvObjectRef{3, nullptr}, 0, &picture), 0);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) bmp_fill_rect(picture->shown->rgb, x, y, 1, 1, noise(3, x, y));
  struct Pair {
    const char *what;
    std::function<int32_t()> plain, effect;
  };
  const Pair pairs[] = {
      {"text object", [&] { return cc->call("DisplayTextObject", 1, 5, 6).code; },
       [&] { return cc->call("DisplayTextObjectFX", 1, 5, 6, 29).code; }},
      {"picture part", [&] { return cc->call("DisplayBGPicPart", 3, 5, 7, 10, 9, 30, 40).code; },
       [&] { return cc->call("DisplayBGPicPartFX", 3, 5, 7, 10, 9, 14, -1, -1, 30, 40).code; }},
      {"masked brush", [&] { return cc->call("DisplayBrush", 2, 50, 3).code; },
       [&] { return cc->call("DisplayBrushFX", 2, 50, 3, 28).code; }},
  };
  // With layers on each becomes a layer, which the reveal shows.
  for (bool layers : {false, true}) {
    if (layers) {
      ASSERT_EQ(cc->call("EnableLayers").code, 0);
    }
    const auto clear = [&] {
      while (layers && layer_count(d->bgpic) > 0) {
        ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
      }
      bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, kGround);
    };
    for (const Pair &pair : pairs) {
      clear();
      ASSERT_EQ(pair.plain(), 0) << pair.what;
      const std::vector<uint32_t> want = window_pixels(d);
      EXPECT_NE(std::count(want.begin(), want.end(), kGround), 80 * 60) << pair.what << " drew nothing";
      clear();
      ASSERT_EQ(pair.effect(), 0) << pair.what;
      if (layers) {
        EXPECT_EQ(layer_count(d->bgpic), 1) << pair.what;
      }
      const std::vector<uint32_t> got = window_pixels(d);
      ASSERT_EQ(got.size(), want.size());
      int32_t differ = 0;
      for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && differ++ < 3)
          ADD_FAILURE() << pair.what << " layers " << layers << " at " << i % 80 << "," << i / 80 << ": " << std::hex
                        << got[i] << " want " << want[i];
      EXPECT_EQ(differ, 0) << pair.what << " layers " << layers;
    }
  }
}

// ClearScreen shows a picture, so a random effect may be any id, the
// old-picture ones included.
TEST_F(EndState, ClearScreenDrawsFromEveryEffectTheOldPictureOnesIncluded) {
  ASSERT_NE(open(16, 12), nullptr);
  for (int32_t id = 0; id < FX_RANDOMEFFECT; ++id) fx_set_test_renderer(id, qvFxRecorder::render);
  qvFxRecorder::frames = 1;
  math_seed_random(5);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(cc->call("ClearScreen", FX_RANDOMEFFECT, 0xFF0000).code, 0);
  int old_picture = 0;
  for (const qvFxSeen &s : qvFxRecorder::seen) {
    EXPECT_NE(s.effect, FX_UNUSED_ID);
    if (fx_is_old_picture_effect(s.effect)) ++old_picture;
  }
  EXPECT_EQ(qvFxRecorder::seen.size(), 300u);
  EXPECT_GT(old_picture, 20);
}

int count_pictures() {
  auto pictures = rt_objects(bgpic_first());
  return static_cast<int>(std::distance(pictures.begin(), pictures.end()));
}

// The temporary picture is freed: it stays shown, detached, until another
// picture replaces it, and then goes.
TEST_F(EndState, ClearScreenEndsRedAndFreesItsPicture) {
  qvDisplay *d = open(40, 30);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 40, 30, 0x0000FF).code, 0);
  const int pictures = count_pictures();
  ASSERT_EQ(cc->call("ClearScreen", 20, 0xFF0000).code, 0);  // VBLINDS16
  EXPECT_EQ(window_pixels(d), std::vector<uint32_t>(40 * 30, 0xFF0000));
  EXPECT_EQ(background(d), std::vector<uint32_t>(40 * 30, 0xFF0000));
  EXPECT_EQ(d->bgpic->detached, 1);
  ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
  EXPECT_EQ(count_pictures(), pictures);
}

}  // namespace
