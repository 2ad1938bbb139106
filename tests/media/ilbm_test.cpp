// Reading IFF ILBM and PBM pictures against netpbm's ilbmtoppm, the
// byte-built cases of the fixture script, and the ILBM writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/store/bitmap.h"
#include "media/ilbm_codec.h"
#include "media/picture_codecs.h"
#include "media/pictures/picture_save.h"
#include "media_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// A load with the request fields the loader walk does not set.
struct IlbmLoad {
  // load_with fills in rc, the size, pen, depth and argb; the other fields keep their defaults, so
  // a test must not read pens, palette or format from here.
  qvLoad got;
  std::vector<qvCycleRange> cycles;
};
// Opens the file, runs codec_load_picture with the caller's flags and colour, and copies out what
// the request brings back. A file that cannot be opened leaves rc at its default of -1.
IlbmLoad load_with(const std::string &file, uint32_t flags, int32_t colour) {
  IlbmLoad out;
  qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
  if (f == nullptr) return out;
  qvPictureRequest request{};
  request.flags = flags;
  // Preset to -1, so that a load which names no transparent colour reads back as -1.
  request.pen = -1;
  request.colour = colour;
  qvLoadedPicture *picture = nullptr;
  out.got.rc = codec_load_picture(f, 1, &request, &picture, &out.got.width, &out.got.height);
  vfs_close(f);
  out.got.pen = request.pen;
  out.got.depth = request.depth;
  if (picture != nullptr) {
    const auto *p = static_cast<const uint32_t *>(codec_picture_pixels(picture));
    // With PICREQ_PALETTE the pixels are one byte each, and reading them as 32-bit words would run
    // four times past their length, so they are not copied.
    if ((flags & PICREQ_PALETTE) == 0) out.got.argb.assign(p, p + out.got.width * out.got.height);
    codec_picture_free(picture);
  }
  // The cycle ranges must be copied before the block is freed below. A count of 0 gives an empty
  // range, even over a null pointer.
  const auto *c = reinterpret_cast<const qvCycleRange *>(request.cycle);
  out.cycles.assign(c, c + request.cycle_count);
  // Both blocks belong to the caller once the load returns; free accepts null for the ones the
  // load did not hand out.
  std::free(request.cycle);
  std::free(request.palette);
  return out;
}

TEST(IlbmRead, NetpbmFilesMatchIlbmtoppm) {
  for (int planes : {1, 3, 5, 8})
    for (int width = 1; width <= 17; width++)
      for (const char *kind : {"", "_c"}) {
        // ILBM rows are padded to 16-bit words, so widths 1 to 17 cover each partial word, the
        // full word at 16 and the step to a second word at 17.
        const std::string file =
            media_fixture("ilbm" + std::to_string(planes) + "_w" + std::to_string(width) + kind + ".ilbm");
        const qvLoad got = qv_load_builtin(file, 0);
        qv_expect_equals_netpbm(got, qv_netpbm_of({"ilbmtoppm", file}), file);
        EXPECT_EQ(got.depth, planes);
        EXPECT_EQ(got.format, IMGFMT_ILBM);
      }
  const std::string deep = media_fixture("ilbm24.ilbm");
  const qvLoad got = qv_load_builtin(deep, 0);
  qv_expect_equals_netpbm(got, qv_netpbm_of({"ilbmtoppm", deep}), deep);
  EXPECT_EQ(got.depth, 24);
  // 24 planes hold the colours themselves, so there are no indices to hand out.
  EXPECT_EQ(qv_load_builtin(deep, PICREQ_PALETTE).rc, ERR_NOPALETTE);
}

