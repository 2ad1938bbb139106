// The layer stack and the compositor on a display's numbered picture:
// insertion positions, names and groups, reordering, composition of a
// rectangle (edges, hidden, deferred and removed layers, transparency),
// removal that recomposes only the removed layer's bounds, and the fast
// refresh's cover test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_dirty.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/bgpic_select.h"
#include "display/window/display_refresh.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "layer_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

// Both helpers hand back the new layer, or null with the reason in rc when the insertion is
// refused. The default position -1 puts a layer on top, so successive calls build the stack from
// the bottom up.
class qvLayerTest : public qvLayerFixture {
 protected:
  qvLayer *add(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t pos = -1,
               qvDisplayStyle *style = nullptr, int32_t flags = 0, int32_t *rc = nullptr) {
    return add_at(x, y, w, h, colour, nullptr, style, flags, pos, rc);
  }
  qvLayer *named(const char *name, int32_t pos = -1, int32_t *rc = nullptr) {
    qvDisplayStyle style{};
    gfx_default_display_style(&style);
    // The copy has no length check: the style's name field must hold the longest name a test
    // passes plus its terminator, 257 bytes for the overlong one.
    std::strcpy(style.name, name);
    return add(0, 0, 4, 4, 0, pos, &style, 0, rc);
  }
};

TEST_F(qvLayerTest, InsertPositionsPutTheLayerAtTheBottomOnTopOrWhereAsked) {
  // Positions count from 1 at the bottom. The stack grows here as a; a b; c a b; c e a b; c e a b
  // f.
  qvLayer *a = add(0, 0, 1, 1, 0, 1);
  ASSERT_EQ(layer_get_nth(pic, 1), a);
  // With one layer present, 99 is past the end and means on top, which is position 2.
  qvLayer *b = add(0, 0, 1, 1, 0, 99);
  EXPECT_EQ(layer_get_nth(pic, 2), b);
  qvLayer *c = add(0, 0, 1, 1, 0, 1);
  EXPECT_EQ(layer_get_nth(pic, 1), c);
  // A style insert position of 0 leaves the caller's position.
  qvDisplayStyle style{};
  gfx_default_display_style(&style);
  style.insertpos = 0;
  qvLayer *e = add(0, 0, 1, 1, 0, 2, &style);
  EXPECT_EQ(layer_get_nth(pic, 2), e);
  // One beyond the stack is clamped and written back.
  style.insertpos = 40;
  // The style's position wins over the caller's 1. With four layers in the stack the highest
  // possible place is 5, so 40 becomes 5 in the caller's style too.
  qvLayer *f = add(0, 0, 1, 1, 0, 1, &style);
  EXPECT_EQ(style.insertpos, 5);
  EXPECT_EQ(layer_get_nth(pic, 5), f);
  EXPECT_EQ(layer_count(pic), 5);
  // The picture keeps a counter of its own, which has to agree with layer_count().
  EXPECT_EQ(pic->layer_count, 5);
  EXPECT_EQ(layer_index_of(f), 5);
  // Positions run from 1 to the count; 0 and count + 1 both give null rather than the nearest
  // layer.
  EXPECT_EQ(layer_get_nth(pic, 0), nullptr);
  EXPECT_EQ(layer_get_nth(pic, 6), nullptr);
}

TEST_F(qvLayerTest, TheWalkGoesFromTheBottomUpAndStopsAtTheTail) {
  // Collects addresses, so the comparison is about which layers are met and in what order. A null
  // picture has to walk like an empty one.
  auto walk = [](const qvBGPic *p) {
    std::vector<qvLayer *> seen;
    for (qvLayer &l : layer_walk(p)) seen.push_back(&l);
    return seen;
  };
  EXPECT_TRUE(walk(nullptr).empty());
  EXPECT_TRUE(walk(pic).empty());
  // Stack order, not the order of insertion.
  qvLayer *c = named("c");
  // Inserting at 1 gives a c, then b at 2 gives a b c, although c was made first.
  qvLayer *a = named("a", 1);
  qvLayer *b = named("b", 2);
  EXPECT_EQ(walk(pic), (std::vector<qvLayer *>{a, b, c}));
  layer_free_all(cc.state(), pic, false, false);
  EXPECT_TRUE(walk(pic).empty());
}

