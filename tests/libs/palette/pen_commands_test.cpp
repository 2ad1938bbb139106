// The palette settings, the pen commands and the palette operations on
// brushes and palette objects.
#include <set>

#include <cstdlib>

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/draw_image.h"
#include "display_satellite.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "libs/draw/lib_draw.h"
#include "libs/palette/palette_op.h"
#include "palette/palette_services.h"
#include "palette/palette_settings.h"
#include "palette_fixture.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"

// After the fixture: the layer headers reach the X11 ones.
#include "display/layers/layer.h"
#include "libs/layers/lib_layers.h"

namespace {

constexpr int32_t BRUSH = 3, PALETTE = 62;

class PenTest : public PaletteTest {
 protected:
  void TearDown() override {
    PaletteTest::TearDown();
    draw_set_palette_settings(nullptr);
    disp_services_reset();
  }
  // A width x height brush of the depth whose pixel (x, y) is pen
  // (x + y * width) mod 2^depth, over a palette of 2^depth grey steps.
  void pen_brush(int32_t id, int width, int height, int32_t depth) {
    make_palette(id, width, height, 0, depth);
    qvBrush *b = brush(id);
    const int n = 1 << depth;
    for (int i = 0; i < n; ++i) b->image.palette[i] = static_cast<uint32_t>(i * 255 / (n - 1)) * 0x010101u;
    qvScopedPlane plane(b->image.pixels, true);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) plane.data[y * plane.row_bytes + x] = static_cast<uint8_t>((x + y * width) % n);
  }
  static std::vector<uint8_t> pens(int32_t id) {
    const qvBrush *b = brush(id);
    qvScopedPlane plane(b->image.pixels, false);
    std::vector<uint8_t> out;
    for (int y = 0; y < b->image.height; ++y)
      for (int x = 0; x < b->image.width; ++x) out.push_back(plane.data[y * plane.row_bytes + x]);
    return out;
  }
  void select_brush(int32_t id) { ASSERT_EQ(cc.call("SelectPalette", BRUSH, id).code, 0); }
};

TEST_F(PenTest, SettingsReachTheDrawLibrary) {
  EXPECT_EQ(gfx_draw_palette_mode(), PALETTEMODE_REMAP_VALUE);
  EXPECT_EQ(pal_settings().transparentthreshold, 128);
  EXPECT_EQ(pal_settings().targettype, PALETTE_TARGET_DISPLAY);
  struct Case {
    const char *command;
    int64_t value;
    int32_t code;
  };
  for (const Case &c : {Case{"SetPaletteMode", 2, ERR_WRONGUSAGE}, Case{"SetPaletteMode", -1, ERR_WRONGUSAGE},
                        Case{"SetDitherMode", 2, ERR_WRONGUSAGE}, Case{"SetTransparentThreshold", 256, ERR_WRONGUSAGE},
                        Case{"SetTransparentThreshold", 255, 0}, Case{"SetDrawPen", 256, ERR_PENRANGE},
                        Case{"SetDrawPen", -1, ERR_PENRANGE}, Case{"SetShadowPen", 256, ERR_PENRANGE},
                        Case{"SetBulletPen", -1, ERR_PENRANGE}})
    EXPECT_EQ(cc.call(c.command, c.value).code, c.code) << c.command << " " << c.value;

  ASSERT_EQ(cc.call("SetPaletteMode", 0).code, 0);
  ASSERT_EQ(cc.call("SetDitherMode", 1).code, 0);
  EXPECT_EQ(gfx_draw_palette_mode(), PALETTEMODE_PEN_VALUE);
  EXPECT_EQ(draw_palette_settings().palette_mode, PALETTEMODE_PEN_VALUE);
  EXPECT_EQ(draw_palette_settings().dither_mode, 1);

  ASSERT_EQ(cc.call("SetDrawPen", 5).code, 0);
  ASSERT_EQ(cc.call("SetShadowPen", 6).code, 0);
  ASSERT_EQ(cc.call("SetBorderPen", 7).code, 0);
  EXPECT_EQ(gfx_draw_pen(), 5);
  const qvDrawStyle *style = draw_style_defaults();
  EXPECT_EQ(style->draw_pen, 5u);
  EXPECT_EQ(style->shadow_pen, 6u);
  EXPECT_EQ(style->border_pen, 7u);
  const qvTextPens &t = pal_settings().textpens;
  EXPECT_EQ(t.pen, 5u);
  EXPECT_EQ(t.bulletpen, 5u);  // SetDrawPen writes the bullet pen too
  ASSERT_EQ(cc.call("SetBulletPen", 9).code, 0);
  EXPECT_EQ(t.bulletpen, 9u);
  EXPECT_EQ(style->draw_pen, 5u);

  // A text library's setter receives the pens at once and on every change.
  static qvTextPens seen{};
  qvPaletteServices services = *pal_services();
  services.set_text_pens = [](const qvTextPens &p) { seen = p; };
  pal_install_services(&services);
  EXPECT_EQ(seen.shadowpen, 6u);
  ASSERT_EQ(cc.call("SetBorderPen", 11).code, 0);
  EXPECT_EQ(seen.borderpen, 11u);
  pal_services_reset();
}

