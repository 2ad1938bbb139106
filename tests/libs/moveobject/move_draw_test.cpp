// The Move commands on display 1: what the window shows against a model
// composed here from the noise picture and the objects' images, the
// pictures the move must leave alone, and the frames the engine traced.
#include <gtest/gtest.h>

#include "display/events/event.h"
#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "libs/text/lib_text.h"
#include "move_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

using qvMoveDraw = qvMoveTest;
using Points = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(qvMoveDraw, ABrushMovedWithoutLayersIsDrawnAtTheEndOverARestoredPicture) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvBrush *b = brush(1, 16, 12);
  // Taken before the move, so that the later comparison shows whether the background picture's own
  // image was drawn into.
  const std::vector<uint32_t> picture = plain(d->bgpic->shown->rgb);
  ASSERT_EQ(cc->call("MoveBrush", 1, 0, 0, 100, 0).code, 0);
  Points want;
  // With no speed given the brush advances 10 pixels a frame. The start at 0 is not a frame of its
  // own, so the ten frames are x = 10, 20 and so on to 100.
  for (int32_t x = 10; x <= 100; x += 10) want.emplace_back(x, 0);
  EXPECT_EQ(positions(), want);
  EXPECT_EQ(window_pixels(d), model({{1, 100, 0, 16, 12, true}}));
  EXPECT_EQ(plain(d->bgpic->shown->rgb), picture);
  // The move locks the brush while it runs and must have released it by the time the command
  // returns.
  EXPECT_EQ(locks(b), 0);
  // A diagonal, and an effect that swings past both ends of the path.
  frames().clear();
  ASSERT_EQ(cc->call("MoveBrush", 1, 100, 0, 20, 60, qvCallTable{{"fx", 1}, {"speed", 4}}).code, 0);
  // However far the effect swings, the last frame has to be exactly the target.
  EXPECT_EQ(positions().back(), std::make_pair(20, 60));
  // What the first move left on the display is part of the display's
  // picture now: the second move restores it where it passes.
  EXPECT_EQ(window_pixels(d), model({{1, 100, 0, 16, 12, true}, {1, 20, 60, 16, 12, true}}));
  EXPECT_EQ(plain(d->bgpic->shown->rgb), picture);
}

}  // namespace

namespace {

TEST_F(qvMoveDraw, WithLayersOnTheObjectBecomesALayerAndLayersMove) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvBrush *b = brush(1, 16, 12);
  brush(2, 10, 10, false);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("MoveBrush", 1, 0, 0, 60, 30).code, 0);
  // With layers on, the move itself inserts a layer for the brush and leaves it at the target.
  ASSERT_EQ(layer_count(disp_globals().output), 1);
  EXPECT_EQ(nth(1)->base->x, 60);
  EXPECT_EQ(nth(1)->base->y, 30);
  EXPECT_EQ(locks(b), 0);
  // The brush's layer is reused by the next move.
  ASSERT_EQ(cc->call("MoveBrush", 1, 60, 30, 20, 10, 20).code, 0);
  ASSERT_EQ(layer_count(disp_globals().output), 1);
  EXPECT_EQ(window_pixels(d), model({{1, 20, 10, 16, 12, true}}));

  // Displaying brush 2 adds a second layer above the first, which gives MoveLayer something to
  // move that no Move command created.
  ASSERT_EQ(cc->call("DisplayBrush", 2, 0, 0).code, 0);
  ASSERT_EQ(layer_count(disp_globals().output), 2);
  frames().clear();
  ASSERT_EQ(cc->call("MoveLayer", 2, 10, 10, 100, 10).code, 0);
  // From 10 to 100 at 10 pixels a frame makes nine frames, again without the start.
  EXPECT_EQ(positions().size(), 9u);
  EXPECT_EQ(nth(2)->base->x, 100);
  EXPECT_EQ(window_pixels(d), model({{1, 20, 10, 16, 12, true}, {2, 100, 10, 10, 10, false}}));
  // 100005: the layer's x plus 5.
  ASSERT_EQ(cc->call("MoveLayer", 2, 100000, 100000, 100005, 100000).code, 0);
  // 100000 stands for the layer's present coordinate, so x goes from 100 to 105 and y stays at 10.
  EXPECT_EQ(nth(2)->base->x, 105);
  EXPECT_EQ(nth(2)->base->y, 10);
  // Three arguments: there at once, no frames.
  frames().clear();
  ASSERT_EQ(cc->call("MoveLayer", 2, 50, 60).code, 0);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(nth(2)->base->x, 50);
  EXPECT_EQ(nth(2)->base->y, 60);
  EXPECT_EQ(window_pixels(d), model({{1, 20, 10, 16, 12, true}, {2, 50, 60, 10, 10, false}}));
  // There are two layers, so 9 is out of range. The next checks pair each command with the wrong
  // mode: sprites need layers off, MoveLayer needs them on.
  EXPECT_EQ(cc->call("MoveLayer", 9, 0, 0, 10, 10).code, ERR_LAYERRANGE);
  EXPECT_EQ(cc->call("MoveSprite", 1, 0, 0, 10, 10).code, ERR_LAYERSOFF);
  ASSERT_EQ(cc->call("DisableLayers").code, 0);
  EXPECT_EQ(cc->call("MoveLayer", 1, 0, 0, 10, 10).code, ERR_NOLAYERS);
}

