// Sprites through their commands on display 1 in a window of the test X
// server: what the window shows is compared with a model composed in the
// test from the picture and the sprites' frames, and the rectangles the
// display recomposes are recorded through the display services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "anim/sprite.h"
#include "display/display_services.h"
#include "display/display_window_show.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display_monitors.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "gfx/store/pointer_image.h"
#include "libs/graphics/pointers.h"
#include "media/pictures/picture_save.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/object_attributes.h"
#include "support/display_services_scope.h"
#include "support/fx_harness.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 64;
constexpr uint32_t kGround = 0x3050A0;

struct qvBox {
  int32_t x, y, w, h;
  bool operator==(const qvBox &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::vector<qvBox> recomposed;

// The pixels of the last picture saved.
std::vector<uint32_t> saved;
void record_save(const qvSaveFormatCall &call) {
  saved.assign(call.argb, call.argb + static_cast<size_t>(call.image.width) * call.image.height);
  for (uint32_t &p : saved) p &= 0xFFFFFF;
}

int32_t record_compose(qvVmState *L, qvDisplay *d, qvBGPic *pic, qvImage *target, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t flags) {
  recomposed.push_back({x, y, w, h});
  return layer_compose_rect(L, d, pic, target, x, y, w, h, flags);
}

// Frame k's colour at (x, y); (x + y + k) % 5 == 0 is a hole when masked.
uint32_t colour(int32_t id, int32_t k, int32_t x, int32_t y) { return qvFxHarness::noise(id * 16 + k, x, y); }
bool hole(int32_t k, int32_t x, int32_t y) { return (x + y + k) % 5 == 0; }

class SpriteTest : public qvDisplayWindowShowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowShowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(*cc, {"graphics", "brush", "layers", "anim", "sprite", "draw"}), 0);
    recomposed.clear();
  }

  qvDisplay *open() {
    EXPECT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", kWidth}, {"height", kHeight}}).code, 0);
    qvDisplay *d = open_and_show(30, 30);
    EXPECT_EQ(cc->call("SelectDisplay", 1).code, 0);
    if (d == nullptr) return nullptr;
    bmp_fill_rect(d->pic.rgb, 0, 0, kWidth, kHeight, kGround);
    bmp_fill_rect(d->bgpic->shown->rgb, 0, 0, kWidth, kHeight, kGround);
    return d;
  }

  // A sprite of `count` w x h frames of noise, masked when asked.
  qvSprite *make(int32_t id, int32_t w, int32_t h, int32_t count, bool masked = false) {
    qvAnimFrame *frames = anim_alloc_frames(count);
    for (int32_t k = 0; k < count; ++k) {
      qvImage &im = frames[k].image;
      im.width = w;
      im.height = h;
      im.rgb = bmp_alloc_rgb(w, h, 0, nullptr);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) bmp_fill_rect(im.rgb, x, y, 1, 1, colour(id, k, x, y));
      frames[k].depth = 24;
      if (masked) {
        im.mask = bmp_alloc_mask(im.rgb, w, h, 1, nullptr, 0);
        bmp_mask_fill_rect(im.mask, 0, 0, w, h, MASKVISIBLE);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x)
            if (hole(k, x, y)) bmp_mask_fill_rect(im.mask, x, y, 1, 1, MASKINVISIBLE);
        frames[k].depth = 32;
      }
    }
    qvObjectRef ref{id, nullptr};
    qvSprite *s = nullptr;
    EXPECT_EQ(sprite_insert(cc->state(), &ref, w, h, nullptr, frames, count, nullptr, &s), 0);
    return s;
  }
  qvSprite *link(int32_t id, std::vector<qvSprite *> members) {
    qvObjectRef ref{id, nullptr};
    qvSprite *s = nullptr;
    EXPECT_EQ(
        sprite_insert(cc->state(), &ref, members[0]->width, members[0]->height, nullptr, nullptr, 0, &members, &s), 0);
    return s;
  }

  // The model: the ground with each (sprite id, frame, x, y, masked) over it
  // in order.
  struct Shown {
    int32_t id, frame, x, y, w, h;
    bool masked;
  };
  static std::vector<uint32_t> model(const std::vector<Shown> &shown, const std::vector<uint32_t> *ground = nullptr) {
    std::vector<uint32_t> out = ground != nullptr ? *ground : std::vector<uint32_t>(size_t{kWidth} * kHeight, kGround);
    for (const Shown &s : shown)
      for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
          const int32_t px = s.x + x, py = s.y + y;
          if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
          if (s.masked && hole(s.frame - 1, x, y)) continue;
          out[static_cast<size_t>(py) * kWidth + px] = colour(s.id, s.frame - 1, x, y);
        }
    return out;
  }

  static std::vector<uint32_t> plain(qvBitmap *rgb) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) out.push_back(bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF);
    return out;
  }
};

TEST_F(SpriteTest, DisplaySpriteShowsFramesInTurnAndWrapsAndCentres) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 16, 12, 3);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 10, 10).code, 0);
  EXPECT_EQ(window_pixels(d), model({{1, 1, 10, 10, 16, 12, false}}));
  ASSERT_EQ(cc->call("DisplaySprite", 1, 10, 10).code, 0);
  EXPECT_EQ(window_pixels(d), model({{1, 2, 10, 10, 16, 12, false}}));
  ASSERT_EQ(cc->call("DisplaySprite", 1, 10, 10).code, 0);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 10, 10).code, 0);
  EXPECT_EQ(window_pixels(d), model({{1, 1, 10, 10, 16, 12, false}}));
  ASSERT_EQ(cc->call("DisplaySprite", 1, CENTER, CENTER, 3).code, 0);
  EXPECT_EQ(window_pixels(d), model({{1, 3, (kWidth - 16) / 2, (kHeight - 12) / 2, 16, 12, false}}));
  EXPECT_EQ(cc->call("DisplaySprite", 1, 0, 0, 4).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc->call("DisplaySprite", 1, 0, 0, -1).code, ERR_ANIMFRAME);
}

