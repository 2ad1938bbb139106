// Background pictures: lookup by handle and id, freeing a shown picture,
// copies that share sets, transparency of palette pictures.
#include "bgpic_count.h"
#include "gfx/store/bitmap.h"
#include "libs/display/display_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

// Exercises the life of a picture record: made from a bitmap, put into the object list, found by
// id or by handle, copied, detached and freed. bgpic_insert() hands a picture to the list, which
// the fixture's tear-down empties, so a test frees by hand just the records it never inserted. A
// picture that a display still shows outlives its own freeing as a detached record, out of reach
// of a lookup by id. new_picture() returns null after a failed expectation.
qvBGPic *new_picture(int width, int height) {
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  qvBGPic *pic = nullptr;
  EXPECT_EQ(bgpic_new(rgb, nullptr, width, height, &pic), 0);
  return pic;
}

}  // namespace

TEST_F(qvDisplayTest, NilPictureIsFoundByItsHandleOnly) {
  qvBGPic *pic = new_picture(8, 8);
  ASSERT_EQ(bgpic_insert(cc.state(), pic, 0, true), 0);
  qvBGPic *found = nullptr;
  EXPECT_EQ(bgpic_get(qvObjectRef{0, pic}, 0, &found), 0);
  EXPECT_EQ(found, pic);
  // Id 0 without a handle finds nothing, although the picture was inserted with id 0.
  EXPECT_EQ(bgpic_get(qvObjectRef{0, nullptr}, 0, &found), ERR_FINDBGPIC);
  // The address of a local variable stands for a handle that belongs to no picture; it gets a
  // different error from an unknown id.
  EXPECT_EQ(bgpic_get(qvObjectRef{0, &found}, 0, &found), ERR_FINDARRAY);
}

TEST_F(qvDisplayTest, ReusedPictureIdReplacesTheOldPicture) {
  ASSERT_EQ(bgpic_insert(cc.state(), new_picture(4, 4), 3, false), 0);
  ASSERT_EQ(bgpic_insert(cc.state(), new_picture(6, 6), 3, false), 0);
  // One picture left, and its width of 6 instead of 4 tells that the second one survived.
  EXPECT_EQ(count_pictures(), 1);
  qvBGPic *found = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{3, nullptr}, 0, &found), 0);
  EXPECT_EQ(found->base->width, 6);
}

TEST_F(qvDisplayTest, FreeingTheShownPictureDetachesIt) {
  qvBGPic *pic = new_picture(320, 200);
  ASSERT_EQ(bgpic_insert(cc.state(), pic, 5, false), 0);
  ASSERT_EQ(cc.call("CreateDisplay", 1, qvCallTable{{"bgpic", 5}}).code, 0);
  ASSERT_EQ(cc.call("SelectDisplay", 1).code, 0);
  qvDisplay *d = display(1);
  EXPECT_EQ(d->bgpic, pic);
  // The picture came in by id, so the display shows it without owning it.
  EXPECT_EQ(d->owns_bgpic, 0);
  EXPECT_EQ(d->x11.width, 320);

  EXPECT_EQ(bgpic_free_by_id(cc.state(), qvObjectRef{5, nullptr}, true), 0);
  EXPECT_EQ(d->bgpic, pic);
  EXPECT_EQ(disp_globals().output, pic);
  EXPECT_EQ(pic->detached, 1);
  qvBGPic *found = nullptr;
  EXPECT_EQ(bgpic_get(qvObjectRef{5, nullptr}, 0, &found), ERR_FINDBGPIC);
  // After the free the id is gone, but the handle together with BGPIC_GET_DETACHED still reaches
  // the record.
  EXPECT_EQ(bgpic_get(qvObjectRef{0, pic}, BGPIC_GET_DETACHED, &found), 0);
  // Still used: collection leaves it.
  bgpic_collect_detached();
  EXPECT_EQ(count_pictures(), 1);
}

