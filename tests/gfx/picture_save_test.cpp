// The common picture saver and its dispatcher: the save options, saver
// plugins by format id, formats that need palette images, and the
// built-in writers this build lacks.
#include <cstring>
#include <vector>

#include "command_call.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "media/pictures/picture_save.h"
#include "picture_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

std::vector<qvSaveFormatCall> seen;
// Copies the call record, but the pointers in it may be stale once the save has returned; the
// tests only compare them with null.
void record_call(const qvSaveFormatCall &call) { seen.push_back(call); }

class PictureSave : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    seen.clear();
    gfx_set_save_observer(record_call);
    // Saves a 2 by 2 picture with the options from argument 1 and returns depth, fill and the
    // save's result as numbers 0, 1 and 2. Bad options end the call with their error as its code,
    // while a failed save shows only in num(2).
    cc.add("ReadSaveOptions", [](qvVmState *L) -> int32_t {
      qvSaveOptions o;
      if (int32_t rc = gfx_read_save_options(L, 1, &o)) return rc;
      qvSaveImage image{};
      image.format = o.format;
      // Allocated only after the options were accepted, so the early return above has nothing to
      // free.
      image.source.rgb = bmp_alloc_rgb(2, 2, 0, nullptr);
      image.source.width = image.source.height = 2;
      image.file = "x";
      image.transparent = -1;
      image.depth = o.depth;
      image.fill = o.fill;
      image.quality = o.quality;
      int32_t rc = gfx_save_image(image);
      bmp_free_rgb(image.source.rgb);
      vm_push_number(L, o.depth);
      vm_push_number(L, o.fill);
      vm_push_number(L, rc);
      return 3;
    });
  }
  void TearDown() override {
    // The observer goes first, so that no save after this fixture is recorded in seen.
    gfx_set_save_observer(nullptr);
    PictureTest::TearDown();
  }
  qvCommandCall cc;
};

TEST_F(PictureSave, OptionsReachTheDispatcherAlike) {
  qvCallResult plain = cc.call("ReadSaveOptions", 50);
  // A bare number and a table with a quality field must mean the same.
  qvCallResult table = cc.call("ReadSaveOptions", qvCallTable{{"quality", 50}});
  ASSERT_EQ(plain.code, 0);
  ASSERT_EQ(table.code, 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].quality, 50);
  EXPECT_EQ(seen[1].quality, 50);
  EXPECT_EQ(seen[0].format, IMGFMT_BMP);
  // No built-in writer in this build: BMP reports its writer missing.
  EXPECT_EQ(plain.num(2), ERR_SAVEIMAGE);
  EXPECT_EQ(cc.call("ReadSaveOptions", 9).code, 0);
  EXPECT_EQ(seen.back().quality, 9);
  EXPECT_EQ(cc.call("ReadSaveOptions", qvCallTable{{"depth", 9}}).code, ERR_DEPTHRANGE);
  EXPECT_EQ(cc.call("ReadSaveOptions", qvCallTable{{"depth", 0}}).code, ERR_DEPTHRANGE);
  qvCallResult colours = cc.call("ReadSaveOptions", qvCallTable{{"colors", 17}, {"fillcolor", 0xFF}});
  ASSERT_EQ(colours.code, 0);
  // 17 colours do not fit the 16 pens of depth 4, so the depth becomes 5, which has 32.
  EXPECT_EQ(colours.num(0), 5);
  EXPECT_EQ(colours.num(1), 0xFF);
  EXPECT_EQ(cc.call("ReadSaveOptions", qvCallTable{{"format", IMGFMT_PNG}}).num(2), ERR_SAVEPNG);
  // No saver plugin is loaded in this test, so format 7 is unknown; the tests that activate tsave
  // can use it.
  EXPECT_EQ(cc.call("ReadSaveOptions", qvCallTable{{"format", 7}}).num(2), ERR_UNKNOWNIMGOUT);
}

