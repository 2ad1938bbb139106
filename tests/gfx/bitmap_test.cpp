// Bitmap wrappers, software planes and locks, with and without a display
// adapter that owns every bitmap.
#include "gfx/store/bitmap.h"
#include "gfx/image/image.h"
#include "gfx/kernels/blit.h"

#include "fake_adapter_fixture.h"
#include "gfx/store/gfx_formats.h"
#include "platform/x11/x11_driver.h"
#include "quorvanta/error_codes.h"

#include <vector>

namespace {

using Bitmaps = FakeAdapterTest;

int plane_row_bytes(const qvBitmap *bitmap) { return static_cast<const qvPlane *>(bitmap->handle)->row_bytes; }

TEST_F(Bitmaps, PlaneRowsFollowTheirKind) {
  qvBitmap *alpha = bmp_alloc_alpha(5, 3, 1, nullptr, 0);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(plane_row_bytes(alpha), 8);
  qvBitmap *rgb = bmp_alloc_rgb(17, 2, 0, nullptr);  // row length 20 pixels
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(bmp_get_attr(rgb, 9), 20);
  qvBitmap *mask_of_rgb = bmp_alloc_mask(rgb, 17, 2, 1, nullptr, 0);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 16, 2, 1, nullptr, 0);
  ASSERT_NE(mask_of_rgb, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(plane_row_bytes(mask_of_rgb), 4);
  EXPECT_EQ(plane_row_bytes(mask), 2);
  qvBitmap *pens = bmp_alloc_palette(9, 1, 1);
  ASSERT_NE(pens, nullptr);
  EXPECT_EQ(plane_row_bytes(pens), 12);
  EXPECT_TRUE(bmp_is_palette_buffer(pens));
  EXPECT_FALSE(bmp_is_palette_buffer(alpha));
  // One image frees them all, each with its own kind's free.
  qvImage image = img_of_planes(rgb, pens, mask_of_rgb, alpha);
  img_free(&image);
  EXPECT_TRUE(img_is_empty(image));
  EXPECT_EQ(image.mask, nullptr);
  EXPECT_EQ(image.alpha, nullptr);
  bmp_free_mask(mask);
}

TEST_F(Bitmaps, CallerOwnedPixelsAreLockedAsArgbAndLeftAlone) {
  std::vector<uint32_t> pixels(6 * 2, 0x00ABCDEF);
  qvBitmap *bitmap = bmp_alloc_rgb(6, 2, BMP_ALLOC_EXTERNAL, pixels.data());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bmp_get_attr(bitmap, 16), PIXFMT_ARGB32);
  EXPECT_EQ(bmp_get_attr(bitmap, 9), 6);
  EXPECT_EQ(bmp_get_attr(bitmap, 19), 0);
  qvBitmapLock lock;
  EXPECT_EQ(bmp_lock(bitmap, BMP_LOCK_READ, &lock), 1);
  EXPECT_EQ(lock.pixels, pixels.data());
  EXPECT_EQ(lock.format, PIXFMT_ARGB32);
  EXPECT_EQ(lock.pitch, 6);
  EXPECT_EQ(lock.external, 1);
  bmp_unlock(&lock);
  bmp_free_rgb(bitmap);  // ASan would report a free of the vector's storage
  EXPECT_EQ(pixels[11], 0x00ABCDEFu);
}