TEST_F(qvLayerTest, NamesAreUniqueAgainstNamesAndGroupsAndFoundWithoutCase) {
  qvLayer *top = named("Top");
  ASSERT_NE(top, nullptr);
  int32_t rc = 0;
  EXPECT_EQ(named("top", -1, &rc), nullptr);
  EXPECT_EQ(rc, ERR_NAMEUSED);
  qvLayer *other = add(0, 0, 1, 1, 0);
  // A group name takes part in the uniqueness check for new layers, but a lookup by name does not
  // see it.
  ASSERT_EQ(layer_set_group(other, "Sprites"), 0);
  EXPECT_EQ(named("SPRITES", -1, &rc), nullptr);
  EXPECT_EQ(rc, ERR_NAMEUSED);
  // The two refused insertions must have left nothing behind in the stack.
  EXPECT_EQ(layer_count(pic), 2);
  // The result is the position in the stack, so 0 can stand for not found.
  EXPECT_EQ(layer_find_by_name(pic, "TOP"), 1);
  EXPECT_EQ(layer_find_by_name(pic, "sprites"), 0);  // groups are not names
  std::string longname(256, 'x');
  EXPECT_EQ(named(longname.c_str(), -1, &rc), nullptr);
  EXPECT_EQ(rc, ERR_NAMETOOLONG);
}

// A layer moved up lands just above the one that held the target position, a layer moved down just
// below it. So 1 to 3 turns abcd into bcad, and 4 to 2 turns it into adbc.
TEST_F(qvLayerTest, MovingInTheStackCountsPositionsInTheStackAsItWas) {
  struct Case {
    int from, to;
    const char *order;
    // The expected return value: 1 when the order changed, 0 when the layer already was where it
    // was sent.
    int moved;
  };
  // A target of 0, or one past the end such as 9, means the top. That is why 4 to 0 moves nothing
  // while 1 to 0 gives bcda.
  const Case cases[] = {
      {1, 1, "abcd", 0}, {2, 1, "bacd", 1}, {4, 0, "abcd", 0}, {1, 0, "bcda", 1},
      {1, 3, "bcad", 1}, {4, 2, "adbc", 1}, {2, 9, "acdb", 1}, {3, 3, "abcd", 0},
  };
  for (const Case &c : cases) {
    // Each case needs a fresh abcd: the last move changed the order, and the same names would be
    // refused while the old layers exist.
    layer_free_all(cc.state(), pic, false, false);
    for (const char *n : {"a", "b", "c", "d"}) named(n);
    EXPECT_EQ(layer_move_in_stack(layer_get_nth(pic, c.from), c.to), c.moved) << c.from << "->" << c.to;
    std::string order;
    for (const qvLayer &l : layer_walk(pic)) order += l.name;
    EXPECT_EQ(order, c.order) << c.from << "->" << c.to;
  }
}

