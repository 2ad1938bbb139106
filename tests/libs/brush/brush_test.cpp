// Brushes through their commands: making, copying and freeing, the
// lookup rules, the selected brush and the locked brush.
#include <gtest/gtest.h>

#include <vector>

#include "brush_fixture.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

using Brushes = qvBrushTest;

TEST_F(Brushes, NilIdIsFoundByItsHandleAndNotByZero) {
  qvCallResult r = cc.call("CreateBrush", nil, 4, 4);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  qvBrush *b = nullptr;
  // With a pointer in the reference the lookup goes by handle and the 0 is no number. Without a
  // pointer, as below, 0 finds nothing, although this brush was made without a number.
  EXPECT_EQ(brush_get(qvObjectRef{0, r.pointer(0)}, 0, &b), 0);
  EXPECT_EQ(b, r.pointer(0));
  EXPECT_EQ(brush_get(qvObjectRef{0, nullptr}, 0, &b), ERR_FINDBRUSH);
  EXPECT_EQ(cc.call("FreeBrush", r[0]).code, 0);
  // A handle that is no longer known gives another code than an unknown number, which is
  // ERR_FINDBRUSH.
  EXPECT_EQ(cc.call("FreeBrush", r[0]).code, ERR_FINDARRAY);
}

TEST_F(Brushes, FreeingAnUnknownNumberFailsButReplacingOneDoesNot) {
  qvCallResult r = cc.call("FreeBrush", 99);
  EXPECT_EQ(r.code, ERR_FINDBRUSH);
  char text[128];
  // Only the code is passed in, yet the text names brush 99. The number was left behind by the
  // failed call, so the text has to be made before another command fails.
  rt_format_error(r.code, text, sizeof text);
  EXPECT_STREQ(text, "Could not find brush 99!");
  EXPECT_EQ(cc.call("CreateBrush", 99, 2, 2).code, 0);
  EXPECT_EQ(cc.call("CreateBrush", 99, 3, 3).code, 0);
  EXPECT_EQ(brush(99)->image.width, 3);
  // Walks the whole list to show that the old brush 99 was taken out and not merely hidden behind
  // the new one.
  EXPECT_EQ(std::distance(rt_objects(brush_first()).begin(), rt_objects(brush_first()).end()), 1);
}

TEST_F(Brushes, CreateBrushChecksSizesAndOptions) {
  EXPECT_EQ(cc.call("CreateBrush", 1, 0, 5).code, ERR_BADDIMENSIONS);
  EXPECT_EQ(cc.call("CreateBrush", 1, 5, -1).code, ERR_BADDIMENSIONS);
  EXPECT_EQ(cc.call("CreateBrush", 1, 5, 5, qvCallTable{{"mask", 1}, {"alphachannel", 1}}).code, ERR_WRONGUSAGE);
  // A transparent pen makes sense only for a palette brush, and this call asks for none.
  EXPECT_EQ(cc.call("CreateBrush", 1, 5, 5, qvCallTable{{"transparentpen", 1}}).code, ERR_WRONGUSAGE);
  // None of the refused calls may leave a half-made brush in the list.
  EXPECT_EQ(brush_first(), nullptr);
}

TEST_F(Brushes, MaskAlphaAndPlainBrushesHaveTheirDepthAndTransparentColour) {
  struct Case {
    const char *option;
    int32_t depth;
    uint32_t transparent;
    bool mask, alpha;
  };
  // A mask or an alpha channel raises the depth from 24 to 32, although the colours stay in the
  // RGB bitmap and the plane is separate. Only the mask changes the transparent colour.
  const Case cases[] = {{nullptr, 24, BRUSH_NO_TRANSPARENT, false, false},
                        {"mask", 32, BRUSH_MASK_COLOR, true, false},
                        {"alphachannel", 32, BRUSH_NO_TRANSPARENT, false, true}};
  // Numbers follow the order of the cases, so the checks after the loop find the mask brush as
  // brush 2.
  int32_t id = 1;
  for (const Case &c : cases) {
    qvCallTable options;
    if (c.option != nullptr) options.entries.push_back({c.option, 1});
    ASSERT_EQ(cc.call("CreateBrush", id, 8, 6, 0xFF0000, options).code, 0);
    const qvBrush *b = brush(id);
    EXPECT_EQ(b->image.depth, c.depth) << id;
    EXPECT_EQ(b->transparent, c.transparent) << id;
    EXPECT_EQ(b->image.mask != nullptr, c.mask) << id;
    EXPECT_EQ(b->image.alpha != nullptr, c.alpha) << id;
    // 7, 5 is the last pixel of 8 by 6, so the fill colour reached the far corner.
    EXPECT_EQ(pixel(id, 7, 5), 0xFF0000u) << id;
    ++id;
  }
  // Visible unless made clear.
  EXPECT_NE(bmp_read_pixel(brush(2)->image.mask, 3, 3, true), 0u);
  ASSERT_EQ(cc.call("CreateBrush", 4, 8, 6, qvCallTable{{"mask", 1}, {"clear", 1}}).code, 0);
  EXPECT_EQ(bmp_read_pixel(brush(4)->image.mask, 3, 3, true), 0u);
}

