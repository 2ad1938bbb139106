// The bgpic library's loading, making, copying, scaling and converting
// commands (here beside the brushes, which the conversions need, and the
// test loader plugin).
#include "brush_file_fixture.h"
#include "display/window/bgpic_display.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

using namespace brush_files;

// Looks the picture up by number and ignores the lookup's return code: p starts as null, so a
// failed lookup that writes nothing shows up as a null pointer. The tests borrow the pointer and
// look the picture up again after commands that may change it.
qvBGPic *pic(int32_t id) {
  qvBGPic *p = nullptr;
  bgpic_get(qvObjectRef{id, nullptr}, BGPIC_GET_DETACHED, &p);
  return p;
}

TEST_F(BrushFiles, LoadBGPicRulesAndRGBPictures) {
  EXPECT_EQ(cc.call("LoadBGPic", 1, grid_, qvCallTable{{"loadalpha", 1}, {"transparency", 0xFF}}).code, ERR_MASKNALPHA);
  EXPECT_EQ(cc.call("LoadBGPic", 1, grid_, qvCallTable{{"loadalpha", 1}, {"loadtransparency", 1}}).code,
            ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("LoadBGPic", 1, grid_, qvCallTable{{"fillstyle", 7}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("LoadBGPic", 1, tmp_.file("none.timg")).code, ERR_READFILE);
  // Just the width is given. The grid picture is 8 wide, as the conversion test below shows, so
  // 50% gives 4 while the height comes out as 6. Without a mask or alpha channel the depth is 24.
  ASSERT_EQ(cc.call("LoadBGPic", 1, grid_, qvCallTable{{"scalewidth", "50%"}}).code, 0);
  qvBGPic *p = pic(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->base->width, 4);
  EXPECT_EQ(p->base->height, 6);
  EXPECT_EQ(p->depth, 24);
  ASSERT_EQ(cc.call("LoadBGPic", 2, grid_).code, 0);
  EXPECT_EQ(bmp_read_pixel(pic(2)->base->rgb, 3, 4, false) & 0xFFFFFF, qv_timg_grid(3, 4) & 0xFFFFFF);
  // The four-argument form reads its palette table, not the third.
  ASSERT_EQ(cc.call("LoadBGPic", 3, grid_, 0xFFFFFF, qvCallTable{{0, 0xFF0000}, {1, -1}}).code, 0);
  // No mask means that the 0xFFFFFF passed in third place did not act as a transparent colour.
  EXPECT_EQ(pic(3)->base->mask, nullptr);
  EXPECT_EQ(cc.call("LoadBGPic", 3, grid_, nil, qvCallTable{{0, "red"}}).code, ERR_NUMTABLEARG);
}

TEST_F(BrushFiles, LoadBGPicPalettePictures) {
  // A 6 x 4 palette picture of depth 3, so with pens 0 to 7, whose transparent pen is 2.
  std::string pal = timg("p.timg", {"palette", "6", "4", "3", "2"});
  ASSERT_EQ(cc.call("LoadBGPic", 1, pal, qvCallTable{{"loadpalette", 1}, {"fillstyle", 1}, {"fillpen", 3}}).code, 0);
  qvBGPic *p = pic(1);
  ASSERT_NE(p->base->pixels, nullptr);
  // Filling replaces the transparent pen's pixels by pen 3, so no transparent pen is left.
  EXPECT_EQ(p->transparent_pen, -1);
  EXPECT_EQ(p->depth, 3);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) {
      const int pen = qv_timg_pen(x, y, 3);
      EXPECT_EQ(plane_at(p->base->pixels, x, y), static_cast<uint32_t>(pen == 2 ? 3 : pen)) << x << "," << y;
    }
  ASSERT_EQ(cc.call("LoadBGPic", 2, pal, qvCallTable{{"loadpalette", 1}}).code, 0);
  EXPECT_EQ(pic(2)->transparent_pen, 2);
  // Depth 3 ends at pen 7, so 8 is the first fill pen out of range.
  EXPECT_EQ(cc.call("LoadBGPic", 3, pal, qvCallTable{{"loadpalette", 1}, {"fillstyle", 1}, {"fillpen", 8}}).code,
            ERR_PENRANGE);
  EXPECT_EQ(cc.call("LoadBGPic", 3, pal, qvCallTable{{"loadpalette", 1}, {"fillstyle", 2}}).code, ERR_PALETTEFILL);
  EXPECT_EQ(cc.call("LoadBGPic", 3, grid_, qvCallTable{{"loadpalette", 1}}).code, ERR_NOPALETTE);
  // Reads the error arguments left by the call just above, so no other failing command may come
  // between them.
  EXPECT_EQ(std::string(rt_error_args().name), grid_);
}

TEST_F(BrushFiles, CreateCopyFreeAndScale) {
  EXPECT_EQ(cc.call("CreateBGPic", 1, 0, 10).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreateBGPic", 1, 10, 10, 0, qvCallTable{{"transparentpen", 1}}).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("CreateBGPic", 1, 10, 8, 0x123456).code, 0);
  // Pixel (9, 7) is the last of a 10 x 8 picture, so the fill colour must have reached the far
  // corner.
  EXPECT_EQ(bmp_read_pixel(pic(1)->base->rgb, 9, 7, false) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(cc.call("CopyBGPic", 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("CopyBGPic", 1, 2).code, 0);
  // The copy needs its own bitmap, as picture 2 is scaled and freed below while picture 1 stays in
  // use.
  EXPECT_NE(pic(2)->base->rgb, pic(1)->base->rgb);
  ASSERT_EQ(cc.call("ScaleBGPic", 2, "50%", 16).code, 0);
  // The scaled size is read from sized, not from base: 50% of 10 is 5, and 16 is taken as pixels.
  EXPECT_EQ(pic(2)->sized->width, 5);
  EXPECT_EQ(pic(2)->sized->height, 16);
  EXPECT_EQ(cc.call("FreeBGPic", 2).code, 0);
  EXPECT_EQ(cc.call("FreeBGPic", 2).code, ERR_FINDBGPIC);
  // A picture a display shows keeps its size.
  ASSERT_EQ(cc.call("CreateDisplay", 4, qvCallTable{{"bgpic", 1}}).code, 0);
  EXPECT_EQ(cc.call("ScaleBGPic", 1, 20, 20).code, ERR_SCALEBGPIC);
}

TEST_F(BrushFiles, BrushAndPictureConversions) {
  ASSERT_EQ(cc.call("CreateGradientBGPic", 1, 0, 0xFF0000, 0x0000FF, 30, 20).code, 0);
  ASSERT_EQ(cc.call("BGPicToBrush", 1, 5).code, 0);
  EXPECT_EQ(brush(5)->image_type, IMAGETYPE_RASTER);
  EXPECT_EQ(brush(5)->image.width, 30);
  EXPECT_EQ(pixel(5, 29, 19), bmp_read_pixel(pic(1)->base->rgb, 29, 19, false) & 0xFFFFFF);
  ASSERT_EQ(cc.call("ScaleBGPic", 1, 60, 20).code, 0);
  // The conversion that worked at 30 x 20 is refused once the picture has been scaled to 60 x 20.
  EXPECT_EQ(cc.call("BGPicToBrush", 1, 6).code, ERR_TFVBGPICBRUSH);

  // Making the colour of pixel (0, 0) transparent gives the brush a mask, which the picture must
  // take over; that is why its depth is 32 and not 24.
  ASSERT_EQ(cc.call("LoadBrush", 7, grid_, qv_timg_grid(0, 0) & 0xFFFFFF).code, 0);
  ASSERT_EQ(cc.call("BrushToBGPic", 7, 2).code, 0);
  EXPECT_EQ(pic(2)->base->width, 8);
  EXPECT_NE(pic(2)->base->mask, nullptr);
  EXPECT_EQ(pic(2)->depth, 32);
  EXPECT_EQ(bmp_read_pixel(pic(2)->base->rgb, 5, 5, false) & 0xFFFFFF, qv_timg_grid(5, 5) & 0xFFFFFF);
  std::string vec = timg("v.timg", {"vector", "10", "8", "FFFF0000", "FF0000FF"});
  ASSERT_EQ(cc.call("LoadBrush", 8, vec, qvCallTable{{"scalewidth", 20}}).code, 0);
  EXPECT_EQ(cc.call("BrushToBGPic", 8, 3).code, ERR_TFVBRUSHBGPIC);
  // With nil in place of a number the new picture has no id to look up, so the command returns it
  // as a pointer.
  qvCallResult r = cc.call("BrushToBGPic", 7, nil);
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.pointer(0), nullptr);
}

}  // namespace
