// Layer notices reaching moves: an asynchronous move through its job, a
// synchronous one through the entry its loop keeps in the display core's
// job list for its time (which does not count as a running job).
#include <gtest/gtest.h>

#include "display/layers/layer.h"
#include "display/window/async_draw.h"
#include "move_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

class qvMoveNotice : public qvMoveTest {
 protected:
  // Layers on, brush 1's layer at (0, 0) and brush 2's at (0, 20).
  qvDisplay *two_layers() {
    qvDisplay *d = open();
    if (d == nullptr) return nullptr;
    brush(1, 8, 8, false);
    brush(2, 8, 8, false);
    EXPECT_EQ(cc->call("EnableLayers").code, 0);
    EXPECT_EQ(cc->call("DisplayBrush", 1, 0, 0).code, 0);
    EXPECT_EQ(cc->call("DisplayBrush", 2, 0, 20).code, 0);
    return layer_count(disp_globals().output) == 2 ? d : nullptr;
  }
};

TEST_F(qvMoveNotice, AnAsynchronousMoveTakesThePredecessorOfItsRemovedLayer) {
  qvDisplay *d = two_layers();
  ASSERT_NE(d, nullptr);
  qvLayer *first = nth(1), *second = nth(2);
  const qvCallResult r = cc->call("MoveLayer", 2, 0, 20, 100, 20, qvCallTable{{"async", true}});
  ASSERT_EQ(r.code, 0);
  auto *job = static_cast<qvAsyncDraw *>(r.pointer(0));
  EXPECT_EQ(job->kind, ADF_MOVEOBJECT);
  EXPECT_TRUE(disp_is_async_draw_object(second));
  disp_notify_async_draws(ADQ_LAYER_CHANGED, second);  // ignored
  disp_notify_async_draws(ADQ_LAYER_REMOVED, first);   // not its layer
  void *shown = nullptr;
  disp_query_async_draw(job, ADQ_LAYER, reinterpret_cast<intptr_t>(&shown));
  EXPECT_EQ(shown, second);
  disp_notify_async_draws(ADQ_LAYER_REMOVED, second);
  disp_query_async_draw(job, ADQ_LAYER, reinterpret_cast<intptr_t>(&shown));
  EXPECT_EQ(shown, first);
  ASSERT_EQ(cc->call("AsyncDrawFrame", r[0]).code, 0);
  EXPECT_EQ(first->base->x, 10);
  EXPECT_EQ(first->base->y, 20);
  ASSERT_EQ(cc->call("CancelAsyncDraw", r[0]).code, 0);
}

struct qvNoticeSeen {
  qvDisplay *display;
  qvLayer *removed;
  bool busy;
  int32_t frames;
};
qvNoticeSeen seen;

// What a script handler running during the move could do on its third
// frame: the moved layer goes away.
void remove_on_third_frame(const qvMoveJob *, bool changed) {
  if (changed || ++seen.frames != 3) return;
  seen.busy = disp_display_has_async_draws(seen.display);
  disp_notify_async_draws(ADQ_LAYER_REMOVED, seen.removed);
}

TEST_F(qvMoveNotice, ASynchronousMoveFollowsTheNoticesForTheTimeOfItsLoop) {
  qvDisplay *d = two_layers();
  ASSERT_NE(d, nullptr);
  qvLayer *first = nth(1), *second = nth(2);
  seen = {d, second, true, 0};
  sprite_move_set_trace(remove_on_third_frame);
  ASSERT_EQ(cc->call("MoveLayer", 2, 0, 20, 100, 20).code, 0);
  sprite_move_set_trace(nullptr);
  EXPECT_FALSE(seen.busy);  // the loop's entry is no running job
  // The notice came before the third frame was drawn: the layer stayed
  // where the second left it.
  EXPECT_EQ(second->base->x, 20);
  EXPECT_EQ(first->base->x, 100);
  EXPECT_EQ(first->base->y, 20);
  // The entry went with the loop.
  EXPECT_EQ(*disp_async_draw_list(), nullptr);
  EXPECT_FALSE(disp_is_async_draw_object(first));
}

}  // namespace
