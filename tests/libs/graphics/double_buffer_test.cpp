// Double buffering through its commands on display 1 (640 x 480): the
// refusals, the software buffers and the double-buffer picture as output,
// Flip copying only the dirty boxes (or everything once 1,024 fill the
// list) and presenting the front buffer, the frame wait of Flip(True),
// EndDoubleBuffer handing the drawing back, and SaveSnapshot of the front
// buffer.
#include <gtest/gtest.h>

#include <vector>

#include "display/layers/layer_dirty.h"
#include "display/window/bgpic_select.h"
#include "display/window/display_present.h"
#include "display/window/double_buffer.h"
#include "display_satellite.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "graphics_fixture.h"
#include "libs/brush/brush_commands.h"
#include "libs/graphics/graphics_commands.h"
#include "media/pictures/picture_save.h"
#include "quorvanta/error_codes.h"

namespace {

// Drives the double-buffer commands on one display and checks the display's fields, the pixels of
// its buffers and the calls that a recording satellite or a fake adapter received. The tests draw
// into d->back and log a dirty box, Flip carries the boxes to d->back2, and front() reads the
// result there. The first fixture has no adapter and so gets software buffers; the derived one
// registers an adapter for hardware double buffering. A software BeginDoubleBuffer has to succeed
// before draw() or front() is used, because the bitmaps they touch belong to that mode.
constexpr int kDisplay = 21, kAttrOutputDevice = 54, kAttrDoubleBuffer = 55, kSnapDisplay = 1;

class DoubleBuffer : public qvGraphicsTest {
 protected:
  void SetUp() override {
    qvGraphicsTest::SetUp();
    // The graphics fixture does not load the brush library, so its three double-buffer commands
    // are added by hand.
    cc.add("BeginDoubleBuffer", brush_cmd_begin_double_buffer);
    cc.add("EndDoubleBuffer", brush_cmd_end_double_buffer);
    cc.add("Flip", brush_cmd_flip);
  }
  // Draws a box into the back buffer the way drawing commands do.
  void draw(int x, int y, int w, int h, uint32_t colour) {
    bmp_fill_rect(d->back.rgb, x, y, w, h, colour);
    // The fill alone leaves no trace in the dirty list; without this call Flip would not copy the
    // box.
    disp_add_dirty_rect(x, y, w, h);
  }
  // The mask drops the alpha byte, so expected values are plain 0xRRGGBB.
  uint32_t front(int x, int y) const { return bmp_read_pixel(d->back2.rgb, x, y, false) & 0xFFFFFF; }
  // The present calls the satellite got: {x, y, width, height} each.
  static std::vector<std::vector<intptr_t>> presents(const qvRecordingSatellite &s) {
    std::vector<std::vector<intptr_t>> out;
    // Other notifications are skipped and the order is kept, so a test can compare the whole list
    // with the boxes it drew.
    for (const qvSatelliteCall &c : s.calls)
      if (c.kind == DISP_NOTIFY_PRESENT) out.push_back({c.words[5], c.words[6], c.words[7], c.words[8]});
    return out;
  }
};

TEST_F(DoubleBuffer, FlipAndEndNeedTheModeAndLayersOrBatchingRefuseIt) {
  EXPECT_EQ(cc.call("Flip").code, ERR_NODOUBLEBUFFER);
  EXPECT_EQ(cc.call("EndDoubleBuffer").code, ERR_NODOUBLEBUFFER);
  // The blocking fields are set directly and put back one at a time, so each refusal has a single
  // cause.
  d->layers_on = 1;
  EXPECT_EQ(cc.call("BeginDoubleBuffer").code, ERR_LAYERSOFF);
  d->layers_on = 0;
  d->refresh_mode = 1;
  EXPECT_EQ(cc.call("BeginDoubleBuffer").code, ERR_BEGINREFRESH);
  d->refresh_mode = 0;
  ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
  // The mode does not nest: a second begin is refused until EndDoubleBuffer.
  EXPECT_EQ(cc.call("BeginDoubleBuffer").code, ERR_ENDDOUBLEBUFFER);
  // A plain display ignores an unforced BeginRefresh, so the call is forced here to reach the
  // refusal.
  EXPECT_EQ(cc.call("BeginRefresh", true).code, ERR_ENDDOUBLEBUFFER);
  EXPECT_EQ(cc.call("EndDoubleBuffer").code, 0);
  EXPECT_EQ(cc.call("EndDoubleBuffer").code, ERR_NODOUBLEBUFFER);
}

TEST_F(DoubleBuffer, HardwareWithoutAnAdapterFallsBackToSoftwareBuffers) {
  ASSERT_EQ(cc.call("BeginDoubleBuffer", true).code, 0);
  EXPECT_EQ(d->dbuf_on, 1);
  // The request for hardware still succeeds; only this field tells that software buffers were
  // used.
  EXPECT_EQ(d->hard_dbuf, 0);
  ASSERT_NE(d->back.rgb, nullptr);
  ASSERT_NE(d->back2.rgb, nullptr);
  EXPECT_EQ(d->back.rgb->width, 640);
  EXPECT_EQ(d->back2.rgb->height, 480);
  EXPECT_EQ(front(639, 479), 0u);  // cleared to black
  // Output goes to a separate picture while the mode is on; EndDoubleBuffer puts d->bgpic back.
  EXPECT_EQ(disp_globals().output, d->dbuf_bgpic);
  EXPECT_EQ(d->dbuf_bgpic->shown->width, 640);
  EXPECT_EQ(d->target_type, TARGET_BITMAP);
  EXPECT_EQ(d->target.rgb, d->back.rgb);
  EXPECT_EQ(d->dirty.capacity, DBUF_DIRTY_BOXES);
  EXPECT_EQ(cc.call("GetAttribute", kDisplay, 0, kAttrDoubleBuffer).num(0), 1);
  const qvCallResult device = cc.call("GetAttribute", kDisplay, 0, kAttrOutputDevice);
  ASSERT_EQ(device.size(), 3u);
  EXPECT_EQ(device.num(0), 38);  // DOUBLEBUFFER
  // A resized display gets a new black front buffer of its size.
  bmp_fill_rect(d->back2.rgb, 0, 0, 640, 480, 0xFFFFFF);
  // The old front buffer was just painted white, so black at the new far corner (319, 199) shows a
  // cleared buffer and not leftover pixels.
  ASSERT_EQ(gfx_resize_front_buffer(d, 320, 200), 0);
  EXPECT_EQ(d->back2.rgb->width, 320);
  EXPECT_EQ(d->back2.rgb->height, 200);
  EXPECT_EQ(front(319, 199), 0u);
}

TEST_F(DoubleBuffer, FlipCopiesTheDirtyBoxesAndPresentsThemAlone) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
  draw(10, 20, 30, 5, 0xFF0000);
  draw(400, 300, 8, 8, 0x00FF00);
  bmp_fill_rect(d->back.rgb, 600, 0, 10, 10, 0x0000FF);  // drawn without a dirty box
  // Drops what was recorded while the mode was set up, leaving only the calls Flip makes.
  s.calls.clear();
  ASSERT_EQ(cc.call("Flip", false).code, 0);
  EXPECT_EQ(front(10, 20), 0xFF0000u);
  // The box at (10, 20) of 30 x 5 covers x 10 to 39 and y 20 to 24, so this is its last pixel.
  EXPECT_EQ(front(39, 24), 0xFF0000u);
  EXPECT_EQ(front(407, 307), 0x00FF00u);
  // The blue fill had no dirty box and stays behind: Flip goes by the list and does not compare
  // pixels.
  EXPECT_EQ(front(600, 0), 0u);
  EXPECT_EQ(presents(s), (std::vector<std::vector<intptr_t>>{{10, 20, 30, 5}, {400, 300, 8, 8}}));
  EXPECT_EQ(d->dirty.count, 0);
  // A box partly outside the picture is cut to it.
  draw(630, 470, 10, 10, 0xFFFFFF);
  // Flip emptied the list, so the new box is at index 0. Its right edge is moved from inside the
  // 640 pixel width to 700, which Flip has to cut back before copying.
  d->dirty.boxes[0].x2 = 700;
  ASSERT_EQ(cc.call("Flip", false).code, 0);
  EXPECT_EQ(front(639, 479), 0xFFFFFFu);
}

