// Selecting a background picture as the drawing target: the target block,
// the selection wrapper and the graphics core's view of it, layer mode,
// the end of a selection with its commit, double buffering suspended by a
// selection, and the select routine the brushes install.
#include <gtest/gtest.h>

#include <cstring>

#include "display/window/bgpic_display.h"
#include "display/window/bgpic_select.h"
#include "gfx/gfx_services.h"
#include "gfx/store/bitmap.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/display_fixture.h"
#include "quorvanta/error_codes.h"
#include "support/command_table.h"
#include "support/display_services_scope.h"

namespace {

// Calls SelectBGPic and EndSelect the way a script would, through cc, and after each step reads
// the places that have to agree: the display's target block, the output picture in disp_globals()
// and the graphics core's view. The fixture's display d shows a picture of its own; add_picture()
// puts further ones into the object list under fixed ids. In normal mode the output becomes a
// wrapper around the picture, in layer mode the picture itself. Once a selection has ended,
// target_type reads 21, unless suspended double buffering takes the target back.
class qvSelectTest : public qvDisplayOneTest {
 protected:
  // Picture `id` of width x height with numbered pixels.
  qvBGPic *add_picture(int32_t id, int width, int height) {
    qvBGPic *pic = nullptr;
    // EXPECT instead of ASSERT, because gtest's fatal assertions need a function returning void; a
    // failed creation therefore shows up as a null result.
    EXPECT_EQ(bgpic_new(numbered_bitmap(width, height), nullptr, width, height, &pic), 0);
    EXPECT_EQ(bgpic_insert(cc.state(), pic, id, false), 0);
    return pic;
  }
  // Read anew at each use, since selecting and ending a selection replace the output pointer.
  static qvBGPic *output() { return disp_globals().output; }
};

uint32_t pixel_at(qvBitmap *bitmap, int x, int y) {
  // The lock lasts until the return, after the pixel has been read. The pitch counts pixels here,
  // because the index is applied to a uint32_t pointer.
  qvScopedLock lock(bitmap, 0);
  return static_cast<uint32_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x];
}

void set_pixel(qvBitmap *bitmap, int x, int y, uint32_t value) {
  // Locked with 1 where pixel_at() passes 0, as this one writes. It changes the bitmap alone and
  // sets no modified flag.
  qvScopedLock lock(bitmap, 1);
  static_cast<uint32_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x] = value;
}

TEST(qvBGPicLibrary, CommandsStandInTheLibrarysOrder) {
  // The library's whole order; the commands built so far keep their places in it.
  const std::vector<std::string> order{"DisplayBGPic",        "DisplayBGPicPart",   "ScaleBGPic",
                                       "CreateGradientBGPic", "CreateRainbowBGPic", "CreateTexturedBGPic",
                                       "BrushToBGPic",        "BGPicToBrush",       "CreateBGPic",
                                       "FreeBGPic",           "LoadBGPic",          "SelectBGPic",
                                       "EndSelect",           "CopyBGPic"};
  const std::vector<std::string> names = qv_table_names(lib_bgpic_commands);
  // Fourteen is the length of the order list, so a missing command fails here even if the
  // remaining ones keep their order.
  EXPECT_EQ(names.size(), 14u);
  EXPECT_TRUE(qv_names_in_order(names, order));
}

