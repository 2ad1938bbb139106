// Writing PNG files through the saver dispatch, checked with pngcheck and
// read back by pngtopam; the row packer of pens; write failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/store/bitmap.h"
#include "media/png_codec.h"
#include "media_fixture.h"
#include "platform/dynlib/first_use.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Codec hooks are set through free functions, so they outlive a fixture object; TearDown nulls
// both so that nothing installed here carries over into a later test.
class PngWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_error_state();
    qvLibraryStack::install_wiring();
  }
  void TearDown() override {
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
  }
  // The listing is returned for the caller to search. The status check is an EXPECT because
  // gtest's ASSERT macros work only in functions returning void; on failure the tool's output is
  // printed and the test goes on.
  std::string pngcheck(const std::string &file) {
    const qvProcessResult r = qv_run_process({"pngcheck", "-v", file});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }
  qvTempDir tmp_;
};

// The call borrows both the pixel data and the path, so the vector and the string behind file must
// outlive it; callers keep the path in a named string. A fill_or_pen of -1 means no transparent
// pen, and the quality matters to the tests that switch the format to JPEG.
qvSaveFormatCall argb_call(const char *file, const std::vector<uint32_t> &argb, int w, int h, bool alpha) {
  qvSaveFormatCall call{};
  call.format = IMGFMT_PNG;
  call.argb = argb.data();
  call.image.width = w;
  call.image.height = h;
  call.file = file;
  call.fill_or_pen = -1;
  call.alpha = alpha;
  call.quality = 90;
  return call;
}

TEST_F(PngWrite, ArgbWithAndWithoutAlpha) {
  const int w = 11, h = 5;
  std::vector<uint32_t> argb(w * h);
  uint32_t seed = 7;
  // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run. The first
  // pixel is 7 * 1664525 + 1013904223 = 0x3D20BDBA: its four bytes differ, so swapped channels
  // would show.
  for (uint32_t &p : argb) p = seed = seed * 1664525 + 1013904223;
  for (bool alpha : {true, false}) {
    const std::string file = tmp_.file(alpha ? "a.png" : "rgb.png");
    ASSERT_EQ(gfx_save_image_format(argb_call(file.c_str(), argb, w, h, alpha)), 0);
    const std::string check = pngcheck(file);
    EXPECT_NE(check.find(alpha ? "RGB+alpha" : "24-bit RGB"), std::string::npos) << check;
    const qvNetpbm ref = qv_netpbm_of({"pngtopam", "-alphapam", file});
    // The stride comes from the decoded depth, so the comparison works whether the tool emits
    // three or four samples per pixel. Checking the total first keeps the indexing below in range.
    ASSERT_EQ(ref.samples.size(), argb.size() * ref.depth);
    for (size_t i = 0; i < argb.size(); i++) {
      const size_t s = i * ref.depth;
      uint32_t word = ref.samples[s] << 16 | ref.samples[s + 1] << 8 | ref.samples[s + 2];
      if (alpha) word |= ref.samples[s + 3] << 24;
      // The source words have random top bytes even in the run without alpha, so the expected
      // value is masked to 24 bits there.
      ASSERT_EQ(word, alpha ? argb[i] : argb[i] & 0xFFFFFF) << i;
    }
  }
}