TEST_F(PictureSave, FormatCapabilities) {
  qvPluginNode *node = load_plugin("tsave");
  ASSERT_EQ(plugin_activate(cc.state(), node), 0);
  // GIF takes palette images only and JPEG RGB only. Format 7 is there through the activated
  // plugin, while 8 belongs to no saver and supports neither.
  struct Row {
    int32_t format;
    bool palette, rgb;
  } rows[] = {{IMGFMT_BMP, true, true},  {IMGFMT_PNG, true, true},  {IMGFMT_JPEG, false, true},
              {IMGFMT_GIF, true, false}, {IMGFMT_ILBM, true, true}, {7, true, true},
              {8, false, false}};
  for (const Row &r : rows) {
    EXPECT_EQ(gfx_imgfmt_supports_palette(r.format), r.palette) << r.format;
    EXPECT_EQ(gfx_imgfmt_supports_rgb(r.format), r.rgb) << r.format;
  }
}

TEST_F(PictureSave, PaletteImagesGoToTheSaverAsPens) {
  qvPluginNode *node = load_plugin("tsave");
  ASSERT_EQ(plugin_activate(cc.state(), node), 0);
  qvBitmap *pens = bmp_alloc_palette(3, 2, 1);
  ASSERT_NE(pens, nullptr);
  {
    qvScopedPlane plane(pens, true);
    ASSERT_TRUE(plane);
    // Pen 5 goes to row 1, column 2, the last pixel of the 3 by 2 image.
    plane.data[plane.row_bytes + 2] = 5;
  }
  uint32_t palette[256] = {};
  palette[5] = 0x123456;
  qvSaveImage image{};
  image.format = 7;
  image.source.width = 3;
  image.source.height = 2;
  std::string out = tmp_.file("p.tsav");
  image.file = out.c_str();
  image.source.pixels = pens;
  image.source.palette = palette;
  image.depth = 3;
  image.transparent = 4;
  image.fill = -1;
  ASSERT_EQ(gfx_save_image(image), 0);
  bmp_free_palette(pens);
  std::string bytes = tmp_.read("p.tsav");
  // A 28-byte header, 6 pens of one byte, and 8 palette entries of 4 bytes, since depth 3 gives 8
  // colours: 66 bytes.
  ASSERT_EQ(bytes.size(), 28u + 6u + 8u * 4u);
  uint32_t words[6];
  std::memcpy(words, bytes.data() + 4, sizeof words);
  EXPECT_EQ(words[2], QV_IMAGESAVE_PEN);
  // The number of palette entries, 8 for depth 3; the next word is the transparent pen set above.
  EXPECT_EQ(words[3], 8u);
  EXPECT_EQ(words[4], 4u);
  // Rows are written without padding, so row 1, column 2 is pen 1 * 3 + 2 = 5 after the header.
  EXPECT_EQ(static_cast<uint8_t>(bytes[28 + 5]), 5);
  uint32_t entry = 0;
  // The palette follows the pens at 28 + 6 = 34, so entry 5 starts at byte 54.
  std::memcpy(&entry, bytes.data() + 34 + 5 * 4, 4);
  EXPECT_EQ(entry, 0x123456u);
  // GIF takes RGB images only after the palette reduction: the dispatcher
  // gets pens of the depth's colours, then finds no GIF writer in this build.
  image.source.pixels = nullptr;
  image.source.rgb = bmp_alloc_rgb(3, 2, 0, nullptr);
  bmp_fill_rect(image.source.rgb, 0, 0, 3, 2, 0x00FF00);
  // The left column is painted over the fill, leaving exactly two colours, as many as depth 1 can
  // hold.
  bmp_fill_rect(image.source.rgb, 0, 0, 1, 2, 0xFF0000);
  image.format = IMGFMT_GIF;
  image.depth = 1;
  seen.clear();
  // The result is kept so that the picture can be freed before the checks, where a failing ASSERT
  // would leave the test and leak it.
  const int32_t rc = gfx_save_image(image);
  bmp_free_rgb(image.source.rgb);
  EXPECT_EQ(rc, ERR_SAVEIMAGE);
  ASSERT_EQ(seen.size(), 1u);
  // The dispatcher got no RGB plane, only the pens made by the reduction.
  EXPECT_EQ(seen[0].argb, nullptr);
  EXPECT_NE(seen[0].image.pixels, nullptr);
  EXPECT_EQ(seen[0].fill_or_pen, -1);
  EXPECT_EQ(seen[0].image.depth, 1);
}

}  // namespace