TEST_F(SpriteTest, AMaskedSpriteShowsThePictureThroughItsHolesAndLeavesItUntouched) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 20, 14, 2, true);
  const std::vector<uint32_t> before = plain(d->pic.rgb);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 5, 7, 2).code, 0);
  EXPECT_EQ(window_pixels(d), model({{1, 2, 5, 7, 20, 14, true}}));
  EXPECT_EQ(plain(d->pic.rgb), before);
  ASSERT_EQ(cc->call("RemoveSprite", 1).code, 0);
  EXPECT_EQ(window_pixels(d), model({}));
  EXPECT_EQ(plain(d->pic.rgb), before);
}

TEST_F(SpriteTest, MovesRedrawOneRectangleWhenTheBoxesMeetAndTwoWhenTheyDoNot) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 32, 32, 1);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 10, 10).code, 0);
  disp_show_now();
  qvDisplayServicesScope scope;
  scope.table.compose_rect = record_compose;
  scope.install();
  // The moves only mark their boxes; the wait recomposes them.
  ASSERT_EQ(cc->call("DisplaySprite", 1, 11, 10).code, 0);
  EXPECT_TRUE(recomposed.empty());
  disp_show_now();
  EXPECT_EQ(recomposed, (std::vector<qvBox>{{10, 10, 33, 32}}));
  recomposed.clear();
  ASSERT_EQ(cc->call("DisplaySprite", 1, 11, 10, 1).code, 0);
  disp_show_now();
  EXPECT_TRUE(recomposed.empty());
  ASSERT_EQ(cc->call("DisplaySprite", 1, 60, 30).code, 0);
  disp_show_now();
  EXPECT_EQ(recomposed, (std::vector<qvBox>{{11, 10, 32, 32}, {60, 30, 32, 32}}));
  EXPECT_EQ(window_pixels(d), model({{1, 1, 60, 30, 32, 32, false}}));
}

// Masked sprites over a picture of noise, overlapping one another and cut
// by the picture's edges, moved a pixel at a time, jumped and reordered:
// each redraw leaves the window as the picture with every sprite drawn
// over it in list order, the first of a rectangle drawn with the picture
// under it in one pass, the others over them (an unmasked one among them,
// first or not), and the picture itself unchanged.
TEST_F(SpriteTest, OverlappingMaskedSpritesCutByTheEdgesMoveAsTheListOrderDrawsThem) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  std::vector<uint32_t> ground;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) ground.push_back(qvFxHarness::noise(99, x, y));
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      bmp_fill_rect(d->pic.rgb, x, y, 1, 1, ground[static_cast<size_t>(y) * kWidth + x]);
      bmp_fill_rect(d->bgpic->shown->rgb, x, y, 1, 1, ground[static_cast<size_t>(y) * kWidth + x]);
    }
  make(1, 24, 20, 2, true);
  make(2, 30, 17, 1, true);
  make(3, 13, 11, 1);
  std::vector<Shown> shown;  // in list order
  auto show = [&](int32_t id, int32_t x, int32_t y, int32_t frame) {
    SCOPED_TRACE(testing::Message() << "sprite " << id << " at " << x << "," << y << " frame " << frame);
    ASSERT_EQ(cc->call("DisplaySprite", id, x, y, frame).code, 0);
    const int32_t w = id == 1 ? 24 : id == 2 ? 30 : 13, h = id == 1 ? 20 : id == 2 ? 17 : 11;
    const Shown now{id, frame, x, y, w, h, id != 3};
    auto at = std::find_if(shown.begin(), shown.end(), [&](const Shown &s) { return s.id == id; });
    if (at == shown.end())
      shown.push_back(now);
    else
      *at = now;
    EXPECT_EQ(window_pixels(d, false), model(shown, &ground));
  };
  EXPECT_EQ(window_pixels(d), model({}, &ground));
  show(1, -5, -4, 1);  // cut by the top and left edges
  show(2, 10, 8, 1);   // over sprite 1
  show(3, kWidth - 9, kHeight - 6, 1);
  for (int32_t step = 1; step <= 3; ++step) show(1, -5 + step, -4, 1 + step % 2);
  for (int32_t step = 1; step <= 3; ++step) show(2, 10 - step, 8 + step, 1);
  show(2, kWidth - 25, kHeight - 12, 1);  // a jump to the bottom right, over sprite 3
  show(2, kWidth - 24, kHeight - 12, 1);
  show(3, kWidth - 10, kHeight - 6, 1);
  // The unmasked sprite first: the masked ones over it.
  ASSERT_EQ(cc->call("SetSpriteZPos", 3, 1).code, 0);
  std::rotate(shown.begin(), shown.end() - 1, shown.end());
  EXPECT_EQ(window_pixels(d, false), model(shown, &ground));
  show(3, kWidth - 11, kHeight - 6, 1);
  show(2, kWidth - 23, kHeight - 13, 1);
  show(1, 0, -3, 1);
  EXPECT_EQ(window_pixels(d), model(shown, &ground));
  EXPECT_EQ(plain(d->pic.rgb), ground);
  for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(cc->call("RemoveSprite", id).code, 0);
  EXPECT_EQ(window_pixels(d, false), model({}, &ground));
}