TEST(IlbmRead, HamAndHalfBrite) {
  // ilbmtoppm scales the HAM values where this reader shifts them: they
  // agree in the bits the mode carries.
  for (const auto &[name, mask] : {std::pair{"ham6.ilbm", 0xF0F0F0u}, std::pair{"ham8.ilbm", 0xFCFCFCu}}) {
    const std::string file = media_fixture(name);
    const qvLoad got = qv_load_builtin(file, 0);
    // The mask keeps the bits a component really has: 4 for ham6, 6 for ham8. A ham6 value of 15
    // is 0xF0 when shifted and 0xFF when scaled, and both give 0xF0 under the mask.
    qv_expect_equals_netpbm(got, qv_netpbm_of({"ilbmtoppm", file}), file, mask);
    // The depth is that of the decoded colours, not the number of stored planes, which is also why
    // a palette load is refused.
    EXPECT_EQ(got.depth, 24);
    EXPECT_EQ(qv_load_builtin(file, PICREQ_PALETTE).rc, ERR_NOPALETTE);
  }
  const qvLoad row = qv_load_builtin(media_fixture("ham6_row.ilbm"), 0);
  ASSERT_EQ(row.rc, 0);
  // Each pixel keeps its left neighbour's colour and changes one component: first blue, then red,
  // then green. The value 15 must come out as 0xF0, so the shift is checked here without a mask.
  EXPECT_EQ(row.argb, (std::vector<uint32_t>{0, 0x0000F0, 0xF000F0, 0xF0F0F0}));
  const std::string ehb = media_fixture("ehb.ilbm");
  const qvLoad half = qv_load_builtin(ehb, 0);
  qv_expect_equals_netpbm(half, qv_netpbm_of({"ilbmtoppm", ehb}), ehb);
  EXPECT_EQ(half.argb, qv_load_builtin(media_fixture("ehb_ref.ilbm"), 0).argb);
}

TEST(IlbmRead, PbmFormsMaskPlanesAndSkipCodes) {
  // Width 3: 4 bytes a row, 3 kept; the compressed twin starts with a
  // -128 code and ends in a run of 7s.
  const qvLoad pbm = qv_load_builtin(media_fixture("pbm3.ilbm"), PICREQ_PALETTE);
  ASSERT_EQ(pbm.rc, 0);
  EXPECT_EQ(pbm.pens, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  const qvLoad packed = qv_load_builtin(media_fixture("pbm3_c.ilbm"), PICREQ_PALETTE);
  ASSERT_EQ(packed.rc, 0);
  // The -128 code stands for nothing. Taken as a run or a literal count, it would move every pen
  // after it.
  EXPECT_EQ(packed.pens, (std::vector<uint8_t>{1, 2, 3, 7, 7, 7}));
  // A mask plane lies among the picture's planes but adds no bit to the pixel, so both files must
  // give the same colours.
  EXPECT_EQ(qv_load_builtin(media_fixture("one_mask.ilbm"), 0).argb,
            qv_load_builtin(media_fixture("one.ilbm"), 0).argb);
}

TEST(IlbmRead, TransparentColoursAndCallerColour) {
  // 1 plane, transparent colour 0: the set pixels take the caller colour,
  // the pen is entry 0's colour.
  const IlbmLoad one = load_with(media_fixture("one.ilbm"), PICREQ_COLOUR_VALID, 0xFF0000);
  ASSERT_EQ(one.got.rc, 0);
  EXPECT_EQ(one.got.argb, (std::vector<uint32_t>{0xFF0000, 0x102030, 0xFF0000}));
  EXPECT_EQ(one.got.pen, 0x102030);
  // Entry 1 is the transparent colour; entry 0 holds 0xA8A8A8.
  const IlbmLoad key = load_with(media_fixture("key.ilbm"), PICREQ_PEN, -1);
  ASSERT_EQ(key.got.rc, 0);
  // The pen is 0x0F higher in blue than entry 0's 0xA8A8A8, and the first pixel carries the same
  // value. Comparing with the pen therefore finds that pixel and neither of the other two.
  EXPECT_EQ(key.got.pen, 0xA8A8B7);
  EXPECT_EQ(key.got.argb, (std::vector<uint32_t>{0xA8A8B7, 0x222222, 0x333333}));
  // In a palette load the pen is an index, not a colour.
  EXPECT_EQ(qv_load_builtin(media_fixture("key.ilbm"), PICREQ_PALETTE | PICREQ_PEN).pen, 1);
  // A transparent colour past the table names no entry (ASan watches).
  for (uint32_t flags : {0u, static_cast<uint32_t>(PICREQ_PALETTE)}) {
    // Tried in both pixel forms, since the pen is a colour in one and an index in the other.
    // Either way the load succeeds and the preset -1 stays.
    const IlbmLoad far = load_with(media_fixture("key300.ilbm"), flags | PICREQ_PEN, -1);
    ASSERT_EQ(far.got.rc, 0);
    EXPECT_EQ(far.got.pen, -1);
  }
}

// The rows made eight pixels at a time equal the plain conversion of the
// whole picture, for every plane count and widths that end inside a byte
// or a word, over pens already in the destination.
TEST(IlbmRead, PlaneRowsToPensEqualThePlainConversion) {
  // A fixed seed, so that a failure comes back with the same bits on the next run.
  uint32_t seed = 12345;
  for (int32_t planes = 1; planes <= 8; ++planes)
    for (int32_t width : {1, 7, 8, 9, 16, 17, 31, 40, 63}) {
      constexpr int32_t kHeight = 5;
      const int32_t rb = codec_ilbm_row_bytes(width);
      std::vector<uint8_t> bits(static_cast<size_t>(rb) * kHeight * planes);
      for (uint8_t &b : bits) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<uint8_t>(seed >> 24);
      }
      std::vector<uint8_t> plain(static_cast<size_t>(width) * kHeight, 0);
      codec_planes_to_pixels(bits.data(), width, kHeight, planes, rb, plain.data(), width);
      // The rows start as 0xEE, so bits merged into old contents instead of replacing them would
      // show. The 8 spare bytes take what a group of eight writes past the last row: at width 9
      // the second group may reach 7 bytes too far, and the eighth must stay 0xEE.
      std::vector<uint8_t> rows(static_cast<size_t>(width) * kHeight + 8, 0xEE);
      // Rows go from top to bottom, so whatever one row spills into the next is overwritten when
      // that row is made.
      for (int32_t row = 0; row < kHeight; ++row)
        codec_plane_row_to_pens(bits.data(), width, kHeight, planes, rb, row,
                                rows.data() + static_cast<size_t>(row) * width);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), rows.begin())) << planes << " planes, width " << width;
      EXPECT_EQ(rows.back(), 0xEE) << "written past the rows";
    }
}