TEST_F(Brushes, ASizeThatCannotBeAllocatedGivesThePartsCodeNotAWrappedBuffer) {
  // 10^10 pixels don't fit in 32 bits. A wrapped product would be 1410065408, a size that might
  // well be allocated and then written past its end.
  EXPECT_EQ(cc.call("CreateBrush", 1, 100000, 100000).code, ERR_BITMAP);
  EXPECT_EQ(cc.call("CreateBrush", 1, 0x7FFFFFFF, 0x7FFFFFFF, qvCallTable{{"mask", 1}}).code, ERR_BITMAP);
  qvBrushSpec spec{};
  spec.width = spec.height = 0x7FFFFFFF;
  // Depth 8 asks for pens instead of RGB, so another part fails to allocate and its own code comes
  // back.
  spec.depth = 8;
  qvObjectRef ref{1, nullptr};
  EXPECT_EQ(brush_create(&ref, spec), ERR_ALLOCCHUNKY);
  EXPECT_EQ(brush_first(), nullptr);
}

TEST_F(Brushes, HardwareWithoutAnAdapterMakesASoftwareBrush) {
  // The display has no window yet: a hardware brush needs one.
  EXPECT_EQ(cc.call("CreateBrush", 1, 4, 4, qvCallTable{{"hardware", 1}}).code, ERR_HWBMCLOSEDISP);
  // The state is set by hand for this one call and no window is made. With the display counted as
  // open the command succeeds, but the brush it makes is an ordinary one.
  d->state = DISPSTATE_OPEN;
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 4, 0x00FF00, qvCallTable{{"hardware", 1}}).code, 0);
  d->state = DISPSTATE_CLOSED;
  EXPECT_EQ(brush(1)->hardware, 0);
  EXPECT_EQ(pixel(1, 0, 0), 0x00FF00u);
}

TEST_F(Brushes, CopyBrushCopiesPixelsAndPlanesAndRefusesItself) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 6, 4, 0x123456, qvCallTable{{"mask", 1}}).code, 0);
  EXPECT_EQ(cc.call("CopyBrush", 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("CopyBrush", 1, 2).code, 0);
  const qvBrush *a = brush(1), *b = brush(2);
  // Different bitmaps show a real copy. The mask, the transparent colour and the depth must come
  // along with it.
  EXPECT_NE(a->image.rgb, b->image.rgb);
  EXPECT_NE(b->image.mask, nullptr);
  EXPECT_EQ(b->transparent, BRUSH_MASK_COLOR);
  EXPECT_EQ(b->image.depth, 32);
  EXPECT_EQ(pixel(2, 5, 3), 0x123456u);
  qvCallResult r = cc.call("CopyBrush", 2, nil);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(static_cast<qvBrush *>(r.pointer(0))->image.width, 6);
  EXPECT_EQ(cc.call("CopyBrush", 7, 3).code, ERR_FINDBRUSH);
}

TEST_F(Brushes, TheSelectedBrushCannotBeFreed) {
  make(1, 8, 8, 0);
  for (const char *select : {"SelectBrush", "SelectMask", "SelectAlphaChannel"}) {
    ASSERT_EQ(cc.call(select, 1).code, 0) << select;
    EXPECT_EQ(cc.call("FreeBrush", 1).code, ERR_MODIFYABR) << select;
    // Making a brush under a number in use replaces the old one, so it is refused for the same
    // reason as freeing it.
    EXPECT_EQ(cc.call("CreateBrush", 1, 2, 2).code, ERR_MODIFYABR) << select;
    ASSERT_EQ(cc.call("EndSelect").code, 0);
    ASSERT_NE(brush(1), nullptr);
  }
  EXPECT_EQ(cc.call("FreeBrush", 1).code, 0);
}

