// A display's picture or buffer that nothing has drawn into yet: its pixels
// are not written at creation when the colour it is cleared to is all zero
// bytes, and every reader (ReadPixel, SaveSnapshot, the layers' compositor,
// a Flip of the double buffer) still sees that colour, black or not.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "display/window/double_buffer.h"
#include "gfx/store/pixel_store.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_fixture.h"
#include "media/pictures/picture_save.h"
#include "support/wait_for.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kSnapDisplay = 1;

// Pages of the pixels the process holds; -1 where the pixels are not a
// mapping of their own (the sanitizer's build keeps them on the heap).
long resident_pages(const qvBitmap *bitmap) {
  const auto *buffer = static_cast<const qvPixelBuffer *>(bitmap->handle);
  if (buffer->mapped_bytes == 0) return -1;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in_core((buffer->mapped_bytes + page - 1) / page);
  if (mincore(buffer->pixels, buffer->mapped_bytes, in_core.data()) != 0) return -2;
  long n = 0;
  for (unsigned char c : in_core) n += c & 1;
  return n;
}

std::vector<uint32_t> saved;
void record_save(const qvSaveFormatCall &call) {
  saved.assign(call.argb, call.argb + static_cast<size_t>(call.image.width) * call.image.height);
}

class UntouchedPicture : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    ASSERT_EQ(libs.add(cc, {"draw", "layers"}), 0);
    cc.add("BeginDoubleBuffer", brush_cmd_begin_double_buffer);
    cc.add("EndDoubleBuffer", brush_cmd_end_double_buffer);
    cc.add("Flip", brush_cmd_flip);
  }
  void TearDown() override {
    gfx_set_save_observer(nullptr);
    qvBrushTestOf<>::TearDown();
  }
  // Display 2 of the colour, current; its record.
  qvDisplay *make_display(uint32_t colour, bool layers) {
    EXPECT_EQ(
        cc.call("CreateDisplay", 2,
                qvCallTable{{"width", kWidth}, {"height", kHeight}, {"color", colour}, {"layers", layers ? 1 : 0}})
            .code,
        0);
    EXPECT_EQ(cc.call("SelectDisplay", 2).code, 0);
    qvDisplay *two = nullptr;
    disp_find(qvObjectRef{2, nullptr}, &two);
    return two;
  }
  void free_display() {
    ASSERT_EQ(cc.call("SelectDisplay", 1).code, 0);
    ASSERT_EQ(cc.call("FreeDisplay", 2).code, 0);
  }
  // ReadPixel at the corners and the middle, each to be `colour`.
  void expect_read_pixels(uint32_t colour) {
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {kWidth / 2, kHeight / 2}, {kWidth - 1, kHeight - 1}})
      EXPECT_EQ(cc.call("ReadPixel", x, y)[0].num(), colour) << x << "," << y;
  }
  // Every pixel of the display's snapshot, to be `colour`.
  void expect_snapshot(uint32_t colour) {
    saved.clear();
    gfx_set_save_observer(record_save);
    cc.call("SaveSnapshot", "/nonexistent/dir/snap.bmp", kSnapDisplay);
    gfx_set_save_observer(nullptr);
    ASSERT_EQ(saved.size(), static_cast<size_t>(kWidth) * kHeight);
    size_t other = 0;
    for (uint32_t p : saved) other += (p & 0xFFFFFF) != colour;
    EXPECT_EQ(other, 0u) << "pixels not of colour " << std::hex << colour;
  }
};

const uint32_t kColours[] = {0x000000, 0x123456, 0xFFFFFF};

TEST_F(UntouchedPicture, ABlackPictureMakesNoPageUntilSomethingDraws) {
  qvDisplay *two = make_display(0x000000, false);
  ASSERT_NE(two, nullptr);
  int format = 0;
  EXPECT_TRUE(bmp_untouched(two->pic.rgb, &format));
  if (long pages = resident_pages(two->pic.rgb); pages >= 0) {
    EXPECT_EQ(pages, 0);
  }
  // The first drawing gives it its pages, and black clears them again.
  ASSERT_EQ(cc.call("Plot", 5, 6, 0xABCDEF).code, 0);
  EXPECT_FALSE(bmp_untouched(two->pic.rgb, &format));
  EXPECT_EQ(cc.call("ReadPixel", 5, 6)[0].num(), 0xABCDEF);
  bmp_fill_rect(two->pic.rgb, 0, 0, kWidth, kHeight, 0);
  EXPECT_EQ(cc.call("ReadPixel", 5, 6)[0].num(), 0);
}

