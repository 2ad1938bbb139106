// The box index of a picture's layers: which layers can reach a small
// rectangle of the picture, in stack order, without a walk of the stack.
// A stack of thousands of layers that grows one layer at a time (each new
// layer on top, its box recomposed) would otherwise walk the whole stack
// for every layer it gains.
//
// One index at a time, for the picture whose small rectangles were last
// recomposed; it holds each layer's reach (layer_reach) on a grid of the
// shown picture. The layer code keeps it current: a layer linked on top
// is added, a layer moved or changed through the layer code is boxed
// again, a removed one dropped. Anything else that may change boxes or the
// stack order (a layer inserted inside the stack, a reorder, a refresh of
// a rectangle whose cause is not known) drops the whole index; the next
// queries walk the stack until it is built again.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct qvBGPic;
struct qvLayer;

// The layers of `pic` whose reach may meet (x, y, width, height), walked
// from the top: each is told to `hides`, which answers whether it hides
// everything below it there, and the walk stops at the first that does, so
// that a layer added on top of thousands at one place costs no more than
// the first. *out gets the layers told, bottom first: above the one that
// stopped the walk, a superset of the layers that meet the rectangle,
// hidden ones included. False when the index has no answer (the caller
// walks): also when `hides` changed the stack in a way that dropped it.
bool layer_index_query(const qvBGPic *pic, int32_t x, int32_t y, int32_t width, int32_t height,
                       const std::function<bool(qvLayer *)> &hides, std::vector<qvLayer *> *out);
// The layer was linked on top of the stack of `pic`.
void layer_index_added(const qvBGPic *pic, qvLayer *layer);
// The layer's placement or effects changed: its reach is taken again.
void layer_index_update(qvLayer *layer);
// The layer leaves its stack (before it is freed).
void layer_index_removed(const qvLayer *layer);
// Boxes or the stack order changed in a way the index cannot follow.
void layer_index_invalidate(void);
// Frees the index (library shutdown, tests).
void layer_index_reset(void);
