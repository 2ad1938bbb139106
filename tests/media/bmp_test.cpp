// Reading BMP files against netpbm's bmptopnm and PIL, the byte-built
// cases no tool writes, and writing them through the saver dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/store/bitmap.h"
#include "media/picture_codecs.h"
#include "media/pictures/picture_save.h"
#include "media_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// PIL's decoding as netpbm P6 bytes.
qvNetpbm pil_of(const std::string &file) {
  // Converting to RGB turns palette files into colours too, so the same P6 parser serves PIL and
  // the netpbm tools.
  return qv_netpbm_of({"/usr/bin/python3", "-c",
                       "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                       "sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())",
                       file});
}

// The casts to unsigned bytes keep a char of 0x80 or more from spreading its sign into the higher
// bits. The top byte is widened before its shift so that it does not overflow an int. The caller
// must make sure that four bytes exist at the position.
uint32_t le32_at(const std::string &b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Rows are padded to 4 bytes, and widths 1 to 9 cross the boundaries: at 1 bit, width 9 needs a
// second byte; at 8 bits, 9 bytes grow to 12; at 24 bits, width 3 does the same.
TEST(BmpRead, NetpbmFilesMatchBmptopnm) {
  for (int bpp : {1, 4, 8, 24})
    for (int width = 1; width <= 9; width++) {
      const std::string file = media_fixture("bmp" + std::to_string(bpp) + "_w" + std::to_string(width) + ".bmp");
      const qvLoad got = qv_load_builtin(file, 0);
      qv_expect_equals_netpbm(got, qv_netpbm_of({"bmptopnm", file}), file);
      EXPECT_EQ(got.depth, bpp);
      EXPECT_EQ(got.format, IMGFMT_BMP);
      EXPECT_EQ(got.pen, -1);
      if (bpp == 24) {
        EXPECT_EQ(qv_load_builtin(file, PICREQ_PALETTE).rc, ERR_NOPALETTE);
        continue;
      }
      // Palette pixels index the colour table that comes with them.
      const qvLoad pens = qv_load_builtin(file, PICREQ_PALETTE | CODEC_WANT_PALETTE);
      ASSERT_EQ(pens.rc, 0);
      ASSERT_EQ(pens.palette.size(), 256u);
      for (size_t i = 0; i < pens.pens.size(); i++) ASSERT_EQ(pens.palette[pens.pens[i]], got.argb[i]) << file;
    }
}

TEST(BmpRead, Rle8AndLongHeadersMatchPil) {
  for (int width = 1; width <= 9; width++) {
    const std::string file = media_fixture("rle8_w" + std::to_string(width) + ".bmp");
    qv_expect_equals_netpbm(qv_load_builtin(file, 0), pil_of(file), file);
  }
  // The colour table follows a 124-byte header: read at offset 54 every
  // colour would be wrong.
  const std::string v5 = media_fixture("pal124.bmp");
  const qvLoad got = qv_load_builtin(v5, 0);
  qv_expect_equals_netpbm(got, pil_of(v5), v5);
  qv_expect_equals_netpbm(got, qv_netpbm_of({"bmptopnm", v5}), v5);
  const qvLoad h108 = qv_load_builtin(media_fixture("hdr108.bmp"), 0);
  ASSERT_EQ(h108.rc, 0);
  EXPECT_EQ(h108.argb, (std::vector<uint32_t>{0x303030, 0x909090}));
}

TEST(BmpRead, TrueColourDepthsOfTheScript) {
  const qvLoad b16 = qv_load_builtin(media_fixture("bmp16.bmp"), 0);
  ASSERT_EQ(b16.rc, 0);
  // Five bits of red and blue and six of green are shifted up with zeros below: 31 << 3 is 0xF8
  // and 63 << 2 is 0xFC.
  EXPECT_EQ(b16.argb, (std::vector<uint32_t>{0xF80000, 0x00FC00, 0x0000F8}));
  EXPECT_EQ(b16.depth, 16);
  // Bottom-up rows; the fourth byte is ignored.
  const qvLoad b32 = qv_load_builtin(media_fixture("bmp32.bmp"), 0);
  ASSERT_EQ(b32.rc, 0);
  EXPECT_EQ(b32.argb, (std::vector<uint32_t>{0x090807, 0x0C0B0A, 0x030201, 0x060504}));
}

TEST(BmpRead, Rle8CodesAndClipping) {
  // End of bitmap after the second row from the bottom: the rows above
  // stay pen 0.
  const qvLoad eob = qv_load_builtin(media_fixture("rle_eob.bmp"), PICREQ_PALETTE);
  ASSERT_EQ(eob.rc, 0);
  // Four rows of four, top row first: the two rows coded before the end mark come last.
  EXPECT_EQ(eob.pens, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 1, 1}));
  // Bottom row: pen 5, a delta 2 right and 1 up; the middle row gets a 6 at
  // column 3, then an end of line; the top row an absolute run of six 7s
  // clipped to its 4 pixels, then a delta past the top ends the picture.
  const qvLoad delta = qv_load_builtin(media_fixture("rle_delta.bmp"), PICREQ_PALETTE);
  ASSERT_EQ(delta.rc, 0);
  // Pen 5 fills column 0 and moves to column 1; the delta of 2 leads to column 3 of the row above,
  // where the 6 stands. Pixels that were skipped keep pen 0.
  EXPECT_EQ(delta.pens, (std::vector<uint8_t>{7, 7, 7, 7, 0, 0, 0, 6, 5, 0, 0, 0}));
}

