// Palettes where other objects take them: CreateBrush, CreateBGPic and
// CreateDisplay with a "palette" option, and palettes declared by an
// applet, made before its main chunk runs.
#include <string>

#include "asm/qvapplet.h"
#include "palette_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/preload.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"
#include "support/temp_dir.h"

namespace {

// Feeds palettes to other objects and checks that depth, colours, transparent pen and cycle table
// arrive there. The first three tests issue commands through the fixture's `cc` and then read the
// resulting brush, picture or display directly, so they check stored state as well as return
// codes. The last test packs an applet, writes it to a temporary directory, loads it and preloads
// its resources, in that order, because preloading works on the loaded applet. It then expects the
// declared palettes to exist without a CreatePalette call.
TEST_F(PaletteTest, BrushesTakePalettes) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0, qvCallTable{{"palette", GRAY4}, {"fillpen", 2}}).code, 0);
  qvBrush *b = brush(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->image.depth, 2);
  EXPECT_EQ(b->image.palette[1], 0x555555u);
  EXPECT_EQ(b->transparent, BRUSH_NO_TRANSPARENT);
  // GRAY4 is 2 bits deep, so its pens are 0..3 and 4 is the first fill pen to be refused.
  EXPECT_EQ(cc.call("CreateBrush", 2, 10, 10, 0, qvCallTable{{"palette", GRAY4}, {"fillpen", 4}}).code, ERR_PENRANGE);
  EXPECT_EQ(cc.call("CreateBrush", 2, 10, 10, 0, qvCallTable{{"palette", 7}}).code, ERR_FINDPALETTE);

  // The brush copies the palette's cycle table: it outlives the palette.
  qvCallTable cycle{{0, qvCallTable{{"low", 1}, {"high", 2}, {"rate", 99}}}};
  ASSERT_EQ(cc.call("CreatePalette", 5, GRAY4, qvCallTable{{"transparentpen", 3}, {"cycle", cycle}}).code, 0);
  // The options table stands where the first call passed a colour, so the command has to accept it
  // in either position.
  ASSERT_EQ(cc.call("CreateBrush", 3, 4, 4, qvCallTable{{"palette", 5}, {"fillpen", 1}}).code, 0);
  ASSERT_EQ(cc.call("FreePalette", 5).code, 0);
  b = brush(3);
  EXPECT_EQ(b->transparent, 3u);
  ASSERT_EQ(b->cycle_count, 1);
  // The brush keeps its cycle table under a different type, so the entries have to be viewed as
  // qvPaletteCycle before their fields can be read.
  const auto *c = reinterpret_cast<const qvPaletteCycle *>(b->cycle);
  EXPECT_EQ(c->rate, 99);
  EXPECT_EQ(c->high, 2);
}

TEST_F(PaletteTest, BackgroundPicturesTakePalettes) {
  ASSERT_EQ(cc.call("CreatePalette", 5, -999, qvCallTable{{"transparentpen", 6}}).code, 0);
  ASSERT_EQ(cc.call("CreateBGPic", 4, 8, 8, qvCallTable{{"palette", 5}, {"fillpen", 9}}).code, 0);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{4, nullptr}, 0, &pic), 0);
  EXPECT_EQ(pic->depth, 4);
  EXPECT_EQ(pic->transparent_pen, 6);
  ASSERT_NE(pic->palette, nullptr);
  EXPECT_EQ(pic->palette[9], 0xFF5555u);
  // An explicit "transparentpen" wins over the palette's own: picture 4 inherited pen 6, this one
  // gets 1.
  ASSERT_EQ(cc.call("CreateBGPic", 6, 8, 8, qvCallTable{{"palette", 5}, {"transparentpen", 1}}).code, 0);
  ASSERT_EQ(bgpic_get(qvObjectRef{6, nullptr}, 0, &pic), 0);
  EXPECT_EQ(pic->transparent_pen, 1);
  // The palette is 4 bits deep, so 15 is the last valid pen and 16 is refused.
  EXPECT_EQ(cc.call("CreateBGPic", 7, 8, 8, qvCallTable{{"palette", 5}, {"fillpen", 16}}).code, ERR_PENRANGE);
  EXPECT_EQ(cc.call("CreateBGPic", 7, 8, 8, qvCallTable{{"palette", 9}}).code, ERR_FINDPALETTE);
  // A transparent pen without a palette is a usage error, not an option that is silently ignored.
  EXPECT_EQ(cc.call("CreateBGPic", 7, 8, 8, qvCallTable{{"transparentpen", 1}}).code, ERR_WRONGUSAGE);

  // ExtractPalette reads a palette picture back.
  ASSERT_EQ(cc.call("ExtractPalette", 8, 1, 4).code, 0);
  EXPECT_EQ(palette(8)->depth, 4);
  // Pen 6 reached picture 4 from palette 5, so it survives the whole way from palette to picture
  // and back.
  EXPECT_EQ(palette(8)->transparentpen, 6);
  EXPECT_EQ(palette(8)->colors[9], 0xFF5555u);
}

