// The attribute setter on windows of the test X server: a title changes in
// place, a border change makes a new window that keeps the content where
// it was, switching scaling off brings the window to the picture size, and
// refused tables leave every display as it was.
#include "display/window/display_attributes.h"

#include "display/display_window_fixture.h"
#include "display/window/display_monitors.h"
#include "quorvanta/error_codes.h"
#include "support/run_process.h"

namespace {

using qvDisplayAttributes = qvDisplayWindowTest;

// Compares window ids and not just titles: finding "abc" on the same id shows that the window was
// renamed, while a rebuilt one would have another id.
TEST_F(qvDisplayAttributes, ATitleRenamesTheWindowInPlace) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-attr"}, {"width", 200}, {"height", 100}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-attr")) != 0; }));
  ASSERT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"title", "abc"}}).code, 0);
  EXPECT_TRUE(pump_until([&] { return find_window("abc") == window; }));
  EXPECT_STREQ(display(1)->x11.title, "abc");
  EXPECT_EQ(display(1)->changing, 0);
}

// A framed window's position is that of its frame, so the content lies further in by the frame's
// left and top sizes. Losing the border has to move the window by just that much: with a frame of
// 4 and 21, a window at 50, 60 goes to 54, 81, and it returns to 50, 60 when the border comes
// back.
TEST_F(qvDisplayAttributes, BecomingBorderlessMakesANewWindowThatKeepsTheContentInPlace) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-border"}, {"width", 200}, {"height", 100}, {"x", 50}, {"y", 60}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-border")) != 0; }));
  // Without a window manager the frame probe finds no frame: give it one.
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection(display(1)->x11.server_name, &connection), 0);
  // Set only after the window is open, so the position read below is the one from before the
  // change.
  connection->frame_left = 4;
  connection->frame_top = 21;
  qvDisplay *d = display(1);
  const int32_t x = d->x11.x, y = d->x11.y;
  ASSERT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"borderless", 1}}).code, 0);
  EXPECT_EQ(d->x11.x, x + 4);
  EXPECT_EQ(d->x11.y, y + 21);
  Window again = 0;
  // The new window has the same title as the old one, so the search goes on until it gives a
  // different id.
  ASSERT_TRUE(pump_until([&] { return (again = find_window("qv-border")) != 0 && again != window; }));
  EXPECT_TRUE(pump_until([&] { return attributes(again).x == x + 4 && attributes(again).y == y + 21; }));
  EXPECT_EQ(d->state, DISPSTATE_OPEN);

  // And back: the frame's sizes come off again.
  ASSERT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"borderless", 0}}).code, 0);
  EXPECT_EQ(d->x11.x, x);
  EXPECT_EQ(d->x11.y, y);
  // The sizes belong to the server connection and not to the display, so they are put back to zero
  // by hand.
  connection->frame_left = connection->frame_top = 0;
}

// The picture is 160 by 120 and the window starts at 320 by 240. Scale mode 0 has to clear the
// autoscale flag and the stored scale width as well as shrink the window.
TEST_F(qvDisplayAttributes, ScaleModeNoneBringsTheWindowBackToThePictureSize) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-unscale"},
                                  {"width", 160},
                                  {"height", 120},
                                  {"scalemode", 1},
                                  {"scalewidth", 320},
                                  {"scaleheight", 240}}),
            0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-unscale")) != 0; }));
  EXPECT_TRUE(pump_until([&] { return attributes(window).width == 320; }));
  ASSERT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"scalemode", 0}}).code, 0);
  qvDisplay *d = display(1);
  EXPECT_EQ(d->scale_flags.autoscale.load(), 0);
  EXPECT_EQ(d->scale_width, 0);
  EXPECT_EQ(d->x11.width, 160);
  EXPECT_TRUE(pump_until([&] {
    // Asks the server from a separate process, so the size does not rest on this program's own
    // record of the window.
    const qvProcessResult info = qv_run_process({"xwininfo", "-display", server_, "-id", std::to_string(window)});
    return info.out.find("Width: 160") != std::string::npos && info.out.find("Height: 120") != std::string::npos;
  }));
}