TEST_F(qvMoveDraw, ASpriteMovesItsEntryAndShowsFrameOneFirst) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvSprite *s = sprite(3, 12, 12, 3);
  const std::vector<uint32_t> picture = plain(d->bgpic->shown->rgb);
  bool first_frame_one = false;
  ASSERT_EQ(cc->call("MoveSprite", 3, 5, 5, 125, 65, 2).code, 0);
  ASSERT_NE(d->bgpic->sprites, nullptr);
  // The traced job counts frames from 0, so 0 is the sprite's first frame.
  first_frame_one = frames().front().frame == 0;
  EXPECT_TRUE(first_frame_one);
  // Without layers a sprite lives in a list on the background picture, and the move leaves its
  // entry at the target.
  const qvScreenSprite *entry = d->bgpic->sprites;
  EXPECT_EQ(entry->x, 125);
  EXPECT_EQ(entry->y, 65);
  EXPECT_EQ(plain(d->bgpic->shown->rgb), picture);
  // The fixture numbers frame images id * 10 + k with k from 0, while entry->frame counts from 1.
  // If the entry ends on frame 2, the picture expected is 31.
  EXPECT_EQ(window_pixels(d), model({{3 * 10 + entry->frame - 1, 125, 65, 12, 12, false}}));
  EXPECT_EQ(locks(s), 0);
}

