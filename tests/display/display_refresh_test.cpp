// Refreshing a display from its picture buffers, BeginRefresh batching,
// the satellite's own refresh, and the picture side: buffers, resizing
// from the base set and the window shape of transparent pictures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/window/bgpic_display.h"
#include "display/window/display_present.h"
#include "display/window/display_refresh.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"

namespace {

using qvDisplayRefreshTest = qvDisplayCorePictureTest;

// The refresh takes its pixels from the display's own picture, not from a bitmap passed in, and
// reaches the satellite in the same form as a direct present.
TEST_F(qvDisplayRefreshTest, RefreshOfARectangleGivesTheSatelliteExactlyThosePixels) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  ASSERT_EQ(gfx_refresh_display_rect(cc.state(), 10, 10, d, 10, 10, 50, 20), 0);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 320, 240, 10, 10, 10, 10, 50, 20}));
  EXPECT_EQ(s.calls[0].pixels, numbered_pixels(10, 10, 50, 20));
}

TEST_F(qvDisplayRefreshTest, RectanglesAreCutToThePicture) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  // 300 + 50 passes the right edge at 320 and 230 + 50 the bottom at 240, leaving 20 by 10. The
  // next rectangle lies wholly outside and succeeds without a call. The last starts 5 left of the
  // edge, so source and target both move to 0 and the width falls from 10 to 5.
  ASSERT_EQ(gfx_refresh_display_rect(cc.state(), 300, 230, d, 300, 230, 50, 50), 0);
  ASSERT_EQ(gfx_refresh_display_rect(cc.state(), 400, 300, d, 400, 300, 10, 10), 0);
  ASSERT_EQ(gfx_refresh_display_rect(cc.state(), -5, 0, d, -5, 0, 10, 1), 0);
  ASSERT_EQ(s.calls.size(), 2u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 320, 240, 300, 230, 300, 230, 20, 10}));
  EXPECT_EQ(s.calls[1].words, (std::vector<intptr_t>{1, 320, 240, 0, 0, 0, 0, 5, 1}));
}

TEST_F(qvDisplayRefreshTest, BatchingPresentsNothingUntilItEndsWithTheWholeDisplayOnce) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  gfx_begin_refresh(d);
  set_pixel(5, 6, 0xabcdef);
  ASSERT_EQ(gfx_refresh_display_rect(cc.state(), 0, 0, d, 0, 0, 20, 20), 0);
  EXPECT_EQ(s.calls.size(), 0u);
  // Batching holds back the presenting, not the drawing: the display's buffer already contains the
  // new pixel.
  EXPECT_EQ(pixels_of(d->pic.rgb)[6 * 320 + 5], 0xabcdefu);
  // A forced blit is shown even while batching.
  ASSERT_EQ(gfx_blit_to_display(d->pic.rgb, 0, 0, d, 0, 0, 1, 1, nullptr, nullptr, GFX_BLIT_FORCE), 0);
  EXPECT_EQ(s.calls.size(), 1u);

  // Ending the batch presents the full 320 by 240 picture, although the refresh inside it covered
  // just 20 by 20.
  ASSERT_EQ(gfx_end_refresh(cc.state(), d), 0);
  ASSERT_EQ(s.calls.size(), 2u);
  EXPECT_EQ(s.calls[1].words, (std::vector<intptr_t>{1, 320, 240, 0, 0, 0, 0, 320, 240}));
  EXPECT_EQ(s.calls[1].pixels[6 * 320 + 5], 0xabcdefu);
}

TEST_F(qvDisplayRefreshTest, SmallRefreshOnAnAutoscaledDisplayPresentsTheWholeBuffer) {
  qvRecordingSatellite s;
  // Because this satellite takes unscaled pixels, the expected words are in picture size, not in
  // 640 by 480.
  const qvTagItem tags[] = {{5, 1}, {0, 0}};
  ASSERT_TRUE(s.attach(d, tags));
  d->scale_flags.autoscale = 1;
  d->scale_width = 640;
  d->scale_height = 480;
  ASSERT_EQ(gfx_refresh_display_rect(cc.state(), 10, 10, d, 10, 10, 4, 4), 0);
  // The scaling is put back before the next ASSERT, which would leave the test early on failure.
  d->scale_flags.autoscale = 0;
  d->scale_width = d->scale_height = 0;
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 320, 240, 0, 0, 0, 0, 320, 240}));
}

