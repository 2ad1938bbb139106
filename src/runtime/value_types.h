// The type numbers scripts see: what GetType returns, what the type-name
// constants stand for, and how memory blocks and typed reads name the
// width and kind of a stored value.
#pragma once

#include <cstdint>

enum : int32_t {
  RT_TYPE_NIL = 0,
  RT_TYPE_LONG = 1,  // also INTEGER
  RT_TYPE_NUMBER = 2,
  RT_TYPE_STRING = 3,
  RT_TYPE_TABLE = 4,
  RT_TYPE_FUNCTION = 5,
  RT_TYPE_SHORT = 6,  // also WORD
  RT_TYPE_BYTE = 7,
  RT_TYPE_USERDATA = 8,
  RT_TYPE_LIGHTUSERDATA = 9,
  RT_TYPE_THREAD = 10,
  RT_TYPE_FLOAT = 11,
  RT_TYPE_DOUBLE = 12,
  RT_TYPE_BOOLEAN = 13,
  RT_TYPE_VOID = 14,
};