TEST_F(qvLayerTest, CompositionCutsAtTheRightAndBottomAndRefusesNegativeOrigins) {
  // The layer would reach to 340,260; its part inside the 320x240 picture is the 20x20 corner.
  add(300, 220, 40, 40, 0xFF0000);
  ASSERT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, 0, 0, 320, 240, 0), 0);
  EXPECT_EQ(bmp_read_pixel(d->pic2.rgb, 319, 239, false) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(bmp_read_pixel(d->pic2.rgb, 299, 239, false) & 0xFFFFFF, numbered(299, 239));
  // A rectangle beyond the edge composes its visible part only.
  bmp_fill_rect(d->pic2.rgb, 0, 0, 320, 240, 0x123456);
  // From 310,230 there are 10x10 pixels left in the picture. The pixel at 309,239, one column to
  // the left, must keep the marker colour.
  ASSERT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, 310, 230, 500, 500, 0), 0);
  EXPECT_EQ(bmp_read_pixel(d->pic2.rgb, 309, 239, false) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(bmp_read_pixel(d->pic2.rgb, 310, 230, false) & 0xFFFFFF, 0xFF0000u);
  // One that starts left of or above the picture composes nothing.
  bmp_fill_rect(d->pic2.rgb, 0, 0, 320, 240, 0x123456);
  // A refused rectangle returns 0 just like a composed one, so the marker colour is what shows
  // that nothing was drawn. An empty width is treated the same way.
  EXPECT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, -1, 0, 320, 240, 0), 0);
  EXPECT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, 0, -1, 320, 240, 0), 0);
  EXPECT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, 0, 0, 0, 240, 0), 0);
  EXPECT_EQ(bmp_read_pixel(d->pic2.rgb, 0, 0, false) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(bmp_read_pixel(d->pic2.rgb, 319, 239, false) & 0xFFFFFF, 0x123456u);
}

TEST_F(qvLayerTest, HiddenDeferredAndRemovedLayersLeaveNoTrace) {
  // The four layers stand 20 pixels apart, so each sample below falls on one layer, and a skipped
  // layer shows the numbered background.
  qvLayer *hidden = add(0, 0, 10, 10, 0xFF0000, -1, nullptr, LAYER_NEW_HIDDEN);
  qvLayer *deferred = add(20, 0, 10, 10, 0x00FF00);
  qvLayer *going = add(40, 0, 10, 10, 0x0000FF);
  qvLayer *shown = add(60, 0, 10, 10, 0xFFFFFF);
  deferred->deferred = 1;
  going->type = LAYER_NOOBJECT;
  EXPECT_EQ(hidden->hidden, 1);
  EXPECT_EQ(composed(5, 5), numbered(5, 5));
  EXPECT_EQ(composed(25, 5), numbered(25, 5));
  EXPECT_EQ(composed(45, 5), numbered(45, 5));
  EXPECT_EQ(composed(65, 5), 0xFFFFFFu);
  going->type = LAYER_BRUSH;  // NOOBJECT only lasts while a removal runs
  (void)shown;
}

TEST_F(qvLayerTest, TransparencyMixesOverWhatIsBelow) {
  // A black background makes the expected mixes independent of the numbered picture.
  bmp_fill_rect(d->pic.rgb, 0, 0, 320, 240, 0);
  add(10, 10, 40, 40, 0xFF0000);
  qvDisplayStyle style{};
  gfx_default_display_style(&style);
  style.transparency = 128;
  add(30, 30, 40, 40, 0x0000FF, -1, &style);
  EXPECT_EQ(composed(20, 20), 0xFF0000u);
  EXPECT_EQ(composed(5, 5), 0u);
  // At transparency 128 the blue 255 counts as 127 (0x7F), and the red below it is weakened to 127
  // as well. Over black, at 60,60, just the blue 0x7F is left.
  EXPECT_EQ(composed(40, 40), 0x7F007Fu);
  EXPECT_EQ(composed(60, 60), 0x00007Fu);
}

TEST_F(qvLayerTest, RemovingACoveredLayerRecomposesOnlyItsBoundsWithoutIt) {
  qvLayer *below = add(10, 10, 20, 20, 0xFF0000);
  add(0, 0, 25, 25, 0x00FF00);
  // Attached after both layers are made, so the one recorded call belongs to the removal.
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  int32_t bounds[4] = {};
  ASSERT_EQ(layer_remove(cc.state(), below, false, bounds, nullptr, false), 0);
  EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), (std::vector<int32_t>{10, 10, 20, 20}));
  ASSERT_EQ(s.calls.size(), 1u);
  // After the picture size the words carry the position 10,10 twice, then the size 20x20: the
  // removed layer's box, not the larger green one.
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 320, 240, 10, 10, 10, 10, 20, 20}));
  // Top left of the box is under the green layer, the rest is background.
  EXPECT_EQ(s.calls[0].pixels.front() & 0xFFFFFF, 0x00FF00u);
  // The box ends at 29,29 while the green layer ends at 24,24, so the last pixel is bare
  // background.
  EXPECT_EQ(s.calls[0].pixels.back() & 0xFFFFFF, numbered(29, 29));
  EXPECT_EQ(layer_count(pic), 1);
  EXPECT_EQ(pic->layer_count, 1);
}

