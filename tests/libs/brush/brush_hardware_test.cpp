// Hardware brushes with a display adapter that offers video bitmaps (the
// fake adapter of the graphics core's tests): made for an open display,
// refused where hardware brushes cannot be used, kept over a reopen and
// freed with their display.
#include <gtest/gtest.h>

#include "../../gfx/fake_adapter_fixture.h"
#include "brush_fixture.h"
#include "display/window/display_object.h"
#include "quorvanta/error_codes.h"
#include "quorvanta/plugin.h"

namespace {

class BrushHardware : public qvBrushTestOf<FakeAdapterTest> {
 protected:
  void SetUp() override {
    qvBrushTestOf<FakeAdapterTest>::SetUp();
    if (HasFatalFailure()) return;
    install(QV_ADAPTER_VIDEO_BITMAPS);
    d->state = DISPSTATE_OPEN;
  }
  void TearDown() override {
    d->state = DISPSTATE_CLOSED;
    qvBrushTestOf<FakeAdapterTest>::TearDown();
  }
};

TEST_F(BrushHardware, CreateBrushMakesAVideoBitmapForTheDisplay) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, 0x00FF00, qvCallTable{{"hardware", 1}, {"mask", 1}}).code, 0);
  const qvBrush *b = brush(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->hardware, 1);
  EXPECT_EQ(b->image.rgb->video, 1);
  EXPECT_EQ(b->display, d);
  EXPECT_EQ(b->video_transparency, 1u);
  EXPECT_EQ(b->image.mask, nullptr);  // the video bitmap holds it
  d->state = DISPSTATE_CLOSED;
  EXPECT_EQ(cc.call("CreateBrush", 2, 4, 3, qvCallTable{{"hardware", 1}}).code, ERR_HWBMCLOSEDISP);
}

TEST_F(BrushHardware, HardwareBrushesAreRefusedWhereTheyCannotBeUsed) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, qvCallTable{{"hardware", 1}}).code, 0);
  // No drawing into video bitmaps offered.
  EXPECT_EQ(cc.call("SelectBrush", 1).code, ERR_HWBRUSH);
  EXPECT_EQ(cc.call("SelectMask", 1).code, ERR_HWBRUSH);
  // Readers that take no hardware brush.
  EXPECT_EQ(cc.call("ConvertToBrush", BRUSH_TYPE, 1, 2).code, ERR_HWBRUSH);
  EXPECT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, ERR_HWBRUSH);
  // A display that double-buffers in hardware takes them, its own only.
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  qvDisplay *other = nullptr;
  ASSERT_EQ(disp_find(qvObjectRef{2, nullptr}, &other), 0);
  other->dbuf_on = other->hard_dbuf = 1;
  disp_globals().current = other;
  EXPECT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, ERR_INCOMPATBRUSH);
  disp_globals().current = d;
  other->dbuf_on = other->hard_dbuf = 0;
  // A hardware copy of a palette brush, and a software copy of a hardware
  // brush, are refused.
  EXPECT_EQ(cc.call("CopyBrush", 1, 3, qvCallTable{{"hardware", 0}}).code, ERR_WRONGUSAGE);
  make_palette(4, 2, 2, 1);
  EXPECT_EQ(cc.call("CopyBrush", 4, 5, qvCallTable{{"hardware", 1}}).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("CopyBrush", 1, 6).code, 0);
  EXPECT_EQ(brush(6)->hardware, 1);
}

TEST_F(BrushHardware, DrawingSupportLetsAHardwareBrushBeSelected) {
  install(QV_ADAPTER_VIDEO_BITMAPS, 0, 10, 0x4 | 0x8);
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, qvCallTable{{"hardware", 1}}).code, 0);
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  EXPECT_EQ(d->target_flag, 1);
  EXPECT_EQ(d->target.rgb, brush(1)->image.rgb);
  EXPECT_EQ(cc.call("FreeBrush", 1).code, ERR_MODIFYABR);
}

TEST_F(BrushHardware, AReopenKeepsThePixelsAndAClosedDisplayTakesItsBrushes) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 2, 2, 0x112233, qvCallTable{{"hardware", 1}}).code, 0);
  ASSERT_EQ(cc.call("CreateBrush", 2, 2, 2).code, 0);
  fake_adapter().read_pixels.assign(2 * 2 * 4, 0x44);
  ASSERT_EQ(brush_save_display_video(d), 0);
  EXPECT_EQ(brush(1)->image.rgb, nullptr);
  ASSERT_NE(brush(1)->saved_pixels, nullptr);
  // The size stays while the pixels wait: the reload makes the bitmap of it.
  EXPECT_EQ(brush(1)->image.width, 2);
  EXPECT_EQ(brush(1)->image.height, 2);
  ASSERT_EQ(brush_reload_display_video(d), 0);
  EXPECT_EQ(brush(1)->saved_pixels, nullptr);
  ASSERT_NE(brush(1)->image.rgb, nullptr);
  EXPECT_EQ(brush(1)->image.rgb->video, 1);
  EXPECT_EQ(brush(1)->display, d);
  brush_free_display_video(d);
  EXPECT_EQ(brush(1), nullptr);
  EXPECT_NE(brush(2), nullptr);
}

}  // namespace