// Lent pixels: a bitmap indistinguishable from an allocated one of the size
// (attributes, lock), handed back once when freed; a layout other than the
// allocated one, or an adapter that owns bitmaps, refuses the loan.
TEST_F(Bitmaps, LentPixelsLockLikeAnAllocatedBitmapAndGoBackOnce) {
  struct Owner {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(12 * 3, 0x00123456);
    int given_back = 0;
  } owner;
  auto give_back = [](void *o) { static_cast<Owner *>(o)->given_back++; };
  EXPECT_EQ(bmp_lend_rgb(owner.pixels.data(), 10, 3, 10, give_back, &owner), nullptr);  // allocated rows are 12
  EXPECT_EQ(bmp_lend_rgb(owner.pixels.data(), 10, 3, 12, nullptr, &owner), nullptr);
  qvBitmap *lent = bmp_lend_rgb(owner.pixels.data(), 10, 3, 12, give_back, &owner);
  ASSERT_NE(lent, nullptr);
  qvBitmap *made = bmp_alloc_rgb(10, 3, 0, nullptr);
  for (int id : {0, 9, 10, 13, 16, 17, 18, 19}) EXPECT_EQ(bmp_get_attr(lent, id), bmp_get_attr(made, id)) << id;
  qvBitmapLock a, b;
  ASSERT_NE(bmp_lock(lent, 0, &a), 0);
  ASSERT_NE(bmp_lock(made, 0, &b), 0);
  EXPECT_EQ(a.pixels, owner.pixels.data());
  EXPECT_EQ(std::vector<int32_t>({a.format, a.bytes_per_pixel, a.pitch, a.width, a.height, a.plane, a.external}),
            std::vector<int32_t>({b.format, b.bytes_per_pixel, b.pitch, b.width, b.height, b.plane, b.external}));
  static_cast<uint32_t *>(a.pixels)[12 + 1] = 0xFF00FF;  // writes land in the owner's array
  bmp_unlock(&a);
  bmp_unlock(&b);
  EXPECT_EQ(owner.pixels[13], 0xFF00FFu);
  bmp_free_rgb(made);
  bmp_free_rgb(lent);
  EXPECT_EQ(owner.given_back, 1);

  install(QV_ADAPTER_OWNS_BITMAPS, 0, PIXFMT_ARGB32);
  EXPECT_EQ(bmp_lend_rgb(owner.pixels.data(), 10, 3, 12, give_back, &owner), nullptr);
  EXPECT_EQ(owner.given_back, 1);
}