TEST_F(PaletteTest, DisplaysTakePalettes) {
  ASSERT_EQ(cc.call("CreatePalette", 5, -997).code, 0);
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"palette", 5}, {"fillpen", 3}, {"hidden", 1}}).code, 0);
  qvDisplay *display = nullptr;
  ASSERT_EQ(disp_find(qvObjectRef{2, nullptr}, &display), 0);
  ASSERT_NE(display->bgpic->palette, nullptr);
  EXPECT_EQ(display->bgpic->depth, 5);
  // Depth 5 means 32 entries, and the display's picture must hold the same ones. The assertion on
  // the pointer above has to come first, since std::equal reads through it.
  EXPECT_TRUE(std::equal(palette(5)->colors, palette(5)->colors + 32, display->bgpic->palette));
  EXPECT_EQ(cc.call("CreateDisplay", 3, qvCallTable{{"palette", 5}, {"fillpen", 32}}).code, ERR_PENRANGE);
  EXPECT_EQ(cc.call("CreateDisplay", 3, qvCallTable{{"palette", 6}}).code, ERR_FINDPALETTE);
}

class PalettePreload : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    rt_run_options()->no_chdir = 1;
    config_.quiet = 1;
    rt_init_applet(&applet_);
    cc.set_global("CreateDisplay", nil);
  }
  // Undoes SetUp in reverse order: the applet first, then the run options that SetUp changed, and
  // the base fixture last.
  void TearDown() override {
    rt_free_applet(&applet_);
    rt_reset_run_options();
    PaletteTest::TearDown();
  }

  qvTempDir tmp_;
  qvConfig config_{};
  qvApplet applet_{};
};

TEST_F(PalettePreload, DeclaredPalettesExistBeforeTheScript) {
  qvAsmApplet a;
  qvAsmDecl own;
  own.kind = 21;
  own.id = 1;
  own.palette.depth = 2;
  own.palette.pen = 3;
  // The last colour carries a top byte of 0xFF on purpose: it must be read back as 0xAABBCC, while
  // the other three come through unchanged.
  own.palette.colors = {0x112233, 0x445566, 0x778899, 0xFFAABBCC};
  a.decls.push_back(own);
  qvAsmDecl standard;
  standard.kind = 21;
  standard.id = 2;
  // This declaration names a standard palette as its source and lists no colours, so the entries
  // checked below can only come from that palette.
  standard.palette.source = -996;
  standard.palette.depth = 8;
  a.decls.push_back(standard);
  const std::vector<uint8_t> bytes = qvasm_pack_applet(a);
  // The packed applet is binary. Building the string from an iterator range keeps zero bytes that
  // a C string would stop at.
  const std::string file = tmp_.write("test.qva", std::string(bytes.begin(), bytes.end()));
  rt_copy_string(config_.applet_path, sizeof config_.applet_path, file.c_str());
  ASSERT_EQ(rt_load_applet(nullptr, &config_, &applet_), 0);
  ASSERT_EQ(rt_preload_resources(cc.state(), &config_, &applet_), 0);
  ASSERT_NE(palette(1), nullptr);
  EXPECT_EQ(palette(1)->depth, 2);
  EXPECT_EQ(palette(1)->transparentpen, 3);
  EXPECT_EQ(palette(1)->colors[1], 0x445566u);
  EXPECT_EQ(palette(1)->colors[3], 0xAABBCCu);
  ASSERT_NE(palette(2), nullptr);
  EXPECT_EQ(palette(2)->depth, 8);
  EXPECT_EQ(palette(2)->colors[16], 0xCA9844u);
  // No pen was declared for this palette, and -1 is how a palette records that it has no
  // transparent pen.
  EXPECT_EQ(palette(2)->transparentpen, -1);
}

}  // namespace