TEST_F(qvDisplayRefreshTest, ListenerRefreshTellsOnlyTheAskingSatellite) {
  qvRecordingSatellite asking, other;
  ASSERT_TRUE(asking.attach(d));
  ASSERT_TRUE(other.attach(d));
  d->margin_top = 2;
  ASSERT_EQ(disp_listener_refresh(asking.listener), 0);
  d->margin_top = 0;
  EXPECT_EQ(other.calls.size(), 0u);
  ASSERT_EQ(asking.calls.size(), 2u);  // the top bar and the picture
  EXPECT_EQ(asking.calls[0].kind, DISP_NOTIFY_FILL);
  EXPECT_EQ(asking.calls[1].pixels, numbered_pixels(0, 0, 320, 240));
  // The listener is marked busy during the refresh, which keeps the notifications from the other
  // satellite. The mark must be gone afterwards, or later updates would still reach one satellite
  // alone.
  EXPECT_EQ(d->listener_busy, nullptr);
  EXPECT_EQ(disp_listener_refresh(nullptr), ERR_FINDDISPLAY);
}

TEST_F(qvDisplayRefreshTest, ResizeToTheSameSizeChangesNothingAndRescalesStartFromTheBase) {
  qvImage *shown = pic->shown;
  ASSERT_EQ(bgpic_resize(pic, 320, 240, false), 0);
  EXPECT_EQ(pic->shown, shown);

  // The resized set is separate from the base, and the shown set follows it. The base must stay as
  // it is, since later sizes are made from it.
  ASSERT_EQ(bgpic_resize(pic, 160, 120, false), 0);
  EXPECT_EQ(pic->sized->width, 160);
  EXPECT_EQ(pic->shown, pic->sized);
  EXPECT_NE(pic->sized, pic->base);
  ASSERT_EQ(bgpic_resize(pic, 320, 240, false), 0);
  // Matching pixels prove the source of the rescale: going up from the 160 by 120 set could not
  // bring back the three of four pixels dropped on the way down.
  EXPECT_EQ(pixels_of(pic->shown->rgb), pixels_of(pic->base->rgb));
  EXPECT_EQ(pic->base->width, 320);

  // The height is derived from the width: 240 * 640 / 320 = 480.
  ASSERT_EQ(bgpic_resize(pic, 640, KEEPASPRAT, false), 0);
  EXPECT_EQ(pic->sized->height, 480);
}

TEST_F(qvDisplayRefreshTest, PalettePictureWithATransparentPenGetsAWindowShapeAtTheScaledSize) {
  qvBGPic *pens = nullptr;
  ASSERT_EQ(bgpic_new(nullptr, bmp_alloc_palette(32, 24, 1), 32, 24, &pens), 0);
  pens->transparent_pen = 0;
  pens->palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  d->scale_flags.autoscale = 1;
  d->scale_width = 64;
  d->scale_height = 48;
  // The shape mask has to match the window, not the picture, so it is made at 64 by 48. The factor
  // is 64 / 32 = 2.
  ASSERT_EQ(bgpic_adapt_to_display(d, pens), 0);
  ASSERT_NE(d->shape.mask, nullptr);
  EXPECT_EQ(d->shape.mask->width, 64);
  EXPECT_EQ(d->shape.mask->height, 48);
  EXPECT_DOUBLE_EQ(d->scale_x, 2.0);
  d->scale_flags.autoscale = 0;
  d->scale_width = d->scale_height = 0;
  // Adapting again with scaling off must bring the factor back to 1, or positions would still be
  // converted by 2.
  ASSERT_EQ(bgpic_adapt_to_display(d, pens), 0);
  EXPECT_DOUBLE_EQ(d->scale_x, 1.0);
  bgpic_free_record(pens);
}

TEST_F(qvDisplayRefreshTest, LayerScaledDisplayFitsTheShownSetAndKeepsThePictureSize) {
  d->scale_flags.layerscale = 1;
  d->scale_width = 640;
  d->scale_height = 480;
  ASSERT_EQ(bgpic_adapt_to_display(d, pic), 0);
  // Layer scaling enlarges the shown set alone. The sized set keeps its width of 320, and the
  // factors come from the two: 640 / 320 and 480 / 240.
  EXPECT_EQ(pic->shown->width, 640);
  EXPECT_EQ(pic->sized->width, 320);
  EXPECT_DOUBLE_EQ(d->scale_x, 2.0);
  EXPECT_DOUBLE_EQ(d->scale_y, 2.0);
  d->scale_flags.layerscale = 0;
  d->scale_width = d->scale_height = 0;
}

}  // namespace
