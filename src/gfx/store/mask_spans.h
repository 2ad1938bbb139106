// Runs of mask bits. Column c of a mask row is bit 7 - (c & 7) of byte
// c >> 3, as gfx_formats.h says.
#pragma once

#include <cstdint>

// Sets (or clears) columns first to last, both included, whole bytes at
// once: spans of filled shapes and rectangles run to thousands of columns.
// Nothing when first > last.
void gfx_mask_fill_span(uint8_t *row, int first, int last, bool on);