TEST(IlbmRead, ChunksAndRefusedFiles) {
  const IlbmLoad two = load_with(media_fixture("crng2.ilbm"), 0, -1);
  ASSERT_EQ(two.got.rc, 0);
  ASSERT_EQ(two.cycles.size(), 2u);
  EXPECT_EQ(two.cycles[0].rate, 0x1000);
  EXPECT_EQ(two.cycles[0].flags, 1);
  EXPECT_EQ(two.cycles[0].low, 2);
  EXPECT_EQ(two.cycles[0].high, 9);
  EXPECT_EQ(two.cycles[1].rate, 0x0800);
  EXPECT_EQ(two.cycles[1].flags, 0);
  EXPECT_EQ(two.cycles[1].high, 7);
  const struct {
    const char *file;
    int32_t rc;
  } cases[] = {{"crng129.ilbm", ERR_LOADPICTURE2},
               {"nobody.ilbm", ERR_LOADPICTURE2},
               {"short_bmhd.ilbm", ERR_LOADPICTURE2},
               {"zero_width.ilbm", ERR_LOADPICTURE2},
               {"huge.ilbm", ERR_MEM}};
  // The same nobody.ilbm that is refused here loads below, when only the palette is asked for.
  for (const auto &c : cases) EXPECT_EQ(qv_load_builtin(media_fixture(c.file), 0).rc, c.rc) << c.file;
  // A palette-only load goes on without a BODY.
  const qvLoad cmap =
      qv_load_builtin(media_fixture("nobody.ilbm"), PICREQ_PALETTE | CODEC_PALETTE_ONLY | CODEC_WANT_PALETTE);
  ASSERT_EQ(cmap.rc, 0);
  EXPECT_EQ(cmap.palette[1], 0xFFFFFFu);
  const qvLoad only = qv_load_builtin(media_fixture("cmaponly.ilbm"), PICREQ_PALETTE | CODEC_PALETTE_ONLY);
  ASSERT_EQ(only.rc, 0);
  EXPECT_EQ(only.depth, 3);
}

class IlbmWrite : public qvMediaWriteTest {
 protected:
  qvTempDir tmp_;
};

// Reads a big-endian 32-bit number; b must reach at least to at + 3. The bytes are made unsigned
// first, since a negative char would set all the higher bits. 00 00 00 18 gives 24.
uint32_t be32_at(const std::string &b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
         static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
}

