// The draw-picture routine through explicit destinations and a display's
// buffers: clipping by source position and clip region, the off-screen
// display, shaped clip regions per source kind, the target mask under the
// mask modes, the sprite path through a recording compositor, and the
// scaled front buffer.
#include "display/window/draw_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display/pictures/screen_sprite.h"
#include "display/window/bgpic_display.h"
#include "display/window/display_present.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "quorvanta/plugin.h"
#include "support/display_services_scope.h"

namespace {

// Passes small bitmaps to disp_draw_image in a qvDrawImage record and reads single pixels back to
// see where the draw landed. A case that sets a destination bitmap looks there; the others leave
// it null, and the draw goes to the buffers, target mask, compositor or satellites of the
// fixture's display d. DrawImage gives d its background, and the fixtures derived from it add a
// shaped clip region or two sprites. Compositor calls gather in one static list, which has to be
// cleared between draws that are judged separately.
constexpr uint32_t kBlank = 0x00112233;

// A plain draw of a whole source of the size at (x, y).
qvDrawImage draw_of(qvBitmap *src, int width, int height, int x, int y) {
  // Source and drawn size are equal, so nothing is scaled. The destination size of 64 by 64 fits
  // the bitmaps of the cases; a draw into the display's own buffers has to set 640 by 480 instead.
  qvDrawImage a{};
  a.src.rgb = src;
  a.x = x;
  a.y = y;
  a.width = width;
  a.height = height;
  a.src.width = width;
  a.src.height = height;
  a.dst.width = 64;
  a.dst.height = 64;
  // Zero would not do for "none" here, because 0 is a real pen: the shaped clip case uses it as
  // its transparent one.
  a.transparent_pen = -1;
  a.palette_mode = a.pen = a.dither_mode = -1;
  return a;
}

// The caller owns the bitmap and frees it with bmp_free_rgb.
qvBitmap *filled(int width, int height, uint32_t colour) {
  qvBitmap *b = bmp_alloc_rgb(width, height, 0, nullptr);
  bmp_fill_rect(b, 0, 0, width, height, colour);
  return b;
}

// Drops the top byte, so comparisons see the colour alone.
uint32_t pixel(qvBitmap *b, int x, int y) { return bmp_read_pixel(b, x, y, false) & 0xFFFFFF; }
bool bit(qvBitmap *mask, int x, int y) { return bmp_read_pixel(mask, x, y, true) != 0; }
uint8_t byte(qvBitmap *plane, int x, int y) {
  qvScopedPlane p(plane, false);
  // Steps by the plane's row length, which may exceed its width; the lock object lives until the
  // byte has been read.
  return p.data[y * p.row_bytes + x];
}

// A mask of the size whose bits are set in the left `set` columns.
qvBitmap *left_mask(int width, int height, int set) {
  qvBitmap *mask = bmp_alloc_mask(nullptr, width, height, 1, nullptr, 0);
  bmp_combine_mask(nullptr, 0, 0, mask, 0, 0, 0, 0, MASKVANILLACOPY, nullptr, 0);
  // Writes the left columns alone, so left_mask(16, 8, 4) sets x 0 to 3 in all 8 rows. The caller
  // frees the mask.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < set; ++x) bmp_write_pixel(mask, x, y, MASKVISIBLE, true);
  return mask;
}

// Every call of the compositor, with its options.
struct qvComposeCall {
  // The order matters: recording_compositor fills the record by position.
  int32_t x, y, width, height, options;
};
std::vector<qvComposeCall> &compose_calls() {
  static std::vector<qvComposeCall> calls;
  return calls;
}
// Takes the place of compose_rect in the services table. It draws nothing, so the pixels a case
// reads come from the draw itself and not from sprites.
int32_t recording_compositor(qvVmState *, qvDisplay *, qvBGPic *, qvImage *, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t options) {
  compose_calls().push_back({x, y, width, height, options});
  return 0;
}

class DrawImage : public qvDisplayCoreOneTest {
 protected:
  void SetUp() override {
    qvDisplayCoreOneTest::SetUp();
    // Starts from the services in force, so a case replaces one slot and keeps the others; the
    // change takes effect with install().
    services.table = *disp_services();
    ASSERT_EQ(bgpic_set_display_background(d, d->bgpic), 0);
  }
  void TearDown() override {
    bgpic_free_display_background(d);
    compose_calls().clear();
    // Undoes what cases leave in the shared graphics state, such as the XOR mask mode.
    gfx_reset_state();
    qvDisplayCoreOneTest::TearDown();
  }
  qvDisplayServicesScope services;
};

TEST_F(DrawImage, ANegativeSourcePositionDrawsNothing) {
  qvBitmap *src = filled(8, 8, 0xFF0000);
  qvBitmap *dst = filled(64, 64, kBlank);
  // One negative coordinate is enough to drop the whole draw: it is not trimmed to the part that
  // lies inside the source.
  for (const auto &[sx, sy] : {std::pair{-1, 0}, std::pair{0, -3}}) {
    qvDrawImage a = draw_of(src, 4, 4, 10, 10);
    a.src_x = sx;
    a.src_y = sy;
    a.dst.rgb = dst;
    disp_draw_image(a);
    EXPECT_EQ(pixel(dst, 12, 12), kBlank);
  }
  // The same draw from source position 0 is the control: it shows that (12, 12) is inside the
  // drawn square, 10 to 13 each way.
  qvDrawImage a = draw_of(src, 4, 4, 10, 10);
  a.dst.rgb = dst;
  disp_draw_image(a);
  EXPECT_EQ(pixel(dst, 12, 12), 0xFF0000u);
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
}

TEST_F(DrawImage, ADestinationLeftOfTheClipRegionShiftsTheSourceAndNarrowsTheWidth) {
  qvBitmap *src = numbered_bitmap(20, 4);
  qvBitmap *dst = filled(64, 64, kBlank);
  qvClipRegion clip{};
  clip.x = 10;
  clip.y = 0;
  clip.width = 12;
  clip.height = 50;
  // Drawn at x 5 against a region from 10 to 21: five columns are cut on the left, the source
  // starts at column 5, and of the 15 left over 12 fit.
  qvDrawImage a = draw_of(src, 20, 4, 5, 0);
  a.dst.rgb = dst;
  a.clip = &clip;
  disp_draw_image(a);
  EXPECT_EQ(pixel(dst, 9, 0), kBlank);
  EXPECT_EQ(pixel(dst, 10, 0), 5u);  // source column 5
  // The numbered bitmap holds row << 12 | column. Destination x 21 is source column 21 - 5 = 16 in
  // row 1.
  EXPECT_EQ(pixel(dst, 21, 1), (1u << 12) | 16);
  EXPECT_EQ(pixel(dst, 22, 0), kBlank);  // the region's right edge
  a.flags = DRAWF_NOCLIPREGION;
  disp_draw_image(a);
  // Without the region source column 0 lands at x 5. Its value in row 0 is 0, which still differs
  // from kBlank.
  EXPECT_EQ(pixel(dst, 5, 0), 0u);
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
}

TEST_F(DrawImage, WithoutADisplayOnlyOffscreenDrawsReachAnExplicitDestination) {
  qvDisplay *current = disp_globals().current;
  // Taken away for the case and put back at the end, since the fixture's teardown runs after it.
  disp_globals().current = nullptr;
  auto *offscreen = static_cast<qvDisplay *>(std::calloc(1, sizeof(qvDisplay)));
  offscreen->target_type = 3;
  gfx_state().offscreen = offscreen;
  qvBitmap *src = filled(4, 4, 0x00FF00);
  qvBitmap *dst = filled(64, 64, kBlank);
  qvDrawImage a = draw_of(src, 4, 4, 1, 1);
  // An explicit destination alone is not enough: without a current display the draw also needs the
  // off-screen flag and an off-screen display.
  a.dst.rgb = dst;
  disp_draw_image(a);
  EXPECT_EQ(pixel(dst, 2, 2), kBlank);
  a.flags = DRAWF_OFFSCREEN;
  disp_draw_image(a);
  EXPECT_EQ(pixel(dst, 2, 2), 0x00FF00u);
  // The off-screen display must not be left behind as the current one.
  EXPECT_EQ(disp_globals().current, nullptr);
  gfx_state().offscreen = nullptr;
  // Moves to rows not painted before, so the earlier successful draw cannot hide a wrong one. The
  // pointer is cleared first, as the record is freed below.
  a.y = 10;
  disp_draw_image(a);  // no off-screen display: nothing
  EXPECT_EQ(pixel(dst, 2, 11), kBlank);
  std::free(offscreen);
  disp_globals().current = current;
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
}

// A shaped region over (0, 0)-(16, 8) whose left 4 columns are open; the
// picture is drawn at (2, 0), so its columns 0 and 1 are inside, 2 and up
// outside.
class ShapedClip : public DrawImage {
 protected:
  void SetUp() override {
    DrawImage::SetUp();
    clip.width = 16;
    clip.height = 8;
    clip.mask = left_mask(16, 8, 4);
    // Shaped draws cut the source's mask or alpha in this scratch plane, so it has to exist before
    // the first of them.
    ASSERT_EQ(gfx_clip_scratch_create(), 0);
  }
  void TearDown() override {
    bmp_free_mask(clip.mask);
    DrawImage::TearDown();
  }
  qvClipRegion clip{};
};

TEST_F(ShapedClip, EverySourceKindIsCutByTheMask) {
  enum Kind { kPlain, kMasked, kAlpha, kPens };
  for (Kind kind : {kPlain, kMasked, kAlpha, kPens}) {
    SCOPED_TRACE(kind);
    qvBitmap *src = kind == kPens ? nullptr : filled(6, 4, 0xABCDEF);
    // All six columns are set, so this mask hides nothing and a missing column is the work of the
    // clip region. The alpha plane of 255 below serves the same end.
    qvBitmap *mask = kind == kMasked ? left_mask(6, 4, 6) : nullptr;
    qvBitmap *alpha = kind == kAlpha ? bmp_alloc_alpha(6, 4, 0, nullptr, 0) : nullptr;
    if (alpha != nullptr) bmp_fill_plane_rect(alpha, 0, 0, 6, 4, 255);
    qvBitmap *pens = kind == kPens ? bmp_alloc_palette(6, 4, 0) : nullptr;
    if (pens != nullptr) bmp_fill_plane_rect(pens, 0, 0, 6, 4, 7);
    qvBitmap *dst = filled(64, 64, kBlank);
    qvBitmap *dst_pens = bmp_alloc_palette(64, 64, 1);
    uint32_t palette[256] = {};
    palette[7] = 0xABCDEF;
    qvDrawImage a = draw_of(src, 6, 4, 2, 0);
    a.src.mask = mask;
    a.src.alpha = alpha;
    a.src.pixels = pens;
    // Source and destination share one palette, so the remap finds the colour of pen 7 at pen 7
    // again.
    a.src.palette = palette;
    a.transparent_pen = kind == kPens ? 0 : -1;
    a.dst.rgb = kind == kPens ? nullptr : dst;
    a.dst.pixels = kind == kPens ? dst_pens : nullptr;
    a.dst.palette = palette;
    a.dst.depth = 8;
    a.palette_mode = PALETTEMODE_REMAP;
    a.clip = &clip;
    disp_draw_image(a);
    if (kind == kPens) {
      // The picture starts at x 2, so x 3 is source column 1, inside the open columns 0 to 3, and
      // x 4 is source column 2, just outside.
      EXPECT_EQ(byte(dst_pens, 3, 1), 7);
      EXPECT_EQ(byte(dst_pens, 4, 1), 0);  // the transparent pen outside
    } else {
      EXPECT_EQ(pixel(dst, 3, 1), 0xABCDEFu);
      EXPECT_EQ(pixel(dst, 4, 1), kBlank);
    }
    // The source parts stay as they were: the cut went to the scratch plane.
    if (alpha != nullptr) {
      // Source column 4 lies outside the open part, so it would have changed had the cut been made
      // in the source itself.
      EXPECT_EQ(byte(alpha, 4, 1), 255);
    }
    if (mask != nullptr) {
      EXPECT_TRUE(bit(mask, 4, 1));
    }
    // Gathers the planes of this kind, null where it has none, so that one call frees them.
    qvImage planes = img_of_planes(src, pens, mask, alpha);
    img_free(&planes);
    bmp_free_rgb(dst);
    bmp_free_palette(dst_pens);
  }
}

TEST_F(DrawImage, TheTargetMaskFollowsTheMaskModeUnlessAnRgbDestinationWasDrawn) {
  qvBitmap *mask = left_mask(64, 64, 12);  // columns 0-11 set
  d->target_type = TARGET_MASK;
  d->target.mask = mask;
  gfx_state().mask_mode = MASKXOR;
  qvBitmap *src = filled(8, 2, 0xFFFFFF);
  // Columns 8 to 11 were set and go clear, 12 to 15 were clear and become set; the source is two
  // rows high, so row 2 stays as it was.
  disp_draw_image(draw_of(src, 8, 2, 8, 0));  // columns 8-15 toggled
  EXPECT_TRUE(bit(mask, 7, 0));
  EXPECT_FALSE(bit(mask, 8, 0));
  EXPECT_FALSE(bit(mask, 11, 1));
  EXPECT_TRUE(bit(mask, 12, 1));
  EXPECT_FALSE(bit(mask, 12, 2));
  qvBitmap *dst = filled(64, 64, kBlank);
  qvDrawImage a = draw_of(src, 8, 2, 8, 0);
  a.dst.rgb = dst;
  // Column 15 tells the modes apart: it was set by the first draw, so a second XOR would clear it,
  // while the copy leaves it set.
  disp_draw_image(a);  // MASKVANILLACOPY: all set
  EXPECT_TRUE(bit(mask, 8, 0));
  EXPECT_TRUE(bit(mask, 15, 1));
  EXPECT_EQ(pixel(dst, 8, 0), 0xFFFFFFu);
  // The display lets go of the mask before it is freed, or teardown would find a dangling target.
  d->target_type = DISPLAY_TYPE;
  d->target.mask = nullptr;
  bmp_free_mask(mask);
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
}

// A display adapter that owns every bitmap and pads the rows of its planes.
struct PaddedBitmap {
  // The pitch counts pixels for RGB and bytes for the other kinds, hence the factor of bytes in
  // the size of the data.
  int32_t width, height, pitch, bytes;
  std::vector<uint8_t> data;
};
void *padded_alloc(int32_t kind, int32_t width, int32_t height, int32_t, const qvTagItem *) {
  const int32_t bytes = kind == BMP_KIND_RGB ? 4 : 1;
  // An alpha plane 6 wide gets rows of 6 + 13 = 19 bytes, a mask 16 wide rows of 2 + 5 = 7, so
  // code that takes the width for the row length goes wrong.
  const int32_t pitch = kind == BMP_KIND_MASK ? (width + 7) / 8 + 5 : width + 13;
  return new PaddedBitmap{width, height, pitch, bytes, std::vector<uint8_t>(size_t(pitch) * height * bytes)};
}
void padded_free(void *bitmap) { delete static_cast<PaddedBitmap *>(bitmap); }
// Hands out the bitmap's own memory with its padded pitch. Nothing is copied, so padded_unlock has
// nothing to write back.
intptr_t padded_lock(void *handle, int32_t, qvAdapterBitmapLock *lock, intptr_t) {
  auto *b = static_cast<PaddedBitmap *>(handle);
  lock->pixels = b->data.data();
  lock->pitch = b->pitch;
  lock->pixel_format = b->bytes == 4 ? 10 : 14;
  lock->bytes_per_pixel = b->bytes;
  lock->width = b->width;
  lock->height = b->height;
  return 1;
}
void padded_unlock(intptr_t) {}

TEST_F(ShapedClip, AnAdaptersPaddedAlphaPlaneIsWrittenWithItsOwnRowLength) {
  qvPluginBase record{};
  record.w[QVPW_CAPABILITIES] = PLUGINCAPS_DISPLAYADAPTER;
  record.w[QVPW_DISPLAY_ADAPTER_FLAGS] = QV_ADAPTER_OWNS_BITMAPS;
  record.w[QVPW_ADAPTER_PIXEL_FORMAT] = 10;
  record.w[QVPW_AllocBitMap] = reinterpret_cast<uintptr_t>(&padded_alloc);
  record.w[QVPW_FreeBitMap] = reinterpret_cast<uintptr_t>(&padded_free);
  record.w[QVPW_LockBitMap] = reinterpret_cast<uintptr_t>(&padded_lock);
  record.w[QVPW_UnLockBitMap] = reinterpret_cast<uintptr_t>(&padded_unlock);
  // Registered before the bitmaps are made, so that they come from padded_alloc. The fixture's
  // clip mask is older than the adapter, which is why the case makes its own.
  disp_set_adapter(&record);
  qvBitmap *clip_mask = left_mask(16, 8, 4);
  qvBitmap *src = filled(6, 4, 0xABCDEF);
  qvBitmap *alpha = bmp_alloc_alpha(6, 4, 0, nullptr, 0);
  bmp_fill_plane_rect(alpha, 0, 0, 6, 4, 255);
  qvBitmap *dst = filled(64, 64, kBlank);
  qvClipRegion shaped = clip;
  shaped.mask = clip_mask;
  qvDrawImage a = draw_of(src, 6, 4, 2, 0);
  a.src.alpha = alpha;
  a.dst.rgb = dst;
  a.clip = &shaped;
  a.flags = DRAWF_OFFSCREEN;
  disp_draw_image(a);
  // Row 0 starts at offset 0 whatever the row length, so a wrong one shows from row 1 on; hence
  // all four rows are read.
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(pixel(dst, 3, row), 0xABCDEFu) << row;
    EXPECT_EQ(pixel(dst, 4, row), kBlank) << row;
  }
  // The bitmaps are freed while the adapter is still registered, so they return through
  // padded_free; the adapter goes last, before its local record ends.
  bmp_free_mask(clip_mask);
  bmp_free_alpha(alpha);
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
  disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
}

