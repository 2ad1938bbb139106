// Shared by the UTF-8 modules of the character-set layer.
#pragma once

#include <cstdint>

inline bool rt_utf8_is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Lenient decoding of the sequence at p; `end` bounds it, or is NULL for a
// terminated text (the terminator is never a continuation byte, so decoding
// stops at it). Returns the length (at least 1).
int rt_utf8_decode_bounded(const uint8_t *p, const uint8_t *end, uint32_t *out);