TEST_F(qvDisplayTest, CopySharesOneSetWhereTheOriginalDoes) {
  qvBGPic *pic = new_picture(16, 16);
  ASSERT_EQ(bgpic_insert(cc.state(), pic, 1, false), 0);
  qvBGPic *copy = nullptr;
  ASSERT_EQ(bgpic_copy(pic, &copy), 0);
  // One set serves as base, sized and shown here. The copy has to repeat that sharing within
  // itself while its bitmap is a new one.
  EXPECT_EQ(copy->sized, copy->base);
  EXPECT_EQ(copy->shown, copy->base);
  EXPECT_NE(copy->base->rgb, pic->base->rgb);
  ASSERT_EQ(bgpic_insert(cc.state(), copy, 2, false), 0);

  // A separate sized set stays separate in the copy; the shown set that is
  // the sized one stays that one.
  qvBGPic *scaled = new_picture(4, 4);
  // Built by hand: a 4 x 4 base with an 8 x 8 sized set, as scaling would leave it.
  scaled->sized = bgpic_new_version(bmp_alloc_rgb(8, 8, 0, nullptr), nullptr, 8, 8);
  scaled->shown = scaled->sized;
  ASSERT_EQ(bgpic_insert(cc.state(), scaled, 3, false), 0);
  qvBGPic *scaled_copy = nullptr;
  ASSERT_EQ(bgpic_copy(scaled, &scaled_copy), 0);
  EXPECT_NE(scaled_copy->sized, scaled_copy->base);
  EXPECT_EQ(scaled_copy->shown, scaled_copy->sized);
  EXPECT_EQ(scaled_copy->sized->width, 8);
  ASSERT_EQ(bgpic_insert(cc.state(), scaled_copy, 4, false), 0);

  // A commit rebuilds the separate sized set from the base at its size.
  ASSERT_EQ(bgpic_commit_base(scaled), 0);
  EXPECT_NE(scaled->sized, scaled->base);
  EXPECT_EQ(scaled->shown, scaled->sized);
  // Still 8, not the base's 4: the rebuilt set keeps the size of the one it replaces.
  EXPECT_EQ(scaled->sized->width, 8);
  // Freeing all of them frees each bitmap once (ASan watches).
  EXPECT_EQ(bgpic_free_by_id(cc.state(), qvObjectRef{1, nullptr}, true), 0);
  EXPECT_EQ(bgpic_free_by_id(cc.state(), qvObjectRef{2, nullptr}, true), 0);
  // The second free finds no picture 2 any more. Pictures 3 and 4 are left to the tear-down.
  EXPECT_EQ(bgpic_free_by_id(cc.state(), qvObjectRef{2, nullptr}, true), ERR_FINDBGPIC);
}

TEST_F(qvDisplayTest, PalettePictureIsTransparentOnlyWithAPen) {
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_new(nullptr, bmp_alloc_palette(8, 8, 1), 8, 8, &pic), 0);
  ASSERT_EQ(bgpic_insert(cc.state(), pic, 1, false), 0);
  EXPECT_EQ(pic->depth, 8);
  pic->transparent_pen = -1;
  EXPECT_FALSE(bgpic_has_transparency(pic));
  // Pen 0 counts as transparent like the others; -1 is the value for no pen. The loop takes both
  // ends of the 8 bit range.
  for (int pen : {0, 1, 255}) {
    pic->transparent_pen = pen;
    EXPECT_TRUE(bgpic_has_transparency(pic));
  }
  qvBGPic *copy = nullptr;
  ASSERT_EQ(bgpic_copy(pic, &copy), 0);
  EXPECT_TRUE(bgpic_has_transparency(copy));
  EXPECT_NE(copy->base->pixels, pic->base->pixels);
  // The copy was never inserted, so the list will not free it.
  bgpic_free_record(copy);
}

TEST_F(qvDisplayTest, ShutdownFreesDisplaysAndPicturesDetachedOnesIncluded) {
  make_current(1);
  for (int id = 2; id <= 10; ++id) ASSERT_EQ(cc.call("CreateDisplay", id).code, 0);
  for (int id = 1; id <= 20; ++id) ASSERT_EQ(bgpic_insert(cc.state(), new_picture(4, 4), 100 + id, false), 0);
  // Display 11 shows picture 101, which the second loop below frees, so that one stays behind
  // detached.
  ASSERT_EQ(cc.call("CreateDisplay", 11, qvCallTable{{"bgpic", 101}}).code, 0);
  for (int id = 2; id <= 6; ++id) ASSERT_EQ(cc.call("FreeDisplay", id).code, 0);
  for (int id = 1; id <= 10; ++id) ASSERT_EQ(bgpic_free_by_id(cc.state(), qvObjectRef{100 + id, nullptr}, true), 0);
  // Displays 1 to 11 less the five from 2 to 6 leave 6.
  EXPECT_EQ(count_displays(), 6);
  // The fixture's tear-down frees the rest; LeakSanitizer reports what
  // stays.
}