// A script's frame of moves: forty sprites (more boxes than the display
// keeps apart), overlapping and cut by the edges, moved each frame. The
// moves only mark their boxes; the wait recomposes them as one box and the
// window then shows the picture with every sprite over it in list order.
// A redraw by another command in the middle of a frame takes the marked
// boxes first, and a BeginRefresh batch reaches the window only with its
// end.
TEST_F(SpriteTest, AFrameOfManyMovesIsShownTogetherAtTheWaitAndABatchAtItsEnd) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  constexpr int32_t kCount = 40, kW = 10, kH = 8;
  std::vector<Shown> shown;  // in list order
  for (int32_t id = 1; id <= kCount; ++id) {
    make(id, kW, kH, 2, id % 3 == 0);
    shown.push_back({id, 1, (id * 37) % (kWidth + 4) - 6, (id * 23) % (kHeight + 2) - 5, kW, kH, id % 3 == 0});
  }
  auto move_all = [&](int32_t step) {
    for (Shown &s : shown) {
      s.x += (s.id % 5) - 2 + step;
      s.y += (s.id % 3) - 1;
      s.frame = s.frame % 2 + 1;
      ASSERT_EQ(cc->call("DisplaySprite", s.id, s.x, s.y, s.frame).code, 0);
    }
  };
  for (const Shown &s : shown) ASSERT_EQ(cc->call("DisplaySprite", s.id, s.x, s.y, s.frame).code, 0);
  EXPECT_EQ(window_pixels(d, false), model(shown));

  qvDisplayServicesScope scope;
  scope.table.compose_rect = record_compose;
  scope.install();
  for (int32_t step = 0; step < 3; ++step) {
    SCOPED_TRACE(testing::Message() << "frame " << step);
    recomposed.clear();
    move_all(step);
    EXPECT_TRUE(recomposed.empty());
    ASSERT_EQ(cc->call("VWait").code, 0);
    EXPECT_EQ(recomposed.size(), 1u);
    EXPECT_EQ(window_pixels(d, false), model(shown));
  }

  // A sprite removed in the middle of a frame: its redraw shows the moves
  // before it too.
  move_all(1);
  ASSERT_EQ(cc->call("RemoveSprite", shown[5].id).code, 0);
  shown.erase(shown.begin() + 5);
  EXPECT_EQ(window_pixels(d, false), model(shown));
  EXPECT_EQ(plain(d->pic2.rgb), model(shown));

  // A batch: the buffers follow only at its end, the window with the end.
  const std::vector<uint32_t> before = model(shown);
  ASSERT_EQ(cc->call("BeginRefresh", true).code, 0);
  move_all(2);
  disp_show_now();
  EXPECT_EQ(window_pixels(d, false), before);
  ASSERT_EQ(cc->call("EndRefresh").code, 0);
  EXPECT_EQ(window_pixels(d, false), model(shown));
  EXPECT_EQ(plain(d->pic2.rgb), model(shown));
}

// What reads the display right after a move, with no wait between, sees
// the sprite where it moved: a snapshot of the window or of the display's
// picture, and a grab of the screen. The window is drawn whole and raised
// before each move, as windows of other tests may have covered it.
TEST_F(SpriteTest, SnapshotsAndGrabsRightAfterAMoveShowTheSpriteWhereItMoved) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 16, 12, 2, true);
  std::vector<Shown> shown{{1, 1, 4, 10, 16, 12, true}};
  ASSERT_EQ(cc->call("DisplaySprite", 1, 4, 10).code, 0);
  auto snapshot = [&](int32_t mode) {
    saved.clear();
    gfx_set_save_observer(record_save);
    // The file cannot be written; the observer saw what would have been.
    cc->call("SaveSnapshot", "/nonexistent/dir/snap.bmp", mode);
    gfx_set_save_observer(nullptr);
    return saved;
  };
  const struct {
    const char *name;
    std::function<std::vector<uint32_t>()> read;
  } readers[] = {
      {"window snapshot", [&] { return snapshot(0); }},
      {"display snapshot", [&] { return snapshot(1); }},
      {"screen grab",
       [&] {
         qvBitmap *grab = nullptr;
         EXPECT_EQ(disp_grab_screen(d, d->x11.x, d->x11.y, kWidth, kHeight, &grab), 0);
         std::vector<uint32_t> got = grab != nullptr ? plain(grab) : std::vector<uint32_t>{};
         bmp_free_rgb(grab);
         return got;
       }},
  };
  for (const auto &r : readers) {
    SCOPED_TRACE(r.name);
    window_pixels(d);
    shown[0].x += 20;
    shown[0].y += 3;
    shown[0].frame = shown[0].frame % 2 + 1;
    ASSERT_EQ(cc->call("DisplaySprite", 1, shown[0].x, shown[0].y).code, 0);
    EXPECT_EQ(r.read(), model(shown));
  }
}