TEST_F(qvLayerTest, LayersThatOnlyTouchDoNotObscureEachOther) {
  qvLayer *a = add(0, 0, 10, 10, 0xFF0000);
  qvLayer *b = add(10, 0, 10, 10, 0x00FF00);
  EXPECT_TRUE(layer_is_unobscured(pic, a));
  // This layer shares the single pixel 9,9 with a, which is enough to obscure it.
  qvLayer *c = add(9, 9, 5, 5, 0x0000FF);
  EXPECT_FALSE(layer_is_unobscured(pic, a));
  c->hidden = 1;
  EXPECT_TRUE(layer_is_unobscured(pic, a));
  EXPECT_TRUE(layer_is_unobscured(pic, b));
  // The two helpers take different arguments. Boxes are given by inclusive corners, so 0..9 and
  // 9..20 share a pixel; rectangles are given by position and size, so one of width 10 at 0 ends
  // at 9 and misses the one at 10.
  EXPECT_TRUE(layer_boxes_overlap(0, 0, 9, 9, 9, 9, 20, 20));
  EXPECT_FALSE(layer_rects_overlap(0, 0, 10, 10, 10, 0, 10, 10));
}

TEST_F(qvLayerTest, TheFastRefreshOfAnUncoveredLayerShowsOnlyItsPixels) {
  qvLayer *a = add(5, 5, 10, 10, 0xFF0000);
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  ASSERT_EQ(layer_refresh(cc.state(), a, true), 0);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 320, 240, 5, 5, 5, 5, 10, 10}));
  // Compared without masking, so the top byte of each of the 10x10 pixels must be zero too.
  EXPECT_EQ(s.calls[0].pixels, std::vector<uint32_t>(100, 0xFF0000));
}

TEST_F(qvLayerTest, ALayerMadeWhileThePictureIsSelectedWaitsForTheEndOfTheSelection) {
  ASSERT_EQ(bgpic_select_layers(d, nullptr), 0);
  qvLayer *a = add(0, 0, 10, 10, 0xFF0000);
  EXPECT_EQ(a->deferred, 1);
  EXPECT_EQ(composed(5, 5), numbered(5, 5));
  // The new layer's box waits in the display's dirty list, from which the end of the selection
  // redraws it.
  ASSERT_EQ(d->dirty.count, 1);
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  ASSERT_EQ(bgpic_end_select(d, false), 0);
  EXPECT_EQ(a->deferred, 0);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].pixels, std::vector<uint32_t>(100, 0xFF0000));
}

TEST_F(qvLayerTest, MoveBoundsKeepABoxFarRightAndMarkOneOutsideAsNone) {
  qvLayer *a = add(5, 5, 10, 10, 0xFF0000);
  qvLayerMoveEntry entry{};
  layer_move_bounds(cc.state(), a, &entry);
  // done says that the bounds were worked out; has_box says whether anything is left inside the
  // picture. At x 400 on a 320 wide picture the first is 1 and the second 0.
  EXPECT_EQ(entry.done, 1);
  EXPECT_EQ(entry.has_box, 1);
  EXPECT_EQ(entry.box.x1, 5);
  // The corners are inclusive: 5 + 10 - 1 = 14.
  EXPECT_EQ(entry.box.x2, 14);
  layer_place_at(a, a->base, 400, 5);
  entry = qvLayerMoveEntry{};
  layer_move_bounds(cc.state(), a, &entry);
  EXPECT_EQ(entry.done, 1);
  EXPECT_EQ(entry.has_box, 0);
  // On a picture wide enough a box at x 10000 is a box like any other.
  pic->shown->width = 20000;
  layer_place_at(a, a->base, 10000, 5);
  entry = qvLayerMoveEntry{};
  layer_move_bounds(cc.state(), a, &entry);
  // The width was raised in the record alone, so it goes back before anything else can use the
  // picture.
  pic->shown->width = 320;
  EXPECT_EQ(entry.has_box, 1);
  EXPECT_EQ(entry.box.x1, 10000);
}