// Shared pixels: read locks of both bitmaps see the one array; the first
// write lock of either gives that one a copy, so no write reaches the other;
// freeing in either order frees the array once (ASan reports a leak or a
// double free otherwise).
TEST_F(Bitmaps, SharedPixelsAreCopiedAtTheFirstWriteOfEither) {
  auto pixel = [](qvBitmap *b, int i) {
    qvScopedLock l(b, BMP_LOCK_READ);
    return static_cast<const uint32_t *>(l.lock.pixels)[i];
  };
  auto write = [](qvBitmap *b, int i, uint32_t value) {
    qvScopedLock l(b, 0);
    ASSERT_TRUE(l);
    static_cast<uint32_t *>(l.lock.pixels)[i] = value;
  };
  auto read_pixels = [](qvBitmap *b) {
    qvScopedLock l(b, BMP_LOCK_READ);
    return l.lock.pixels;
  };
  for (bool write_the_first : {true, false}) {
    SCOPED_TRACE(write_the_first ? "the first is written" : "the second is written");
    qvBitmap *first = bmp_alloc_rgb(10, 3, 0, nullptr);
    ASSERT_NE(first, nullptr);
    write(first, 0, 0x010203);  // new pixels are not cleared
    write(first, 13, 0x112233);
    qvBitmap *second = bmp_share_rgb(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(read_pixels(first), read_pixels(second));
    for (int id : {0, 9, 10, 16, 19}) EXPECT_EQ(bmp_get_attr(second, id), bmp_get_attr(first, id)) << id;
    EXPECT_EQ(pixel(second, 13), 0x112233u);

    qvBitmap *written = write_the_first ? first : second, *other = write_the_first ? second : first;
    const void *before = read_pixels(other);
    write(written, 13, 0x445566);
    EXPECT_EQ(pixel(written, 13), 0x445566u);
    EXPECT_EQ(pixel(other, 13), 0x112233u);
    EXPECT_EQ(read_pixels(other), before);
    EXPECT_NE(read_pixels(written), before);
    // Each has its own pixels now: writes go where they are made.
    write(other, 0, 0x778899);
    EXPECT_EQ(read_pixels(other), before);
    EXPECT_EQ(pixel(written, 0), 0x010203u);
    bmp_free_rgb(written);
    bmp_free_rgb(other);
  }

  // The last one freed frees the pixels, whichever it is; a third sharer
  // keeps them while the others go.
  qvBitmap *a = bmp_alloc_rgb(4, 4, 0, nullptr);
  qvBitmap *b = bmp_share_rgb(a);
  qvBitmap *c = bmp_share_rgb(b);
  ASSERT_NE(c, nullptr);
  write(a, 5, 0xABCDEF);  // a gets a copy; b and c still share
  EXPECT_EQ(read_pixels(b), read_pixels(c));
  bmp_free_rgb(b);
  EXPECT_NE(pixel(c, 5), 0xABCDEFu);
  write(c, 5, 0x010203);  // the last sharer writes in place
  bmp_free_rgb(a);
  EXPECT_EQ(pixel(c, 5), 0x010203u);
  bmp_free_rgb(c);
}

// Pixels of a large bitmap start as zero bytes that no lock has handed out:
// a fill whose pixel is all zero bytes leaves them so, and every other
// step ends that state before it could make the promise untrue. Each row
// runs its steps on a fresh 320 x 240 bitmap (a mapping of its own) and
// reads every pixel back afterwards.
TEST_F(Bitmaps, UntouchedPixelsReadAsZeroUntilAStepWritesThem) {
  enum Step { kFillBlack, kFillColour, kWriteThroughReadLock, kShareAndWriteCopy };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    bool untouched;     // after the steps
    uint32_t expected;  // every pixel but (0, 0)
    uint32_t first;     // pixel (0, 0)
  };
  const Case cases[] = {
      {"black fill", {kFillBlack}, true, 0, 0},
      {"coloured fill", {kFillColour}, false, 0x123456, 0x123456},
      {"black after colour", {kFillColour, kFillBlack}, false, 0, 0},
      // A reader may write what it was handed: black must then be written.
      {"black after a write through a read lock", {kWriteThroughReadLock, kFillBlack}, false, 0, 0},
      {"read lock alone", {kWriteThroughReadLock}, false, 0, 0xFFFFFF},
      // The copy made for a write starts from the zero bytes.
      {"shared, then the share written", {kFillBlack, kShareAndWriteCopy}, true, 0, 0},
  };
  constexpr int kW = 320, kH = 240;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer: one kept for reuse holds what its last user left.
    pix_release_kept();
    qvBitmap *bitmap = bmp_alloc_rgb(kW, kH, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    int format = -1;
    ASSERT_TRUE(bmp_untouched(bitmap, &format));
    EXPECT_EQ(format, PIXFMT_ARGB32);
    for (Step step : c.steps) {
      switch (step) {
        case kFillBlack:
          bmp_fill_rect(bitmap, 0, 0, kW, kH, 0);
          break;
        case kFillColour:
          bmp_fill_rect(bitmap, 0, 0, kW, kH, 0x123456);
          break;
        case kWriteThroughReadLock: {
          qvScopedLock l(bitmap, BMP_LOCK_READ);
          ASSERT_TRUE(l);
          static_cast<uint32_t *>(l.lock.pixels)[0] = 0xFFFFFF;
          break;
        }
        case kShareAndWriteCopy: {
          qvBitmap *share = bmp_share_rgb(bitmap);
          ASSERT_NE(share, nullptr);
          {
            qvScopedLock l(share, 0);
            ASSERT_TRUE(l);
            const auto *pixels = static_cast<const uint32_t *>(l.lock.pixels);
            EXPECT_EQ(pixels[0], 0u);
            EXPECT_EQ(pixels[static_cast<size_t>(l.lock.pitch) * (kH - 1) + kW - 1], 0u);
          }
          bmp_free_rgb(share);
          break;
        }
      }
    }
    EXPECT_EQ(bmp_untouched(bitmap, &format), c.untouched);
    {
      qvScopedLock l(bitmap, BMP_LOCK_READ);
      ASSERT_TRUE(l);
      const auto *pixels = static_cast<const uint32_t *>(l.lock.pixels);
      EXPECT_EQ(pixels[0] & 0xFFFFFF, c.first);
      size_t other = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = y == 0 ? 1 : 0; x < kW; ++x)
          other += (pixels[static_cast<size_t>(y) * l.lock.pitch + x] & 0xFFFFFF) != c.expected;
      EXPECT_EQ(other, 0u);
    }
    bmp_free_rgb(bitmap);
  }
  // Pixels of a small bitmap come from the heap uncleared: they promise
  // nothing, and a black fill writes them.
  qvBitmap *small = bmp_alloc_rgb(8, 8, 0, nullptr);
  ASSERT_NE(small, nullptr);
  int format = 0;
  EXPECT_FALSE(bmp_untouched(small, &format));
  bmp_free_rgb(small);
}

