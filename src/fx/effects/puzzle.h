// The renderers that reveal (or, with `reverse`, hide) the image in square
// blocks: one tile a frame in a random order fixed at the start (effect
// 82), or a staircase of squares sweeping from the top left corner along a
// diagonal front (83).
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_puzzle(qvTransition *t, int32_t *done);
// Frees the puzzle's tile order.
void fx_free_puzzle(qvTransition *t, int32_t completed);
int32_t fx_render_diagonal(qvTransition *t, int32_t *done);

// The tile order the puzzle shows: for each tile in turn a number drawn
// with `drand48`, taken when free, else the largest free number below it,
// else the smallest above it. `order` receives a permutation of
// 0..count - 1. 0 or ERR_MEM.
int32_t fx_puzzle_order(int32_t *order, int32_t count);