TEST_F(qvMoveDraw, MissingObjectsAndRefusedTargetsGiveTheirErrors) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvBrush *b = brush(1, 8, 8);
  EXPECT_EQ(cc->call("MoveBrush", 7, 0, 0, 10, 10).code, ERR_FINDBRUSH);
  char text[128];
  // Formatted right after the failing call, so that the id in the text is the 7 of that call.
  rt_format_error(ERR_FINDBRUSH, text, sizeof text);
  EXPECT_STREQ(text, "Could not find brush 7!");
  EXPECT_EQ(cc->call("MoveBrush", 1, 0, 0, 10, 10, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("MoveBrush", 1, 0, 0, 10, 10, -7).code, ERR_WRONGUSAGE);
  EXPECT_EQ(locks(b), 0);
  // Brush 5 is the target that the brush, mask and alpha channel selections below draw into; brush
  // 1 stays the object to be moved.
  ASSERT_EQ(cc->call("CreateBrush", 5, 8, 8).code, 0);
  struct Case {
    const char *select, *end;
    int32_t code;
  };
  // Each case enters a state in which drawing does not go to the display, expects the move to fail
  // with that state's own error, and leaves the state again so that the next case starts clean.
  for (const Case &c :
       {Case{"SelectBrush", "EndSelect", ERR_SELECTBRUSH}, Case{"SelectMask", "EndSelect", ERR_SELECTMASK},
        Case{"SelectAlphaChannel", "EndSelect", ERR_SELECTALPHACHANNEL},
        Case{"BeginDoubleBuffer", "EndDoubleBuffer", ERR_ENDDOUBLEBUFFER},
        Case{"BeginRefresh", "EndRefresh", ERR_BEGINREFRESH}}) {
    SCOPED_TRACE(c.select);
    const std::string name = c.select;
    // The three kinds of begin command take different arguments: none for the double buffer, a
    // flag for the refresh, and the brush's id for the selections.
    const qvCallResult begin = name == "BeginDoubleBuffer" ? cc->call(c.select)
                               : name == "BeginRefresh"    ? cc->call(c.select, true)
                                                           : cc->call(c.select, 5);
    ASSERT_EQ(begin.code, 0);
    EXPECT_EQ(cc->call("MoveBrush", 1, 0, 0, 10, 10).code, c.code);
    ASSERT_EQ(cc->call(c.end).code, 0);
  }
  qvBGPic *other = nullptr;
  // Background picture 6 and anim 4 exist only to be selected in the second loop.
  ASSERT_EQ(bgpic_new(bmp_alloc_rgb(16, 16, 0, nullptr), nullptr, 16, 16, &other), 0);
  ASSERT_EQ(bgpic_insert(cc->state(), other, 6, false), 0);
  make_anim(4, 8, 8, {0, 0});
  for (const Case &c :
       {Case{"SelectBGPic", "EndSelect", ERR_SELECTBG}, Case{"SelectAnim", "EndSelect", ERR_SELECTANIM}}) {
    SCOPED_TRACE(c.select);
    ASSERT_EQ(cc->call(c.select, std::string(c.select) == "SelectBGPic" ? 6 : 4,
                       std::string(c.select) == "SelectBGPic" ? 0 : 1)
                  .code,
              0);
    EXPECT_EQ(cc->call("MoveBrush", 1, 0, 0, 10, 10).code, c.code);
    ASSERT_EQ(cc->call(c.end).code, 0);
  }
  // A plugin that forbade waits refuses synchronous moves only.
  evt_globals().waits_disabled = 1;
  EXPECT_EQ(cc->call("MoveBrush", 1, 0, 0, 10, 10).code, ERR_FORBIDMODAL);
  const qvCallResult r = cc->call("MoveBrush", 1, 0, 0, 10, 10, qvCallTable{{"async", true}});
  // Cleared before the ASSERT below, because a failing ASSERT leaves the test at once and the flag
  // would stay set for the tests after it.
  evt_globals().waits_disabled = 0;
  ASSERT_EQ(r.code, 0);
  // Cancelling must also release the brush that the waiting move holds, which the lock count then
  // confirms.
  ASSERT_EQ(cc->call("CancelAsyncDraw", r[0]).code, 0);
  EXPECT_EQ(locks(b), 0);
  // Drops the frames traced so far, so that an empty list speaks for the next move alone.
  frames().clear();
  // From a point to itself: nothing happens.
  EXPECT_EQ(cc->call("MoveBrush", 1, 30, 30, 30, 30).code, 0);
  EXPECT_TRUE(frames().empty());
}

TEST_F(qvMoveDraw, AnAsynchronousMoveAdvancesAFramePerStepAndHoldsItsBrush) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  brush(1, 8, 8);
  const qvCallResult r = cc->call("MoveBrush", 1, 0, 0, 300, 0, qvCallTable{{"async", true}});
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  void *handle = r.pointer(0);
  // Starting an asynchronous move draws nothing; frames come from the AsyncDrawFrame calls, one
  // for each call.
  EXPECT_TRUE(frames().empty());
  ASSERT_EQ(cc->call("AsyncDrawFrame", handle).code, 0);
  EXPECT_EQ(positions(), (Points{{10, 0}}));
  ASSERT_EQ(cc->call("AsyncDrawFrame", handle).code, 0);
  EXPECT_EQ(positions().back(), std::make_pair(20, 0));
  // The unfinished move still holds its lock, so the brush cannot be freed under it. The same call
  // succeeds at the end, once the move is done.
  EXPECT_EQ(cc->call("FreeBrush", 1).code, ERR_LOCKEDOBJ);
  int32_t steps = 0;
  // The limit of 100 steps keeps a move that never reports its end from hanging the test.
  for (bool done = false; !done && steps < 100; ++steps) {
    const qvCallResult s = cc->call("AsyncDrawFrame", handle);
    ASSERT_EQ(s.code, 0);
    done = s[0].boolean;
  }
  EXPECT_EQ(positions().back(), std::make_pair(300, 0));
  // 300 pixels at 10 a frame make 30 frames, counting the two stepped before the loop.
  EXPECT_EQ(positions().size(), 30u);
  // It ended beyond the picture's right edge: every pixel it passed over is
  // the picture's again.
  EXPECT_EQ(window_pixels(d), model({}));
  EXPECT_EQ(cc->call("FreeBrush", 1).code, 0);
}