TEST_F(qvLayerTest, ATransparentLayerThroughAShapedClipRegionMixesOnlyWhereTheMaskIsSet) {
  bmp_fill_rect(d->pic.rgb, 0, 0, 320, 240, 0);
  qvDisplayStyle style{};
  gfx_default_display_style(&style);
  style.transparency = 128;
  qvLayer *a = add(0, 0, 20, 20, 0x0000FF, -1, &style);
  qvClipRegion region{};
  region.x = region.y = 0;
  region.width = region.height = 20;
  region.mask = bmp_alloc_mask(nullptr, 20, 20, 1, nullptr, 0);
  ASSERT_NE(region.mask, nullptr);
  // One visible pixel in the mask: the layer mixes at 3,3 and leaves its neighbour at 4,3 black.
  bmp_write_pixel(region.mask, 3, 3, MASKVISIBLE, true);
  a->base->clipregion = &region;
  EXPECT_EQ(composed(3, 3), 0x00007Fu);
  EXPECT_EQ(composed(4, 3), 0u);
  // The region lives on the stack and its mask is freed next, so the layer must let go of it
  // before the fixture tears down.
  a->base->clipregion = nullptr;
  bmp_free_mask(region.mask);
}

// A shadow mask of the shape's size grown by the radius, all at the
// opacity: where the compositor puts it is the point.
qvBitmap *flat_shadow(qvBitmap *, int32_t w, int32_t h, double radius, double, int32_t opacity) {
  // The radius is cut to whole pixels and added on both sides, so the mask is wider and higher by
  // twice that.
  const int m = static_cast<int>(radius);
  qvBitmap *alpha = bmp_alloc_alpha(w + 2 * m, h + 2 * m, 0, nullptr, 0);
  bmp_fill_plane_rect(alpha, 0, 0, w + 2 * m, h + 2 * m, static_cast<uint8_t>(opacity));
  return alpha;
}

TEST_F(qvLayerTest, AShadowFallsInItsDirectionScaledByTheDisplayAndHiddenLayersCastNone) {
  qvLayerServices layers;
  // The other slots keep the defaults of the struct.
  layers.make_shadow_mask = flat_shadow;
  const qvLayerServicesScope scope(layers);
  bmp_fill_rect(d->pic.rgb, 0, 0, 320, 240, 0);
  qvDisplayStyle style{};
  gfx_default_display_style(&style);
  style.shadow = qvShadowOptions{1, 0x00FFFFFF, 0, 4, 3, 0, 0};
  d->scale_x = d->scale_y = 2.0;
  qvLayer *a = add(10, 10, 10, 10, 0xFF0000, -1, &style);
  int32_t x = 0, y = 0, w = 0, h = 0;
  layer_get_bounds(cc.state(), a, a->shown, &x, &y, &w, &h);
  // The shadow's distance 4 becomes 8 at scale 2.0. The 10x10 shape at 10..19 casts its shadow on
  // 18..27, and the two together span 10..27, which is 18 pixels each way.
  EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), (std::vector<int32_t>{10, 10, 18, 18}));
  EXPECT_EQ(composed(15, 15), 0xFF0000u);
  EXPECT_EQ(composed(25, 25), 0xFFFFFFu);
  EXPECT_EQ(composed(18, 27), 0xFFFFFFu);
  // One row below the shadow's last, 27; the next check is one column left of its first, 18.
  EXPECT_EQ(composed(18, 28), 0u);
  EXPECT_EQ(composed(17, 25), 0u);
  a->hidden = 1;
  EXPECT_EQ(composed(25, 25), 0u);
  d->scale_x = d->scale_y = 1.0;
}