// New bitmaps of another format after the sharing: the copy for the write
// keeps the shared pixels' format, and pixels of an older format than new
// bitmaps get are not shared at all (a copy converts them).
TEST_F(Bitmaps, ACopyForAWriteKeepsTheSharedPixelsFormat) {
  const int32_t saved = x11_driver.display_pixel_format;
  qvBitmap *first = bmp_alloc_rgb(6, 2, 0, nullptr);
  bmp_fill_rect(first, 0, 0, 6, 2, 0x123456);
  qvBitmap *second = bmp_share_rgb(first);
  ASSERT_NE(second, nullptr);
  x11_driver.display_pixel_format = X11_FORMAT_RGB565;
  {
    qvScopedLock out(second, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.lock.format, PIXFMT_ARGB32);
    static_cast<uint32_t *>(out.lock.pixels)[out.lock.pitch + 1] = 0x00ABCDEF;
  }
  EXPECT_EQ(bmp_get_attr(second, 16), PIXFMT_ARGB32);
  EXPECT_EQ(bmp_read_pixel(second, 1, 1, false) & 0xFFFFFF, 0xABCDEFu);
  EXPECT_EQ(bmp_read_pixel(first, 1, 1, false) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(bmp_share_rgb(first), nullptr);
  x11_driver.display_pixel_format = saved;
  bmp_free_rgb(first);
  bmp_free_rgb(second);
}

TEST_F(Bitmaps, OnlyPlainSoftwarePixelsAreSharedAndNoRawHandleWritesThem) {
  qvBitmap *rgb = bmp_alloc_rgb(6, 2, 0, nullptr);
  qvBitmap *shared = bmp_share_rgb(rgb);
  ASSERT_NE(shared, nullptr);
  qvBitmapLock lock;
  EXPECT_EQ(bmp_lock(rgb->handle, BMP_LOCK_RAW, &lock), 0);  // it would write into both
  EXPECT_NE(bmp_lock(rgb->handle, BMP_LOCK_RAW | BMP_LOCK_READ, &lock), 0);
  bmp_unlock(&lock);
  bmp_free_rgb(shared);
  EXPECT_NE(bmp_lock(rgb->handle, BMP_LOCK_RAW, &lock), 0);  // its own again
  bmp_unlock(&lock);

  std::vector<uint32_t> pixels(8 * 2);
  qvBitmap *external = bmp_alloc_rgb(8, 2, BMP_ALLOC_EXTERNAL, pixels.data());
  qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 2, 1, nullptr, 0);
  EXPECT_EQ(bmp_share_rgb(external), nullptr);
  EXPECT_EQ(bmp_share_rgb(mask), nullptr);
  EXPECT_EQ(bmp_share_rgb(nullptr), nullptr);
  bmp_free_rgb(external);
  bmp_free_mask(mask);
  bmp_free_rgb(rgb);

  install(QV_ADAPTER_OWNS_BITMAPS, 0, PIXFMT_ARGB32);
  qvBitmap *owned = bmp_alloc_rgb(5, 4, 0, nullptr);
  EXPECT_EQ(bmp_share_rgb(owned), nullptr);
  bmp_free_rgb(owned);
}

