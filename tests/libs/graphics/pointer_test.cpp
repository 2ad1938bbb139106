// Mouse pointers through their commands: standard and image pointers, the
// hot spot, lookups that skip detached pointers, freeing the pointer a
// display shows (detached, then freed by the next SetPointer or the
// clean-up), hiding and the attribute rows.
#include <gtest/gtest.h>

#include <optional>

#include "display/window/display_object.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/masks.h"
#include "graphics_fixture.h"
#include "libs/graphics/pointers.h"
#include "platform/dynlib/desktop_libs.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/object_image_scope.h"

namespace {

// Drives the pointer commands and compares their results with the records that
// graphics_find_pointer returns. A fake brush lookup, installed in SetUp, supplies the picture for
// image pointers, so no real brush is made. The rule traced through the tests is lifetime: a
// pointer freed while the display shows it stays in memory, detached, until another pointer takes
// its place or graphics_free_all runs.
constexpr int kBrush = 3, kSprite = 32, kPointer = 36, kAttrWidth = 0, kAttrHeight = 1, kAttrType = 9, kAttrCount = 60,
              kAttrPointer = 38, kDisplay = 21;

// Both bitmaps are globals because fake_brush is a plain function that cannot reach the fixture.
// SetUp allocates them and TearDown frees them, so they are valid only while a test runs.
qvBitmap *image_rgb = nullptr;
qvBitmap *image_mask = nullptr;

// Brush 7: a 10 x 6 picture whose mask is set only in its left half.
int32_t fake_brush(qvObjectHeader *object, int32_t, int32_t, qvShownImage *out) {
  // Ids other than 7 fail like a missing brush, which the tests use to see the error passed on by
  // CreatePointer.
  if (object->id != 7) return ERR_FINDBRUSH;
  out->image = img_of_planes(image_rgb, nullptr, image_mask, nullptr);
  out->image.width = 10;
  out->image.height = 6;
  return 0;
}

class Pointers : public qvGraphicsTest {
 protected:
  void SetUp() override {
    qvGraphicsTest::SetUp();
    image_rgb = bmp_alloc_rgb(10, 6, 0, nullptr);
    bmp_fill_rect(image_rgb, 0, 0, 10, 6, 0x123456);
    image_mask = bmp_alloc_mask(nullptr, 10, 6, 1, nullptr, 0);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 5; ++x) bmp_write_pixel(image_mask, x, y, 1, true);
    slot.emplace(kBrush, fake_brush, ERR_FINDBRUSH);
    os_defer_optional_libraries();  // the driver's pointers need Xcursor
  }
  void TearDown() override {
    // The lookup is removed before the bitmaps it hands out are freed.
    slot.reset();
    bmp_free_rgb(image_rgb);
    bmp_free_mask(image_mask);
    qvGraphicsTest::TearDown();
    os_unbind_optional_libraries();
  }
  // The pointer starts as null and the result code is dropped, so a lookup that fails without
  // setting it reads as null.
  static qvPointer *find(qvObjectRef ref) {
    qvPointer *p = nullptr;
    graphics_find_pointer(ref, &p);
    return p;
  }
  // Object 0 asks about the pointers as a whole and not about one of them. Detached pointers that
  // are not freed yet are counted too.
  int count() { return static_cast<int>(cc.call("GetAttribute", kPointer, 0, kAttrCount).num(0)); }
  std::optional<qvObjectImageScope> slot;
};