TEST_F(qvLayerTest, AVideoFrameReplacesTheContentOfALiveLayerOnly) {
  qvLayer *a = add(0, 0, 4, 4, 0xFF0000);
  qvImage frame{};
  frame.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
  frame.width = frame.height = 4;
  bmp_fill_rect(frame.rgb, 0, 0, 4, 4, 0x00FF00);
  // Remembered here because a successful replacement empties the frame. Finding the same pointer
  // in the layer shows that the bitmap was handed over, not copied.
  qvBitmap *pixels = frame.rgb;
  ASSERT_EQ(layer_replace_content(cc.state(), d, a, &frame), 0);
  EXPECT_EQ(a->base->image.rgb, pixels);
  EXPECT_TRUE(img_is_empty(frame));
  EXPECT_EQ(composed(1, 1), 0x00FF00u);
  // A layer removed before its frame came: the frame is dropped (ASan
  // would see a leak or a write into the freed layer).
  int gone = 0;
  qvImage late{};
  late.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
  // The address of an int stands in for a layer that is gone: it must be looked up among the live
  // layers and not be read as one. The call still succeeds and takes the frame.
  EXPECT_EQ(layer_replace_content(cc.state(), d, &gone, &late), 0);
  EXPECT_TRUE(img_is_empty(late));
}

TEST_F(qvLayerTest, LayersAreNotSwitchedOnWhileDoubleBufferingOffScreenDrawingOrSpritesRun) {
  qvScreenSprite sprite{};
  struct Case {
    void (*set)(qvDisplay *, qvBGPic *, qvScreenSprite *);
    int32_t rc;
  };
  // Each entry sets one obstacle. The last sets none, which also shows that the loop's clean-up
  // left nothing behind.
  const Case cases[] = {
      {[](qvDisplay *d, qvBGPic *, qvScreenSprite *) { d->dbuf_on = 1; }, ERR_ENDDOUBLEBUFFER},
      {[](qvDisplay *d, qvBGPic *, qvScreenSprite *) { d->dbuf_suspended = 1; }, ERR_ENDDOUBLEBUFFER},
      {[](qvDisplay *d, qvBGPic *, qvScreenSprite *) { d->target_type = TARGET_BITMAP; }, ERR_LAYERSON},
      {[](qvDisplay *, qvBGPic *p, qvScreenSprite *s) { p->sprites = s; }, ERR_NOSPRITES},
      {[](qvDisplay *, qvBGPic *, qvScreenSprite *) {}, 0},
  };
  for (const Case &c : cases) {
    // Needed for each case, because with layers already on the call returns 0 without looking at
    // the obstacles.
    d->layers_on = 0;
    c.set(d, pic, &sprite);
    EXPECT_EQ(layer_enable(d), c.rc);
    EXPECT_EQ(d->layers_on, c.rc == 0 ? 1 : 0);
    d->dbuf_on = d->dbuf_suspended = 0;
    d->target_type = TARGET_DISPLAY;
    pic->sprites = nullptr;
  }
  // Already on: nothing to refuse.
  d->dbuf_on = 1;
  EXPECT_EQ(layer_enable(d), 0);
  d->dbuf_on = 0;
}

// Dirty boxes.

TEST(LayerDirtyBoxes, BoxesThatTouchMergeAndAOnePixelGapStaysApart) {
  // The first two boxes cover 0..9 and 10..19: they share no pixel but adjoin, and become 0..19.
  // The last two cover 50..59 and 61..70, and column 60 keeps them apart.
  qvBoxList list{};
  box_list_add(&list, 0, 0, 10, 10, true);
  box_list_add(&list, 10, 0, 10, 10, true);
  box_list_add(&list, 50, 0, 10, 10, true);
  box_list_add(&list, 61, 0, 10, 10, true);
  layer_merge_dirty_rects(&list);
  EXPECT_EQ(list.boxes[0].x1, 0);
  EXPECT_EQ(list.boxes[0].x2, 19);
  // A box merged into another is marked dead in its place, so the later ones keep their indices
  // and readers of the list must skip the dead.
  EXPECT_EQ(list.boxes[1].x1, LAYER_BOX_DEAD);
  EXPECT_EQ(list.boxes[2].x2, 59);
  EXPECT_EQ(list.boxes[3].x1, 61);
  box_list_free(&list);
}