TEST_F(Bitmaps, AttributesOfMissingAndOrdinaryBitmaps) {
  for (int id : {0, 9, 10, 13, 14, 15, 16, 17, 18, 19}) EXPECT_EQ(bmp_get_attr(nullptr, id), 0) << id;
  qvBitmap *rgb = bmp_alloc_rgb(10, 7, 0, nullptr);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(bmp_get_attr(rgb, 0), 10);
  EXPECT_EQ(bmp_get_attr(rgb, 10), 7);
  EXPECT_EQ(bmp_get_attr(rgb, 17), 0);
  EXPECT_EQ(bmp_get_attr(rgb, 16), PIXFMT_ARGB32);  // no display format yet
  EXPECT_EQ(bmp_get_attr(rgb, 19), 12 * 4);
  EXPECT_EQ(bmp_get_attr(rgb, 15), reinterpret_cast<intptr_t>(rgb->handle));
  EXPECT_EQ(bmp_get_handle_attr(rgb->handle, 0), 10);
  EXPECT_EQ(bmp_get_handle_attr(rgb->handle, 1), 7);
  EXPECT_EQ(bmp_get_handle_attr(rgb->handle, 2), 0);
  // A video bitmap that no adapter handles.
  rgb->video = 1;
  EXPECT_EQ(bmp_get_attr(rgb, 17), 1);
  rgb->video = 0;
  bmp_free_rgb(rgb);
}

TEST_F(Bitmaps, RawHandlesAndWrappersLockByKind) {
  qvBitmap *mask = bmp_alloc_mask(nullptr, 20, 3, 1, nullptr, 0);
  qvBitmap *alpha = bmp_alloc_alpha(20, 3, 1, nullptr, 0);
  ASSERT_NE(mask, nullptr);
  ASSERT_NE(alpha, nullptr);
  qvBitmapLock lock;
  ASSERT_EQ(bmp_lock(mask->handle, BMP_LOCK_RAW, &lock), 1);
  EXPECT_EQ(lock.format, PIXFMT_MASK1);
  EXPECT_EQ(lock.bytes_per_pixel, 1);
  EXPECT_EQ(lock.pitch, 4);
  EXPECT_EQ(lock.plane, 1);
  EXPECT_EQ(lock.width, 20);
  bmp_unlock(&lock);
  ASSERT_EQ(bmp_lock(alpha->handle, BMP_LOCK_RAW, &lock), 1);
  EXPECT_EQ(lock.format, PIXFMT_PLANE8);
  bmp_unlock(&lock);
  // Through the wrapper only the data and row length are filled.
  ASSERT_EQ(bmp_lock(alpha, 0, &lock), 1);
  EXPECT_EQ(lock.pitch, 20);
  EXPECT_EQ(lock.format, 0);
  EXPECT_EQ(lock.plane, 1);
  bmp_unlock(&lock);
  qvBitmap *rgb = bmp_alloc_rgb(3, 3, 0, nullptr);
  ASSERT_NE(rgb, nullptr);
  ASSERT_EQ(bmp_lock(rgb->handle, BMP_LOCK_RAW, &lock), 1);
  EXPECT_EQ(lock.format, PIXFMT_ARGB32);
  EXPECT_EQ(lock.pitch, 4);
  bmp_unlock(&lock);
  qvBitmap other{};
  other.kind = 7;
  other.handle = rgb->handle;
  EXPECT_EQ(bmp_lock(&other, 0, &lock), 0);
  EXPECT_EQ(bmp_lock(nullptr, 0, &lock), 0);
  bmp_free_rgb(rgb);
  bmp_free_mask(mask);
  bmp_free_alpha(alpha);
}