TEST_F(DoubleBuffer, AFullListCopiesAndPresentsTheWholePicture) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
  // Fills the back buffer without a dirty box, so only a copy of the whole picture can bring this
  // colour to places outside the small boxes.
  bmp_fill_rect(d->back.rgb, 0, 0, 640, 480, 0x336699);
  // The boxes stay within x 0 to 599 and y 0 to 399, clear of the two pixels checked below. No two
  // coincide: i and i + 600 share x, but their y values differ by 200.
  for (int i = 0; i < DBUF_DIRTY_BOXES; ++i) draw(i % 600, (i * 7) % 400, 1, 1, 0x336699);
  EXPECT_EQ(d->dirty.count, DBUF_DIRTY_BOXES);
  draw(5, 5, 1, 1, 0x336699);  // dropped: the list does not grow
  EXPECT_EQ(d->dirty.count, DBUF_DIRTY_BOXES);
  s.calls.clear();
  ASSERT_EQ(cc.call("Flip", false).code, 0);
  EXPECT_EQ(front(639, 479), 0x336699u);
  EXPECT_EQ(front(620, 0), 0x336699u);
  // One present of the full size replaces 1,024 single ones.
  EXPECT_EQ(presents(s), (std::vector<std::vector<intptr_t>>{{0, 0, 640, 480}}));
  EXPECT_EQ(d->dirty.count, 0);
}

