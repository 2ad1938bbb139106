// A transition between two pictures through DisplayTransitionFX: what the
// window and the display's two buffers show when it starts and when it
// ends, read back without a redraw, so that a frame or a buffer left out
// shows up.
#include "transitionfx_fixture.h"

#include <cstdlib>
#include <functional>
#include <string>

#include "display/pictures/fill_style.h"
#include "display/window/display_refresh.h"

namespace {

class PictureSwitch : public qvTransitionFxTest {
 protected:
  void SetUp() override {
    qvTransitionFxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(*cc, {"draw"}), 0);
    ASSERT_EQ(cc->call("SetFillStyle", FILLCOLOR).code, 0);
  }

  // Picture `id` of the size, filled with the id's noise.
  void make_noise_picture(int32_t id, int32_t width, int32_t height) {
    ASSERT_EQ(cc->call("CreateBGPic", id, width, height, 0).code, 0);
    qvBGPic *pic = nullptr;
    ASSERT_EQ(bgpic_get(qvObjectRef{id, nullptr}, 0, &pic), 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) bmp_fill_rect(pic->shown->rgb, x, y, 1, 1, noise(id, x, y));
  }
  static std::vector<uint32_t> noise_pixels(int32_t id, int32_t width, int32_t height) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) out.push_back(noise(id, x, y) & 0xFFFFFF);
    return out;
  }
  static std::vector<uint32_t> picture_pixels(int32_t id) {
    qvBGPic *pic = nullptr;
    if (bgpic_get(qvObjectRef{id, nullptr}, 0, &pic) != 0) return {};
    return qvFxRecorder::pixels(*pic->shown);
  }

  // The window as the X server holds it, no redraw first.
  std::vector<uint32_t> window_now(qvDisplay *d) { return window_pixels(d, false); }

  // The window, both buffers and the picture itself show picture `id`.
  void expect_showing(qvDisplay *d, int32_t id, int32_t width, int32_t height, const char *what) {
    const std::vector<uint32_t> want = noise_pixels(id, width, height);
    EXPECT_EQ(window_now(d), want) << what << ": window";
    EXPECT_EQ(background(d), want) << what << ": first buffer";
    EXPECT_EQ(qvFxRecorder::pixels(d->pic2), want) << what << ": second buffer";
    EXPECT_EQ(picture_pixels(id), want) << what << ": the picture";
  }
};

