// The software pixel store: rows, the format new buffers take from the
// display, the mapping of large buffers, wrapped pixels and sharing.
#include "gfx/store/pixel_store.h"

#include <gtest/gtest.h>

#include "gfx/store/gfx_formats.h"
#include "platform/x11/x11_driver.h"
#include "support/wait_for.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class PixelStore : public ::testing::Test {
 protected:
  void SetUp() override { pix_release_kept(); }
  void TearDown() override {
    x11_driver.display_pixel_format = X11_FORMAT_NONE;
    pix_release_kept();
  }
};

TEST_F(PixelStore, RowsAreRoundedUpToFourPixelsInTheDisplaysFormat) {
  const int widths[][2] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}};
  for (const auto &row : widths) {
    qvPixelBuffer *buffer = pix_alloc(row[0], 3);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->reserved, 0);  // a raw handle's kind: RGB
    EXPECT_EQ(pix_get_attr(buffer, 9), row[1]) << "width " << row[0];
    EXPECT_EQ(pix_get_attr(buffer, 16), PIXFMT_ARGB32);  // no display has set one
    EXPECT_EQ(pix_get_attr(buffer, 18), 0);
    pix_free(buffer);
  }
  EXPECT_EQ(pix_alloc(0, 5), nullptr);
  EXPECT_EQ(pix_alloc(1 << 20, 1 << 20), nullptr);
  EXPECT_EQ(pix_get_attr(nullptr, 9), 0);

  // The display's format comes from the driver as it stands when a buffer
  // is made; buffers made before keep theirs.
  qvPixelBuffer *before = pix_alloc(3, 1);
  x11_driver.display_pixel_format = X11_FORMAT_RGB565;
  EXPECT_EQ(pix_format(), PIXFMT_RGB565);
  qvPixelBuffer *after = pix_alloc(3, 1);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->bytes_per_pixel, 2);
  EXPECT_EQ(pix_get_attr(after, 9), 4);
  EXPECT_EQ(pix_get_attr(after, 16), PIXFMT_RGB565);
  EXPECT_EQ(before->bytes_per_pixel, 4);
  pix_free(before);
  pix_free(after);
}

// Large buffers get a mapping of their own (the heap's under
// AddressSanitizer, which checks their bounds), small ones the heap's;
// both hold what is written into every pixel and are freed either way,
// and a copy of a mapped one is mapped too.
TEST_F(PixelStore, LargeBuffersAreMappedWholeAndSmallOnesComeFromTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
  const bool mapped = false;
#else
  const bool mapped = true;
#endif
  struct Case {
    int width, height;
    bool mapped;
  };
  for (const Case &c : {Case{640, 480, mapped}, Case{256, 256, mapped}, Case{255, 255, false}, Case{4, 4, false}}) {
    qvPixelBuffer *buffer = pix_alloc(c.width, c.height);
    ASSERT_NE(buffer, nullptr) << c.width;
    const size_t bytes = static_cast<size_t>(buffer->bytes_per_row) * c.height;
    EXPECT_EQ(buffer->mapped_bytes, c.mapped ? bytes : 0u) << c.width;
    // Large buffers start as zero bytes that no lock has handed out; the
    // pixels are written only after the touch a write lock makes.
    EXPECT_EQ(buffer->untouched != 0, c.width >= 256) << c.width;
    pix_touch(buffer, true);
    EXPECT_EQ(buffer->untouched, 0) << c.width;
    auto *words = reinterpret_cast<uint32_t *>(buffer->pixels);
    for (size_t i = 0; i < bytes / 4; ++i) words[i] = static_cast<uint32_t>(i * 2654435761u);
    pix_release_kept();  // the copy gets a fresh buffer
    qvPixelBuffer *copy = pix_copy(buffer);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mapped_bytes, c.mapped ? bytes : 0u) << c.width;
    pix_free(buffer);
    words = reinterpret_cast<uint32_t *>(copy->pixels);
    bool kept = true;
    for (size_t i = 0; i < bytes / 4 && kept; ++i) kept = words[i] == static_cast<uint32_t>(i * 2654435761u);
    EXPECT_TRUE(kept) << c.width;
    pix_free(copy);
  }
}