class SpritePath : public DrawImage {
 protected:
  static qvScreenSprite box(int32_t x, int32_t y, int32_t w, int32_t h) {
    qvScreenSprite s{};
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    return s;
  }
  void SetUp() override {
    DrawImage::SetUp();
    services.table = *disp_services();
    services.table.compose_rect = recording_compositor;
    services.install();
    // The boxes cover 100 to 119 and 90 to 129, so a 10 by 10 draw at (95, 95) touches both and
    // one at (10, 10) neither.
    first = box(100, 100, 20, 20);
    second = box(90, 90, 40, 40);
    first.next = &second;
    d->bgpic->sprites = &first;
    src = filled(10, 10, 0x0000FF);
  }
  void TearDown() override {
    // The sprites are members of the fixture, so the list is unhooked before the base teardown
    // frees the display's background.
    d->bgpic->sprites = nullptr;
    bmp_free_rgb(src);
    DrawImage::TearDown();
  }
  std::vector<int32_t> options_seen() const {
    std::vector<int32_t> out;
    for (const qvComposeCall &c : compose_calls()) out.push_back(c.options);
    return out;
  }
  qvScreenSprite first{}, second{};
  qvBitmap *src = nullptr;
};

TEST_F(SpritePath, TheFirstOverlappingSpriteStartsOnePathWithTheOptionsOfTheFlag) {
  qvDrawImage a = draw_of(src, 10, 10, 95, 95);
  a.dst.width = 640;
  a.dst.height = 480;
  a.flags = DRAWF_BACKGROUND;
  disp_draw_image(a);
  // Two sprites overlap the draw, yet there is one call: the first match starts the path and the
  // second sprite adds none.
  EXPECT_EQ(options_seen(), std::vector<int32_t>{0});
  EXPECT_EQ(pixel(d->pic.rgb, 99, 99), 0x0000FFu);  // drawn into the background buffer
  compose_calls().clear();
  a.flags = 0;
  disp_draw_image(a);
  // Without the flag the path makes two calls, with options 1 and 2, and the picture lands in the
  // second buffer, d->pic2.
  EXPECT_EQ(options_seen(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(pixel(d->pic2.rgb, 99, 99), 0x0000FFu);
  ASSERT_EQ(compose_calls().size(), 2u);
  // The compositor gets the rectangle of the draw, x 95 and width 10, not that of the sprite.
  EXPECT_EQ(compose_calls()[0].x, 95);
  EXPECT_EQ(compose_calls()[0].width, 10);
  compose_calls().clear();
  a.x = a.y = 10;  // over no sprite
  disp_draw_image(a);
  EXPECT_TRUE(compose_calls().empty());
  // Back over both sprites, so the flag alone is what keeps the compositor out.
  a.x = a.y = 95;
  a.flags = DRAWF_NOSPRITES;
  disp_draw_image(a);
  EXPECT_TRUE(compose_calls().empty());
}

TEST_F(DrawImage, TheDisplayTargetRoutesByFlagsAndLayers) {
  services.table.compose_rect = recording_compositor;
  services.install();
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  qvBitmap *src = filled(4, 4, 0x00AA00);
  qvBitmap *mask = left_mask(4, 4, 4);
  struct Case {
    uint32_t flags;
    int32_t layers;
    bool masked;
    bool background_drawn;
    int presents;
    int composes;
  };
  const Case cases[] = {
      {DRAWF_BACKGROUND, 0, false, true, 1, 0},
      {DRAWF_BACKGROUND | DRAWF_NOPRESENT, 0, false, true, 0, 0},
      {DRAWF_BACKGROUND, 1, false, false, 1, 0},  // layers on: shown straight
      {DRAWF_BACKGROUNDALWAYS, 1, false, true, 1, 0},
      {DRAWF_COMPOSELAYERS, 1, false, false, 1, 1},
      {0, 0, false, false, 1, 0},  // a plain picture goes straight to the window
      {0, 0, true, false, 0, 0},   // a masked one only updates the target's planes
  };
  for (const Case &c : cases) {
    // Rows with equal flags give the same trace; they differ in their layers or mask.
    SCOPED_TRACE(c.flags);
    // Painted over for each row, since the green of an earlier one would pass for a background
    // drawn by this one.
    bmp_fill_rect(d->pic.rgb, 0, 0, 640, 480, kBlank);
    s.calls.clear();
    compose_calls().clear();
    d->layers_on = c.layers;
    qvDrawImage a = draw_of(src, 4, 4, 40, 40);
    a.dst.width = 640;
    a.dst.height = 480;
    a.src.mask = c.masked ? mask : nullptr;
    a.flags = c.flags;
    disp_draw_image(a);
    EXPECT_EQ(pixel(d->pic.rgb, 41, 41) == 0x00AA00u, c.background_drawn);
    EXPECT_EQ(s.count(DISP_NOTIFY_PRESENT), c.presents);
    EXPECT_EQ(static_cast<int>(compose_calls().size()), c.composes);
  }
  d->layers_on = 0;
  bmp_free_mask(mask);
  bmp_free_rgb(src);
}

TEST_F(DrawImage, AnAutoscaledDisplayMirrorsTheBackgroundIntoTheFrontBufferAndPresentsIt) {
  qvRecordingSatellite s;
  const qvTagItem tags[] = {{5, 1}, {0, 0}};
  ASSERT_TRUE(s.attach(d, tags));
  bmp_fill_rect(d->pic.rgb, 0, 0, 640, 480, kBlank);
  bmp_fill_rect(d->pic2.rgb, 0, 0, 640, 480, kBlank);
  // Marks the corner of the front buffer, while the background has kBlank there, so the presented
  // pixels tell which buffer was sent.
  bmp_fill_rect(d->pic2.rgb, 0, 0, 1, 1, 0x777777);  // only in the front buffer
  d->scale_flags.autoscale = 1;
  d->scale_width = 1280;
  d->scale_height = 960;
  qvBitmap *src = filled(4, 4, 0xFF00FF);
  qvDrawImage a = draw_of(src, 4, 4, 20, 30);
  a.dst.width = 640;
  a.dst.height = 480;
  a.flags = DRAWF_BACKGROUND;
  disp_draw_image(a);
  // Scaling is switched off before the checks, because a failed ASSERT leaves the case at once and
  // teardown would meet a scaled display.
  d->scale_flags.autoscale = 0;
  d->scale_width = d->scale_height = 0;
  EXPECT_EQ(pixel(d->pic.rgb, 21, 31), 0xFF00FFu);
  EXPECT_EQ(pixel(d->pic2.rgb, 21, 31), 0xFF00FFu);
  ASSERT_EQ(s.count(DISP_NOTIFY_PRESENT), 1);
  const qvSatelliteCall &present = s.calls.back();
  ASSERT_FALSE(present.pixels.empty());
  EXPECT_EQ(present.pixels[0] & 0xFFFFFF, 0x777777u);  // the front buffer went out
  // The presented pixels are rows of 640, so (21, 31) is at 31 * 640 + 21 = 19861.
  EXPECT_EQ(present.pixels[31 * 640 + 21] & 0xFFFFFF, 0xFF00FFu);
  bmp_free_rgb(src);
  disp_free_scaled_cache();
}

}  // namespace
