// Snapshots of pictures, vector pictures rebuilt at another size, and the
// whole-display refresh while double buffering and with videos on the
// display.
#include <gtest/gtest.h>

#include "display/window/bgpic_display.h"
#include "display/window/display_present.h"
#include "display/window/display_refresh.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "support/display_services_scope.h"

namespace {

using qvSnapshotTest = qvDisplayCorePictureTest;

std::vector<uint32_t> rect_of(qvBitmap *b, int x, int y, int w, int h) {
  qvScopedLock lock(b, BMP_LOCK_READ);
  std::vector<uint32_t> out;
  const auto *pixels = static_cast<const uint32_t *>(lock.lock.pixels);
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) out.push_back(pixels[static_cast<size_t>(row) * lock.lock.pitch + col]);
  return out;
}

TEST_F(qvSnapshotTest, ShownPictureSnapshotsIntoTheSecondBufferOthersIntoFreshBitmaps) {
  qvBitmap *rgb = nullptr, *pixels = nullptr;
  bool fresh = true;
  ASSERT_EQ(bgpic_snapshot_buffers(pic, 4, 5, 6, 7, &rgb, &pixels, &fresh), 0);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(rgb, d->pic2.rgb);
  EXPECT_EQ(rect_of(rgb, 4, 5, 6, 7), numbered_pixels(4, 5, 6, 7));

  qvBGPic *other = nullptr;
  ASSERT_EQ(bgpic_new(numbered_bitmap(16, 12), nullptr, 16, 12, &other), 0);
  ASSERT_EQ(bgpic_snapshot_buffers(other, 2, 3, 4, 5, &rgb, &pixels, &fresh), 0);
  EXPECT_TRUE(fresh);
  EXPECT_NE(rgb, d->pic2.rgb);
  EXPECT_EQ(rgb->width, 16);
  EXPECT_EQ(rect_of(rgb, 2, 3, 4, 5), numbered_pixels(2, 3, 4, 5));
  bmp_free_rgb(rgb);

  // On a layer-scaled display the own picture is composed at its script
  // size from its sized set, into fresh bitmaps.
  d->scale_flags.layerscale = 1;
  d->scale_width = 640;
  d->scale_height = 480;
  ASSERT_EQ(bgpic_snapshot_buffers(pic, 0, 0, 8, 8, &rgb, &pixels, &fresh), 0);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(rgb->width, 320);
  EXPECT_EQ(rect_of(rgb, 0, 0, 8, 8), numbered_pixels(0, 0, 8, 8));
  bmp_free_rgb(rgb);
  d->scale_flags.layerscale = 0;
  d->scale_width = d->scale_height = 0;
  bgpic_free_record(other);
}

std::vector<int32_t> built;
int32_t build_plain(const qvBGPic *, int32_t width, int32_t height, bool, qvImage *out) {
  built = {width, height};
  out->rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  bmp_fill_rect(out->rgb, 0, 0, width, height, 0x336699);
  return 0;
}

TEST_F(qvSnapshotTest, VectorPicturesAreRenderedAnewAtEverySize) {
  qvDisplayServicesScope services;
  services.table.build_vector = build_plain;
  services.install();
  qvBGPic *vector = nullptr;
  ASSERT_EQ(bgpic_new(numbered_bitmap(20, 10), nullptr, 20, 10, &vector), 0);
  vector->vector = 1;
  ASSERT_EQ(bgpic_resize(vector, 40, 30, false), 0);
  EXPECT_EQ(built, (std::vector<int32_t>{40, 30}));
  EXPECT_EQ(rect_of(vector->sized->rgb, 39, 29, 1, 1), std::vector<uint32_t>{0x336699});
  // Raster pictures are scaled from their base set.
  built.clear();
  ASSERT_EQ(bgpic_resize(pic, 640, 480, false), 0);
  EXPECT_TRUE(built.empty());
  EXPECT_EQ(rect_of(pic->sized->rgb, 20, 10, 1, 1), numbered_pixels(10, 5, 1, 1));
  // Without a builder a vector picture is scaled like a raster one.
  services.table.build_vector = nullptr;
  services.install();
  ASSERT_EQ(bgpic_resize(vector, 20, 10, false), 0);
  EXPECT_EQ(rect_of(vector->sized->rgb, 3, 4, 1, 1), numbered_pixels(3, 4, 1, 1));
  bgpic_free_record(vector);
}

qvDisplay *videos_of = nullptr;
int32_t refresh_videos(qvDisplay *display) {
  videos_of = display;
  return ERR_WRONGUSAGE;
}

TEST_F(qvSnapshotTest, DoubleBufferedDisplayRefreshesFromItsFrontBufferThenItsVideos) {
  qvDisplayServicesScope services;
  services.table.media.refresh_videos = refresh_videos;
  services.install();
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  d->back2.rgb = bmp_alloc_rgb(320, 240, 0, nullptr);
  bmp_fill_rect(d->back2.rgb, 0, 0, 320, 240, 0x0000FF);
  d->dbuf_on = 1;
  videos_of = nullptr;
  // The videos are redrawn last and their result is the refresh's.
  EXPECT_EQ(gfx_refresh_display(cc.state(), d, 0), ERR_WRONGUSAGE);
  EXPECT_EQ(videos_of, d);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 320, 240, 0, 0, 0, 0, 320, 240}));
  EXPECT_EQ(s.calls[0].pixels[0], 0x0000FFu);

  // Not whole: the dirty boxes, one present each, and the list is emptied.
  // (A full list would stand for the whole picture.)
  d->dirty.boxes = static_cast<qvBox *>(std::calloc(4, sizeof(qvBox)));
  d->dirty.capacity = 4;
  d->dirty.boxes[0] = qvBox{1, 2, 3, 4};
  d->dirty.boxes[1] = qvBox{10, 10, 19, 11};
  d->dirty.count = 2;
  ASSERT_EQ(gfx_present_buffer(d, false, 0), 0);
  ASSERT_EQ(s.calls.size(), 3u);
  EXPECT_EQ(s.calls[1].words, (std::vector<intptr_t>{1, 320, 240, 1, 2, 1, 2, 3, 3}));
  EXPECT_EQ(s.calls[2].words, (std::vector<intptr_t>{1, 320, 240, 10, 10, 10, 10, 10, 2}));
  EXPECT_EQ(d->dirty.count, 0);

  // Without double buffering the composed picture goes, then the videos.
  d->dbuf_on = 0;
  videos_of = nullptr;
  EXPECT_EQ(gfx_refresh_display(cc.state(), d, 0), ERR_WRONGUSAGE);
  EXPECT_EQ(videos_of, d);
  EXPECT_EQ(s.calls.back().pixels[321], numbered_pixels(1, 1, 1, 1)[0]);
}

}  // namespace
