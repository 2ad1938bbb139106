// The display adapter's record view and its adapter-bitmap operations:
// video bitmap requests, ARGB uploads, read-backs and flag reduction.
#include "gfx/store/adapter_view.h"

#include "fake_adapter_fixture.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"

#include <cstring>
#include <vector>

namespace {

using AdapterView = FakeAdapterTest;

// Returns the first match, or all bits set when the tag is absent, so a missing tag can be told
// from one holding 0.
uintptr_t tag_value(const FakeCall &call, uint32_t tag) {
  for (const qvTagItem &item : call.tags) {
    if (item.tag == tag) return item.value;
  }
  return ~uintptr_t{0};
}

TEST_F(AdapterView, UploadKeysExactlyThePureGreenPixels) {
  install(QV_ADAPTER_VIDEO_BITMAPS);
  // The key is compared without the top byte, so both 0x0000FF00 and 0xFF00FF00 match, while
  // 0x1200FF01 differs in blue and does not.
  const uint32_t pixels[] = {0x0000FF00, 0xFF00FF00, 0x1200FF01, 0x00FE0000 | 0xFF00, 0xFFFFFFFF, 0};
  qvBitmap *bitmap = nullptr;
  // Preset to a value the call would not leave, so that the 0 checked below proves it was written.
  int32_t fell_back = 7;
  ASSERT_EQ(plugin_adapter_upload_pixels(pixels, 0x00FF00, 3, 2, 3, 0, nullptr, &bitmap, nullptr, &fell_back), 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(fell_back, 0);
  EXPECT_EQ(bitmap->video, 1);
  EXPECT_EQ(bitmap->prepared, 1);  // the pixels carry alpha
  const FakeCall *call = fake_adapter().last("AllocVideoBitMap");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args[2] & 0x9, 0x9);
  // Keyed pixels get alpha 0 and the others 0xFF; the alpha that came in is dropped, as 0x1200FF01
  // turning into 0xFF00FF01 shows.
  EXPECT_EQ(call->pixels,
            (std::vector<uint32_t>{0x0000FF00, 0x0000FF00, 0xFF00FF01, 0xFFFEFF00, 0xFFFFFFFF, 0xFF000000}));
  bmp_free_rgb(bitmap);
}

TEST_F(AdapterView, UploadMergesAnAlphaBitmapAndFreesIt) {
  install(QV_ADAPTER_VIDEO_BITMAPS);
  const uint32_t pixels[] = {0x112233, 0x445566};
  qvBitmap *alpha = bmp_alloc_alpha(2, 1, 1, nullptr, 0);
  // Only the second pixel gets alpha, so the expected words show both the merge into the top byte
  // and the first pixel's 0.
  static_cast<qvPlane *>(alpha->handle)->data[1] = 0x40;
  qvBitmap *bitmap = nullptr;
  ASSERT_EQ(plugin_adapter_upload_pixels(pixels, -1, 2, 1, 2, 0, nullptr, &bitmap, &alpha, nullptr), 0);
  // The upload takes over the alpha bitmap and clears the caller's pointer, so the test must not
  // free it.
  EXPECT_EQ(alpha, nullptr);
  EXPECT_EQ(fake_adapter().last("AllocVideoBitMap")->pixels, (std::vector<uint32_t>{0x00112233, 0x40445566}));
  bmp_free_rgb(bitmap);
  // Without key or alpha the pixels are opaque and carry no alpha.
  ASSERT_EQ(plugin_adapter_upload_pixels(pixels, -1, 2, 1, 2, 0, nullptr, &bitmap, nullptr, nullptr), 0);
  EXPECT_EQ(fake_adapter().last("AllocVideoBitMap")->pixels, (std::vector<uint32_t>{0xFF112233, 0xFF445566}));
  // Flag 0x1 tells the adapter that the pixels carry alpha; opaque pixels must be sent without it.
  EXPECT_EQ(fake_adapter().last("AllocVideoBitMap")->args[2] & 0x1, 0);
  bmp_free_rgb(bitmap);
}

TEST_F(AdapterView, ARefusedUploadFailsOrFallsBack) {
  const uint32_t pixels[] = {1, 2};
  qvBitmap *bitmap = nullptr;
  int32_t fell_back = 0;
  install(QV_ADAPTER_VIDEO_BITMAPS);
  fake_adapter().refuse_alloc = true;
  EXPECT_EQ(plugin_adapter_upload_pixels(pixels, -1, 2, 1, 2, 0, nullptr, &bitmap, nullptr, &fell_back), ERR_BITMAP);
  install(QV_ADAPTER_VIDEO_BITMAPS | QV_ADAPTER_UPLOAD_FALLBACK);
  // With the fallback flag a refusal is reported as success with no bitmap. Callers have to look
  // at fell_back as well as the return code before using the result.
  EXPECT_EQ(plugin_adapter_upload_pixels(pixels, -1, 2, 1, 2, 0, nullptr, &bitmap, nullptr, &fell_back), 0);
  EXPECT_EQ(fell_back, 1);
  EXPECT_EQ(bitmap, nullptr);
}

TEST_F(AdapterView, FromArgbTriesTheAdapterFirst) {
  install(QV_ADAPTER_VIDEO_BITMAPS);
  const uint32_t pixels[] = {0x00FF00, 0x123456};
  qvBitmap *rgb = nullptr, *mask = nullptr, *alpha = nullptr;
  // The key asks for transparency, yet no mask comes back: a video bitmap carries it in its own
  // pixels.
  ASSERT_EQ(bmp_from_argb(pixels, 0x00FF00, 2, 1, 2, true, 0, nullptr, &rgb, &mask, &alpha), 0);
  EXPECT_EQ(rgb->video, 1);
  EXPECT_EQ(mask, nullptr);
  bmp_free_rgb(rgb);
}

TEST_F(AdapterView, ReadBackTakesAlphaByFormat) {
  install(QV_ADAPTER_VIDEO_BITMAPS, 0, PIXFMT_RGBA32);
  qvBitmap *target = bmp_alloc_rgb(2, 1, 0, nullptr);
  qvBitmap video{};
  video.handle = &video;
  const uint32_t rgba[] = {0x11223380, 0x445566FF};  // RRGGBBAA words
  // The fake keeps the read-back as raw bytes, so the words are copied in, in memory order.
  fake_adapter().read_pixels.resize(sizeof rgba);
  std::memcpy(fake_adapter().read_pixels.data(), rgba, sizeof rgba);
  fake_adapter().read_format = PIXFMT_RGBA32;
  fake_adapter().read_alpha = 1;
  qvBitmap *alpha = nullptr;
  ASSERT_EQ(plugin_adapter_read_pixels(&video, target, 2, 1, &alpha), 0);
  EXPECT_EQ(bmp_read_pixel(target, 0, 0, false), 0x112233u);
  EXPECT_EQ(bmp_read_pixel(target, 1, 0, false), 0x445566u);
  ASSERT_NE(alpha, nullptr);
  const uint8_t *bytes = static_cast<qvPlane *>(alpha->handle)->data;
  EXPECT_EQ(bytes[0], 0x80);  // byte 0 of the little-endian word
  EXPECT_EQ(bytes[1], 0xFF);
  // Pixels obtained from the adapter have to be handed back to it after conversion; the failing
  // read below is held to the same rule.
  EXPECT_NE(fake_adapter().last("FreeVideoPixels"), nullptr);
  bmp_free_alpha(alpha);

  fake_adapter().read_format = PIXFMT_RGB24;
  // Forget the earlier calls, or the FreeVideoPixels of the successful read would satisfy the
  // check after the failing one.
  fake_adapter().calls.clear();
  EXPECT_EQ(plugin_adapter_read_pixels(&video, target, 2, 1, &alpha), ERR_WRONGUSAGE);
  // The pointer still held the bitmap freed above, so this shows that the call clears it even when
  // the format is rejected.
  EXPECT_EQ(alpha, nullptr);
  EXPECT_NE(fake_adapter().last("FreeVideoPixels"), nullptr);

  fake_adapter().read_pixels.clear();
  EXPECT_EQ(plugin_adapter_read_pixels(&video, target, 2, 1, &alpha), ERR_READVIDEOPIXELS);
  // The read buffer is still empty here, so this also shows that a missing target takes precedence
  // over a failed read.
  EXPECT_EQ(plugin_adapter_read_pixels(&video, nullptr, 2, 1, &alpha), ERR_LOCKBMAP);
  bmp_free_rgb(target);
}

TEST_F(AdapterView, FlagsAreGrantedWordByWord) {
  // With no adapter installed, not one of these flags is granted, alone or together.
  for (int flags : {0x8, 0x20, 0x4, 0x10, 0x40, 0x80, 0x200, 0x400, 0xFFFF})
    EXPECT_EQ(plugin_adapter_bitmap_flags(flags), 0) << flags;
  install(QV_ADAPTER_VIDEO_BITMAPS | QV_ADAPTER_GRANTS_0x20, 0, 10, 0x1 | 0x8 | 0x20);
  // Asking for everything returns just the granted subset, so callers must go on with the returned
  // flags, not the ones they asked for.
  EXPECT_EQ(plugin_adapter_bitmap_flags(0xFFFF), 0x8 | 0x20 | 0x4 | 0x80 | 0x400);
  EXPECT_EQ(plugin_adapter_bitmap_flags(0x10 | 0x40 | 0x1), 0);
  // The first word is 0 this time, so these three flags come from the last word alone, and none of
  // them was granted by the previous setup.
  install(0, 0, 10, 0x2 | 0x4 | 0x10);
  EXPECT_EQ(plugin_adapter_bitmap_flags(0xFFFF), 0x10 | 0x40 | 0x200);
}

// The fade of composed images (request 2, flag 0x2) is granted by no word
// of any adapter.
TEST_F(AdapterView, TheFadeOfComposedImagesIsNeverGranted) {
  EXPECT_EQ(plugin_adapter_bitmap_flags(2), 0);
  // Even with all bits set in every word the flag stays refused, both alone and among others.
  install(0xFFFFFFFF, 0xFFFFFFFF, 10, 0xFFFFFFFF);
  EXPECT_EQ(plugin_adapter_bitmap_flags(2), 0);
  EXPECT_EQ(plugin_adapter_bitmap_flags(0xFFFF) & 0x2, 0);
}

TEST_F(AdapterView, VideoRequestsBuildTheirTagLists) {
  install(QV_ADAPTER_VIDEO_BITMAPS);
  // A software source with a mask: an ARGB array with alpha from the mask.
  qvBitmap *rgb = bmp_alloc_rgb(2, 1, 0, nullptr);
  bmp_fill_rect(rgb, 0, 0, 2, 1, 0x010203);
  qvBitmap *mask = bmp_alloc_mask(rgb, 2, 1, 1, nullptr, 0);
  // Touches the second pixel only, so the mask differs between the two: the upload below expects
  // alpha 0 for the first and 0xFF for the second.
  bmp_write_pixel(mask, 1, 0, 0, true);
  const double transform[4] = {1, 2, 3, 4};
  qvVideoBitmapRequest request{};
  request.source = rgb;
  request.mask = mask;
  request.values[0] = 11, request.values[1] = 12, request.values[2] = 13;
  request.transform = transform;
  request.transform_flag = 1;
  int32_t prepared = 0;
  void *handle = plugin_adapter_alloc_bitmap(2, 1, 0, &prepared, &request);
  ASSERT_NE(handle, nullptr);
  const FakeCall *call = fake_adapter().last("AllocVideoBitMap");
  EXPECT_EQ(call->pixels, (std::vector<uint32_t>{0x00010203, 0xFF010203}));
  EXPECT_EQ(call->args[2], 0x1);
  EXPECT_EQ(prepared, 1);
  // The request's values travel as tags: values[0] under tag 2 and values[2] under tag 4, with the
  // transform under tag 5 and a video source's handle under tag 1.
  EXPECT_EQ(tag_value(*call, 2), 11u);
  EXPECT_EQ(tag_value(*call, 4), 13u);
  EXPECT_NE(tag_value(*call, 5), reinterpret_cast<uintptr_t>(transform));  // a copy
  // A source that is a video bitmap already hands its handle on.
  qvBitmap video{};
  video.video = 1;
  video.handle = &video;
  // Reset the whole request, so that no mask or transform from the first call leaks into the
  // second.
  request = qvVideoBitmapRequest{};
  request.source = &video;
  request.values_flag = 1;
  request.values[2] = 5;
  plugin_adapter_alloc_bitmap(2, 1, 0, nullptr, &request);
  // Fetched again because the earlier pointer refers to the first call's record.
  call = fake_adapter().last("AllocVideoBitMap");
  EXPECT_EQ(tag_value(*call, 1), reinterpret_cast<uintptr_t>(&video));
  EXPECT_EQ(call->args[2], 0x2);
  EXPECT_EQ(tag_value(*call, 4), 5u);
  // Without a transform the tag is left out altogether instead of being sent as null.
  EXPECT_EQ(tag_value(*call, 5), ~uintptr_t{0});
  // The request only borrowed the source and its mask, so the test still owns and frees both.
  bmp_free_mask(mask);
  bmp_free_rgb(rgb);
}

TEST_F(AdapterView, WordsOfTheRecord) {
  // Without an adapter the accessors still answer: no record, ARGB32 as the format, and false even
  // for an empty set of flags.
  EXPECT_EQ(gfx_adapter(), nullptr);
  EXPECT_EQ(gfx_adapter_format(), PIXFMT_ARGB32);
  EXPECT_FALSE(gfx_adapter_has(0));
  install(QV_ADAPTER_OWNS_BITMAPS, 0x5, PIXFMT_RGB565);
  // The view hands out the installed record itself, not a copy, so the addresses must match.
  EXPECT_EQ(gfx_adapter(), &fake_adapter().record);
  EXPECT_EQ(gfx_adapter_format(), PIXFMT_RGB565);
  EXPECT_EQ(gfx_adapter_operations(), 0x5u);
  EXPECT_TRUE(gfx_adapter_has(QV_ADAPTER_OWNS_BITMAPS));
  EXPECT_FALSE(gfx_adapter_has(QV_ADAPTER_VIDEO_BITMAPS));
}

}  // namespace
