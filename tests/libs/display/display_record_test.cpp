// The display record's life: creation defaults, lookup, freeing, selection,
// the title, the driver's view of the list and the scale words.
#include <string>

#include "display_fixture.h"
#include "gfx/gfx_services.h"
#include "gfx/store/x11_core.h"
#include "platform/x11/x11_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/events/input_queue.h"

// Drives the display commands through the call helper and compares their codes with the record
// fields and with disp_globals(), which holds the list, the current display and the output
// picture. None of these tests opens a window: where a command needs an open display, the state is
// written by hand. make_current(1) supplies a current display, which the commands refuse to free
// or replace. The later tests go beneath the commands to the scale flags, the event queue, the
// saved draw state and the function tables that the X11 driver and the graphics core use.
TEST_F(qvDisplayTest, NewDisplayIsClosedCentredAndTitled) {
  ASSERT_EQ(cc.call("CreateDisplay", 3).code, 0);
  qvDisplay *d = display(3);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->header.type, DISPLAY_TYPE);
  EXPECT_EQ(d->state, DISPSTATE_CLOSED);
  EXPECT_EQ(d->x11.width, 640);
  EXPECT_EQ(d->x11.height, 480);
  EXPECT_EQ(d->x11.x, -100000);
  EXPECT_EQ(d->x11.y, -100000);
  EXPECT_STREQ(d->x11.title, "Quorvanta");
  EXPECT_EQ(d->target_type, DISPLAY_TYPE);
  // An empty handler slot holds -1, so clearing a record to zero is not enough to set it up.
  for (const qvHandlerSlot &slot : d->handlers) EXPECT_EQ(slot.handler, -1);
  ASSERT_NE(d->bgpic, nullptr);
  EXPECT_EQ(d->owns_bgpic, 1);
  EXPECT_EQ(d->bgpic->shown->width, 640);
  // The margin is the last column inside the picture: 640 - 1 = 639.
  EXPECT_EQ(d->text_margin_right, 639);
}

TEST_F(qvDisplayTest, CreatingTheCurrentDisplaysIdFailsAndKeepsIt) {
  make_current(1);
  qvDisplay *before = display(1);
  ASSERT_EQ(cc.call("SetTitle", "kept").code, 0);
  // The id is taken by the current display, which may not be freed to make room. The refusal must
  // come before anything is changed, so the same record with its old width and title is expected.
  EXPECT_EQ(cc.call("CreateDisplay", 1, qvCallTable{{"width", 100}}).code, ERR_FREEADISPLAY);
  EXPECT_EQ(display(1), before);
  EXPECT_EQ(before->x11.width, 640);
  EXPECT_STREQ(before->x11.title, "kept");
  EXPECT_EQ(count_displays(), 1);
}

TEST_F(qvDisplayTest, NilIdGivesAHandleThatFreesExactlyThatDisplay) {
  make_current(1);
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  qvCallResult made = cc.call("CreateDisplay", nil);
  ASSERT_EQ(made.code, 0);
  // Without a number the display can be reached by its handle alone, which comes back as the first
  // result.
  void *handle = made.pointer(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(count_displays(), 3);
  EXPECT_EQ(cc.call("FreeDisplay", handle).code, 0);
  EXPECT_EQ(count_displays(), 2);
  EXPECT_NE(display(1), nullptr);
  EXPECT_NE(display(2), nullptr);
  // A handle that has been freed must be looked up among the live displays before use. It fails
  // with a different code from an unknown number, which gives ERR_FINDDISPLAY.
  EXPECT_EQ(cc.call("FreeDisplay", handle).code, ERR_FINDARRAY);
}

TEST_F(qvDisplayTest, FreeingAMissingDisplayNamesItsNumber) {
  make_current(1);
  qvCallResult r = cc.call("FreeDisplay", 7);
  EXPECT_EQ(r.code, ERR_FINDDISPLAY);
  char text[128];
  // Only the code is passed in; the 7 in the text comes from the arguments the failed call left
  // behind, so the text must be made before another error replaces them.
  rt_format_error(r.code, text, sizeof text);
  EXPECT_STREQ(text, "Could not find display 7!");
  EXPECT_EQ(cc.call("FreeDisplay", 1).code, ERR_FREEADISPLAY);
}

TEST_F(qvDisplayTest, TitleIsCutTo255Bytes) {
  make_current(1);
  const std::string longer(300, 'x');
  ASSERT_EQ(cc.call("SetTitle", longer).code, 0);
  EXPECT_EQ(std::string(display(1)->x11.title), std::string(255, 'x'));
  // The title can also arrive as an option, and the same limit has to hold on that path.
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"title", longer}}).code, 0);
  EXPECT_EQ(std::string(display(2)->x11.title).size(), 255u);
}