TEST_F(qvSelectTest, PictureSelectedForDrawingIsTheTargetUntilEndSelect) {
  qvBGPic *pic = add_picture(5, 40, 30);
  qvBGPic *shown = d->bgpic;
  // A marker for the display's own drawing state: the selection has to show 0 in its place, and
  // EndSelect has to bring the 17 back.
  d->text_x = 17;
  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  EXPECT_EQ(d->target_type, 3);
  EXPECT_EQ(d->target.rgb, pic->base->rgb);
  EXPECT_EQ(d->target.mask, nullptr);
  EXPECT_EQ(d->target.depth, 24);
  // The wrapper is the output picture: the geometry sees the picture's size.
  ASSERT_EQ(output(), d->target_wrapper);
  // The wrapper is a record of its own that carries the picture's id and points to the real
  // picture through wrap_object.
  EXPECT_EQ(output()->wrap_type, 1);
  EXPECT_EQ(output()->wrap_object, pic);
  EXPECT_EQ(output()->header.id, 5);
  EXPECT_EQ(gfx_services()->output().width, 40);
  const qvGfxTarget view = gfx_services()->target();
  EXPECT_EQ(view.bitmap, pic->base->rgb);
  EXPECT_EQ(view.target_kind, 3);
  EXPECT_EQ(view.selection_mode, 0);
  // The drawing state belongs to the picture now.
  EXPECT_EQ(d->text_x, 0);
  // The last column of the 40 pixel wide picture: 40 - 1.
  EXPECT_EQ(d->text_margin_right, 39);

  // The same selection again changes nothing.
  qvBGPic *wrapper = d->target_wrapper;
  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  EXPECT_EQ(d->target_wrapper, wrapper);
  EXPECT_EQ(d->text_x, 0);
  // The picture cannot be freed while it is the target.
  EXPECT_EQ(bgpic_free_by_id(cc.state(), qvObjectRef{5, nullptr}, true), ERR_MODIFYABGPIC);

  ASSERT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(d->target_type, 21);
  EXPECT_EQ(d->target.rgb, nullptr);
  EXPECT_EQ(output(), shown);
  EXPECT_EQ(d->text_x, 17);
  EXPECT_EQ(gfx_services()->target().target_kind, 21);
  EXPECT_EQ(cc.call("EndSelect").code, ERR_WRONGUSAGE);
  // The same call was refused during the selection; succeeding now shows that the refusal left the
  // picture in the list.
  EXPECT_EQ(bgpic_free_by_id(cc.state(), qvObjectRef{5, nullptr}, true), 0);
}

TEST_F(qvSelectTest, SelectionRefusals) {
  add_picture(5, 8, 8);
  add_picture(6, 8, 8);
  // Makes 6 a picture that a display shows, which the second case below depends on.
  ASSERT_EQ(cc.call("CreateDisplay", 4, qvCallTable{{"bgpic", 6}}).code, 0);
  struct Case {
    qvCallValue id;
    int32_t mode;
    int32_t code;
  };
  // Not found; the shown picture cannot take drawing; layer mode needs
  // layers.
  const Case cases[] = {{9, 0, ERR_FINDBGPIC}, {6, 0, ERR_SELECTBGPIC2}, {5, 2, ERR_NOLAYERS}, {nil, 2, ERR_NOLAYERS}};
  for (const Case &c : cases) {
    EXPECT_EQ(cc.call("SelectBGPic", c.id, c.mode).code, c.code) << c.mode;
    EXPECT_EQ(d->target_type, 21);
  }
  // A failed selection leaves the one before ended.
  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  EXPECT_EQ(cc.call("SelectBGPic", 9, 0).code, ERR_FINDBGPIC);
  EXPECT_EQ(d->target_type, 21);
  EXPECT_EQ(output(), d->bgpic);
  // Id, mode and option are the three arguments taken; the fourth is refused.
  EXPECT_EQ(cc.call("SelectBGPic", 5, 0, 0, 0).code, ERR_TOOMANYARGS);
}

