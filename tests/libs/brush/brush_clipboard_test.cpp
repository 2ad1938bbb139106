// The clipboard's brush calls that the program's wiring puts in the desktop
// calls of the libraries' services table: a picture taken over as a brush
// with an automatic id, a brush's parts handed out as they are, brushes
// without RGB pixels refused, and the stand-ins' answers once the table is
// reset.
#include "brush_fixture.h"

#include "libs/system/library_services.h"
#include "libs/system/system_requesters.h"
#include "quorvanta/error_codes.h"

namespace {

using BrushClipboard = qvBrushTestOf<>;

TEST_F(BrushClipboard, PicturesBecomeBrushesAndBrushesLendTheirParts) {
  ASSERT_FALSE(sys_brush_calls_missing());
  const qvSysDesktopCalls *calls = &lib_services()->desktop;
  qvBitmap *rgb = bmp_alloc_rgb(3, 2, 0, nullptr);
  qvBitmap *alpha = bmp_alloc_alpha(3, 2, 1, nullptr, 0);
  ASSERT_NE(rgb, nullptr);
  ASSERT_NE(alpha, nullptr);
  const qvClipboardData image{nullptr, 3, 2, rgb, nullptr, alpha};
  qvObjectRef ref{};
  ASSERT_EQ(calls->brush_insert(cc.state(), &image, &ref), 0);
  ASSERT_NE(ref.handle, nullptr);
  qvBrush *b = nullptr;
  ASSERT_EQ(brush_get(ref, 0, &b), 0);
  EXPECT_EQ(b->image.rgb, rgb);
  EXPECT_EQ(b->image.alpha, alpha);
  EXPECT_EQ(b->image.mask, nullptr);
  EXPECT_EQ(b->image.width, 3);
  EXPECT_EQ(b->image.height, 2);
  EXPECT_EQ(b->image.depth, 32);
  EXPECT_EQ(b->transparent, BRUSH_NO_TRANSPARENT);

  qvClipboardData out{};
  ASSERT_EQ(calls->brush_image(cc.state(), ref, &out), 0);
  EXPECT_EQ(out.bitmap, rgb);
  EXPECT_EQ(out.alpha, alpha);
  EXPECT_EQ(out.mask, nullptr);
  EXPECT_EQ(out.width, 3);
  EXPECT_EQ(out.height, 2);
  make_palette(2, 4, 4, 1);
  EXPECT_EQ(calls->brush_image(cc.state(), qvObjectRef{2, nullptr}, &out), ERR_NOPALETTEIMAGE);
  EXPECT_EQ(calls->brush_image(cc.state(), qvObjectRef{9, nullptr}, &out), ERR_FINDBRUSH);

  lib_services_reset();
  EXPECT_TRUE(sys_brush_calls_missing());
  EXPECT_EQ(lib_services()->desktop.brush_image(cc.state(), qvObjectRef{9, nullptr}, &out), ERR_SAVEPNG);
}

}  // namespace