TEST_F(qvDisplayTest, SelectingADisplayMakesItsPictureTheOutput) {
  make_current(1);
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  // Creating display 2 does not select it: the output stays with display 1 until SelectDisplay,
  // and a failed selection later changes nothing.
  EXPECT_EQ(disp_globals().output, display(1)->bgpic);
  ASSERT_EQ(cc.call("SelectDisplay", 2).code, 0);
  EXPECT_EQ(disp_globals().current, display(2));
  EXPECT_EQ(disp_globals().output, display(2)->bgpic);
  EXPECT_EQ(cc.call("SelectDisplay", 9).code, ERR_FINDDISPLAY);
  EXPECT_EQ(disp_globals().current, display(2));
}

TEST_F(qvDisplayTest, ShowAndHideFollowTheWindowState) {
  make_current(1);
  EXPECT_EQ(cc.call("ShowDisplay").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("HideDisplay").code, ERR_WRONGUSAGE);
  // With the state set by hand the commands can be tested without a window. Hiding needs an open
  // display and showing a minimized one, which is why a second HideDisplay fails.
  display(1)->state = DISPSTATE_OPEN;
  EXPECT_EQ(cc.call("HideDisplay").code, 0);
  EXPECT_EQ(display(1)->state, DISPSTATE_MINIMIZED);
  EXPECT_EQ(cc.call("HideDisplay").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ShowDisplay").code, 0);
  EXPECT_EQ(display(1)->state, DISPSTATE_OPEN);
  EXPECT_EQ(display(1)->activate, 1);
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  // On a closed display activation reports ERR_CLOSEDDISPLAY, not the ERR_WRONGUSAGE of show and
  // hide.
  EXPECT_EQ(cc.call("ActivateDisplay", 2).code, ERR_CLOSEDDISPLAY);
}

TEST_F(qvDisplayTest, DriverSeamWalksTheListInOrder) {
  // The ids are out of order on purpose: the widths 40, 20, 90 prove that the list keeps the order
  // of creation and is not sorted by id.
  for (int id : {4, 2, 9}) ASSERT_EQ(cc.call("CreateDisplay", id, qvCallTable{{"width", id * 10}}).code, 0);
  std::vector<int> widths;
  X11_FOR_EACH_DISPLAY(each, fields) {
    EXPECT_EQ(fields, &each->x11);
    widths.push_back(fields->width);
  }
  EXPECT_EQ(widths, (std::vector<int>{40, 20, 90}));
}

TEST_F(qvDisplayTest, ScaleFactorScalesTheWindowAndSetsAutoscale) {
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"width", 320}, {"height", 240}, {"scalefactor", 2}}).code, 0);
  qvDisplay *d = display(2);
  EXPECT_EQ(d->scale_flags.autoscale.load(), 1);
  EXPECT_EQ(d->scale_flags.scalefactor_on.load(), 1);
  // 320 * 2 = 640 and 240 * 2 = 480 become the window size, while the picture keeps its own width
  // of 320.
  EXPECT_EQ(d->scale_width, 640);
  EXPECT_EQ(d->scale_height, 480);
  EXPECT_EQ(d->x11.width, 640);
  EXPECT_EQ(d->x11.height, 480);
  EXPECT_EQ(d->bgpic->shown->width, 320);

  ASSERT_EQ(cc.call("CreateDisplay", 3, qvCallTable{{"width", 320}, {"height", 240}, {"scalefactor", 1}}).code, 0);
  EXPECT_EQ(display(3)->scale_flags.scalefactor_on.load(), 1);
  // A factor of 1 is remembered as given but scales nothing, so autoscale stays off and no scaled
  // size is stored.
  EXPECT_EQ(display(3)->scale_flags.autoscale.load(), 0);
  EXPECT_EQ(display(3)->x11.width, 320);
  EXPECT_EQ(display(3)->scale_width, 0);

  ASSERT_EQ(cc.call("CreateDisplay", 4, qvCallTable{{"__restorewidth", -50}}).code, 0);
  // A negative value is a percentage: 50% of the default width of 640 is 320.
  EXPECT_EQ(display(4)->restore_width, 320);
}

