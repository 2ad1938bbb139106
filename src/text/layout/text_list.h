// Lists: every line of the text is an item, leading tabs give its nesting
// level, and each item starts with a bullet symbol or a number label.
// The layout engine calls these while it reads a list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/layout/text_layout.h"

constexpr size_t TEXT_LABEL_SIZE = 64;

// The per-level bookkeeping of one layout call.
struct qvTextListState {
  int32_t slot[TEXT_LIST_LEVELS];
  int64_t counter[TEXT_LIST_LEVELS];
  int32_t colwidth[TEXT_LIST_LEVELS];
  uint8_t colknown[TEXT_LIST_LEVELS];
  int32_t prevlevel;  // level of the previous line, -1 before the first
  int32_t level;      // level of the current line (tabs read so far)
  int32_t slots;      // sub-lists handed out
  int32_t item;       // item index
  int32_t started;    // the current line's item has been started
};

// Writes the label of item `number` (counted from 0) for kinds 8..22, at
// most 63 bytes and terminated; other kinds leave `out` untouched.
void text_format_list_number(int32_t kind, int64_t number, char out[TEXT_LABEL_SIZE]);

// Checks the list structure of the text and counts its frames into the
// options; starts the bookkeeping. 0, 1055, 1066 or 1094.
int32_t text_list_check(qvTextOptions *options, const char *text, size_t length, qvTextListState *state);
// The slot array entry that a slot number uses.
inline int32_t text_list_slot_index(int32_t slot) { return slot < 0 ? 0 : (slot > 31 ? 31 : slot); }
// One leading tab of a line: opens the next level and moves *x by the
// slot's indent. 0 or 1066.
int32_t text_list_tab(const qvTextOptions *options, qvTextListState *state, int32_t spacewidth, int64_t *x);
// Starts the current line's item at (x, *y): spacing, bullet fragment,
// counter. `rest` is the text from the start of the line on (for the
// number column scan). *text_x gets the x at which the item's text
// starts. 0 or an error code.
int32_t text_list_bullet(int64_t x, int64_t *y, const qvTextOptions *options, qvTextListState *state,
                         const qvTextStyle &style, qvTextLayout *layout, const char *rest, size_t rest_length,
                         int32_t encoding, int32_t font_kind, int64_t *text_x, qvTextFragment **out_bullet);
// A newline ends the item.
void text_list_end_line(qvTextListState *state);