// A drawing on the display right after a move, before any wait, lands as
// if the move had been shown first: a box drawn partly under the sprite's
// new place and a point under it go into the picture buffer, where
// ReadPixel finds them (a sprite never enters it), and the sprite stays on
// top. Moving the sprite on then shows the box and the point it covered.
TEST_F(SpriteTest, DrawingRightAfterAMoveLandsUnderTheMovedSpriteInCallOrder) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 16, 12, 1, true);
  make(2, 10, 8, 1);
  std::vector<Shown> shown{{1, 1, 10, 10, 16, 12, true}, {2, 1, 60, 40, 10, 8, false}};
  for (const Shown &s : shown) ASSERT_EQ(cc->call("DisplaySprite", s.id, s.x, s.y).code, 0);
  EXPECT_EQ(window_pixels(d), model(shown));

  shown[0].x = 30, shown[0].y = 20;
  ASSERT_EQ(cc->call("DisplaySprite", 1, 30, 20).code, 0);
  ASSERT_EQ(cc->call("Box", 20, 24, 30, 12, 0xFF0000).code, 0);
  ASSERT_EQ(cc->call("Plot", 33, 22, 0x00FF00).code, 0);
  EXPECT_EQ(cc->call("ReadPixel", 33, 22)[0].num(), 0x00FF00);
  EXPECT_EQ(cc->call("ReadPixel", 12, 12)[0].num(), kGround);
  const std::vector<uint32_t> ground = plain(d->pic.rgb);
  EXPECT_EQ(ground[24 * kWidth + 20], 0xFF0000u);
  EXPECT_EQ(ground[22 * kWidth + 33], 0x00FF00u);
  // The composed picture holds the move and the drawing before any wait.
  EXPECT_EQ(plain(d->pic2.rgb), model(shown, &ground));
  EXPECT_EQ(window_pixels(d, false), model(shown, &ground));

  shown[0].x = 70, shown[0].y = 2;
  shown[1].x = 24, shown[1].y = 30;
  ASSERT_EQ(cc->call("DisplaySprite", 1, 70, 2).code, 0);
  ASSERT_EQ(cc->call("DisplaySprite", 2, 24, 30).code, 0);
  ASSERT_EQ(cc->call("VWait").code, 0);
  EXPECT_EQ(window_pixels(d, false), model(shown, &ground));
  EXPECT_EQ(plain(d->pic2.rgb), model(shown, &ground));
}

// A sprite freed while another display is current leaves the display that
// shows it as it was: its moves made before the free are shown there, and
// nothing redraws that display for the free.
TEST_F(SpriteTest, ASpriteFreedWhileAnotherDisplayIsCurrentLeavesItsMovesShown) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 16, 12, 1);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 10, 10).code, 0);
  EXPECT_EQ(window_pixels(d), model({{1, 1, 10, 10, 16, 12, false}}));
  ASSERT_EQ(cc->call("DisplaySprite", 1, 50, 30).code, 0);
  ASSERT_EQ(cc->call("CreateDisplay", 2, qvCallTable{{"width", kWidth}, {"height", kHeight}}).code, 0);
  ASSERT_EQ(cc->call("SelectDisplay", 2).code, 0);
  ASSERT_EQ(cc->call("FreeSprite", 1).code, 0);
  EXPECT_EQ(window_pixels(d, false), model({{1, 1, 50, 30, 16, 12, false}}));
}

// Closing the display with moves not yet shown drops nothing that a later
// pass could draw into: the pass after the close is quiet, reopening shows
// the sprites where they moved, and freeing the display with moves pending
// leaves nothing allocated (the sanitizer build checks).
TEST_F(SpriteTest, ADisplayClosedOrFreedWithMovesPendingShowsOrFreesThemCleanly) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 16, 12, 1);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 10, 10).code, 0);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 40, 30).code, 0);
  ASSERT_NE(d->sprite_boxes.count, 0);
  ASSERT_EQ(cc->call("CloseDisplay", 1).code, 0);
  disp_show_now();
  EXPECT_EQ(d->sprite_boxes.count, 0);
  d = open_and_show(30, 30);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(window_pixels(d, false), model({{1, 1, 40, 30, 16, 12, false}}));

  ASSERT_EQ(cc->call("DisplaySprite", 1, 50, 20).code, 0);
  ASSERT_NE(d->sprite_boxes.count, 0);
  ASSERT_EQ(cc->call("CreateDisplay", 2, qvCallTable{{"width", kWidth}, {"height", kHeight}}).code, 0);
  ASSERT_EQ(cc->call("SelectDisplay", 2).code, 0);
  ASSERT_EQ(cc->call("FreeDisplay", 1).code, 0);
  disp_show_now();
}

TEST_F(SpriteTest, SpritesAreDrawnInListOrderAndSetSpriteZPosReordersThem) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  for (int32_t id = 1; id <= 3; ++id) make(id, 20, 20, 1);
  for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(cc->call("DisplaySprite", id, 10 + 5 * id, 10 + 4 * id).code, 0);
  const Shown s1{1, 1, 15, 14, 20, 20, false}, s2{2, 1, 20, 18, 20, 20, false}, s3{3, 1, 25, 22, 20, 20, false};
  EXPECT_EQ(window_pixels(d), model({s1, s2, s3}));
  ASSERT_EQ(cc->call("SetSpriteZPos", 3, 1).code, 0);
  EXPECT_EQ(window_pixels(d), model({s3, s1, s2}));
  EXPECT_EQ(cc->call("SetSpriteZPos", 2, 0).code, ERR_WRONGUSAGE);   // already on top
  EXPECT_EQ(cc->call("SetSpriteZPos", 3, 1).code, ERR_WRONGUSAGE);   // already first
  EXPECT_EQ(cc->call("SetSpriteZPos", 1, -1).code, ERR_WRONGUSAGE);  // negative
  ASSERT_EQ(cc->call("SetSpriteZPos", 3, 9).code, 0);                // past the end: last
  EXPECT_EQ(window_pixels(d), model({s1, s2, s3}));
  EXPECT_EQ(cc->call("SetSpriteZPos", 4, 1).code, ERR_SPRITEONSCREEN);
}