TEST(BmpRead, RefusedFiles) {
  const struct {
    const char *file;
    int32_t rc;
  } cases[] = {{"topdown.bmp", ERR_LOADPICTURE2},
               {"width0.bmp", ERR_LOADPICTURE2},
               {"rle4.bmp", ERR_LOADPICTURE2},
               {"bmp2.bmp", ERR_LOADPICTURE2},
               {"bm.bmp", ERR_READ}};
  for (const auto &c : cases) EXPECT_EQ(qv_load_builtin(media_fixture(c.file), 0).rc, c.rc) << c.file;
  // A probe accepts the top-down file that a full load refuses, and reports its height as a
  // positive number.
  const qvLoad probed = qv_load_builtin(media_fixture("topdown.bmp"), PICREQ_PROBE);
  EXPECT_EQ(probed.rc, 0);
  EXPECT_EQ(probed.height, 2);
  // The colour table and zeros after it.
  const qvLoad table = qv_load_builtin(media_fixture("bmp1_w3.bmp"), PICREQ_PALETTE | CODEC_WANT_PALETTE);
  ASSERT_EQ(table.rc, 0);
  // A 1-bit file has two colours, so entries 2 to 255 must come back as zero and not as left-over
  // memory.
  for (size_t i = 2; i < 256; i++) ASSERT_EQ(table.palette[i], 0u);
}

class BmpWrite : public qvMediaWriteTest {
 protected:
  qvTempDir tmp_;
};

// The call keeps file's character pointer, so the string must live until the save has run. Fields
// not set here are zero; a true-colour caller passes null pens and sets argb itself.
qvSaveFormatCall pens_call(int32_t format, const std::string &file, qvBitmap *pens, const uint32_t *palette, int w,
                           int h, int depth, int pen) {
  qvSaveFormatCall call{};
  call.format = format;
  call.image.width = w;
  call.image.height = h;
  call.file = file.c_str();
  call.fill_or_pen = pen;
  call.image.pixels = pens;
  call.image.palette = const_cast<uint32_t *>(palette);
  call.image.depth = depth;
  return call;
}

// One byte holds one pen whatever the depth. The pattern is simple enough for the tests to work
// out again: at depth 2, x = 1 and y = 1 give 10 % 4 = 2. The caller frees the bitmap with
// bmp_free_palette.
qvBitmap *pen_bitmap(int w, int h, int depth) {
  qvBitmap *pens = bmp_alloc_palette(w, h, 1);
  qvScopedPlane plane(pens, true);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      plane.data[y * plane.row_bytes + x] = static_cast<uint8_t>((x * 7 + y * 3) % (1 << depth));
  return pens;
}