TEST_F(Pointers, StandardPointersAndTheKindsTheyTake) {
  EXPECT_EQ(cc.call("CreatePointer", nil, kPointer, 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreatePointer", 1, 99, 0).code, ERR_WRONGUSAGE);
  // With nil for the id, the new handle is the one return value and the record is looked up by
  // that handle with id 0. A call with a number, as for pointer 2 below, returns nothing.
  const qvCallResult made = cc.call("CreatePointer", nil, kPointer, 1);
  ASSERT_EQ(made.code, 0);
  ASSERT_EQ(made.size(), 1u);
  const qvPointer *busy = find({0, made.pointer(0)});
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->kind, STDPTR_BUSY);
  EXPECT_EQ(busy->driver, nullptr);
  EXPECT_EQ(cc.call("GetAttribute", kPointer, made.pointer(0), kAttrWidth).num(0), 16);
  EXPECT_EQ(cc.call("GetAttribute", kPointer, made.pointer(0), kAttrType).num(0), 1);
  EXPECT_EQ(cc.call("GetAttribute", kPointer, made.pointer(0), 5).code, ERR_UNKNOWNATTR);
  EXPECT_EQ(cc.call("CreatePointer", 2, kPointer, 0).size(), 0u);
  EXPECT_EQ(count(), 2);
}

TEST_F(Pointers, ImagePointersTakeTheBrushPictureAndReplaceTheirId) {
  EXPECT_EQ(cc.call("CreatePointer", 1, kBrush, 8).code, ERR_FINDBRUSH);
  EXPECT_EQ(cc.call("CreatePointer", 1, kSprite, 1).code, ERR_WRONGUSAGE);  // no sprites in this run
  // The hot spot (3, 99) lies below the 6 rows of the picture, and the call still has to succeed.
  ASSERT_EQ(cc.call("CreatePointer", 1, kBrush, 7, 3, 99).code, 0);
  const qvPointer *p = find({1, nullptr});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, STDPTR_CUSTOM);
  ASSERT_NE(p->driver, nullptr);
  EXPECT_EQ(cc.call("GetAttribute", kPointer, 1, kAttrHeight).num(0), 6);
  EXPECT_EQ(cc.call("GetAttribute", kPointer, 1, kAttrType).num(0), 2);
  // The same id again: the old pointer goes.
  ASSERT_EQ(cc.call("CreatePointer", 1, kBrush, 7).code, 0);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(cc.call("FreePointer", 1).code, 0);
  EXPECT_EQ(cc.call("FreePointer", 1).code, ERR_FINDPOINTER);
  EXPECT_EQ(rt_error_args().arg, 1);
  // A handle that names no pointer gives ERR_FINDARRAY, whereas an unknown number gives
  // ERR_FINDPOINTER.
  EXPECT_EQ(cc.call("FreePointer", qvCallValue(static_cast<void *>(d))).code, ERR_FINDARRAY);
}

TEST_F(Pointers, FreeingTheShownPointerDetachesItUntilTheNextSetPointer) {
  ASSERT_EQ(cc.call("CreatePointer", 1, kBrush, 7).code, 0);
  ASSERT_EQ(cc.call("CreatePointer", 2, kPointer, 0).code, 0);
  ASSERT_EQ(cc.call("HidePointer").code, 0);
  EXPECT_EQ(d->pointer_hidden, 1);
  // SetPointer also ends the hiding: pointer_hidden goes from 1 back to 0 without a ShowPointer.
  ASSERT_EQ(cc.call("SetPointer", 1).code, 0);
  qvPointer *shown = find({1, nullptr});
  EXPECT_EQ(d->pointer, shown);
  EXPECT_EQ(d->pointer_hidden, 0);
  EXPECT_EQ(cc.call("GetAttribute", kDisplay, 0, kAttrPointer).num(0), 1);

  ASSERT_EQ(cc.call("FreePointer", 1).code, 0);
  // The record may still be read through `shown`, because freeing only detached it. Its id is now
  // 0, so the lookups of id 1 below fail.
  EXPECT_EQ(shown->detached, 1);
  EXPECT_EQ(shown->header.id, 0);
  EXPECT_EQ(d->pointer, shown);  // the display keeps showing it
  EXPECT_EQ(cc.call("FreePointer", 1).code, ERR_FINDPOINTER);
  EXPECT_EQ(cc.call("SetPointer", 1).code, ERR_FINDPOINTER);
  EXPECT_EQ(cc.call("GetAttribute", kPointer, 1, kAttrWidth).code, ERR_FINDPOINTER);
  // Its own handle reaches it, but lookups skip it.
  EXPECT_EQ(cc.call("SetPointer", qvCallValue(static_cast<void *>(shown))).code, ERR_FINDARRAY);
  // The two are the detached pointer, still in the list, and pointer 2.
  EXPECT_EQ(count(), 2);

  ASSERT_EQ(cc.call("SetPointer", 2).code, 0);  // frees the detached one (ASan checks the once)
  // From here on `shown` points to freed memory and must not be read.
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(d->pointer, find({2, nullptr}));
  ASSERT_EQ(cc.call("ShowPointer").code, 0);
  EXPECT_EQ(cc.call("MovePointer", CENTER, 10).code, 0);
}

TEST_F(Pointers, TheCleanUpFreesDetachedPointersToo) {
  ASSERT_EQ(cc.call("CreatePointer", 1, kBrush, 7).code, 0);
  ASSERT_EQ(cc.call("CreatePointer", 2, kBrush, 7).code, 0);
  ASSERT_EQ(cc.call("SetPointer", 1).code, 0);
  ASSERT_EQ(cc.call("FreePointer", 1).code, 0);
  // The list now holds a detached pointer that is still shown and an ordinary one, so this one
  // call has to free both kinds and clear the display's reference.
  graphics_free_all(cc.state());
  EXPECT_EQ(*graphics_pointer_list(), nullptr);
  EXPECT_EQ(d->pointer, nullptr);
}

}  // namespace