TEST_F(Bitmaps, PlaneLocksAndTheFirstOfTwo) {
  qvBitmap *alpha = bmp_alloc_alpha(4, 2, 1, nullptr, 0);
  ASSERT_NE(alpha, nullptr);
  uint8_t *data = nullptr;
  int row = 0;
  EXPECT_EQ(bmp_lock_plane(alpha, &data, &row, true), reinterpret_cast<intptr_t>(alpha));
  EXPECT_EQ(row, 4);
  uint8_t *a = reinterpret_cast<uint8_t *>(1), *b = reinterpret_cast<uint8_t *>(1);
  int row_a = 9, row_b = 9;
  intptr_t handle = 0;
  EXPECT_EQ(bmp_lock_first_plane(nullptr, nullptr, &a, &row_a, &b, &row_b, false, &handle), 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(row_b, 0);
  EXPECT_EQ(bmp_lock_first_plane(nullptr, alpha, &a, &row_a, &b, &row_b, false, &handle), 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, data);
  qvBitmap *rgb = bmp_alloc_rgb(2, 2, 0, nullptr);
  EXPECT_EQ(bmp_lock_plane(rgb, &data, &row, false), 0);  // not a plane
  bmp_free_rgb(rgb);
  bmp_free_alpha(alpha);
}

TEST_F(Bitmaps, WrappedPlaneDataStaysTheCallers) {
  std::vector<uint8_t> bytes(4 * 2, 9);
  qvBitmap *alpha = bmp_alloc_alpha(4, 2, 0, bytes.data(), 4);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 2, 0, bytes.data(), 2);
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(static_cast<qvPlane *>(alpha->handle)->data, bytes.data());
  EXPECT_EQ(mask->width, 8);
  bmp_free_alpha(alpha);
  bmp_free_mask(mask);
  EXPECT_EQ(bytes[7], 9);
}

TEST_F(Bitmaps, SizesThatDoNotFitFailInsteadOfWrapping) {
  EXPECT_EQ(bmp_alloc_rgb(70000, 70000, 0, nullptr), nullptr);
  EXPECT_EQ(bmp_alloc_alpha(1 << 20, 1 << 12, 0, nullptr, 0), nullptr);
  EXPECT_EQ(bmp_alloc_mask(nullptr, 0, 4, 0, nullptr, 0), nullptr);
  qvBitmap *out = nullptr;
  bool is_palette = false;
  EXPECT_EQ(bmp_alloc_rgb_or_palette(1 << 20, 1 << 20, true, &out, &is_palette), ERR_ALLOCCHUNKY);
  EXPECT_TRUE(is_palette);
  EXPECT_EQ(bmp_alloc_rgb_or_palette(-1, 5, false, &out, &is_palette), ERR_BITMAP);
  ASSERT_EQ(bmp_alloc_rgb_or_palette(2, 2, false, &out, &is_palette), 0);
  EXPECT_EQ(out->kind, BMP_KIND_RGB);
  bmp_free_rgb(out);
}