TEST_F(IlbmWrite, PaletteAndTrueColourPictures) {
  // 11 is no multiple of 16, so the writer has to pad each row.
  const int w = 11, h = 3;
  uint32_t palette[256] = {};
  // The multiplier is odd, so the 256 products stay distinct after the cut to 24 bits and a wrong
  // index always shows as a wrong colour.
  for (int i = 0; i < 256; i++) palette[i] = static_cast<uint32_t>(i) * 0x1F2F3Fu & 0xFFFFFF;
  qvBitmap *pens = bmp_alloc_palette(w, h, 1);
  {
    // The inner scope ends the access to the plane before the bitmap goes to the writer.
    qvScopedPlane plane(pens, true);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) plane.data[y * plane.row_bytes + x] = static_cast<uint8_t>((x + 2 * y) % 8);
  }
  for (int pen : {-1, 5}) {
    const std::string file = tmp_.file("pal" + std::to_string(pen) + ".ilbm");
    qvSaveFormatCall call{};
    call.format = IMGFMT_ILBM;
    call.image.width = w;
    call.image.height = h;
    call.file = file.c_str();
    call.fill_or_pen = pen;
    call.image.pixels = pens;
    call.image.palette = palette;
    // Three planes are enough for the pens 0 to 7, and they limit the colour table to 8 entries of
    // 3 bytes, the 24 checked below, though the palette has 256.
    call.image.depth = 3;
    ASSERT_EQ(gfx_save_image_format(call), 0);
    const std::string b = qv_file_bytes(file);
    // The FORM length leaves out its own 8-byte header.
    EXPECT_EQ(be32_at(b, 4), b.size() - 8);
    // The BMHD data starts at byte 20, after the 12 bytes of FORM header and type and the 8 of the
    // chunk header. That puts the planes at 28, the masking at 29 and the low byte of the
    // transparent colour at 33; the 20 bytes end at 40, where CMAP begins.
    EXPECT_EQ(b[28], 3);                // planes
    EXPECT_EQ(b[29], pen < 0 ? 0 : 2);  // masking
    EXPECT_EQ(b[33], pen < 0 ? 0 : 5);  // transparent colour
    EXPECT_EQ(b.substr(40, 4), "CMAP");
    EXPECT_EQ(be32_at(b, 44), 24u);
    const qvLoad back = qv_load_builtin(file, PICREQ_PALETTE | PICREQ_PEN);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.pen, pen);
    // i % w is the column and i / w the row: i = 12 is column 1 of row 1 and holds pen 3.
    for (int i = 0; i < w * h; i++) ASSERT_EQ(back.pens[i], (i % w + 2 * (i / w)) % 8);
    const qvLoad argb = qv_load_builtin(file, 0);
    qv_expect_equals_netpbm(argb, qv_netpbm_of({"ilbmtoppm", file}), file);
  }
  bmp_free_palette(pens);
  std::vector<uint32_t> argb(w * h);
  for (size_t i = 0; i < argb.size(); i++) argb[i] = static_cast<uint32_t>(i * 0x0B0D11 + 0x123456) & 0xFFFFFF;
  const std::string file = tmp_.file("true.ilbm");
  qvSaveFormatCall call{};
  call.format = IMGFMT_ILBM;
  call.argb = argb.data();
  call.image.width = w;
  call.image.height = h;
  call.file = file.c_str();
  // With ARGB pixels this value must not turn into a transparent colour: the masking byte is
  // expected to be 0.
  call.fill_or_pen = 0x00FF00;
  ASSERT_EQ(gfx_save_image_format(call), 0);
  const std::string b = qv_file_bytes(file);
  EXPECT_EQ(b[29], 0);
  EXPECT_EQ(be32_at(b, 4), b.size() - 8);
  const qvLoad back = qv_load_builtin(file, 0);
  qv_expect_equals_netpbm(back, qv_netpbm_of({"ilbmtoppm", file}), file);
  EXPECT_EQ(back.argb, argb);
  // BMHD keeps the width in 16 bits, so 70000 does not fit. The array still holds 33 pixels, so
  // the refusal has to come before they are read.
  call.image.width = 70000;
  EXPECT_EQ(gfx_save_image_format(call), ERR_WRONGUSAGE);
}

}  // namespace