TEST_F(PngWrite, PalettePicturesAndTheirPen) {
  const int w = 9, h = 3;
  uint32_t palette[256] = {};
  // Entry 5 becomes 0x050A0F and entry 15 becomes 0x0F1E2D, so red, green and blue differ for
  // every nonzero entry that is compared later.
  for (int i = 0; i < 256; i++) palette[i] = static_cast<uint32_t>(i) * 0x010203u;
  // PNG has no 3-bit palette depth, so a depth of 3 is stored as 4 bits with 16 entries.
  // Transparency entries run from index 0 up to the transparent pen, which makes 6 for pen 5.
  struct Case {
    int depth, pen;
    const char *type;
    int entries, trns;
  } cases[] = {{3, 5, "4-bit palette", 16, 6}, {3, -1, "4-bit palette", 16, 0}, {1, -1, "1-bit palette", 2, 0}};
  for (const Case &c : cases) {
    qvBitmap *pens = bmp_alloc_palette(w, h, 1);
    ASSERT_NE(pens, nullptr);
    {
      // The inner block ends the plane access before the saver reads the bitmap.
      qvScopedPlane plane(pens, true);
      // Rows are addressed through row_bytes, which may be larger than the width. At depth 3 the
      // last pixel (8, 2) gets 10 % 8 = 2, so the pens wrap and stay below the depth's limit.
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
          plane.data[y * plane.row_bytes + x] = static_cast<uint8_t>((x + y) % (1 << c.depth));
    }
    const std::string file = tmp_.file("pal" + std::to_string(c.depth) + "_" + std::to_string(c.pen) + ".png");
    qvSaveFormatCall call{};
    call.format = IMGFMT_PNG;
    call.image.width = w;
    call.image.height = h;
    call.file = file.c_str();
    call.fill_or_pen = c.pen;
    call.image.pixels = pens;
    call.image.palette = palette;
    call.image.depth = c.depth;
    ASSERT_EQ(gfx_save_image_format(call), 0);
    const std::string check = pngcheck(file);
    EXPECT_NE(check.find(c.type), std::string::npos) << check;
    EXPECT_NE(check.find("PLTE at offset"), std::string::npos);
    EXPECT_NE(check.find(std::to_string(c.entries) + " palette entries"), std::string::npos) << check;
    if (c.trns > 0)
      EXPECT_NE(check.find(std::to_string(c.trns) + " transparency entries"), std::string::npos) << check;
    else
      EXPECT_EQ(check.find("tRNS"), std::string::npos) << check;
    const qvLoad back = qv_load_builtin(file, PICREQ_PALETTE | CODEC_WANT_PALETTE);
    ASSERT_EQ(back.rc, 0);
    // The index is split back into x and y: i = 26 gives 8 + 2 = 10, and 10 % 8 = 2, the value
    // stored above.
    for (int i = 0; i < w * h; i++) ASSERT_EQ(back.pens[i], (i % w + i / w) % (1 << c.depth));
    // At depth 3 this also covers entries 8 to 15, which no pixel uses but which must still come
    // from the caller's palette.
    for (int i = 0; i < c.entries; i++) ASSERT_EQ(back.palette[i], palette[i]);
    bmp_free_palette(pens);
  }
}

TEST_F(PngWrite, FailuresAreReported) {
  std::vector<uint32_t> argb(4 * 4, 0x123456);
  const std::string missing = tmp_.file("no/such/dir/x.png");
  EXPECT_EQ(gfx_save_image_format(argb_call(missing.c_str(), argb, 4, 4, false)), ERR_WRITEFILE);
  EXPECT_EQ(rt_error_args().name, missing);
  // On Linux this device opens normally and fails writes for lack of space. Buffered output may
  // hit that only when the file is closed, so either code is accepted.
  const int32_t full = gfx_save_image_format(argb_call("/dev/full", argb, 4, 4, false));
  EXPECT_TRUE(full == ERR_WRITE || full == ERR_CLOSEFILE) << full;
  qvSaveFormatCall jpeg = argb_call("/dev/full", argb, 4, 4, false);
  jpeg.format = IMGFMT_JPEG;
  const int32_t jpeg_full = gfx_save_image_format(jpeg);
  EXPECT_TRUE(jpeg_full == ERR_WRITE || jpeg_full == ERR_CLOSEFILE) << jpeg_full;
  jpeg.file = missing.c_str();
  EXPECT_EQ(gfx_save_image_format(jpeg), ERR_WRITEFILE);
}