TEST_F(Brushes, ABrushThatGoesWhileSelectedTakesTheSelectionWithIt) {
  make(1, 8, 8, 0);
  ASSERT_EQ(cc.call("SelectMask", 1).code, 0);
  // Calls the library directly, past the check that stops the FreeBrush command. The target must
  // then let go of the brush's planes, or later drawing would write into freed memory.
  brush_free(cc.state(), brush(1));
  EXPECT_EQ(d->target_type, TARGET_DISPLAY);
  EXPECT_EQ(d->target.mask, nullptr);
  EXPECT_EQ(disp_globals().output, d->bgpic);
  EXPECT_EQ(cc.call("EndSelect").code, ERR_WRONGUSAGE);
}

TEST_F(Brushes, PreloadedBrushesGetTheirPartOfThePictureWhenTheDisplaysOpen) {
  qvImageSource *source = plugin_image_new(4, 2);
  ASSERT_NE(source, nullptr);
  // Each pixel's colour is its own index, so a result shows where it was read: row 0 holds 0 to 3
  // and row 1 holds 4 to 7.
  for (uint32_t i = 0; i < 8; ++i) source->pixels[i] = 0xFF000000u | i;
  qvBrushParts parts{};
  parts.image.width = 4;
  parts.image.height = 2;
  parts.source_pitch = 4;
  parts.source = source;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  qvObjectRef ref{1, nullptr};
  qvBrush *b = nullptr;
  ASSERT_EQ(brush_insert(&ref, parts, &b), 0);
  // Asks for columns 1 and 2 of both rows, the pixels 1, 2 and 5, 6 of the source.
  b->part_x = 1;
  b->part_width = 2;
  b->part_height = 2;
  ASSERT_EQ(brush_restore_all(cc.state(), false, 0), 0);
  ASSERT_NE(b->image.rgb, nullptr);
  EXPECT_EQ(b->image.width, 2);
  EXPECT_EQ(b->image.depth, 24);
  // Once the brush has its own bitmap it no longer holds the decoded picture.
  EXPECT_EQ(b->source, nullptr);
  EXPECT_EQ(pixel(1, 0, 0), 1u);
  // Pixel 1, 1 of the part is column 2 of row 1 in the source: 1 * 4 + 2 = 6.
  EXPECT_EQ(pixel(1, 1, 1), 6u);
}

TEST_F(Brushes, ALockedBrushRefusesChanges) {
  make(1, 4, 4, 0);
  brush(1)->header.lock_count = 1;
  EXPECT_EQ(cc.call("FreeBrush", 1).code, ERR_LOCKEDOBJ);
  EXPECT_EQ(cc.call("CreateBrush", 1, 2, 2).code, ERR_LOCKEDOBJ);
  qvBrush *b = nullptr;
  // The lock matters only to a caller who means to change the brush. The same lookup without the
  // flag, below, still succeeds.
  EXPECT_EQ(brush_get(qvObjectRef{1, nullptr}, OBJGET_MODIFY, &b), ERR_LOCKEDOBJ);
  EXPECT_EQ(brush_get(qvObjectRef{1, nullptr}, 0, &b), 0);
  brush(1)->header.lock_count = 0;
}

TEST_F(Brushes, LookupFlagsRefuseWhatTheCallerCannotUse) {
  make(1, 4, 4, 0);
  make_palette(2, 4, 4, 3);
  qvBrush *b = nullptr;
  EXPECT_EQ(brush_get(qvObjectRef{2, nullptr}, OBJGET_NO_PALETTE, &b), ERR_NOPALETTEIMAGE);
  brush(1)->hardware = 1;
  // A hardware brush is refused even without flags, while a palette or vector brush is refused
  // only when the caller's flag says so.
  EXPECT_EQ(brush_get(qvObjectRef{1, nullptr}, 0, &b), ERR_HWBRUSH);
  // Each field is put back before the next is set, so that every refusal has a single cause.
  brush(1)->hardware = 0;
  brush(1)->image_type = IMAGETYPE_VECTOR;
  EXPECT_EQ(brush_get(qvObjectRef{1, nullptr}, OBJGET_NO_VECTOR, &b), ERR_BRUSHTYPE);
  brush(1)->image_type = IMAGETYPE_RASTER;
  brush(1)->detached = 1;
  // A detached brush looks as if it weren't there, unless the caller asks for detached ones by
  // flag.
  EXPECT_EQ(brush_get(qvObjectRef{1, nullptr}, 0, &b), ERR_FINDBRUSH);
  EXPECT_EQ(brush_get(qvObjectRef{1, nullptr}, OBJGET_DETACHED, &b), 0);
  brush(1)->detached = 0;
}