TEST(LayerDirtyBoxes, TheLibraryListGrowsByAThousandAndTwentyFourKeepingItsBoxes) {
  ASSERT_EQ(layer_library_boxes_init(), 0);
  qvBoxList *list = layer_library_boxes();
  EXPECT_EQ(list->capacity, 1024);
  // The 1025th box is the first that does not fit, so it forces the growth. The boxes on both
  // sides of that border are checked below.
  for (int i = 0; i < 1025; ++i) ASSERT_EQ(box_list_add(list, i, 0, 1, 1, true), 0);
  EXPECT_EQ(list->capacity, 2048);
  EXPECT_EQ(list->count, 1025);
  EXPECT_EQ(list->boxes[1023].x1, 1023);
  EXPECT_EQ(list->boxes[1024].x1, 1024);
  layer_library_boxes_free();
  // Without the grow flag a full list drops the box.
  qvBox room[1];
  // The list borrows the array on the stack, with count 0 and capacity 1, and so must not go to
  // box_list_free().
  qvBoxList fixed{room, 0, 1};
  box_list_add(&fixed, 1, 1, 1, 1, false);
  box_list_add(&fixed, 2, 2, 1, 1, false);
  EXPECT_EQ(fixed.count, 1);
  EXPECT_EQ(room[0].x1, 1);
}

TEST_F(qvLayerTest, AWholePictureBoxMarksTheDisplayListFullUntilItIsEmptied) {
  qvBox room[8];
  // The display's own array is freed first, because the assignment below would lose the only
  // pointer used to reach it here.
  std::free(d->dirty.boxes);
  d->dirty = qvBoxList{room, 0, 8};
  disp_add_dirty_rect(5, 5, 10, 10);
  EXPECT_EQ(d->dirty.count, 1);
  disp_add_dirty_rect(0, 0, 320, 240);
  // Full is expressed by setting the count to the capacity, not by storing eight boxes. Later
  // boxes are then dropped, as the whole picture is due anyway.
  EXPECT_EQ(d->dirty.count, 8);
  disp_add_dirty_rect(5, 5, 10, 10);
  EXPECT_EQ(d->dirty.count, 8);
  d->dirty.count = 0;
  disp_add_dirty_rect(5, 5, 10, 10);
  EXPECT_EQ(d->dirty.count, 1);
  // Drops the pointer to the stack array, so that the display is not left holding it when the test
  // ends.
  d->dirty = qvBoxList{};
}

TEST_F(qvLayerTest, FlushingTwiceWithoutEmptyingRedrawsTheSameBoxesAgain) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  qvBoxList list{};
  box_list_add(&list, 0, 0, 10, 10, true);
  box_list_add(&list, 5, 5, 10, 10, true);
  box_list_add(&list, 100, 100, 4, 4, true);
  ASSERT_EQ(layer_flush_dirty_rects(cc.state(), &list), 0);
  ASSERT_EQ(layer_flush_dirty_rects(cc.state(), &list), 0);
  // The first two boxes, 0..9 and 5..14, merge into one of 15x15 and the third stays alone: two
  // calls per flush. A flush does not empty the list, so that is up to the caller.
  ASSERT_EQ(s.calls.size(), 4u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 320, 240, 0, 0, 0, 0, 15, 15}));
  EXPECT_EQ(s.calls[1].words, (std::vector<intptr_t>{1, 320, 240, 100, 100, 100, 100, 4, 4}));
  EXPECT_EQ(s.calls[2].words, s.calls[0].words);
  EXPECT_EQ(s.calls[3].words, s.calls[1].words);
  box_list_free(&list);
}

}  // namespace