TEST_F(UntouchedPicture, ReadPixelAndSaveSnapshotSeeTheClearedColour) {
  for (uint32_t colour : kColours) {
    SCOPED_TRACE(colour);
    ASSERT_NE(make_display(colour, false), nullptr);
    expect_read_pixels(colour);
    expect_snapshot(colour);
    free_display();
  }
}

TEST_F(UntouchedPicture, TheCompositorSeesTheClearedColourAroundALayer) {
  for (uint32_t colour : kColours) {
    SCOPED_TRACE(colour);
    ASSERT_NE(make_display(colour, true), nullptr);
    ASSERT_EQ(cc.call("CreateBrush", 7, 4, 4, 0x00FF00).code, 0);
    ASSERT_EQ(cc.call("DisplayBrush", 7, 10, 10).code, 0);
    saved.clear();
    gfx_set_save_observer(record_save);
    cc.call("SaveSnapshot", "/nonexistent/dir/snap.bmp", kSnapDisplay);
    gfx_set_save_observer(nullptr);
    ASSERT_EQ(saved.size(), static_cast<size_t>(kWidth) * kHeight);
    size_t background = 0;
    for (uint32_t p : saved) background += (p & 0xFFFFFF) == colour;
    EXPECT_EQ(background, saved.size() - 16);
    EXPECT_EQ(saved[11 * kWidth + 11] & 0xFFFFFF, 0x00FF00u);
    ASSERT_EQ(cc.call("FreeBrush", 7).code, 0);
    free_display();
  }
}

// The double buffers start black whatever the display's colour: a Flip of
// nothing drawn shows black, and neither buffer made a page before it.
TEST_F(UntouchedPicture, AFlipOfNothingDrawnShowsTheBlackBuffers) {
  for (uint32_t colour : kColours) {
    SCOPED_TRACE(colour);
    // Fresh buffers: the last round's, kept for reuse, hold pages already.
    pix_release_kept();
    qvDisplay *two = make_display(colour, false);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
    int format = 0;
    EXPECT_TRUE(bmp_untouched(two->back.rgb, &format));
    EXPECT_TRUE(bmp_untouched(two->back2.rgb, &format));
    ASSERT_EQ(cc.call("Flip", false).code, 0);
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}})
      EXPECT_EQ(bmp_read_pixel(two->back2.rgb, x, y, false) & 0xFFFFFF, 0u);
    expect_snapshot(0);
    ASSERT_EQ(cc.call("EndDoubleBuffer").code, 0);
    free_display();
  }
}

// A picture made on the buffer a freed brush of its size left (the store
// keeps large buffers for reuse) still shows the colour it was cleared to,
// black included: only a fresh buffer counts as zero bytes.
TEST_F(UntouchedPicture, APictureOnAReusedBufferShowsItsClearedColour) {
  for (uint32_t colour : kColours) {
    SCOPED_TRACE(colour);
    pix_release_kept();
    ASSERT_EQ(cc.call("CreateBrush", 7, kWidth, kHeight, 0xABCDEF).code, 0);
    ASSERT_EQ(cc.call("FreeBrush", 7).code, 0);
    const size_t kept = pix_kept_bytes();
    EXPECT_GE(kept, static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_NE(make_display(colour, false), nullptr);
    EXPECT_LT(pix_kept_bytes(), kept);  // the display took it
    expect_read_pixels(colour);
    expect_snapshot(colour);
    free_display();
  }
}

using UntouchedPictureTimed = UntouchedPicture;

// A script that makes and drops pictures of many sizes: the store's count
// of kept bytes stays within its bound, and falls to zero once the script
// stops making pictures.
TEST_F(UntouchedPictureTimed, KeptPicturesGoBackOnceTheScriptStopsMakingThem) {
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(cc.call("CreateBrush", 7, 1280 + 16 * (i % 9), 720 + 8 * (i % 4), 0x123456).code, 0);
    ASSERT_EQ(cc.call("CopyBrush", 7, 8).code, 0);
    ASSERT_EQ(cc.call("ScaleBrush", 8, 1920, 1080, 1).code, 0);
    ASSERT_EQ(cc.call("FreeBrush", 8).code, 0);
    ASSERT_EQ(cc.call("FreeBrush", 7).code, 0);
    EXPECT_LE(pix_kept_bytes(), PIX_KEPT_BYTES);
  }
  EXPECT_GT(pix_kept_bytes(), 0u);
  qv_wait_for([] { return pix_kept_bytes() == 0; }, std::chrono::milliseconds(PIX_KEPT_IDLE_MS + 5000));
  EXPECT_EQ(pix_kept_bytes(), 0u);
}

}  // namespace