TEST_F(BmpWrite, OneBitLayout) {
  uint32_t palette[256] = {0x000000, 0xFFFFFF};
  for (int w : {1, 32, 33}) {
    qvBitmap *pens = pen_bitmap(w, 3, 1);
    const std::string file = tmp_.file("one" + std::to_string(w) + ".bmp");
    ASSERT_EQ(gfx_save_image_format(pens_call(IMGFMT_BMP, file, pens, palette, w, 3, 1, -1)), 0);
    const std::string b = qv_file_bytes(file);
    // 32 pixels fit in 4 bytes; 33 need 5, rounded up to 8.
    const size_t row = w <= 32 ? 4 : 8;
    // Pixel data starts after 14 + 40 bytes of headers and two colours of 4 bytes, 62 in all. The
    // file size adds three rows and 2 more bytes: 76 for width 1.
    EXPECT_EQ(le32_at(b, 10), 62u);
    EXPECT_EQ(le32_at(b, 2), 3 * row + 8 + 56);
    EXPECT_EQ(b.size(), 3 * row + 8 + 56);
    const qvLoad back = qv_load_builtin(file, PICREQ_PALETTE);
    ASSERT_EQ(back.rc, 0);
    // i % w is the column and i / w the row, which repeats the formula of pen_bitmap.
    for (int i = 0; i < w * 3; i++) ASSERT_EQ(back.pens[i], (i % w * 7 + i / w * 3) % 2);
    bmp_free_palette(pens);
  }
}

TEST_F(BmpWrite, DepthsReadBackByBmptopnm) {
  uint32_t palette[256];
  // The low byte is 7 * i modulo 256, which differs for all 256 entries, so a wrong pen cannot
  // hide behind an equal colour.
  for (int i = 0; i < 256; i++) palette[i] = static_cast<uint32_t>(i) * 0x030507u & 0xFFFFFF;
  const int w = 7, h = 4;
  for (int depth : {2, 5}) {
    qvBitmap *pens = pen_bitmap(w, h, depth);
    const std::string file = tmp_.file("d" + std::to_string(depth) + ".bmp");
    ASSERT_EQ(gfx_save_image_format(pens_call(IMGFMT_BMP, file, pens, palette, w, h, depth, -1)), 0);
    const qvLoad back = qv_load_builtin(file, 0);
    // Depths 2 and 5 are stored at the next depth used here, 4 and 8, and the pens keep their
    // values.
    EXPECT_EQ(back.depth, depth == 2 ? 4 : 8);
    qv_expect_equals_netpbm(back, qv_netpbm_of({"bmptopnm", file}), file);
    for (int i = 0; i < w * h; i++) ASSERT_EQ(back.argb[i], palette[(i % w * 7 + i / w * 3) % (1 << depth)]);
    bmp_free_palette(pens);
  }
  std::vector<uint32_t> argb(w * h);
  for (size_t i = 0; i < argb.size(); i++) argb[i] = static_cast<uint32_t>(i * 0x0A0B0C + 0x010203) & 0xFFFFFF;
  const std::string file = tmp_.file("d24.bmp");
  // Seven pixels of 3 bytes make 21, so each row also needs padding to 24.
  qvSaveFormatCall call = pens_call(IMGFMT_BMP, file, nullptr, nullptr, w, h, 24, -1);
  call.argb = argb.data();
  ASSERT_EQ(gfx_save_image_format(call), 0);
  const qvLoad back = qv_load_builtin(file, 0);
  qv_expect_equals_netpbm(back, qv_netpbm_of({"bmptopnm", file}), file);
  EXPECT_EQ(back.argb, argb);
}

TEST_F(BmpWrite, FailuresAreReported) {
  uint32_t palette[256] = {};
  qvBitmap *pens = pen_bitmap(5, 5, 1);
  for (int32_t format : {IMGFMT_BMP, IMGFMT_ILBM}) {
    const int32_t full = gfx_save_image_format(pens_call(format, "/dev/full", pens, palette, 5, 5, 1, -1));
    // A small file may stay in the stream's buffer until the close, so the full disk can show up
    // at either step.
    EXPECT_TRUE(full == ERR_WRITE || full == ERR_CLOSEFILE) << full;
    const std::string missing = tmp_.file("no/such/dir/x");
    EXPECT_EQ(gfx_save_image_format(pens_call(format, missing, pens, palette, 5, 5, 1, -1)), ERR_WRITEFILE);
    EXPECT_EQ(rt_error_args().name, missing);
  }
  bmp_free_palette(pens);
}

}  // namespace