TEST_F(DoubleBuffer, FlipWaitsForTheFrameOnlyWhenAsked) {
  ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
  // A marker value: whether it survives shows if the frame limiter ran.
  d->frame_time = qvTimeVal{1, 0};
  ASSERT_EQ(cc.call("Flip", false).code, 0);
  EXPECT_EQ(d->frame_time.seconds, 1u);  // no frame wait
  // Without an argument Flip waits, the same as Flip(True).
  ASSERT_EQ(cc.call("Flip").code, 0);
  EXPECT_NE(d->frame_time.seconds, 1u);  // the limiter stamped the frame
}

TEST_F(DoubleBuffer, EndingKeepsWhatWasDrawnAndGivesTheDisplayBack) {
  ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
  draw(50, 60, 4, 4, 0xABCDEF);
  ASSERT_EQ(cc.call("EndDoubleBuffer").code, 0);
  // The box was never flipped, yet it is in the display's own picture after the end, so
  // undisplayed drawing is not lost.
  EXPECT_EQ(bmp_read_pixel(d->pic.rgb, 51, 61, false) & 0xFFFFFF, 0xABCDEFu);
  EXPECT_EQ(d->back.rgb, nullptr);
  EXPECT_EQ(d->back2.rgb, nullptr);
  EXPECT_EQ(disp_globals().output, d->bgpic);
  EXPECT_EQ(d->target_type, DISPLAY_TYPE);
  EXPECT_EQ(d->target.rgb, nullptr);
  EXPECT_EQ(d->dbuf_on, 0);
}

std::vector<uint32_t> saved;
// Copies width x height pixels out of the call, so the test can look at them after the command has
// returned.
void record_save(const qvSaveFormatCall &call) {
  saved.assign(call.argb, call.argb + static_cast<size_t>(call.image.width) * call.image.height);
}

