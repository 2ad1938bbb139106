// The inner loops of reading and mixing PCM. Each tuned kernel has a plain
// loop beside it that says what it computes; the tuned one must match it
// bit for bit (the tests compare them).
#pragma once

#include <cstddef>
#include <cstdint>

// Interleaves the two blocks of stereo IFF data into frames left, right:
// 8-bit values become unsigned on the way (v - 128 is v ^ 0x80), 16-bit
// values are moved as they are stored. `out` holds 2 x count values and
// overlaps neither block.
void snd_interleave_s8_unsigned(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count);
void snd_interleave_s8_unsigned_plain(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count);
void snd_interleave_16(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count);
void snd_interleave_16_plain(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count);
