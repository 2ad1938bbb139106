// Showing pictures: DisplayBGPic switches the current display to another
// picture (or rebuilds the buffers of the one it shows), a freed picture
// stays shown until another replaces it, and DisplayBGPicPart draws a
// rectangle of a picture at a place of its own.
#include "bgpic_count.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "libs/display/display_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

using qvBGPicShow = qvDisplayOneTest;

uint32_t pixel(qvBitmap *b, int x, int y) { return pixels_of(b, 0xFFFFFF)[static_cast<size_t>(y) * b->width + x]; }

TEST_F(qvBGPicShow, AnotherPictureBecomesWhatTheDisplayShows) {
  ASSERT_EQ(cc.call("CreateBGPic", 5, 200, 100, 0x00FF00).code, 0);
  qvBGPic *own = d->bgpic;
  ASSERT_EQ(cc.call("DisplayBGPic", 5).code, 0);
  qvBGPic *five = d->bgpic;
  EXPECT_NE(five, own);
  EXPECT_EQ(disp_globals().output, five);
  EXPECT_EQ(d->x11.width, 200);
  EXPECT_EQ(d->x11.height, 100);
  EXPECT_EQ(d->pic.rgb->width, 200);
  EXPECT_EQ(pixel(d->pic.rgb, 10, 10), 0x00FF00u);
  EXPECT_EQ(d->text_margin_right, 199);
  // Shown here: no other display can take it.
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  ASSERT_EQ(cc.call("SelectDisplay", 2).code, 0);
  EXPECT_EQ(cc.call("DisplayBGPic", 5).code, ERR_MULTIBGPIC);
  EXPECT_NE(display(2)->bgpic, five);
  EXPECT_EQ(cc.call("DisplayBGPic", 77).code, ERR_FINDBGPIC);
}

TEST_F(qvBGPicShow, ThePictureAlreadyShownStillRebuildsTheBuffers) {
  ASSERT_EQ(cc.call("CreateBGPic", 5, 64, 48, 0x0000FF).code, 0);
  ASSERT_EQ(cc.call("DisplayBGPic", 5).code, 0);
  bmp_fill_rect(d->pic.rgb, 0, 0, 64, 48, 0x123456);
  ASSERT_EQ(cc.call("DisplayBGPic", 5, qvCallTable{{"x", 10}}).code, 0);
  EXPECT_EQ(pixel(d->pic.rgb, 3, 3), 0x0000FFu);
  EXPECT_EQ(d->x11.x, 10);
}

// The display's buffer starts as the shown picture's own pixels, without a
// copy; drawing into either afterwards leaves the other as it was.
TEST_F(qvBGPicShow, TheBufferSharesThePicturesPixelsUntilEitherIsDrawnInto) {
  ASSERT_EQ(cc.call("CreateBGPic", 5, 64, 48, 0x0000FF).code, 0);
  ASSERT_EQ(cc.call("DisplayBGPic", 5).code, 0);
  qvBGPic *five = d->bgpic;
  EXPECT_EQ(bmp_get_handle(d->pic.rgb), bmp_get_handle(five->shown->rgb));
  EXPECT_NE(d->pic2.rgb, d->pic.rgb);
  bmp_fill_rect(d->pic.rgb, 0, 0, 10, 10, 0x123456);  // as drawing into the display does
  EXPECT_NE(bmp_get_handle(d->pic.rgb), bmp_get_handle(five->shown->rgb));
  EXPECT_EQ(pixel(d->pic.rgb, 3, 3), 0x123456u);
  EXPECT_EQ(pixel(five->shown->rgb, 3, 3), 0x0000FFu);

  ASSERT_EQ(cc.call("DisplayBGPic", 5).code, 0);  // shared again
  EXPECT_EQ(bmp_get_handle(d->pic.rgb), bmp_get_handle(five->shown->rgb));
  bmp_fill_rect(five->shown->rgb, 0, 0, 10, 10, 0x654321);  // the picture drawn into
  EXPECT_EQ(pixel(five->shown->rgb, 3, 3), 0x654321u);
  EXPECT_EQ(pixel(d->pic.rgb, 3, 3), 0x0000FFu);
  // Freeing the picture with the display leaves nothing behind (ASan).
}

TEST_F(qvBGPicShow, AFreedPictureStaysShownUntilAnotherReplacesIt) {
  ASSERT_EQ(cc.call("CreateBGPic", 5, 64, 48, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("CreateBGPic", 6, 64, 48, 0x00FF00).code, 0);
  ASSERT_EQ(cc.call("DisplayBGPic", 5).code, 0);
  qvBGPic *five = d->bgpic;
  const int before = count_pictures();
  ASSERT_EQ(cc.call("FreeBGPic", 5).code, 0);
  EXPECT_EQ(d->bgpic, five);
  EXPECT_EQ(five->detached, 1);
  EXPECT_EQ(count_pictures(), before);
  ASSERT_EQ(cc.call("DisplayBGPic", 6).code, 0);
  EXPECT_EQ(count_pictures(), before - 1);
  EXPECT_EQ(pixel(d->pic.rgb, 0, 0), 0x00FF00u);
}

TEST_F(qvBGPicShow, APartLandsAtItsOwnPlace) {
  qvBGPic *six = nullptr;
  ASSERT_EQ(bgpic_new(numbered_bitmap(50, 50), nullptr, 50, 50, &six), 0);
  ASSERT_EQ(bgpic_insert(cc.state(), six, 6, false), 0);
  // The draw tags' defaults, which the graphics library sets up.
  gfx_reset_draw_tag_defaults();
  qvBitmap *black = bmp_alloc_rgb(100, 100, 0, nullptr);
  ASSERT_NE(black, nullptr);
  bmp_fill_rect(black, 0, 0, 100, 100, 0);
  qvBGPic *ground_pic = nullptr;
  ASSERT_EQ(bgpic_new(black, nullptr, 100, 100, &ground_pic), 0);
  ASSERT_EQ(bgpic_insert(cc.state(), ground_pic, 8, false), 0);
  ASSERT_EQ(cc.call("DisplayBGPic", 8).code, 0);
  // Drawing into a display without layers changes its buffers.
  qvBitmap *target = d->pic.rgb;
  const uint32_t ground = pixel(target, 0, 0);
  ASSERT_EQ(cc.call("DisplayBGPicPart", 6, 5, 7, 10, 10, 30, 40).code, 0);
  EXPECT_EQ(pixel(target, 30, 40), (7u << 12) | 5u);
  EXPECT_EQ(pixel(target, 39, 49), (16u << 12) | 14u);
  EXPECT_EQ(pixel(target, 29, 40), ground);
  EXPECT_EQ(pixel(target, 40, 50), ground);
  // Without dx, dy the rectangle lands where it was taken from.
  ASSERT_EQ(cc.call("DisplayBGPicPart", 6, 1, 2, 3, 3).code, 0);
  EXPECT_EQ(pixel(target, 1, 2), (2u << 12) | 1u);
  EXPECT_EQ(pixel(target, 0, 2), ground);
  EXPECT_EQ(cc.call("DisplayBGPicPart", 6, 60, 0, 3, 3).code, ERR_COORDSRANGE);
}

}  // namespace