TEST_F(DoubleBuffer, SnapshotOfTheDisplaySavesTheFrontBuffer) {
  ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
  draw(0, 0, 640, 480, 0x112233);
  ASSERT_EQ(cc.call("Flip", false).code, 0);
  // Makes pixel 0 differ between the two buffers, which tells which of them was saved.
  draw(0, 0, 1, 1, 0x445566);  // not flipped yet
  saved.clear();
  gfx_set_save_observer(record_save);
  // The folder does not exist and the command's result is not checked; the test relies on the
  // observer, which gets the pixels regardless.
  cc.call("SaveSnapshot", "/nonexistent/dir/snap.bmp", kSnapDisplay);
  gfx_set_save_observer(nullptr);
  ASSERT_EQ(saved.size(), 640u * 480u);
  EXPECT_EQ(saved[0] & 0xFFFFFF, 0x112233u);
}

// An adapter that double-buffers in hardware: its three entry points record
// what they get.
std::vector<std::vector<intptr_t>> adapter_calls;
intptr_t adapter_begin(void *, intptr_t zero, void *) {
  adapter_calls.push_back({QVPW_BeginDoubleBuffer, zero});
  return 0;
}
intptr_t adapter_end(void *, intptr_t zero, void *) {
  adapter_calls.push_back({QVPW_EndDoubleBuffer, zero});
  return 0;
}
intptr_t adapter_flip(void *, const intptr_t *tags) {
  // Keeps the first three words of the tag list, enough to compare with the 1, 0, 0 expected from
  // Flip(False).
  adapter_calls.push_back({QVPW_Flip, tags[0], tags[1], tags[2]});
  return 0;
}

// Adds a fake adapter whose double-buffer slots point at the recording functions. The call list is
// a global and is cleared for each test.
class HardwareDoubleBuffer : public DoubleBuffer {
 protected:
  void SetUp() override {
    DoubleBuffer::SetUp();
    adapter_calls.clear();
    adapter.record.w[QVPW_BeginDoubleBuffer] = reinterpret_cast<uintptr_t>(&adapter_begin);
    adapter.record.w[QVPW_EndDoubleBuffer] = reinterpret_cast<uintptr_t>(&adapter_end);
    adapter.record.w[QVPW_Flip] = reinterpret_cast<uintptr_t>(&adapter_flip);
    ASSERT_EQ(adapter.register_with(DISP_ADAPTER_DOUBLEBUFFER), 0);
  }
  void TearDown() override {
    // The test sets the state by hand with no window behind it, so it is closed again before the
    // base class frees the display.
    d->state = DISPSTATE_CLOSED;
    // The adapter is a member of this fixture and dies with it, so it is detached here while it
    // still exists.
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
    DoubleBuffer::TearDown();
  }
  qvFakeDisplayAdapter adapter{DISP_ADAPTER_DOUBLEBUFFER};
};

TEST_F(HardwareDoubleBuffer, TheAdapterTakesTheModeOnAnOpenWindow) {
  // The display is created but not open, and here the hardware request fails instead of falling
  // back to software.
  EXPECT_EQ(cc.call("BeginDoubleBuffer", true).code, ERR_CLOSEDDISPLAY);
  d->state = DISPSTATE_OPEN;
  ASSERT_EQ(cc.call("BeginDoubleBuffer", true).code, 0);
  EXPECT_EQ(d->hard_dbuf, 1);
  EXPECT_EQ(d->back.rgb, nullptr);
  EXPECT_EQ(d->target_type, TARGET_ALPHACHANNEL);  // no software back buffer
  ASSERT_EQ(cc.call("Flip", false).code, 0);
  ASSERT_EQ(cc.call("EndDoubleBuffer").code, 0);
  // The list starts with a single begin, so the refused call on the closed display never reached
  // the adapter.
  EXPECT_EQ(adapter_calls, (std::vector<std::vector<intptr_t>>{
                               {QVPW_BeginDoubleBuffer, 0}, {QVPW_Flip, 1, 0, 0}, {QVPW_EndDoubleBuffer, 0}}));
  // Without asking for hardware the buffers are the software ones.
  ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
  EXPECT_EQ(d->hard_dbuf, 0);
  EXPECT_NE(d->back.rgb, nullptr);
}

}  // namespace