TEST_F(qvDisplayTest, SizeEventsFollowTheDisplaysScaleWords) {
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"scalemode", 1}}).code, 0);
  ASSERT_EQ(cc.call("CreateDisplay", 3, qvCallTable{{"scalefactor", 2}}).code, 0);
  ASSERT_EQ(rt_init_input_queue(), 0);
  constexpr int kSizeEvent = 5;
  // The return value tells whether the event was queued. With a scale mode the size event is
  // dropped; with a scale factor it is kept, although that turns on autoscale too.
  EXPECT_EQ(rt_post_event(display(2), kSizeEvent, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(rt_post_event(display(3), kSizeEvent, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(rt_count_events(), 1);
  rt_reset_input_queue();
}

TEST_F(qvDisplayTest, DrawStateIsSavedOnceAndRestored) {
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"layers", 1}, {"scaleswitch", 1}}).code, 0);
  qvDisplay *d = display(2);
  EXPECT_TRUE(disp_get_scaleswitch(d));
  d->text_x = 5;
  d->text_y = 6;
  ASSERT_EQ(d->layers_on, 1);
  disp_save_draw_state(d, 3, 100);
  EXPECT_EQ(d->layers_on, 0);
  EXPECT_EQ(d->text_x, 0);
  // The width passed in is 100, so the last column is 99.
  EXPECT_EQ(d->text_margin_right, 99);
  disp_save_draw_state(d, 1, 50);  // nested: nothing changes
  EXPECT_EQ(d->text_margin_right, 99);
  // One restore undoes both saves, as the nested one stored nothing; the margin returns to 639 and
  // not to 99.
  disp_restore_draw_state(d);
  EXPECT_EQ(d->layers_on, 1);
  EXPECT_EQ(d->text_x, 5);
  EXPECT_EQ(d->text_y, 6);
  EXPECT_EQ(d->text_margin_right, 639);
  disp_save_draw_state(d, 1, 50);
  // With 1 as the second argument the layers stay on; the 3 used above switched them off.
  EXPECT_EQ(d->layers_on, 1);
}

// The program's wiring gives the X11 driver the display list and the
// graphics core's locks beside the display's own refresh; registering the
// display library lets the core's geometry see the output picture's size.
TEST_F(qvDisplayTest, TheDriverSeesTheDisplaysTheCoreAndTheOutput) {
  const qvX11GraphicsCore core = gfx_x11_core();
  EXPECT_EQ(x11_graphics_core().lock_bitmap, core.lock_bitmap);
  EXPECT_EQ(x11_graphics_core().unlock_plane, core.unlock_plane);
  EXPECT_EQ(x11_graphics_core().refresh_display, disp_refresh_after_expose);
  // These checks come before make_current(), while the list is empty and there is no output
  // picture: the driver must get null and the core a width of 0.
  EXPECT_EQ(x11_display_layer().first_display(), nullptr);

  EXPECT_EQ(gfx_services()->output().width, 0);
  make_current(1);
  EXPECT_EQ(x11_display_layer().first_display(), display(1));
  EXPECT_EQ(x11_display_layer().fields(display(1)), &display(1)->x11);
  const qvGfxOutput output = gfx_services()->output();
  EXPECT_EQ(output.width, 640);
  EXPECT_EQ(output.height, 480);
}
