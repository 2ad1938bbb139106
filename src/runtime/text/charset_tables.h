// Records of the generated Unicode tables and the lookups over them;
// internal to the character-set layer.
#pragma once

#include <cstddef>
#include <cstdint>

// A code point c belongs to a row when first <= c <= last and (c - first) is
// a multiple of step. Rows are sorted by `last` and do not overlap.
struct qvUniRange {
  uint32_t first;
  uint32_t last;
  uint32_t step;
};

// A code point in the row (same rule) maps to c + delta.
struct qvUniCase {
  uint32_t first;
  uint32_t last;
  uint32_t step;
  int32_t delta;
};

// An accented or compatibility character and the character it is built on.
struct qvBasePair {
  uint16_t code;
  uint16_t base;
};

bool rt_uni_in_table(const qvUniRange *rows, size_t count, uint32_t c);
uint32_t rt_uni_map(const qvUniCase *rows, size_t count, uint32_t c);