// A buffer within an eighth of whole 2 MB units is mapped in those units on
// a 2 MB boundary, so that each can be a huge page; one further off keeps
// its whole 4 KB pages. Both hold every pixel written.
TEST_F(PixelStore, BuffersNearWholeHugePagesAreMappedInThem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's build keeps large buffers on the heap";
#endif
  constexpr size_t kHuge = size_t{2} << 20;
  struct Case {
    int width, height;
    size_t mapped;
  };
  for (const Case &c : {Case{1920, 1080, 4 * kHuge}, Case{1600, 1200, 4 * kHuge}, Case{1024, 600, 0}}) {
    pix_release_kept();  // a fresh mapping, not a kept one
    qvPixelBuffer *buffer = pix_alloc(c.width, c.height);
    ASSERT_NE(buffer, nullptr) << c.width;
    const size_t bytes = static_cast<size_t>(buffer->bytes_per_row) * c.height;
    if (c.mapped != 0) {
      EXPECT_EQ(buffer->mapped_bytes, c.mapped) << c.width;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->pixels) % kHuge, 0u) << c.width;
    } else {
      EXPECT_EQ(buffer->mapped_bytes, (bytes + 4095) & ~size_t{4095}) << c.width;
    }
    pix_touch(buffer, true);
    std::memset(buffer->pixels, 0xA5, bytes);
    EXPECT_EQ(buffer->pixels[bytes - 1], 0xA5) << c.width;
    pix_free(buffer);
  }
  pix_release_kept();
}

TEST_F(PixelStore, SharedPixelsGoWithTheLastSharerAndAWriterGetsItsOwnCopy) {
  qvPixelBuffer *buffer = pix_alloc(2, 2);
  ASSERT_NE(buffer, nullptr);
  std::memset(buffer->pixels, 0x5A, static_cast<size_t>(buffer->bytes_per_row) * 2);
  pix_share(buffer);
  pix_share(buffer);
  qvPixelBuffer *own = pix_unshare(buffer);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->pixels, buffer->pixels);
  EXPECT_EQ(own->sharers, 0);
  EXPECT_EQ(buffer->sharers, 1);
  EXPECT_EQ(own->pixels[7], 0x5A);
  own->pixels[0] = 1;
  EXPECT_EQ(buffer->pixels[0], 0x5A);
  pix_free(own);
  pix_release(buffer);  // one sharer left: the pixels stay
  EXPECT_EQ(buffer->sharers, 0);
  EXPECT_EQ(buffer->pixels[3], 0x5A);
  pix_release(buffer);  // the last: freed (AddressSanitizer sees a leak otherwise)
}

TEST_F(PixelStore, WrappedPixelsStayTheCallers) {
  uint32_t pixels[8 * 2] = {};
  qvPixelBuffer *buffer = pix_wrap(pixels, 5, 2, 8);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->pixels, reinterpret_cast<uint8_t *>(pixels));
  EXPECT_EQ(pix_get_attr(buffer, 9), 8);
  EXPECT_EQ(buffer->mapped_bytes, 0u);
  pix_free_record(buffer);
  EXPECT_EQ(pix_wrap(pixels, 5, 2, 4), nullptr);  // rows shorter than the width
  EXPECT_EQ(pix_wrap(nullptr, 5, 2, 8), nullptr);
}

// A freed large buffer is kept and handed out again for the same size,
// holding what it held (not the zero bytes a fresh one promises); sizes of
// the same page count share; the kept bytes stay within the bound, and a
// buffer over the bound alone is not kept.
TEST_F(PixelStore, FreedLargeBuffersAreKeptWithinTheBoundAndReused) {
  qvPixelBuffer *buffer = pix_alloc(640, 480);
  ASSERT_NE(buffer, nullptr);
  pix_touch(buffer, true);
  std::memset(buffer->pixels, 0x77, 640 * 480 * 4);
  uint8_t *pixels = buffer->pixels;
  pix_free(buffer);
  EXPECT_EQ(pix_kept_bytes(), 640u * 480 * 4);
  qvPixelBuffer *again = pix_alloc(640, 480);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->pixels, pixels);
  EXPECT_EQ(again->untouched, 0);
  EXPECT_EQ(again->pixels[12345], 0x77);
  EXPECT_EQ(pix_kept_bytes(), 0u);
  // Small buffers are never kept.
  pix_free(pix_alloc(100, 100));
  EXPECT_EQ(pix_kept_bytes(), 0u);
  pix_free(again);
  // Many sizes: the oldest make room.
  size_t most = 0;
  for (int i = 0; i < 40; ++i) {
    qvPixelBuffer *b = pix_alloc(1024 + 64 * i, 1024 + 32 * (i % 5));
    ASSERT_NE(b, nullptr);
    pix_touch(b, true);
    pix_free(b);
    most = std::max(most, pix_kept_bytes());
    EXPECT_LE(pix_kept_bytes(), PIX_KEPT_BYTES);
  }
  EXPECT_GT(most, PIX_KEPT_BYTES / 2);
  pix_release_kept();
  EXPECT_EQ(pix_kept_bytes(), 0u);
  qvPixelBuffer *huge = pix_alloc(8192, static_cast<int>(PIX_KEPT_BYTES / 8192 / 4) + 4);
  ASSERT_NE(huge, nullptr);
  pix_free(huge);
  EXPECT_EQ(pix_kept_bytes(), 0u);
}