TEST_F(qvSelectTest, ComboModeAlsoTargetsMaskAndAlphaAndPalettePicturesTheirPens) {
  qvBGPic *pic = add_picture(5, 8, 8);
  // The mask and alpha are attached by hand because add_picture() makes colour pixels alone.
  // Without them the comparisons below could pass with null on both sides.
  pic->base->mask = bmp_alloc_mask(nullptr, 8, 8, 1, nullptr, 0);
  pic->base->alpha = bmp_alloc_alpha(8, 8, 1, nullptr, 0);
  ASSERT_EQ(cc.call("SelectBGPic", 5, 1, 2).code, 0);
  EXPECT_EQ(d->target.rgb, pic->base->rgb);
  EXPECT_EQ(d->target.mask, pic->base->mask);
  EXPECT_EQ(d->target.alpha, pic->base->alpha);
  EXPECT_EQ(bgpic_select_mode(), 1);
  EXPECT_EQ(bgpic_select_option(), 2);

  qvBGPic *pens = nullptr;
  ASSERT_EQ(bgpic_new(nullptr, bmp_alloc_palette(8, 8, 1), 8, 8, &pens), 0);
  ASSERT_EQ(bgpic_insert(cc.state(), pens, 6, false), 0);
  // Asks for mode 1 and option 2 again, but a palette picture has its pens as the one target, so
  // both read back as 0. The selection of picture 5 ends on the way.
  ASSERT_EQ(cc.call("SelectBGPic", 6, 1, 2).code, 0);
  EXPECT_EQ(d->target_type, 30);
  EXPECT_EQ(d->target.pixels, pens->base->pixels);
  EXPECT_EQ(d->target.rgb, nullptr);
  EXPECT_EQ(bgpic_select_mode(), 0);
  EXPECT_EQ(bgpic_select_option(), 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
}

TEST_F(qvSelectTest, EndSelectRebuildsTheScaledSetsFromTheDrawnBase) {
  qvBGPic *pic = add_picture(5, 8, 8);
  // Gives the picture a sized set apart from its base, which is what EndSelect has to rebuild.
  ASSERT_EQ(bgpic_resize(pic, 16, 16, false), 0);
  qvImage *sized = pic->sized;
  // Nothing drawn: the sized set stays as it is.
  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(pic->sized, sized);

  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  set_pixel(d->target.rgb, 3, 2, 0xABCDEF);
  // set_pixel() goes past the drawing commands, so the flag is set by hand, on the wrapper that is
  // the output now. It is what tells this round from the one above, where the sized set stayed.
  output()->modified = 1;
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  ASSERT_NE(pic->sized, pic->base);
  EXPECT_EQ(pic->sized->width, 16);
  EXPECT_EQ(pic->shown, pic->sized);
  // Doubling 8 x 8 to 16 x 16 spreads base pixel (3, 2) over columns 6 to 7 and rows 4 to 5, so
  // (7, 5) is its far corner. Pixel (0, 0) keeps its number, 0.
  EXPECT_EQ(pixel_at(pic->sized->rgb, 7, 5), 0xABCDEFu);
  EXPECT_EQ(pixel_at(pic->sized->rgb, 0, 0), 0u);
}

TEST_F(qvSelectTest, SelectingAnotherPictureOrDisplayEndsTheSelection) {
  qvBGPic *a = add_picture(5, 8, 8);
  qvBGPic *b = add_picture(6, 4, 4);
  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  ASSERT_EQ(cc.call("SelectBGPic", 6, 0).code, 0);
  EXPECT_EQ(d->target.rgb, b->base->rgb);
  EXPECT_EQ(output()->wrap_object, b);
  EXPECT_EQ(d->text_margin_right, 3);
  (void)a;
  make_current(2);
  // d is still the first display: making another one current ended the selection there and gave
  // its text margin back.
  EXPECT_EQ(d->target_type, 21);
  EXPECT_EQ(d->text_margin_right, d->bgpic->shown->width - 1);
  EXPECT_EQ(output(), display(2)->bgpic);
}

TEST_F(qvSelectTest, LayerModeSelectsAPictureForNewLayers) {
  ASSERT_EQ(cc.call("CreateDisplay", 3, qvCallTable{{"layers", 1}}).code, 0);
  ASSERT_EQ(cc.call("SelectDisplay", 3).code, 0);
  qvDisplay *layered = display(3);
  qvBGPic *pic = add_picture(5, 8, 8);
  add_picture(6, 8, 8);
  ASSERT_EQ(cc.call("CreateDisplay", 4, qvCallTable{{"bgpic", 6}}).code, 0);
  // Called without a mode, the layered display gets target type 1, and the output is the picture
  // itself, not a wrapper.
  ASSERT_EQ(cc.call("SelectBGPic", 5).code, 0);
  EXPECT_EQ(layered->target_type, 1);
  EXPECT_EQ(output(), pic);
  EXPECT_EQ(layered->dirty.capacity, 1024);
  EXPECT_EQ(layered->dirty.count, 0);
  // Layers stay on for a picture selection.
  EXPECT_EQ(layered->layers_on, 1);
  EXPECT_EQ(cc.call("SelectBGPic", 5).code, 0);
  EXPECT_EQ(bgpic_free_by_id(cc.state(), qvObjectRef{5, nullptr}, true), ERR_MODIFYABGPIC);
  // Nil: the display's own picture; one that another display shows: 1367.
  ASSERT_EQ(cc.call("SelectBGPic", nil).code, 0);
  EXPECT_EQ(output(), layered->bgpic);
  EXPECT_EQ(cc.call("SelectBGPic", 6, 2).code, ERR_SELECTBGPIC);
  // The refused picture has already ended the selection of the display's own one, so that is
  // selected again for the last step.
  EXPECT_EQ(layered->target_type, 21);
  ASSERT_EQ(cc.call("SelectBGPic", nil).code, 0);
  // Set by hand so that EndSelect meets a dirty list that is not empty.
  layered->dirty.count = 3;
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(layered->target_type, 21);
  EXPECT_EQ(output(), layered->bgpic);
}

TEST_F(qvSelectTest, SelectionDuringDoubleBufferingSuspendsItUntilTheEnd) {
  add_picture(5, 8, 8);
  d->back.rgb = bmp_alloc_rgb(640, 480, 0, nullptr);
  gfx_target_double_buffer(d, 0, 1);
  ASSERT_EQ(d->target.rgb, d->back.rgb);
  // Double buffering also gives target type 3, as the end of this test shows, so EndSelect cannot
  // take that type alone as a sign of a selection.
  EXPECT_EQ(cc.call("EndSelect").code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  EXPECT_EQ(d->dbuf_on, 0);
  EXPECT_EQ(d->dbuf_suspended, 1);
  EXPECT_NE(d->target.rgb, d->back.rgb);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(d->dbuf_on, 1);
  EXPECT_EQ(d->dbuf_suspended, 0);
  EXPECT_EQ(d->dbuf_mode, 1);
  EXPECT_EQ(d->target.rgb, d->back.rgb);
  EXPECT_EQ(d->target_type, 3);
  // Switched off by hand, so the fixture's tear-down meets a display without double buffering.
  d->dbuf_on = 0;
}

// At file scope because the select routine is a plain function and has no other way to hand its
// arguments to the test.
int32_t recorded[6];
int32_t record_select(qvVmState *, int32_t type, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode,
                      int32_t option) {
  const int32_t values[6] = {type, ref.id, kind, index, mode, option};
  std::memcpy(recorded, values, sizeof(values));
  return 0;
}

TEST_F(qvSelectTest, NormalAndComboModesGoThroughTheInstalledSelectRoutine) {
  qvDisplayServicesScope services;
  services.table.select_target = record_select;
  services.install();
  // No picture 7 exists. The call succeeds because the recording routine returns 0, so SelectBGPic
  // leaves the lookup to the routine.
  ASSERT_EQ(cc.call("SelectBGPic", 7, 1, 2).code, 0);
  EXPECT_EQ(std::vector<int32_t>(recorded, recorded + 6), (std::vector<int32_t>{1, 7, 3, 0, 1, 2}));
  ASSERT_EQ(cc.call("SelectBGPic", 8, 0).code, 0);
  EXPECT_EQ(recorded[1], 8);
  EXPECT_EQ(recorded[4], 0);
  // Without a routine of its own the built-in one selects pictures only.
  services.table.select_target = nullptr;
  services.install();
  // Type 3 is refused; SelectBGPic itself passes type 1, as recorded above.
  EXPECT_EQ(bgpic_select_target(cc.state(), 3, qvObjectRef{1, nullptr}, 3, 0, 0, 0), ERR_WRONGUSAGE);
}

}  // namespace