// Effects that show the new picture in rectangles of it (stripes across,
// stripes down, blinds), one that blends both pictures, and ones that move
// them: each run there and back ends with the window and both buffers
// showing the new picture; drawing on the display afterwards changes
// neither picture, and the next runs start from that drawing and end
// without it.
TEST_F(PictureSwitch, EveryRunEndsWithTheWindowAndBothBuffersShowingTheNewPicture) {
  constexpr int32_t kWidth = 64, kHeight = 48;
  qvDisplay *d = open(kWidth, kHeight);
  ASSERT_NE(d, nullptr);
  make_noise_picture(2, kWidth, kHeight);
  make_noise_picture(3, kWidth, kHeight);
  ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
  struct Case {
    int32_t effect;
    const char *name;
  };
  const Case cases[] = {{6, "HSTRIPES64"},  {13, "VSTRIPES64"}, {14, "blinds"},
                        {115, "CROSSFADE"}, {30, "a reveal"},   {38, "rectangles from the middle"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(cc->call("DisplayTransitionFX", 3, c.effect).code, 0);
    expect_showing(d, 3, kWidth, kHeight, "to 3");
    ASSERT_EQ(cc->call("DisplayTransitionFX", 2, c.effect).code, 0);
    expect_showing(d, 2, kWidth, kHeight, "back to 2");
    ASSERT_EQ(cc->call("Box", 5, 6, 20, 10, 0xFF0000).code, 0);
    std::vector<uint32_t> boxed = noise_pixels(2, kWidth, kHeight);
    for (int32_t y = 6; y < 16; ++y)
      for (int32_t x = 5; x < 25; ++x) boxed[static_cast<size_t>(y) * kWidth + x] = 0xFF0000;
    EXPECT_EQ(window_now(d), boxed);
    EXPECT_EQ(background(d), boxed);
    EXPECT_EQ(picture_pixels(2), noise_pixels(2, kWidth, kHeight));
    EXPECT_EQ(picture_pixels(3), noise_pixels(3, kWidth, kHeight));
    ASSERT_EQ(cc->call("DisplayTransitionFX", 3, c.effect).code, 0);
    expect_showing(d, 3, kWidth, kHeight, "to 3 from the drawing");
    ASSERT_EQ(cc->call("DisplayTransitionFX", 2, c.effect).code, 0);
    expect_showing(d, 2, kWidth, kHeight, "back to 2 again");
  }
}

// With a box drawn over the old picture, the renderer starts from that
// look: the window and the first buffer show it, and the effects that keep
// the old picture are handed it, box included, whether they keep it or
// not.
TEST_F(PictureSwitch, ARunStartsFromTheDrawingOverTheOldPicture) {
  constexpr int32_t kWidth = 64, kHeight = 48;
  qvDisplay *d = open(kWidth, kHeight);
  ASSERT_NE(d, nullptr);
  make_noise_picture(2, kWidth, kHeight);
  make_noise_picture(3, kWidth, kHeight);
  static std::vector<uint32_t> window_at_start, buffer_at_start;
  static std::function<void()> look;
  look = [&] {
    window_at_start = window_now(d);
    buffer_at_start = background(d);
  };
  for (int32_t effect : {6, 115}) {
    SCOPED_TRACE(effect);
    qvFxRecorder::reset();
    ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
    ASSERT_EQ(cc->call("Box", 5, 6, 20, 10, 0xFF0000).code, 0);
    const std::vector<uint32_t> before = window_now(d);
    ASSERT_EQ(background(d), before);
    ASSERT_NE(before, noise_pixels(2, kWidth, kHeight));
    fx_set_test_renderer(effect, qvFxRecorder::render);
    qvFxRecorder::on_start = [] { look(); };
    ASSERT_EQ(cc->call("DisplayTransitionFX", 3, effect).code, 0);
    ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
    EXPECT_EQ(window_at_start, before);
    EXPECT_EQ(buffer_at_start, before);
    EXPECT_EQ(qvFxRecorder::seen[0].image, noise_pixels(3, kWidth, kHeight));
    if (effect == 115) {
      EXPECT_EQ(qvFxRecorder::seen[0].old, before);
    }
    // The recorder draws nothing: the end shows the whole new picture.
    expect_showing(d, 3, kWidth, kHeight, "end");
    EXPECT_EQ(picture_pixels(2), noise_pixels(2, kWidth, kHeight));
  }
}

// A picture of another size changes the window's size: the run starts from
// the old look scaled to the new size and ends on the new picture, and the
// run back to the first size too.
TEST_F(PictureSwitch, ARunRightAfterAResizeEndsOnTheNewPicture) {
  qvDisplay *d = open(64, 48);
  ASSERT_NE(d, nullptr);
  make_noise_picture(2, 64, 48);
  make_noise_picture(4, 80, 60);
  ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
  for (int32_t effect : {6, 115}) {
    SCOPED_TRACE(effect);
    ASSERT_EQ(cc->call("DisplayTransitionFX", 4, effect).code, 0);
    ASSERT_EQ(d->x11.width, 80);
    ASSERT_EQ(d->x11.height, 60);
    expect_showing(d, 4, 80, 60, "to the larger picture");
    ASSERT_EQ(cc->call("DisplayTransitionFX", 2, effect).code, 0);
    ASSERT_EQ(d->x11.width, 64);
    expect_showing(d, 2, 64, 48, "back to the smaller one");
  }
  // The renderer is handed the old look at the new size.
  qvFxRecorder::reset();
  fx_set_test_renderer(115, qvFxRecorder::render);
  ASSERT_EQ(cc->call("DisplayTransitionFX", 4, 115).code, 0);
  ASSERT_EQ(qvFxRecorder::seen.size(), 1u);
  EXPECT_EQ(qvFxRecorder::seen[0].old.size(), 80u * 60u);
  expect_showing(d, 4, 80, 60, "end");
}

// A renderer that shows the new picture in two halves, the left one in its
// first frame and the right one in its second, with what else may happen
// in between: the window redrawn from the display's buffers (an exposure)
// before the right half or after it, or another draw of the run before it.
// It looks at the window and the first buffer on the way.
struct Halves {
  enum Between { kNothing, kRedrawBefore, kRedrawAfter, kOtherDraw };
  static inline Between between = kNothing;
  static inline qvDisplay *display = nullptr;
  static inline std::function<std::vector<uint32_t>()> window;
  static inline std::vector<uint32_t> window_after_left, buffer_after_left, buffer_after_draw;

  static int32_t render(qvTransition *t, int32_t *done) {
    if (t->state == 0) {
      t->frames = 2;
      return 0;
    }
    fx_begin_frame(t);
    const int32_t w = t->image.width, h = t->image.height;
    if (t->frame == 0) {
      fx_copy_rect(t, 0, 0, w / 2, h);
    } else {
      if (between == kRedrawBefore) gfx_refresh_display(t->vm, display, 0);
      if (between == kOtherDraw) {
        fx_draw_rect(t, t->image, 0, 0, 0, 0, 1, 1, -1);
        buffer_after_draw = qvFxRecorder::pixels(display->pic);
      }
      fx_copy_rect(t, w / 2, 0, w - w / 2, h);
      if (between == kRedrawAfter) gfx_refresh_display(t->vm, display, 0);
    }
    const int32_t frame = t->frame;
    if (int32_t rc = fx_end_frame(t)) return rc;
    if (frame == 0) {
      window_after_left = window();
      buffer_after_left = qvFxRecorder::pixels(display->pic);
    }
    if (t->frame >= t->frames) *done = 1;
    return 0;
  }
};

// The rectangles of a plain run go straight from the new picture into the
// window, the first buffer left with the old look until something needs it:
// a redraw of the window from the buffers between the rectangles or after
// the last one, and another draw of the run, each find the buffer brought
// up to date first, and every run ends with the window and both buffers
// showing the new picture. The same runs with every rectangle drawn through
// the first buffer show the same windows.
TEST_F(PictureSwitch, RectanglesPutStraightIntoTheWindowReachTheBufferBeforeAnythingShowsIt) {
  constexpr int32_t kWidth = 64, kHeight = 48;
  qvDisplay *d = open(kWidth, kHeight);
  ASSERT_NE(d, nullptr);
  make_noise_picture(2, kWidth, kHeight);
  make_noise_picture(3, kWidth, kHeight);
  const std::vector<uint32_t> old_look = noise_pixels(2, kWidth, kHeight);
  std::vector<uint32_t> left_shown = old_look;
  const std::vector<uint32_t> now = noise_pixels(3, kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth / 2; ++x)
      left_shown[static_cast<size_t>(y) * kWidth + x] = now[static_cast<size_t>(y) * kWidth + x];
  Halves::display = d;
  Halves::window = [&] { return window_now(d); };
  struct Case {
    Halves::Between between;
    const char *name;
  };
  const Case cases[] = {{Halves::kNothing, "nothing between"},
                        {Halves::kRedrawBefore, "a redraw before the right half"},
                        {Halves::kRedrawAfter, "a redraw after the right half"},
                        {Halves::kOtherDraw, "another draw before the right half"}};
  struct StraightBack {
    ~StraightBack() { unsetenv("QV_FX_NO_DIRECT"); }
  } straight_back;
  for (bool straight : {true, false}) {
    if (straight) {
      unsetenv("QV_FX_NO_DIRECT");
    } else {
      setenv("QV_FX_NO_DIRECT", "1", 1);
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (straight ? ", straight" : ", through the buffer"));
      ASSERT_EQ(cc->call("DisplayBGPic", 2).code, 0);
      fx_set_test_renderer(6, Halves::render);
      Halves::between = c.between;
      Halves::buffer_after_draw.clear();
      ASSERT_EQ(cc->call("DisplayTransitionFX", 3, 6).code, 0);
      fx_reset_test_renderers();
      EXPECT_EQ(Halves::window_after_left, left_shown);
      EXPECT_EQ(Halves::buffer_after_left, straight ? old_look : left_shown);
      if (c.between == Halves::kOtherDraw) {
        EXPECT_EQ(Halves::buffer_after_draw, left_shown);
      }
      expect_showing(d, 3, kWidth, kHeight, "end");
    }
  }
}

}  // namespace
