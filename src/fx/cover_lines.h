// What a run of rectangles has covered of the lines of one direction of an
// image (its rows, or its columns), each line tracked as the covered run
// from its start, [0, head), and the one to its end, [tail, length): a
// span that meets either run grows it, one that meets neither is not
// counted, so a line counts as covered only when it is. Lines with the same
// runs are kept together as one group, so that a rectangle costs the
// groups it meets rather than its lines: the rectangles of a transition
// meet a few groups each however long their sides.
#pragma once

#include <cstdint>
#include <vector>

struct qvCoverGroup {
  int32_t first;       // its first line; the group ends where the next begins
  int32_t head, tail;  // covered: [0, head) and [tail, length) of each line
};

struct qvCoverLines {
  std::vector<qvCoverGroup> groups;  // by first line, neighbours unequal
  int32_t count = 0;                 // lines
  int32_t length = 0;                // of each line
  int32_t open = 0;                  // lines not yet covered whole
};

// `count` lines of `length`, nothing covered.
void fx_cover_lines_reset(qvCoverLines &lines, int32_t count, int32_t length);
// Lines [first, end) get [from, to) of their length; the caller keeps both
// ranges within the lines and the length, and non-empty.
void fx_cover_lines_add(qvCoverLines &lines, int32_t first, int32_t end, int32_t from, int32_t to);