// Allocates `n` buffers of width x height, alive together.
std::vector<qvPixelBuffer *> alloc_many(int n, int width, int height) {
  std::vector<qvPixelBuffer *> buffers;
  for (int i = 0; i < n; ++i) {
    buffers.push_back(pix_alloc(width, height));
    EXPECT_NE(buffers.back(), nullptr);
  }
  return buffers;
}

// Frees them all; their pixels.
std::vector<uint8_t *> free_many(const std::vector<qvPixelBuffer *> &buffers) {
  std::vector<uint8_t *> pixels;
  for (qvPixelBuffer *b : buffers) {
    pixels.push_back(b->pixels);
    pix_free(b);
  }
  return pixels;
}

// A full-screen anim reloaded into its id: the hundred frames the old one
// leaves are all kept, and the new one's frames land on every one of them.
TEST_F(PixelStore, AFullScreenAnimsFramesAreAllKeptForItsReload) {
  constexpr int kFrames = 100;
  constexpr size_t kFrameBytes = 640 * 480 * 4;
  static_assert(kFrames * kFrameBytes <= PIX_KEPT_BYTES);
  std::vector<uint8_t *> old = free_many(alloc_many(kFrames, 640, 480));
  EXPECT_EQ(pix_kept_bytes(), kFrames * kFrameBytes);
  std::vector<qvPixelBuffer *> reloaded = alloc_many(kFrames, 640, 480);
  EXPECT_EQ(pix_kept_bytes(), 0u);
  std::vector<uint8_t *> now;
  for (qvPixelBuffer *b : reloaded) now.push_back(b->pixels);
  std::sort(old.begin(), old.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, old);
  free_many(reloaded);
}

// A request takes the newest buffer of its size, whatever other sizes are
// kept; the bound pushes out the oldest buffer, of whatever size.
TEST_F(PixelStore, KeptBuffersComeBackNewestFirstAndGoOldestFirst) {
  std::vector<qvPixelBuffer *> made = alloc_many(2, 640, 480);
  made.push_back(pix_alloc(800, 600));
  const std::vector<uint8_t *> a = free_many({made[0]});
  const std::vector<uint8_t *> b = free_many({made[2]});
  const std::vector<uint8_t *> a2 = free_many({made[1]});
  qvPixelBuffer *first = pix_alloc(640, 480), *second = pix_alloc(640, 480), *third = pix_alloc(640, 480);
  qvPixelBuffer *other = pix_alloc(800, 600);
  EXPECT_EQ(first->pixels, a2[0]);
  EXPECT_EQ(second->pixels, a[0]);
  EXPECT_EQ(other->pixels, b[0]);
  EXPECT_EQ(pix_kept_bytes(), 0u);
  EXPECT_EQ(third->untouched, 1);  // none of its size was left: a fresh one
  free_many({first, second, third, other});
  pix_release_kept();
  // One 8 MB buffer over what the bound holds: the first freed goes back.
  constexpr int kHeld = static_cast<int>(PIX_KEPT_BYTES / (8u << 20));
  free_many({pix_alloc(800, 600)});
  const std::vector<uint8_t *> big = free_many(alloc_many(kHeld, 1024, 2048));
  EXPECT_EQ(pix_kept_bytes(), PIX_KEPT_BYTES);  // without the 800x600 one
  std::vector<qvPixelBuffer *> again = alloc_many(kHeld, 1024, 2048);
  EXPECT_EQ(pix_kept_bytes(), 0u);
  for (int i = 0; i < kHeld; ++i) EXPECT_EQ(again[i]->pixels, big[kHeld - 1 - i]) << i;
  free_many(again);
}

using PixelStoreTimed = PixelStore;

// Kept buffers go back to the system once they have waited the idle time
// unused, without any further call into the store.
TEST_F(PixelStoreTimed, KeptBuffersGoBackAfterTheIdleTime) {
  for (int i = 0; i < 3; ++i) pix_free(pix_alloc(512 + 128 * i, 512));
  EXPECT_GT(pix_kept_bytes(), 0u);
  const auto start = std::chrono::steady_clock::now();
  qv_wait_for([] { return pix_kept_bytes() == 0; }, std::chrono::milliseconds(PIX_KEPT_IDLE_MS + 5000));
  EXPECT_EQ(pix_kept_bytes(), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(PIX_KEPT_IDLE_MS / 2));
}

}  // namespace