TEST_F(SpriteTest, LookupsCopiesScalingFlipsAndLinks) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvSprite *one = make(1, 16, 10, 2);
  make(2, 16, 10, 3);
  qvSprite *l = link(3, {sprite_first(), qvObjectChain<qvSprite>::next(sprite_first())});
  EXPECT_EQ(l->count, 5);
  // A link sprite's frames are its members' in turn.
  EXPECT_EQ(sprite_frame(l, 3), sprite_frame(qvObjectChain<qvSprite>::next(one), 1));

  char message[128];
  EXPECT_EQ(cc->call("FreeSprite", 7).code, ERR_FINDSPRITE);
  rt_format_error(ERR_FINDSPRITE, message, sizeof message);
  EXPECT_STREQ(message, "Could not find sprite 7!");
  int other = 0;
  qvSprite *none = nullptr;
  EXPECT_EQ(sprite_get(cc->state(), qvObjectRef{0, &other}, &none, 0), ERR_FINDARRAY);
  EXPECT_EQ(cc->call("RemoveSprite", 7).code, ERR_FINDSPRITE);
  EXPECT_EQ(cc->call("RemoveSprite", 1).code, ERR_SPRITEONSCREEN);
  rt_format_error(ERR_SPRITEONSCREEN, message, sizeof message);
  EXPECT_STREQ(message, "Sprite 1 is not on screen!");
  EXPECT_EQ(cc->call("CopySprite", 1, 1).code, ERR_WRONGUSAGE);

  // A copy has equal frames of its own.
  qvCallResult r = cc->call("CopySprite", 1, nil);
  ASSERT_EQ(r.code, 0);
  qvSprite *copy = nullptr;
  ASSERT_EQ(sprite_get(cc->state(), qvObjectRef{0, r.pointer(0)}, &copy, 0), 0);
  ASSERT_EQ(copy->count, 2);
  EXPECT_NE(copy->frames[1].image.rgb, one->frames[1].image.rgb);
  ASSERT_EQ(cc->call("DisplaySprite", r.pointer(0), 0, 0, 2).code, 0);
  EXPECT_EQ(window_pixels(d), model({{1, 2, 0, 0, 16, 10, false}}));

  // Transforms: refused on screen, for a link and for a member.
  EXPECT_EQ(cc->call("ScaleSprite", r.pointer(0), 8, 5).code, ERR_MODIFYSPRITE);
  EXPECT_EQ(cc->call("ScaleSprite", 3, 8, 5).code, ERR_MODIFYSPRITE2);
  EXPECT_EQ(cc->call("FlipSprite", 1, 1).code, ERR_MODIFYSPRITE2);
  ASSERT_EQ(cc->call("RemoveSprite", r.pointer(0)).code, 0);
  ASSERT_EQ(cc->call("ScaleSprite", r.pointer(0), "50%", "50%").code, 0);
  EXPECT_EQ(copy->width, 8);
  EXPECT_EQ(copy->frames[0].image.width, 8);
  EXPECT_EQ(copy->frames[1].image.height, 5);

  // A flip mirrors every frame.
  ASSERT_EQ(cc->call("FreeSprite", 3).code, 0);
  ASSERT_EQ(cc->call("FlipSprite", 1, 1).code, 0);
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 16; ++x)
        ASSERT_EQ(bmp_read_pixel(one->frames[k].image.rgb, x, y, false) & 0xFFFFFF, colour(1, k, 15 - x, y));
}

TEST_F(SpriteTest, FreeingAMemberFreesItsLinksAndALockedSpriteStays) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvSprite *a = make(1, 8, 8, 1);
  qvSprite *b = make(2, 8, 8, 1);
  link(3, {a, b});
  link(4, {b});
  ASSERT_EQ(cc->call("DisplaySprite", 3, 0, 0, 2).code, 0);
  ASSERT_EQ(rt_lock_object(SPRITE_TYPE, qvObjectRef{1, nullptr}), 0);
  EXPECT_EQ(cc->call("FreeSprite", 1).code, ERR_LOCKEDOBJ);
  ASSERT_EQ(rt_unlock_object(SPRITE_TYPE, qvObjectRef{1, nullptr}), 0);
  ASSERT_EQ(cc->call("FreeSprite", 2).code, 0);
  qvSprite *found = nullptr;
  EXPECT_EQ(sprite_get(cc->state(), qvObjectRef{3, nullptr}, &found, 0), ERR_FINDSPRITE);
  EXPECT_EQ(sprite_get(cc->state(), qvObjectRef{4, nullptr}, &found, 0), ERR_FINDSPRITE);
  EXPECT_EQ(sprite_get(cc->state(), qvObjectRef{1, nullptr}, &found, 0), 0);
  // The link's entry went with it, and its box was redrawn.
  EXPECT_EQ(d->bgpic->sprites, nullptr);
  EXPECT_EQ(window_pixels(d), model({}));
}

TEST_F(SpriteTest, RemoveSpritesKeepsTheLastImagesInTheBackgroundOrRestoresThePicture) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 12, 12, 1, true);
  make(2, 12, 12, 1);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 4, 4).code, 0);
  ASSERT_EQ(cc->call("DisplaySprite", 2, 30, 20).code, 0);
  const std::vector<uint32_t> shown = model({{1, 1, 4, 4, 12, 12, true}, {2, 1, 30, 20, 12, 12, false}});
  ASSERT_EQ(rt_lock_object(SPRITE_TYPE, qvObjectRef{2, nullptr}), 0);
  EXPECT_EQ(cc->call("RemoveSprites", 1).code, ERR_LOCKEDOBJ);
  ASSERT_EQ(rt_unlock_object(SPRITE_TYPE, qvObjectRef{2, nullptr}), 0);
  ASSERT_EQ(cc->call("RemoveSprites", 1).code, 0);
  EXPECT_EQ(d->bgpic->sprites, nullptr);
  EXPECT_EQ(sprite_count_on_screen(d->bgpic), 0);
  EXPECT_EQ(window_pixels(d), shown);

  bmp_fill_rect(d->pic.rgb, 0, 0, kWidth, kHeight, kGround);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 4, 4).code, 0);
  ASSERT_EQ(cc->call("RemoveSprites").code, 0);
  EXPECT_EQ(window_pixels(d), model({}));
}

