// Move queues through AddMove, DoMove and ClearMove: the boxes an entry
// leaves after a run (merged once), what the second buffer shows, entries
// that name layers by position, brush entries that move or insert, limits
// and lookups.
#include <gtest/gtest.h>

#include "display/layers/layer_style.h"
#include "layers_fixture.h"
#include "libs/layers/layer_move_queue.h"

namespace {

// Queues layer changes with AddMove, runs them with DoMove and then looks at both the layers and
// the pixels. The fixture fetches a queue's own record by id, so a test can count the boxes its
// entries still hold after a run. For the pixels it paints the second buffer in one marker colour
// before the run: a point that still holds the marker afterwards was not redrawn. Painting
// therefore has to come after the layers are added and just before DoMove.
class MoveQueue : public qvLayersLibBrushFixture {
 protected:
  qvMoveQueue *queue(int32_t id) {
    qvMoveQueue *q = nullptr;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(layer_find_move_queue(qvObjectRef{id, nullptr}, &q), 0);
    return q;
  }
  int32_t boxes(const qvMoveQueue *q) {
    int32_t n = 0;
    for (int32_t i = 0; i < q->count; ++i) n += q->entries[i].state.has_box;
    return n;
  }
  void mark() { bmp_fill_rect(d->pic2.rgb, 0, 0, 320, 240, kMarker); }
  uint32_t shown(int x, int y) { return bmp_read_pixel(d->pic2.rgb, x, y, false) & 0xFFFFFF; }
};

TEST_F(MoveQueue, OverlappingEntriesRedrawOneMergedBox) {
  qvLayer *a = add(10, 10, 10, 10, 0xFF0000);
  qvLayer *b = add(15, 15, 10, 10, 0x00FF00);
  ASSERT_EQ(cc.call("AddMove", 1, MOVE_LAYER, 1, 30, 10).code, 0);
  ASSERT_EQ(cc.call("AddMove", 1, MOVE_HIDELAYER, 2).code, 0);
  mark();
  ASSERT_EQ(cc.call("DoMove", 1).code, 0);
  const qvMoveQueue *q = queue(1);
  // The first layer leaves 10..19 for 30..39, which spans x 10..39 and y 10..19. The second covers
  // 15..24 both ways. The two overlap, so entry 0 holds the union, 10..39 by 10..24 with inclusive
  // corners, and the other entry holds none.
  EXPECT_EQ(boxes(q), 1);
  const qvBox &box = q->entries[0].state.box;
  EXPECT_EQ(box.x1, 10);
  EXPECT_EQ(box.y1, 10);
  EXPECT_EQ(box.x2, 39);
  EXPECT_EQ(box.y2, 24);
  EXPECT_EQ(a->base->x, 30);
  EXPECT_EQ(b->hidden, 1);
  // Both layers covered this point; one moved away and the other is hidden, so the background
  // shows.
  EXPECT_EQ(shown(17, 17), numbered(17, 17));
  EXPECT_EQ(shown(32, 12), 0xFF0000u);
  EXPECT_EQ(shown(100, 100), kMarker);
}

TEST_F(MoveQueue, BrushEntriesInsertThenMove) {
  add(0, 0, 10, 10, 0xFF0000);
  ASSERT_EQ(cc.call("AddMove", 2, MOVE_BRUSH, kBrush, 50, 60).code, 0);
  ASSERT_EQ(cc.call("DoMove", 2).code, 0);
  ASSERT_EQ(layer_count(pic), 2);
  qvLayer *top = layer_get_nth(pic, 2);
  EXPECT_EQ(top->source.id, kBrush);
  EXPECT_EQ(top->base->x, 50);
  EXPECT_EQ(composed(52, 62), 0x00FFFFu);
  // The layer is moved and hidden directly, not by a command, so that the second run has a place
  // and a flag to put right.
  top->base->x = top->base->y = 0;
  layer_place_at(top, top->base, 0, 0);
  top->hidden = 1;
  // The second run finds the layer: moved back and shown, nothing inserted.
  ASSERT_EQ(cc.call("DoMove", 2).code, 0);
  EXPECT_EQ(layer_count(pic), 2);
  EXPECT_EQ(top->base->x, 50);
  EXPECT_EQ(top->hidden, 0);
  ASSERT_EQ(cc.call("AddMove", 3, MOVE_HIDEBRUSH, kBrush).code, 0);
  ASSERT_EQ(cc.call("DoMove", 3).code, 0);
  EXPECT_EQ(top->hidden, 1);
  // AddMove takes a brush that no layer shows; the entry is matched with a layer only when the
  // queue runs, and fails there.
  ASSERT_EQ(cc.call("AddMove", 4, MOVE_HIDEBRUSH, 9).code, 0);
  EXPECT_EQ(cc.call("DoMove", 4).code, ERR_WRONGUSAGE);
}

TEST_F(MoveQueue, AMoveOutOfThePictureRedrawsOnlyTheOldPlace) {
  qvLayer *l = add(10, 10, 10, 10, 0xFF0000);
  ASSERT_EQ(cc.call("AddMove", 1, MOVE_LAYER, 1, 1000, 1000).code, 0);
  mark();
  ASSERT_EQ(cc.call("DoMove", 1).code, 0);
  // The target lies wholly outside the 320 x 240 picture and adds nothing to the box, which stays
  // at 10..19. A box stretched towards the target would have overwritten the marker at (25, 25).
  const qvBox &box = queue(1)->entries[0].state.box;
  EXPECT_EQ(box.x1, 10);
  EXPECT_EQ(box.x2, 19);
  EXPECT_EQ(l->base->x, 1000);
  EXPECT_EQ(shown(15, 15), numbered(15, 15));
  EXPECT_EQ(shown(25, 25), kMarker);
}

TEST_F(MoveQueue, LimitsHandlesAndLookups) {
  add(0, 0, 10, 10, 0xFF0000);
  ASSERT_EQ(cc.call("AddMove", 1, MOVE_LAYER, 1, 0, 0).code, 0);
  // Counts from 1 because one entry is in already. The queue is then exactly full, and the next
  // AddMove fails without changing the count.
  for (int i = 1; i < MOVE_QUEUE_ENTRIES; ++i) ASSERT_EQ(cc.call("AddMove", 1, MOVE_LAYER, 1, i % 100, 0).code, 0);
  EXPECT_EQ(cc.call("AddMove", 1, MOVE_LAYER, 1, 5, 5).code, ERR_INTERNAL);
  EXPECT_EQ(queue(1)->count, MOVE_QUEUE_ENTRIES);
  // A Nil queue gives a handle DoMove and ClearMove take.
  qvCallResult made = cc.call("AddMove", nil, MOVE_LAYER, 1, 40, 40);
  ASSERT_EQ(made.code, 0);
  ASSERT_EQ(made.size(), 1u);
  ASSERT_EQ(cc.call("DoMove", made[0]).code, 0);
  EXPECT_EQ(layer_get_nth(pic, 1)->base->x, 40);
  ASSERT_EQ(cc.call("ClearMove", made[0]).code, 0);
  // A cleared handle and an unknown number give different errors: ERR_FINDARRAY here, ERR_FINDMOVE
  // for queue 7.
  EXPECT_EQ(cc.call("DoMove", made[0]).code, ERR_FINDARRAY);
  qvCallResult missing = cc.call("DoMove", 7);
  EXPECT_EQ(missing.code, ERR_FINDMOVE);
  // A queue without entries runs without a change.
  qvMoveQueue empty{};
  mark();
  ASSERT_EQ(layer_do_move(cc.state(), &empty), 0);
  EXPECT_EQ(shown(5, 5), kMarker);
  ASSERT_EQ(cc.call("ClearMove", 1).code, 0);
  EXPECT_EQ(cc.call("ClearMove", 1).code, ERR_FINDMOVE);
}

TEST_F(MoveQueue, LayerEntriesResolveTheirPositionWhenRun) {
  add(0, 0, 10, 10, 0xFF0000);
  add(0, 0, 10, 10, 0xFF0000);
  qvLayer *second = add(0, 0, 10, 10, 0x00FF00);
  ASSERT_EQ(cc.call("AddMove", 1, MOVE_LAYER, 3, 70, 70).code, 0);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  // Position 3 is gone: the entry is out of range now.
  EXPECT_EQ(cc.call("DoMove", 1).code, ERR_LAYERRANGE);
  // An entry for position 1 made before the removal acts on the layer now
  // there.
  ASSERT_EQ(cc.call("AddMove", 2, MOVE_LAYER, 1, 70, 70).code, 0);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  qvLayer *third = add(0, 0, 10, 10, 0x0000FF);
  // Position 1 was the second red layer when the entry was made. After the removal the green layer
  // stands there and the blue one is added behind it at 2, so the run moves the green one.
  ASSERT_EQ(cc.call("DoMove", 2).code, 0);
  EXPECT_EQ(second->base->x, 70);
  EXPECT_EQ(third->base->x, 0);
  ASSERT_EQ(cc.call("RemoveLayer", 2).code, 0);
  // Removing and undoing by queue.
  ASSERT_EQ(cc.call("AddMove", 3, MOVE_REMOVELAYER, 1).code, 0);
  ASSERT_EQ(cc.call("DoMove", 3).code, 0);
  EXPECT_EQ(layer_count(pic), 0);
  // A run does not use the queue up: its entry is tried again and now finds no layer at position
  // 1.
  EXPECT_EQ(cc.call("DoMove", 3).code, ERR_LAYERRANGE);
  ASSERT_EQ(cc.call("InsertLayer", 0, static_cast<int>(LAYER_BRUSH), kBrush, 0, 0).code, 0);
  ASSERT_EQ(cc.call("AddMove", 4, MOVE_UNDO, static_cast<int>(LAYER_BRUSH), kBrush).code, 0);
  ASSERT_EQ(cc.call("DoMove", 4).code, 0);
  EXPECT_EQ(layer_count(pic), 0);
  ASSERT_EQ(cc.call("AddMove", 5, MOVE_INSERTBRUSH, kBrush, 5, 5, 0).code, 0);
  ASSERT_EQ(cc.call("DoMove", 5).code, 0);
  EXPECT_EQ(layer_count(pic), 1);
}

TEST_F(MoveQueue, FrameSteppingNeedsAnimOrTextLayers) {
  add(0, 0, 10, 10, 0xFF0000);
  EXPECT_EQ(cc.call("NextFrame", 1).code, ERR_NOANMLAYER);
  EXPECT_EQ(cc.call("NextFrame", 2).code, ERR_LAYERRANGE);
  // AddMove does not look at the layer's kind; a brush layer has no frames to step, which the run
  // reports.
  ASSERT_EQ(cc.call("AddMove", 1, MOVE_NEXTFRAME2, 1, 0, 0).code, 0);
  EXPECT_EQ(cc.call("DoMove", 1).code, ERR_WRONGUSAGE);
  d->layers_on = 0;
  // The same queue now fails with ERR_NOLAYERS instead, so the layers switch is checked before the
  // entry.
  EXPECT_EQ(cc.call("DoMove", 1).code, ERR_NOLAYERS);
  d->layers_on = 1;
}

}  // namespace