TEST_F(Bitmaps, AnAdapterThatOwnsBitmapsAllocatesLocksAndFreesThem) {
  install(QV_ADAPTER_OWNS_BITMAPS, 0, PIXFMT_ARGB32);
  qvBitmap *rgb = bmp_alloc_rgb(5, 4, 0, nullptr);
  ASSERT_NE(rgb, nullptr);
  const FakeCall *alloc = fake_adapter().last("AllocBitMap");
  ASSERT_NE(alloc, nullptr);
  EXPECT_EQ(alloc->args, (std::vector<intptr_t>{0, 5, 4, 0}));
  EXPECT_TRUE(alloc->tags.empty());
  EXPECT_EQ(bmp_get_attr(rgb, 9), 5);  // 20 bytes a row at 4 bytes a pixel
  EXPECT_EQ(bmp_get_attr(rgb, 16), PIXFMT_ARGB32);

  std::vector<uint8_t> data(16);
  qvBitmap *mask = bmp_alloc_mask(rgb, 5, 4, 1, data.data(), 2);
  ASSERT_NE(mask, nullptr);
  alloc = fake_adapter().last("AllocBitMap");
  ASSERT_EQ(alloc->tags.size(), 3u);
  EXPECT_EQ(alloc->tags[0].tag, 1u);
  EXPECT_EQ(alloc->tags[0].value, reinterpret_cast<uintptr_t>(rgb->handle));
  EXPECT_EQ(alloc->tags[1].value, reinterpret_cast<uintptr_t>(data.data()));
  EXPECT_EQ(alloc->tags[2].value, 2u);
  qvBitmap *pens = bmp_alloc_palette(3, 3, 1);
  EXPECT_EQ(fake_adapter().last("AllocBitMap")->args[0], BMP_KIND_ALPHA);  // no palette kind announced

  qvBitmapLock lock;
  EXPECT_EQ(bmp_lock(rgb, BMP_LOCK_READ, &lock), 77);
  EXPECT_EQ(fake_adapter().last("LockBitMap")->args[0], 1);
  EXPECT_EQ(lock.pitch, 5);
  bmp_unlock(&lock);
  EXPECT_EQ(fake_adapter().last("UnLockBitMap")->args[0], 77);
  EXPECT_EQ(bmp_lock_plane(pens, nullptr, nullptr, true), 77);
  EXPECT_EQ(fake_adapter().last("LockBitMap")->args[0], 0);
  bmp_unlock_plane(77);

  bmp_free_rgb(rgb);
  bmp_free_mask(mask);
  bmp_free_palette(pens);
  int frees = 0;
  for (const std::string &name : fake_adapter().names()) frees += name == "FreeBitMap";
  EXPECT_EQ(frees, 3);
}

TEST_F(Bitmaps, VideoBitmapsOfAnAdapterAndTheirPreparation) {
  install(QV_ADAPTER_VIDEO_BITMAPS);
  std::vector<uint32_t> pixels(4, 0xFF0000FF);
  qvVideoBitmapRequest request{};
  request.source = pixels.data();
  request.data_ready = 1;
  qvBitmap *video = bmp_alloc_rgb(2, 2, BMP_ALLOC_VIDEO, &request);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->video, 1);
  EXPECT_EQ(video->prepared, 0);
  EXPECT_EQ(bmp_get_attr(video, 17), 0);
  EXPECT_EQ(bmp_prepare_video(video), 0);
  EXPECT_EQ(video->prepared, 1);
  EXPECT_EQ(fake_adapter().last("DoVideoBitMapMethod")->args, (std::vector<intptr_t>{1, 1}));
  bmp_prepare_video(video);  // already prepared: no second call
  int methods = 0;
  for (const std::string &name : fake_adapter().names()) methods += name == "DoVideoBitMapMethod";
  EXPECT_EQ(methods, 1);
  qvBitmapLock lock;
  EXPECT_EQ(bmp_lock(video, 0, &lock), 0);  // an adapter's video bitmap has no pixels here
  bmp_free_rgb(video);
  EXPECT_NE(fake_adapter().last("FreeVideoBitMap"), nullptr);
}

TEST_F(Bitmaps, AForeignAdapterIsNeverEntered) {
  install(QV_ADAPTER_OWNS_BITMAPS);
  fake_adapter().record.w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
  // The foreign-call stub answers 0: the allocation fails without a call.
  EXPECT_EQ(bmp_alloc_rgb(4, 4, 0, nullptr), nullptr);
  EXPECT_TRUE(fake_adapter().calls.empty());
}

}  // namespace