TEST_F(PenTest, SelectedTargetIsCheckedByThePenCommands) {
  EXPECT_EQ(cc.call("SelectPalette", 22, 1).code, ERR_NOLAYERS);
  EXPECT_EQ(cc.call("SetPen", 1, 0, qvCallTable{{"type", 22}, {"id", 99}}).code, ERR_NOLAYERS);
  d->layers_on = 1;  // layers on, none made
  ASSERT_EQ(cc.call("SelectPalette", 22, 99).code, 0);
  EXPECT_EQ(cc.call("SetPen", 1, 0).code, ERR_LAYERRANGE);
  d->layers_on = 0;
  EXPECT_EQ(cc.call("SetPen", 1, 0).code, ERR_NOLAYERS);
  ASSERT_EQ(cc.call("SelectPalette", 99).code, 0);  // stored as given
  EXPECT_EQ(cc.call("SetPen", 1, 0).code, ERR_WRONGUSAGE);
  qvCallResult r = cc.call("ReadPen", -1, 5);  // answered before the target is looked at
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), -1);
  EXPECT_EQ(cc.call("WritePen", 0, -1, 3).code, 0);
  select_brush(1);
  EXPECT_EQ(cc.call("GetPen", 0).code, ERR_FINDBRUSH);
  EXPECT_EQ(cc.call("GetPen", 0, qvCallTable{{"type", 55}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetPen", 0, 7).code, ERR_TABEXPECTED);
  EXPECT_EQ(cc.call("GetPen", 0, qvCallTable{{"type", 4}, {"id", 1}}).code, ERR_FINDANIM);
  EXPECT_EQ(cc.call("WritePen", 0, 0, 1, qvCallTable{{"type", 32}, {"id", 1}}).code, ERR_FINDSPRITE);
}

TEST_F(PenTest, PensAndPixelsOfABrush) {
  pen_brush(1, 6, 4, 4);
  const std::vector<uint8_t> before = pens(1);
  select_brush(1);
  EXPECT_EQ(cc.call("SetPen", 16, 0xFF0000).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("SetPen", 15, 0xFF123456u).code, 0);
  EXPECT_EQ(brush(1)->image.palette[15], 0x123456u);
  EXPECT_EQ(pens(1), before);
  EXPECT_EQ(cc.call("GetPen", 15).num(0), 0x123456);
  EXPECT_EQ(cc.call("GetPen", -1).code, ERR_PENRANGE);

  // The options' target wins over the selected one: the same through them.
  ASSERT_EQ(cc.call("SelectPalette", PALETTE).code, 0);
  EXPECT_EQ(cc.call("GetPen", 15, qvCallTable{{"type", BRUSH}, {"id", 1}}).num(0), 0x123456);
  select_brush(1);

  EXPECT_EQ(cc.call("ReadPen", 6, 0).num(0), -1);
  EXPECT_EQ(cc.call("ReadPen", 0, 4).num(0), -1);
  EXPECT_EQ(cc.call("ReadPen", 5, 3).num(0), (5 + 3 * 6) % 16);
  ASSERT_EQ(cc.call("WritePen", -1, 0, 3).code, 0);
  ASSERT_EQ(cc.call("WritePen", 6, 0, 3).code, 0);
  EXPECT_EQ(pens(1), before);
  EXPECT_EQ(cc.call("WritePen", 1, 1, 16).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("WritePen", 1, 1, 9).code, 0);
  EXPECT_EQ(cc.call("ReadPen", 1, 1).num(0), 9);

  EXPECT_EQ(cc.call("SetTransparentPen", 16).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("SetTransparentPen", 4).code, 0);
  EXPECT_EQ(brush(1)->transparent, 4u);
  ASSERT_EQ(cc.call("SetTransparentPen", -1).code, 0);
  EXPECT_EQ(brush(1)->transparent, BRUSH_NO_TRANSPARENT);

  brush(1)->header.lock_count = 1;
  EXPECT_EQ(cc.call("SetPen", 1, 0).code, ERR_LOCKEDOBJ);
  brush(1)->header.lock_count = 0;
  qvBrushTestOf<>::make(2, 4, 4, 0x123456);
  EXPECT_EQ(cc.call("SetPen", 1, 0, qvCallTable{{"type", BRUSH}, {"id", 2}}).code, ERR_NEEDPALETTEIMAGE);
}

TEST_F(PenTest, DepthOfABrush) {
  pen_brush(1, 6, 4, 4);
  const std::vector<uint8_t> before = pens(1);
  select_brush(1);
  for (int32_t depth : {0, 9}) EXPECT_EQ(cc.call("SetDepth", depth).code, ERR_DEPTHRANGE);
  ASSERT_EQ(cc.call("SetDepth", 8).code, 0);
  EXPECT_EQ(brush(1)->image.depth, 8);
  for (int i = 16; i < 256; ++i) ASSERT_EQ(brush(1)->image.palette[i], 0u) << i;
  EXPECT_EQ(brush(1)->image.palette[15], 0xFFFFFFu);
  EXPECT_EQ(pens(1), before);

  // Going down reduces the pixels: dithered by default, plainly with
  // {dither = 0}.
  pen_brush(2, 32, 32, 4);
  pen_brush(3, 32, 32, 4);
  select_brush(2);
  ASSERT_EQ(cc.call("SetDepth", 2).code, 0);
  ASSERT_EQ(cc.call("SetDepth", 2, qvCallTable{{"type", BRUSH}, {"id", 3}, {"dither", 0}}).code, 0);
  for (int32_t id : {2, 3}) {
    EXPECT_EQ(brush(id)->image.depth, 2);
    for (uint8_t p : pens(id)) ASSERT_LT(p, 4);
  }
  EXPECT_NE(pens(2), pens(3));
}

TEST_F(PenTest, SetPaletteOntoABrush) {
  pen_brush(1, 8, 8, 5);
  make(1, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 4);
  ASSERT_EQ(cc.call("SetPaletteTransparentPen", 1, 2).code, 0);
  qvCallTable cycle{{0, qvCallTable{{"low", 1}, {"high", 3}}}};
  ASSERT_EQ(cc.call("SetCycleTable", cycle, qvCallTable{{"type", PALETTE}, {"id", 1}}).code, 0);
  select_brush(1);
  EXPECT_EQ(cc.call("SetPalette", 1).code, ERR_DEPTHMISMATCH);
  EXPECT_EQ(brush(1)->image.depth, 5);

  ASSERT_EQ(cc.call("SetPalette", 1, qvCallTable{{"remap", 1}, {"copycycletable", 1}}).code, 0);
  const qvBrush *b = brush(1);
  EXPECT_EQ(b->image.depth, 4);
  const std::set<uint32_t> allowed(palette(1)->colors, palette(1)->colors + 16);
  for (uint8_t p : pens(1)) ASSERT_TRUE(allowed.count(b->image.palette[p]) == 1) << int(p);
  ASSERT_EQ(b->cycle_count, 1);
  EXPECT_NE(static_cast<const void *>(b->cycle), palette(1)->cycles);
  ASSERT_EQ(cc.call("FreePalette", 1).code, 0);
  EXPECT_EQ(reinterpret_cast<const qvPaletteCycle *>(brush(1)->cycle)[0].high, 3);

  // Without "remap" a palette at least as deep takes over colours, depth
  // and transparent pen, and keeps the pixels.
  make(2, {0x111111, 0x222222}, 8);
  const std::vector<uint8_t> before = pens(1);
  ASSERT_EQ(cc.call("SetPalette", 2).code, 0);
  EXPECT_EQ(brush(1)->image.depth, 8);
  EXPECT_EQ(brush(1)->image.palette[1], 0x222222u);
  EXPECT_EQ(brush(1)->transparent, BRUSH_NO_TRANSPARENT);
  EXPECT_EQ(pens(1), before);
}

TEST_F(PenTest, PaletteObjects) {
  make(1, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2);
  EXPECT_EQ(cc.call("SetPaletteTransparentPen", 1, 300).code, ERR_PENRANGE);
  EXPECT_EQ(cc.call("SetPalettePen", 1, 4, 0).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("SetPalettePen", 1, 3, 0xAB010203u).code, 0);
  EXPECT_EQ(cc.call("GetPalettePen", 1, 3).num(0), 0x010203);
  EXPECT_EQ(cc.call("GetPalettePen", 9, 3).code, ERR_FINDPALETTE);

  // A palette object has no pixels and cannot take its own colours.
  select_brush(0);
  const qvCallTable self{{"type", PALETTE}, {"id", 1}};
  EXPECT_EQ(cc.call("SetPalette", 1, self).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ReadPen", 0, 0, self).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("WritePen", 0, 0, 1, self).code, ERR_WRONGUSAGE);

  // Depth down keeps the colours when the transparent pen and the cycle
  // pens still fit; up clears the new entries.
  ASSERT_EQ(cc.call("SetPaletteTransparentPen", 1, 3).code, 0);
  EXPECT_EQ(cc.call("SetPaletteDepth", 1, 1).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("SetPaletteTransparentPen", 1, -1).code, 0);
  ASSERT_EQ(cc.call("SetPaletteDepth", 1, 1).code, 0);
  EXPECT_EQ(palette(1)->colors[3], 0x010203u);
  ASSERT_EQ(cc.call("SetPaletteDepth", 1, 3).code, 0);
  EXPECT_EQ(palette(1)->colors[3], 0u);
  EXPECT_EQ(palette(1)->colors[1], 0x00FF00u);

  // A failed SetCycleTable frees what it read (LeakSanitizer watches).
  qvCallTable wide{{0, qvCallTable{{"low", 1}, {"high", 8}}}};
  EXPECT_EQ(cc.call("SetCycleTable", wide, self).code, ERR_PENRANGE);
  EXPECT_EQ(palette(1)->cycles, nullptr);
  ASSERT_EQ(cc.call("SetCycleTable", qvCallTable{{0, qvCallTable{{"low", 1}, {"high", 7}}}}, self).code, 0);
  EXPECT_EQ(palette(1)->cyclecount, 1);
}

}  // namespace

namespace {

class PicturePenTest : public PenTest {
 protected:
  // A palette picture `id` of 4 x 2 pens 0..7 over four grey steps (pen 0
  // beyond them in a larger picture).
  void palette_picture(int32_t id, int32_t width = 4, int32_t height = 2) {
    qvBitmap *pixels = bmp_alloc_palette(width, height, 1);
    ASSERT_NE(pixels, nullptr);
    {
      qvScopedPlane plane(pixels, true);
      for (int i = 0; i < 8; ++i) plane.data[(i / 4) * plane.row_bytes + i % 4] = static_cast<uint8_t>(i % 4);
    }
    qvBGPic *pic = nullptr;
    ASSERT_EQ(bgpic_new(nullptr, pixels, width, height, &pic), 0);
    pic->palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    for (uint32_t i = 0; i < 4; ++i) pic->palette[i] = i * 0x555555u;
    pic->depth = 2;
    pic->transparent_pen = -1;
    ASSERT_EQ(bgpic_insert(cc.state(), pic, id, false), 0);
  }
  static qvBGPic *pic(int32_t id) {
    qvBGPic *p = nullptr;
    bgpic_get(qvObjectRef{id, nullptr}, 0, &p);
    return p;
  }
};

TEST_F(PicturePenTest, PicturesAndTheCurrentOutput) {
  palette_picture(5);
  ASSERT_EQ(cc.call("SelectPalette", 1, 5).code, 0);
  ASSERT_EQ(cc.call("SetPen", 3, 0xFF0000).code, 0);
  EXPECT_EQ(pic(5)->palette[3], 0xFF0000u);
  EXPECT_EQ(cc.call("SetPen", 4, 0).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("WritePen", 3, 1, 2).code, 0);
  EXPECT_EQ(cc.call("ReadPen", 3, 1).num(0), 2);
  EXPECT_EQ(cc.call("ReadPen", 4, 1).num(0), -1);
  EXPECT_EQ(cc.call("SetCycleTable", qvCallTable{}).code, ERR_WRONGUSAGE);

  // Going down to one bit remaps the base set's pens.
  ASSERT_EQ(cc.call("SetDepth", 1, qvCallTable{{"dither", 0}}).code, 0);
  EXPECT_EQ(pic(5)->depth, 1);
  for (int x = 0; x < 4; ++x) EXPECT_LT(cc.call("ReadPen", x, 0).num(0), 2);

  // The current display's own picture is true colour.
  ASSERT_EQ(cc.call("SelectPalette", 21).code, 0);
  EXPECT_EQ(cc.call("WritePen", 0, 0, 1).code, ERR_BGPICPALETTE);

  // Objects that are the current output are refused.
  make_palette(1, 4, 4, 0, 4);
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  EXPECT_EQ(cc.call("SetPen", 1, 0).code, ERR_SELECTBRUSH);
  EXPECT_EQ(cc.call("SetPen", 1, 0, qvCallTable{{"type", BRUSH}, {"id", 1}}).code, ERR_MODIFYABR);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
}

}  // namespace

namespace {

// A display showing a palette picture draws into pen buffers of its own; the
// pen commands without an object reach those buffers through the picture's
// colours.
TEST_F(PicturePenTest, PaletteDisplayBuffers) {
  palette_picture(5);
  qvDisplay *d = disp_globals().current;
  ASSERT_NE(d, nullptr);
  qvBGPic *own = d->bgpic;
  d->bgpic = pic(5);
  ASSERT_EQ(bgpic_set_display_background(d, pic(5)), 0);
  ASSERT_NE(d->pic.pixels, nullptr);
  ASSERT_EQ(cc.call("SelectPalette", 21).code, 0);

  ASSERT_EQ(cc.call("SetPen", 3, 0xFF123456u).code, 0);
  EXPECT_EQ(pic(5)->palette[3], 0x123456u);
  EXPECT_EQ(cc.call("GetPen", 3).num(0), 0x123456);
  ASSERT_EQ(cc.call("WritePen", 1, 0, 2).code, 0);
  EXPECT_EQ(cc.call("ReadPen", 1, 0).num(0), 2);
  EXPECT_EQ(cc.call("ReadPen", 4, 0).num(0), -1);
  {
    // The buffer changed, the picture's own pixels did not.
    qvScopedPlane base(pic(5)->base->pixels, false);
    EXPECT_EQ(base.data[1], 1);
  }
  // No transparent pen, no depth change and no remapping on display buffers.
  EXPECT_EQ(cc.call("SetTransparentPen", 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetDepth", 1).code, ERR_WRONGUSAGE);
  make(7, {0, 0xFFFFFF, 0xFF0000, 0x00FF00});
  EXPECT_EQ(cc.call("SetPalette", 7, qvCallTable{{"remap", 1}}).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SetPalette", 7).code, 0);
  EXPECT_EQ(pic(5)->palette[2], 0xFF0000u);

  // Addressed as a picture, the shown picture keeps its pixels; a picture
  // selected for drawing is refused.
  ASSERT_EQ(cc.call("SelectPalette", 1, 5).code, 0);
  EXPECT_EQ(cc.call("WritePen", 0, 0, 1).code, ERR_SELECTBGPIC2);
  EXPECT_EQ(cc.call("SetPen", 1, 0xFFFFFF).code, 0);
  palette_picture(6);
  ASSERT_EQ(cc.call("SelectBGPic", 6, 0).code, 0);
  EXPECT_EQ(cc.call("SetPen", 1, 0, qvCallTable{{"type", 1}, {"id", 6}}).code, ERR_MODIFYABGPIC);
  ASSERT_EQ(cc.call("EndSelect").code, 0);

  ASSERT_EQ(bgpic_set_display_background(d, own), 0);
  d->bgpic = own;
}

}  // namespace

namespace {

// New colours of a picture that a palette-mode display shows reach the
// window through the adapter's palette entry point when it offers one,
// else through the software refresh.
TEST_F(PicturePenTest, ColoursOfAShownPictureGoThroughTheAdapter) {
  palette_picture(5);
  qvDisplay *d = disp_globals().current;
  qvBGPic *own = d->bgpic;
  d->bgpic = pic(5);
  ASSERT_EQ(bgpic_set_display_background(d, pic(5)), 0);
  const qvCallTable picture{{"type", 1}, {"id", 5}};
  qvRecordingSatellite shown;
  ASSERT_TRUE(shown.attach(d));

  ASSERT_EQ(cc.call("SetPen", 2, 0x00FF00, picture).code, 0);
  EXPECT_FALSE(shown.calls.empty());

  for (uint32_t features : {0u, QV_ADAPTER_SET_PALETTE}) {
    qvFakeDisplayAdapter adapter(features);
    ASSERT_EQ(adapter.register_with(features), 0);
    shown.calls.clear();
    ASSERT_EQ(cc.call("SetPen", 3, 0xFF0000, picture).code, 0);
    if (features != 0) {
      ASSERT_EQ(qvFakeDisplayAdapter::count(QVPW_SetPalette), 1);
      const qvFakeAdapterCall &c = qvFakeDisplayAdapter::calls().back();
      EXPECT_EQ(c.args[1], reinterpret_cast<intptr_t>(pic(5)->palette));
      EXPECT_EQ(c.args[3], reinterpret_cast<intptr_t>(pic(5)));
      EXPECT_TRUE(shown.calls.empty());
    } else {
      EXPECT_EQ(qvFakeDisplayAdapter::count(QVPW_SetPalette), 0);
      EXPECT_FALSE(shown.calls.empty());
    }
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
  }

  ASSERT_EQ(bgpic_set_display_background(d, own), 0);
  d->bgpic = own;
}

}  // namespace

namespace {

class DrawPenTest : public PicturePenTest {
 protected:
  DrawPenTest() { with_draw = true; }
};

// Shapes on a palette picture take the draw pen in pen mode and the nearest
// pen of the colour in remap mode.
TEST_F(DrawPenTest, ShapesOnAPalettePicture) {
  palette_picture(5);  // pens 0..3: black, 0x555555, 0xAAAAAA, white
  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  ASSERT_EQ(cc.call("SetPaletteMode", PALETTEMODE_PEN_VALUE).code, 0);
  ASSERT_EQ(cc.call("SetDrawPen", 4).code, 0);
  EXPECT_EQ(cc.call("Box", 0, 0, 2, 2, 0xFFFFFF).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("SetDrawPen", 3).code, 0);
  ASSERT_EQ(cc.call("Box", 0, 0, 2, 1, 0).code, 0);
  ASSERT_EQ(cc.call("SetPaletteMode", PALETTEMODE_REMAP_VALUE).code, 0);
  // Red is 43350 from 0x555555 and 65025 from black and 0xAAAAAA.
  ASSERT_EQ(cc.call("Box", 2, 0, 2, 1, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  qvScopedPlane plane(pic(5)->base->pixels, false);
  EXPECT_EQ(plane.data[0], 3);
  EXPECT_EQ(plane.data[1], 3);
  EXPECT_EQ(plane.data[2], 1);
  EXPECT_EQ(plane.data[3], 1);
}

}  // namespace

namespace {

// With layers on a palette-mode display, a shape drawn with pens becomes a
// layer holding the pens, also when it is drawn again turned; a new draw
// pen is swapped in its pixels.
TEST_F(DrawPenTest, ShapeLayersOnAPaletteDisplayHoldTheirPens) {
  ASSERT_EQ(libs.add(cc, {"layers"}), 0);
  palette_picture(9, 64, 32);
  qvBGPic *shown = pic(9);
  qvDisplay *d = disp_globals().current;
  qvBGPic *own = d->bgpic;
  d->bgpic = shown;
  disp_globals().output = shown;
  ASSERT_EQ(bgpic_set_display_background(d, shown), 0);
  d->layers_on = 1;

  ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
  ASSERT_EQ(cc.call("SetPaletteMode", PALETTEMODE_PEN_VALUE).code, 0);
  ASSERT_EQ(cc.call("SetDrawPen", 3).code, 0);
  ASSERT_EQ(
      cc.call("Polygon", 4, 4, qvCallTable{{0, 0}, {1, 0}, {2, 9}, {3, 0}, {4, 9}, {5, 5}, {6, 0}, {7, 5}}, 4, 0).code,
      0);
  qvLayer *l = layer_first(shown);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(l->base->image.pixels, nullptr);
  EXPECT_EQ(l->base->image.rgb, nullptr);
  const int32_t transparent = l->transparentpen;
  {
    qvScopedPlane plane(l->base->image.pixels, false);
    EXPECT_EQ(plane.data[2 * plane.row_bytes + 2], 3);
  }
  // Turned, the shape is drawn again as pens.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 90}}).code, 0);
  ASSERT_NE(l->sized, l->base);
  ASSERT_NE(l->sized->image.pixels, nullptr);
  EXPECT_EQ(l->sized->xf.pixels, nullptr);
  EXPECT_EQ(l->transparentpen, transparent);
  {
    qvScopedPlane plane(l->sized->image.pixels, false);
    EXPECT_EQ(plane.data[2 * plane.row_bytes + 2], 3);
  }
  // Another draw pen is swapped in place.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 0}}).code, 0);
  qvBitmap *base = l->base->image.pixels;
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"drawpen", 2}}).code, 0);
  EXPECT_EQ(l->base->image.pixels, base);
  {
    qvScopedPlane plane(base, false);
    EXPECT_EQ(plane.data[2 * plane.row_bytes + 2], 2);
  }

  layers_free_all(cc.state());
  d->layers_on = 0;
  ASSERT_EQ(bgpic_set_display_background(d, own), 0);
  d->bgpic = own;
  disp_globals().output = own;
}

}  // namespace
