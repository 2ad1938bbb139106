// Move queues: many layer changes collected by AddMove and carried out at
// once by DoMove, each damaged area redrawn once at the end. A queue keeps
// its entries: it can be run again, frame after frame.
//
// A layer entry stores the layer's position, resolved when the queue runs:
// positions are no stable identities, and there is nothing to dangle.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer.h"

struct qvVmState;

constexpr int32_t MOVELIST_TYPE = 51;
constexpr int32_t MOVE_QUEUE_ENTRIES = 512;

// Entry kinds (object type constants).
enum : int32_t {
  MOVE_BRUSH = 3,
  MOVE_TEXTOBJECT = 8,
  MOVE_UNDO = 10,
  MOVE_LAYER = 22,
  MOVE_HIDEBRUSH = 23,
  MOVE_INSERTBRUSH = 24,
  MOVE_HIDELAYER = 25,
  MOVE_REMOVELAYER = 26,
  MOVE_NEXTFRAME = 29,
  MOVE_NEXTFRAME2 = 34,
};

struct qvMoveEntry {
  int32_t kind;
  qvObjectRef object;  // a layer as {position, none}
  int32_t x, y;        // UNDO: object type and occurrence
  int32_t extra;       // frame, insert position or visibility
  qvLayerMoveEntry state;
};

struct qvMoveQueue {
  qvObjectHeader header;  // type 51
  int32_t count;
  qvMoveEntry entries[MOVE_QUEUE_ENTRIES];
};

qvMoveQueue **layer_move_queue_list(void);
// 0 and the queue; ERR_FINDARRAY for a handle, ERR_FINDMOVE (number
// recorded) for a number that matches none.
int32_t layer_find_move_queue(qvObjectRef ref, qvMoveQueue **out);
// Appends an entry, making the queue when `ref` names none (`made` then
// says so). 0, ERR_MEM or ERR_INTERNAL (full: nothing changes).
int32_t layer_add_move(qvVmState *L, qvObjectRef ref, bool nil_ref, const qvMoveEntry &entry, qvMoveQueue **out);
// Runs every entry; 0 or the first error (what ran stays done, unredrawn).
int32_t layer_do_move(qvVmState *L, qvMoveQueue *queue);
int32_t layer_clear_move(qvVmState *L, qvMoveQueue *queue);
void layer_free_move_queues(qvVmState *L);