TEST_F(SpriteTest, CommandsThatNeedTheScreenRefuseLayersAndSelections) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 8, 8, 1);
  make(9, 8, 8, 1);
  ASSERT_EQ(cc->call("DisplaySprite", 9, 40, 40).code, 0);
  EXPECT_EQ(cc->call("EnableLayers").code, ERR_NOSPRITES);
  ASSERT_EQ(cc->call("RemoveSprite", 9).code, 0);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  for (const char *command : {"DisplaySprite", "RemoveSprite", "SetSpriteZPos", "RemoveSprites"}) {
    SCOPED_TRACE(command);
    const std::string name = command;
    const qvCallResult r = name == "DisplaySprite"   ? cc->call(command, 1, 0, 0)
                           : name == "SetSpriteZPos" ? cc->call(command, 1, 1)
                           : name == "RemoveSprites" ? cc->call(command)
                                                     : cc->call(command, 1);
    EXPECT_EQ(r.code, ERR_LAYERSOFF);
  }
  ASSERT_EQ(cc->call("DisableLayers").code, 0);
  ASSERT_EQ(cc->call("CreateBrush", 5, 8, 8).code, 0);
  struct Case {
    const char *select, *end;
    int32_t code;
  };
  for (const Case &c :
       {Case{"SelectBrush", "EndSelect", ERR_SELECTBRUSH}, Case{"SelectMask", "EndSelect", ERR_SELECTMASK},
        Case{"SelectAlphaChannel", "EndSelect", ERR_SELECTALPHACHANNEL}}) {
    SCOPED_TRACE(c.select);
    ASSERT_EQ(cc->call(c.select, 5).code, 0);
    EXPECT_EQ(cc->call("DisplaySprite", 1, 0, 0).code, c.code);
    ASSERT_EQ(cc->call(c.end).code, 0);
  }
  ASSERT_EQ(cc->call("CreateAnim", 6, 5, 8, 8, 1, 1).code, 0);
  ASSERT_EQ(cc->call("SelectAnim", 6, 1).code, 0);
  EXPECT_EQ(cc->call("DisplaySprite", 1, 0, 0).code, ERR_SELECTANIM);
  ASSERT_EQ(cc->call("EndSelect").code, 0);
  ASSERT_EQ(cc->call("BeginDoubleBuffer").code, 0);
  EXPECT_EQ(cc->call("DisplaySprite", 1, 0, 0).code, ERR_ENDDOUBLEBUFFER);
  ASSERT_EQ(cc->call("EndDoubleBuffer").code, 0);
  EXPECT_EQ(cc->call("DisplaySprite", 1, 0, 0).code, 0);
}

TEST_F(SpriteTest, AFreedSpriteLeavesNoEntryOnAnyPicture) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 8, 8, 1);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 3, 3).code, 0);
  // The picture shown goes to another holder: its list keeps the entry.
  qvBGPic *shown = d->bgpic;
  ASSERT_NE(shown->sprites, nullptr);
  ASSERT_EQ(cc->call("CreateDisplay", 2, qvCallTable{{"width", 32}, {"height", 32}}).code, 0);
  ASSERT_EQ(cc->call("SelectDisplay", 2).code, 0);
  ASSERT_EQ(cc->call("FreeSprite", 1).code, 0);
  EXPECT_EQ(shown->sprites, nullptr);
  ASSERT_EQ(cc->call("SelectDisplay", 1).code, 0);
  EXPECT_EQ(window_pixels(d), model({}));
}

TEST_F(SpriteTest, CreateSpriteCutsBrushGridsCopiesAnimsAndLinksSprites) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  // A 64x32 brush of noise: a grid of four 16x16 frames, two a row, from
  // (8, 0).
  ASSERT_EQ(cc->call("CreateBrush", 5, 64, 32).code, 0);
  qvObjectImage brush;
  ASSERT_EQ(brush.load(3, qvObjectRef{5, nullptr}, 0), 0);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) bmp_fill_rect(brush.image.rgb, x, y, 1, 1, colour(5, 0, x, y));
  qvCallResult r = cc->call("CreateSprite", nil, 3, 5, 16, 16, 4, 2, 8, 0);
  ASSERT_EQ(r.code, 0);
  qvSprite *grid = nullptr;
  ASSERT_EQ(sprite_get(cc->state(), qvObjectRef{0, r.pointer(0)}, &grid, 0), 0);
  ASSERT_EQ(grid->count, 4);
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x)
        ASSERT_EQ(bmp_read_pixel(grid->frames[k].image.rgb, x, y, false) & 0xFFFFFF,
                  colour(5, 0, 8 + 16 * (k % 2) + x, 16 * (k / 2) + y))
            << k;
  ASSERT_EQ(cc->call("DisplaySprite", r.pointer(0), 0, 0, 3).code, 0);

  // The whole brush as one frame, under an id that is replaced.
  ASSERT_EQ(cc->call("CreateSprite", 7, 3, 5).code, 0);
  ASSERT_EQ(cc->call("CreateSprite", 7, 3, 5, 16, 16, 2, 2).code, 0);
  qvSprite *seven = nullptr;
  ASSERT_EQ(sprite_get(cc->state(), qvObjectRef{7, nullptr}, &seven, 0), 0);
  EXPECT_EQ(seven->count, 2);
  EXPECT_EQ(seven->width, 16);

  // Links: frames of each member in turn; no link of links, one size.
  make(1, 16, 16, 2);
  make(2, 16, 16, 3);
  make(3, 8, 8, 1);
  ASSERT_EQ(cc->call("CreateSprite", 10, 32, 1, 2).code, 0);
  qvSprite *l = nullptr;
  ASSERT_EQ(sprite_get(cc->state(), qvObjectRef{10, nullptr}, &l, 0), 0);
  EXPECT_EQ(l->count, 5);
  EXPECT_EQ(cc->call("CreateSprite", 11, 32, 10, 1).code, ERR_SPRITELINK);
  EXPECT_EQ(cc->call("CreateSprite", 11, 32, 1, 3).code, ERR_WRONGSPRITESIZE);
  EXPECT_EQ(cc->call("CreateSprite", 11, 32, 1, 9).code, ERR_FINDSPRITE);
  ASSERT_EQ(cc->call("DisplaySprite", 10, 40, 20, 4).code, 0);
  EXPECT_EQ(window_pixels(d), [&] {
    std::vector<uint32_t> m = model({{2, 2, 40, 20, 16, 16, false}});
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) m[static_cast<size_t>(y) * kWidth + x] = colour(5, 0, 8 + x, 16 + y);
    return m;
  }());
}