// Two tables pair a refused value with a good title. The title staying "qv-two" shows that nothing
// from a refused table is applied, not even its valid entries.
TEST_F(qvDisplayAttributes, RefusedTablesLeaveEveryDisplayAsItWas) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-one"}, {"width", 200}, {"height", 100}}), 0);
  ASSERT_EQ(create(2, qvCallTable{{"title", "qv-two"}, {"width", 300}, {"height", 150}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  ASSERT_EQ(cc.call("OpenDisplay", 2).code, 0);
  qvDisplay *one = display(1);
  qvDisplay *two = display(2);
  qvBGPic *pic_one = one->bgpic;
  qvBGPic *pic_two = two->bgpic;
  // The setter works on the selected display, so display 2 is the target and display 1 the
  // bystander that owns pic_one.
  ASSERT_EQ(cc.call("SelectDisplay", 2).code, 0);
  const int32_t monitors = disp_count_monitors(two);
  ASSERT_GE(monitors, 1);
  // Monitors count from 1, so 0 and monitors + 1 are the nearest values outside the range on
  // either side.
  EXPECT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"monitor", 0}}).code, ERR_MONITORRANGE);
  EXPECT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"monitor", monitors + 1}, {"title", "x"}}).code,
            ERR_MONITORRANGE);
  EXPECT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"scalewidth", 0}}).code, ERR_WRONGUSAGE);
  // pic_one is already the picture of display 1, and a picture cannot serve two displays. Both
  // displays must still have their own afterwards.
  EXPECT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"bgpic", pic_one}, {"title", "x"}}).code, ERR_MULTIBGPIC);
  EXPECT_EQ(one->bgpic, pic_one);
  EXPECT_EQ(two->bgpic, pic_two);
  EXPECT_STREQ(two->x11.title, "qv-two");
  EXPECT_EQ(two->x11.width, 300);
  EXPECT_EQ(two->changing, 0);
  // The selection must survive the refusals too: display 2 stays current and drawing still goes to
  // its picture.
  EXPECT_EQ(disp_globals().current, two);
  EXPECT_EQ(disp_globals().output, pic_two);
}

TEST_F(qvDisplayAttributes, DisplayBGPicShowsAnotherPictureInTheWindow) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-show"}, {"width", 200}, {"height", 100}, {"color", 0xFF0000}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-show")) != 0; }));
  ASSERT_EQ(cc.call("CreateBGPic", 5, 240, 120, 0x00FF00).code, 0);
  ASSERT_EQ(cc.call("DisplayBGPic", 5).code, 0);
  // The point 220, 110 lies outside the first 200 by 100 picture, so green there needs the window
  // to have grown and the new picture to have been painted.
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 220, 110) == 0x00FF00; }))
      << std::hex << pixel_at(window, 220, 110);
  EXPECT_TRUE(pump_until([&] { return attributes(window).width == 240 && attributes(window).height == 120; }));
  // The same id as before: the window was resized, not replaced.
  EXPECT_EQ(find_window("qv-show"), window);
}

// On a layer-scaled display a new picture starts at scale 1 and is then
// fitted to the scaled size like the first one.
TEST_F(qvDisplayAttributes, ANewPictureOnALayerScaledDisplayIsScaledAgain) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-layerpic"},
                                  {"width", 160},
                                  {"height", 120},
                                  {"color", 0xFF0000},
                                  {"scalemode", 2},
                                  {"scalewidth", 320},
                                  {"scaleheight", 240}}),
            0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-layerpic")) != 0; }));
  EXPECT_TRUE(pump_until([&] { return attributes(window).width == 320; }));
  ASSERT_EQ(cc.call("CreateBGPic", 5, 160, 120, 0x00FF00).code, 0);
  ASSERT_EQ(cc.call("DisplayBGPic", 5).code, 0);
  // The picture ends at 160 by 120, so green at 300, 220 appears only if it was scaled up to the
  // window.
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 300, 220) == 0x00FF00; }))
      << std::hex << pixel_at(window, 300, 220);
  EXPECT_EQ(attributes(window).width, 320);
  // 320 / 160 = 2. A factor put on top of the first picture's would come out as 4.
  EXPECT_DOUBLE_EQ(display(1)->scale_x, 2.0);
}

}  // namespace
