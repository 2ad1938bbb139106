// MD5 message digest as RFC 1321 defines it.
#include <cstdio>
#include <cstring>

#include "transfer/codec.h"
#include "transfer/md5_internal.h"

namespace {

// Computes MD5 digests piece by piece: init sets the state, update takes data in pieces of any
// length, and final pads and writes the digest. The context's bit count also gives the fill of its
// partial block, so no separate position is kept. Whole blocks are digested straight from the
// caller's memory and only leftovers are copied. The two transforms share the sine table and the
// word loading, so comparing them cannot reveal a mistake in either. Final feeds its padding
// through update, so a context needs init before it is used again.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Read by the plain loop alone; the unrolled transform has the same shifts as literals, so the two
// must change together.
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// n must lie between 1 and 31, since shifting 32 bits by 32 is undefined; the shifts used here run
// from 4 to 23.
inline uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembles the words low byte first whatever the machine's byte order or the block's alignment:
// bytes 01 02 03 04 become 0x04030201.
void load_words(uint32_t m[16], const uint8_t block[64]) {
  for (int i = 0; i < 16; i++)
    m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
           static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
}

// The 64 steps written out, so that the round functions, message indexes
// and shifts are constants; the same result as xfer_md5_transform_plain.
#define QV_MD5_STEP(f, a, b, c, d, k, i, s) a = b + rotate_left(a + f(b, c, d) + kSine[i] + m[k], s)
// Selects bit by bit: y where x is set, z where it is clear.
#define QV_MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
// The same selection with z as the selector.
#define QV_MD5_G(x, y, z) (((z) & (x)) | (~(z) & (y)))
#define QV_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define QV_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Rotates the argument names from step to step instead of moving the values. After four steps each
// name is back in its place, which is why the loops advance by 4.
void transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  load_words(m, block);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 16; i += 4) {
    QV_MD5_STEP(QV_MD5_F, a, b, c, d, i, i, 7);
    QV_MD5_STEP(QV_MD5_F, d, a, b, c, i + 1, i + 1, 12);
    QV_MD5_STEP(QV_MD5_F, c, d, a, b, i + 2, i + 2, 17);
    QV_MD5_STEP(QV_MD5_F, b, c, d, a, i + 3, i + 3, 22);
  }
  for (int i = 16; i < 32; i += 4) {
    // The message index goes up by 5 a step, modulo 16: i = 16 reads words 1, 6, 11 and 0.
    QV_MD5_STEP(QV_MD5_G, a, b, c, d, (5 * i + 1) & 15, i, 5);
    QV_MD5_STEP(QV_MD5_G, d, a, b, c, (5 * i + 6) & 15, i + 1, 9);
    QV_MD5_STEP(QV_MD5_G, c, d, a, b, (5 * i + 11) & 15, i + 2, 14);
    QV_MD5_STEP(QV_MD5_G, b, c, d, a, (5 * i + 16) & 15, i + 3, 20);
  }
  for (int i = 32; i < 48; i += 4) {
    // Here the index goes up by 3 a step: i = 32 reads words 5, 8, 11 and 14.
    QV_MD5_STEP(QV_MD5_H, a, b, c, d, (3 * i + 5) & 15, i, 4);
    QV_MD5_STEP(QV_MD5_H, d, a, b, c, (3 * i + 8) & 15, i + 1, 11);
    QV_MD5_STEP(QV_MD5_H, c, d, a, b, (3 * i + 11) & 15, i + 2, 16);
    QV_MD5_STEP(QV_MD5_H, b, c, d, a, (3 * i + 14) & 15, i + 3, 23);
  }
  for (int i = 48; i < 64; i += 4) {
    // Here it goes up by 7 a step: i = 48 reads words 0, 7, 14 and 5.
    QV_MD5_STEP(QV_MD5_I, a, b, c, d, (7 * i) & 15, i, 6);
    QV_MD5_STEP(QV_MD5_I, d, a, b, c, (7 * i + 7) & 15, i + 1, 10);
    QV_MD5_STEP(QV_MD5_I, c, d, a, b, (7 * i + 14) & 15, i + 2, 15);
    QV_MD5_STEP(QV_MD5_I, b, c, d, a, (7 * i + 21) & 15, i + 3, 21);
  }
  // Adding to the incoming state, not replacing it, chains each block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef QV_MD5_STEP
#undef QV_MD5_F
#undef QV_MD5_G
#undef QV_MD5_H
#undef QV_MD5_I

}  // namespace

// The standard's loop as written, kept as the reference of the unrolled
// transform above.
void xfer_md5_transform_plain(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  load_words(m, block);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // d is saved because a takes its old value last; a itself must stay unchanged until the sum
    // for b has used it.
    uint32_t next = d;
    d = c;
    c = b;
    b = b + rotate_left(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// Gives the file-local unrolled transform an external name, so that it can be compared with the
// plain one.
void xfer_md5_transform(uint32_t state[4], const uint8_t block[64]) { transform(state, block); }

void xfer_md5_init(qvMd5Context *ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  // A zero count marks the block as empty, so its bytes need no clearing.
  ctx->bits = 0;
}

void xfer_md5_update(qvMd5Context *ctx, const void *data, size_t length) {
  const auto *in = static_cast<const uint8_t *>(data);
  // Bytes waiting in the block, taken before the count moves on: after 70 bytes it is 70 & 63 = 6.
  size_t have = static_cast<size_t>((ctx->bits >> 3) & 63);
  ctx->bits += static_cast<uint64_t>(length) << 3;
  if (have > 0) {
    // With 60 bytes waiting and 10 given, 4 complete the block and the other 6 start the next one.
    size_t take = 64 - have < length ? 64 - have : length;
    std::memcpy(ctx->block + have, in, take);
    in += take;
    length -= take;
    if (have + take < 64) return;
    transform(ctx->state, ctx->block);
  }
  for (; length >= 64; in += 64, length -= 64) transform(ctx->state, in);
  // The block is empty at this point, so the remainder goes to its start.
  if (length > 0) std::memcpy(ctx->block, in, length);
}

void xfer_md5_final(qvMd5Context *ctx, uint8_t digest[16]) {
  // Saved first, because the padding updates below raise the count and the digest needs the
  // message's own length.
  uint64_t bits = ctx->bits;
  uint8_t pad[72] = {0x80};
  size_t have = static_cast<size_t>((bits >> 3) & 63);
  // Pads to 56 bytes modulo 64, leaving 8 for the length. At least the 0x80 byte is added: 55
  // waiting bytes take 1, while 56 take 64 and spill into another block.
  size_t pad_length = have < 56 ? 56 - have : 120 - have;
  xfer_md5_update(ctx, pad, pad_length);
  uint8_t length_bytes[8];
  for (int i = 0; i < 8; i++) length_bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  // These 8 bytes fill the block exactly, so the last transform runs inside this call and the
  // state below is final.
  xfer_md5_update(ctx, length_bytes, 8);
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) digest[i * 4 + k] = static_cast<uint8_t>(ctx->state[i] >> (8 * k));
}

void xfer_md5_hex(const uint8_t digest[16], char out[33]) {
  // Each call also writes a terminator that the next one overwrites; the last lands in out[32],
  // hence the 33 bytes.
  for (int i = 0; i < 16; i++) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}