TEST_F(SpriteTest, LoadSpriteTakesAnAnimFilesFrames) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  const std::string file = ::testing::TempDir() + "sprite_frames.gif";
  const std::string command = "convert -size 12x10 xc:'#FF0000' xc:'#00FF00' xc:'#0000FF' '" + file + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(cc->call("LoadSprite", 4, file).code, 0);
  qvSprite *s = nullptr;
  ASSERT_EQ(sprite_get(cc->state(), qvObjectRef{4, nullptr}, &s, 0), 0);
  ASSERT_EQ(s->count, 3);
  EXPECT_EQ(s->width, 12);
  const uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (int32_t k = 0; k < 3; ++k)
    EXPECT_EQ(bmp_read_pixel(s->frames[k].image.rgb, 5, 5, false) & 0xFFFFFF, expected[k]);
  ASSERT_EQ(cc->call("DisplaySprite", 4, 1, 1, 2).code, 0);
  std::vector<uint32_t> m(static_cast<size_t>(kWidth) * kHeight, kGround);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) m[static_cast<size_t>(1 + y) * kWidth + 1 + x] = 0x00FF00;
  EXPECT_EQ(window_pixels(d), m);
  std::remove(file.c_str());
}

TEST_F(SpriteTest, GetAttributeAnswersTheSpriteRow) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 16, 12, 3, true);
  make(2, 16, 12, 1);
  const int32_t S = SPRITE_TYPE;
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_WIDTH).num(0), 16);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_HEIGHT).num(0), 12);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_NUMFRAMES).num(0), 3);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_HASMASK).num(0), 1);
  EXPECT_EQ(cc->call("GetAttribute", S, 2, ATTR_HASMASK).num(0), 0);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_HASALPHA).num(0), 0);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_ONSCREEN).num(0), 0);
  // The on-screen attributes of a sprite not on screen give the lookup's error.
  for (int32_t attribute : {ATTR_XPOS, ATTR_YPOS, ATTR_CURFRAME, ATTR_ZPOS}) {
    SCOPED_TRACE(attribute);
    EXPECT_EQ(cc->call("GetAttribute", S, 1, attribute).code, ERR_SPRITEONSCREEN);
  }
  ASSERT_EQ(cc->call("DisplaySprite", 2, 0, 0).code, 0);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 10, 20, 2).code, 0);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_ONSCREEN).num(0), 1);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_XPOS).num(0), 10);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_YPOS).num(0), 20);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_CURFRAME).num(0), 2);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_ZPOS).num(0), 2);
  EXPECT_EQ(cc->call("GetAttribute", S, 2, ATTR_ZPOS).num(0), 1);
  // Per frame: argument 4 from 1, checked before any frame is read.
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_DEPTH).num(0), 32);
  EXPECT_EQ(cc->call("GetAttribute", S, 2, ATTR_DEPTH, 1).num(0), 24);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_TRANSPARENTCOLOR, 3).num(0), -1);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_TRANSPARENTPEN, 3).num(0), -1);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_DEPTH, 4).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_DEPTH, 0).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc->call("GetAttribute", S, 1, ATTR_TYPE).code, ERR_UNKNOWNATTR);
  EXPECT_EQ(cc->call("GetAttribute", S, 7, ATTR_WIDTH).code, ERR_FINDSPRITE);
}

// Frame k of sprite 1 has holes where (x + y + k) % 5 == 0: (0, 0) of
// frame 1 is a hole, (1, 0) and (0, 1) are not.
TEST_F(SpriteTest, CollisionTakesTheFramesSpritesShowWhereTheyAre) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  make(1, 16, 12, 2, true);
  make(2, 16, 12, 2, true);
  constexpr int32_t kSprite = 32, kSpriteVsBox = 48, kSpriteVsBrush = 58;
  EXPECT_EQ(cc->call("Collision", kSprite, 1, 2).code, ERR_SPRITEONSCREEN);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 0, 0, 1).code, 0);
  EXPECT_EQ(cc->call("Collision", kSprite, 1, 2).code, ERR_SPRITEONSCREEN);
  // Sprite 2's hole (0, 0) over sprite 1's solid (15, 11): the one pixel
  // they share is clear.
  ASSERT_EQ(cc->call("DisplaySprite", 2, 15, 11, 1).code, 0);
  EXPECT_EQ(cc->call("Collision", kSprite, 1, 2).num(0), 0);
  // One row up they share (15, 10), a hole of sprite 1, and (15, 11), solid
  // in both.
  ASSERT_EQ(cc->call("DisplaySprite", 2, 15, 10, 1).code, 0);
  EXPECT_EQ(cc->call("Collision", kSprite, 1, 2).num(0), 1);
  // Far apart: not even the boxes meet.
  ASSERT_EQ(cc->call("DisplaySprite", 2, 60, 40, 1).code, 0);
  EXPECT_EQ(cc->call("Collision", kSprite, 1, 2).num(0), 0);
  // Against a solid box and a brush: the hole at (0, 0) of frame 1 does not
  // collide, (1, 0) does; frame 2 has no hole at (0, 0).
  EXPECT_EQ(cc->call("Collision", kSpriteVsBox, 1, 0, 0, 1, 1).num(0), 0);
  EXPECT_EQ(cc->call("Collision", kSpriteVsBox, 1, 1, 0, 1, 1).num(0), 1);
  ASSERT_EQ(cc->call("CreateBrush", 5, 1, 1, 0xFFFFFF).code, 0);
  EXPECT_EQ(cc->call("Collision", kSpriteVsBrush, 1, 5, 0, 0).num(0), 0);
  EXPECT_EQ(cc->call("Collision", kSpriteVsBrush, 1, 5, 1, 0).num(0), 1);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 0, 0, 2).code, 0);
  EXPECT_EQ(cc->call("Collision", kSpriteVsBox, 1, 0, 0, 1, 1).num(0), 1);
  EXPECT_EQ(cc->call("Collision", kSpriteVsBrush, 1, 9, 0, 0).code, ERR_FINDBRUSH);
}