TEST_F(Brushes, MaskModeAndAlphaIntensityAreTheDrawingAttributes) {
  // The modes run from 0 to 5, so 6 and -1 are the nearest values on either side.
  EXPECT_EQ(cc.call("SetMaskMode", 6).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetMaskMode", -1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SetMaskMode", 3).code, 0);
  EXPECT_EQ(rt_get_attr(cc.state(), 4, -5), 3);
  EXPECT_EQ(cc.call("SetAlphaIntensity", 256).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SetAlphaIntensity", "50%").code, 0);
  // Half of 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(rt_get_attr(cc.state(), 6, -5), 127);
  // -1 is taken although it lies below 0 to 255, and it is stored as it is.
  ASSERT_EQ(cc.call("SetAlphaIntensity", -1).code, 0);
  EXPECT_EQ(rt_get_attr(cc.state(), 6, -5), -1);
}

// A script that keeps ten thousand brushes and reads each by its id (or
// handle) in a loop: each read finds its own brush, also after brushes were
// freed and their ids made again at the end of the list.
TEST_F(Brushes, TenThousandBrushesAreEachFoundByTheirIdOrHandle) {
  constexpr int kCount = 10000;
  // Gives each brush a colour that can be worked out again from its number. The multiplier is odd
  // and the product wraps as unsigned, so within one round no two numbers share a colour in the
  // low 24 bits.
  auto colour = [](int id, int round) { return static_cast<double>((id * 2654435761u + round * 977u) & 0xFFFFFFu); };
  // What the script did last to each number: 0 made once, -1 freed, 1 or 2 made again. The extra
  // entry lets a number be its own index.
  std::vector<int> round(kCount + 1, 0);
  for (int id = 1; id <= kCount; ++id) ASSERT_EQ(cc.call("CreateBrush", id, 1, 1, colour(id, 0)).code, 0) << id;
  std::vector<void *> handles;
  for (int i = 0; i < 100; ++i) {
    qvCallResult r = cc.call("CreateBrush", nil, 1, 1, static_cast<double>(i));
    ASSERT_EQ(r.code, 0);
    handles.push_back(r.pointer(0));
  }
  // Frees every third brush, which leaves holes all through the list and not just at one end.
  for (int id = 3; id <= kCount; id += 3) {
    ASSERT_EQ(cc.call("FreeBrush", id).code, 0);
    round[static_cast<size_t>(id)] = -1;
  }
  // Multiples of 9 were all freed above, so these are new brushes. 3 and 6 stay free, and the loop
  // below expects an error for them.
  for (int id = 9; id <= kCount; id += 9) {
    ASSERT_EQ(cc.call("CreateBrush", id, 1, 1, colour(id, 1)).code, 0);
    round[static_cast<size_t>(id)] = 1;
  }
  for (int id = 5; id <= kCount; id += 10) {  // replaces the one there
    // The numbers ending in 5 have different pasts: 5 is still the first brush, 15 was freed and
    // 45 was already made again. All must end with the colour of round 2.
    ASSERT_EQ(cc.call("CreateBrush", id, 1, 1, colour(id, 2)).code, 0);
    round[static_cast<size_t>(id)] = 2;
  }
  for (int id = 1; id <= kCount; ++id) {
    qvCallResult r = cc.call("ReadBrushPixel", id, 0, 0);
    if (round[static_cast<size_t>(id)] < 0) {
      ASSERT_EQ(r.code, ERR_FINDBRUSH) << id;
      continue;
    }
    ASSERT_EQ(r.code, 0) << id;
    ASSERT_EQ(r.num(0), colour(id, round[static_cast<size_t>(id)])) << id;
  }
  for (int i = 0; i < 100; ++i) {
    // Handles were taken before all the freeing and remaking, and each must still lead to its own
    // brush.
    qvCallResult r = cc.call("ReadBrushPixel", handles[static_cast<size_t>(i)], 0, 0);
    ASSERT_EQ(r.code, 0) << i;
    EXPECT_EQ(r.num(0), i);
  }
  // Even with a hundred brushes made without a number, 0 finds none of them.
  EXPECT_EQ(cc.call("ReadBrushPixel", 0, 0, 0).code, ERR_FINDBRUSH);
  EXPECT_EQ(cc.call("ReadBrushPixel", kCount + 1, 0, 0).code, ERR_FINDBRUSH);
}

}  // namespace