// libpng or libjpeg missing: loading and saving give 1025 (reported once)
// and work again once the library is reachable.
TEST_F(PngWrite, CodecsWithoutTheirLibraryFailAndWorkOnceItIsReachable) {
  const std::vector<uint32_t> argb(4 * 4, 0x123456);
  const struct {
    qvFirstUseLibrary library;
    int32_t format;
    const char *fixture;
    const char *saved;
  } rows[] = {{QV_DYNLIB_PNG, IMGFMT_PNG, "rgb8.png", "x.png"}, {QV_DYNLIB_JPEG, IMGFMT_JPEG, "baseline.jpg", "x.jpg"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.fixture);
    const std::string saved = tmp_.file(row.saved);
    qvSaveFormatCall call = argb_call(saved.c_str(), argb, 4, 4, false);
    call.format = row.format;
    // The library name must be replaced before the first load below, so that both the load and the
    // save meet a file that cannot be opened.
    os_first_use_library_file(row.library, "libqv_nowhere.so.9");
    testing::internal::CaptureStderr();
    EXPECT_EQ(qv_load_builtin(media_fixture(row.fixture), 0).rc, ERR_OPENLIB);
    EXPECT_EQ(gfx_save_image_format(call), ERR_OPENLIB);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("Cannot open library"), 0u) << said;
    // The first search finds the message at position 0; searching again from position 1 proves
    // that two failed operations printed it once.
    EXPECT_EQ(said.find("Cannot open library", 1), std::string::npos) << said;
    // A null name brings back the default library, and the same calls must then succeed in the
    // same process.
    os_first_use_library_file(row.library, nullptr);
    EXPECT_EQ(qv_load_builtin(media_fixture(row.fixture), 0).rc, 0);
    EXPECT_EQ(gfx_save_image_format(call), 0);
    EXPECT_EQ(qv_load_builtin(saved, 0).width, 4);
  }
}

TEST_F(PngWrite, JpegQualityChangesTheSize) {
  const qvNetpbm noise = qv_netpbm_of({"pngtopam", media_fixture("noise.png")});
  std::vector<uint32_t> argb(noise.width * noise.height);
  for (size_t i = 0; i < argb.size(); i++)
    argb[i] = noise.samples[3 * i] << 16 | noise.samples[3 * i + 1] << 8 | noise.samples[3 * i + 2];
  size_t sizes[2];
  for (int q : {50, 90}) {
    const std::string file = tmp_.file("q" + std::to_string(q) + ".jpg");
    qvSaveFormatCall call = argb_call(file.c_str(), argb, noise.width, noise.height, false);
    call.format = IMGFMT_JPEG;
    call.quality = q;
    ASSERT_EQ(gfx_save_image_format(call), 0);
    // The comparison serves as the index: quality 50 goes to slot 0 and quality 90 to slot 1.
    sizes[q == 90] = qv_read_file(file).size();
    EXPECT_EQ(qv_netpbm_of({"djpeg", file}).width, noise.width);
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

// The reference packing, one pixel at a time.
std::vector<uint8_t> packed(const std::vector<uint8_t> &pens, int bits) {
  // The size rounds up to whole bytes: 9 pens of 1 bit need (9 + 7) / 8 = 2.
  std::vector<uint8_t> out((pens.size() * bits + 7) / 8);
  for (size_t i = 0; i < pens.size(); i++) {
    const size_t bit = i * bits;
    // The first pen takes the highest bits. With 2 bits, pen 1 starts at bit 2 and shifts by 8 - 2
    // - 2 = 4, so a value of 3 adds 0x30. Because the bit counts used divide 8, no pen crosses a
    // byte.
    out[bit / 8] |= static_cast<uint8_t>((pens[i] & ((1 << bits) - 1)) << (8 - bits - bit % 8));
  }
  return out;
}

TEST(PackPens, EveryDepthAndWidth) {
  for (int bits : {1, 2, 4, 8}) {
    for (size_t width = 1; width <= 9; width++) {
      std::vector<uint8_t> pens(width);
      for (size_t i = 0; i < width; i++) pens[i] = static_cast<uint8_t>((i * 5 + 3) & ((1 << bits) - 1));
      const std::vector<uint8_t> want = packed(pens, bits);
      // The extra byte detects a write past the end. The 0xAA filling also shows whether the
      // packer sets whole bytes, unused trailing bits included, instead of merging into old
      // contents.
      std::vector<uint8_t> got(want.size() + 1, 0xAA);
      codec_pack_pens(pens.data(), got.data(), width, bits);
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end() - 1), want) << bits << " bits, width " << width;
      EXPECT_EQ(got.back(), 0xAA);
    }
  }
  // A pen wider than the bit count is masked and spills into no neighbour.
  const uint8_t wide[2] = {0xFF, 0x00};
  uint8_t out = 0;
  codec_pack_pens(wide, &out, 2, 4);
  EXPECT_EQ(out, 0xF0);
}

}  // namespace