// The sprites' image slot, recording the frames asked for and the planes
// it lends.
std::vector<std::pair<int32_t, const qvBitmap *>> lent;
int32_t recorded_sprite_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out) {
  const int32_t rc = sprite_object_image(object, flags, frame, out);
  if (rc == 0) lent.emplace_back(frame, out->image.rgb);
  return rc;
}

TEST_F(SpriteTest, CreatePointerTakesTheSpriteFrameItIsGiven) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvSprite *s = make(1, 8, 6, 3);
  lent.clear();
  ASSERT_EQ(rt_register_object_image(SPRITE_TYPE, recorded_sprite_image, ERR_FINDSPRITE), 0);
  ASSERT_EQ(cc->call("CreatePointer", 4, SPRITE_TYPE, 1, 2).code, 0);
  ASSERT_EQ(lent.size(), 1u);
  EXPECT_EQ(lent[0].first, 2);
  EXPECT_EQ(lent[0].second, s->frames[1].image.rgb);
  qvPointer *p = nullptr;
  ASSERT_EQ(graphics_find_pointer(qvObjectRef{4, nullptr}, &p), 0);
  EXPECT_EQ(p->width, 8);
  EXPECT_EQ(p->height, 6);
  EXPECT_EQ(cc->call("CreatePointer", 5, SPRITE_TYPE, 1, 4).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc->call("CreatePointer", 5, SPRITE_TYPE, 9).code, ERR_FINDSPRITE);
  ASSERT_EQ(rt_register_object_image(SPRITE_TYPE, sprite_object_image, ERR_FINDSPRITE), 0);
  ASSERT_EQ(cc->call("FreePointer", 4).code, 0);
}

// A GIF of three frames whose pixels are pens: ImageMagick writes each
// frame's own palette.
TEST_F(SpriteTest, PaletteCommandsChangeTheColoursOfAFrameAndRefuseItsPixels) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  const std::string file = ::testing::TempDir() + "sprite_pens.gif";
  const std::string command = "convert -size 12x10 xc:'#FF0000' xc:'#00FF00' xc:'#0000FF' '" + file + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(cc->call("LoadSprite", 1, file, qvCallTable{{"loadpalette", true}}).code, 0);
  std::remove(file.c_str());
  qvSprite *s = nullptr;
  ASSERT_EQ(sprite_get(cc->state(), qvObjectRef{1, nullptr}, &s, 0), 0);
  ASSERT_NE(s->frames[1].image.pixels, nullptr);
  const qvCallTable frame2{{"type", SPRITE_TYPE}, {"id", 1}, {"frame", 2}};
  const int32_t pen = static_cast<int32_t>(cc->call("ReadPen", 3, 3, frame2).num(0));
  ASSERT_GE(pen, 0);
  EXPECT_EQ(cc->call("GetPen", pen, frame2).num(0), 0x00FF00);
  ASSERT_EQ(cc->call("DisplaySprite", 1, 4, 4, 2).code, 0);
  // A new colour shows at once where the sprite is.
  ASSERT_EQ(cc->call("SetPen", pen, 0x123456, frame2).code, 0);
  EXPECT_EQ(s->frames[1].image.palette[pen], 0x123456u);
  EXPECT_EQ(window_pixels(d)[static_cast<size_t>(7) * kWidth + 7], 0x123456u);
  EXPECT_EQ(s->frames[0].image.palette[pen] & 0xFFFFFF, 0xFF0000u);  // frame 1 keeps its own
  // Pixels of a sprite stay as they are.
  EXPECT_EQ(cc->call("WritePen", 0, 0, pen, frame2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("SetDepth", 1, frame2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("GetPen", 0, qvCallTable{{"type", SPRITE_TYPE}, {"id", 1}, {"frame", 4}}).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc->call("GetPen", 0, qvCallTable{{"type", SPRITE_TYPE}, {"id", 7}}).code, ERR_FINDSPRITE);
  // ExtractPalette takes the frame's colours, depth and pen.
  ASSERT_EQ(cc->call("ExtractPalette", 9, SPRITE_TYPE, 1, 2).code, 0);
  EXPECT_EQ(cc->call("GetPalettePen", 9, pen).num(0), 0x123456);
  EXPECT_EQ(cc->call("ExtractPalette", 9, SPRITE_TYPE, 1, 4).code, ERR_ANIMFRAME);
  make(2, 8, 8, 1);
  EXPECT_EQ(cc->call("ExtractPalette", 9, SPRITE_TYPE, 2).code, ERR_NEEDPALETTEIMAGE);
}

}  // namespace