TEST_F(qvMoveDraw, MovesAcrossTheWholeRangeFailWithoutLockingAndLinkMembersAreReleased) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  qvBrush *b = brush(1, 8, 8);
  // Two billion pixels at 10 a frame would be 200 million positions. The move has to fail for
  // memory before it takes a lock.
  EXPECT_EQ(cc->call("MoveBrush", 1, -1000000000, 0, 1000000000, 0).code, ERR_MEM);
  EXPECT_EQ(locks(b), 0);
  qvSprite *one = sprite(1, 8, 8, 2), *two = sprite(2, 8, 8, 1);
  std::vector<qvSprite *> members{one, two};
  qvObjectRef ref{3, nullptr};
  qvSprite *linked = nullptr;
  // Sprite 3 gets no frames of its own but the two sprites as members, so moving it involves the
  // locks of three objects.
  ASSERT_EQ(sprite_insert(cc->state(), &ref, 8, 8, nullptr, nullptr, 0, &members, &linked), 0);
  // Makes the engine fail once the locks are taken, the point at which a forgotten release would
  // show up in the sum below. The hook is switched off again straight after the call.
  sprite_move_fail_after_lock(ERR_MEM);
  EXPECT_EQ(cc->call("MoveSprite", 3, 0, 0, 50, 50).code, ERR_MEM);
  sprite_move_fail_after_lock(0);
  EXPECT_EQ(locks(linked) + locks(one) + locks(two), 0);
  // Each of the engine's allocations failing in turn leaves nothing locked.
  for (int32_t k = 1; k <= 4; ++k) {
    sprite_move_fail_allocation(k);
    const int32_t rc = cc->call("MoveSprite", 3, 0, 0, 50, 50).code;
    sprite_move_fail_allocation(0);
    // Success is allowed as well, since a k beyond the number of allocations the move makes fails
    // none of them.
    EXPECT_TRUE(rc == 0 || rc == ERR_MEM) << k;
    EXPECT_EQ(locks(linked) + locks(one) + locks(two), 0) << k;
  }
  // A locked object refuses to be freed, so this success confirms the counts.
  EXPECT_EQ(cc->call("FreeSprite", 3).code, 0);
}

}  // namespace

namespace {

TEST_F(qvMoveDraw, ATextObjectMovesItsRenderedText) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  // The fixture's SetUp does not load this library, so the test adds it.
  ASSERT_EQ(libs.add(*cc, {"string"}), 0);
  ASSERT_EQ(text_init_font_engine(), 0);
  ASSERT_EQ(cc->call("CreateTextObject", 2, "Move").code, 0);
  ASSERT_EQ(cc->call("MoveTextObject", 2, 0, 0, 40, 30, 7).code, 0);
  EXPECT_EQ(positions().back(), std::make_pair(40, 30));
  const std::vector<uint32_t> moved = window_pixels(d);
  // Guards the comparison at the end: two pictures without any text would be equal too.
  EXPECT_NE(moved, model({}));
  // The same text shown there directly on the untouched picture.
  paint(d->pic.rgb, kWidth, kHeight, ground);
  ASSERT_EQ(cc->call("DisplayTextObject", 2, 40, 30).code, 0);
  EXPECT_EQ(window_pixels(d), moved);
  EXPECT_EQ(cc->call("FreeTextObject", 2).code, 0);
}

}  // namespace
