// Base64 and MD5 in memory against the published vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "quorvanta/error_codes.h"
#include "transfer/codec.h"
#include "transfer/md5_internal.h"

namespace {

// Passes the size along with the data, so zero bytes inside the input are encoded as well.
std::string encode(const std::string &bytes) {
  std::string out;
  xfer_base64_encode_string(out, bytes.data(), bytes.size());
  return out;
}

TEST(Base64, EncodeAndDecodeRules) {
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("abc"), "YWJj");
  EXPECT_EQ(encode("ab"), "YWI=");
  EXPECT_EQ(encode("a"), "YQ==");
  // Reaches the last two symbols of the alphabet: the bits of FF 00 FE split into 63, 48, 3 and
  // 62, which are "/", "w", "D" and "+".
  EXPECT_EQ(encode(std::string("\xFF\x00\xFE", 3)), "/wD+");
  struct Case {
    const char *text;
    int32_t code;
    std::string bytes;
  } cases[] = {
      {"YWJj", 0, "abc"},
      {"YW\r\nJj\n", 0, "abc"},
      {" Y W I = ", 0, "ab"},
      {"YQ==YWJj", 0, "a"},  // a padded group ends the text
      {"YWJ", ERR_BADBASE64, ""},
      {"YW*j", ERR_BADBASE64, ""},
      {"YW\xC3\xA9", ERR_BADBASE64, ""},
      {"", 0, ""},
  };
  // The output is compared for successful cases alone; what a failed decode leaves in it isn't
  // checked.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    EXPECT_EQ(xfer_base64_decode_string(c.text, std::strlen(c.text), out), c.code);
    if (c.code == 0) {
      EXPECT_EQ(out, c.bytes);
    }
  }
}

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    std::string message;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Pieces of 7 don't divide the 64-byte block: for the 80-digit message nine pieces make 63 bytes
  // and the tenth straddles the boundary. The empty message gets no update at all, just init and
  // final.
  for (const Case &c : cases) {
    qvMd5Context ctx;
    xfer_md5_init(&ctx);
    // Fed in uneven pieces, so that the block buffering is exercised.
    for (size_t i = 0; i < c.message.size(); i += 7)
      xfer_md5_update(&ctx, c.message.data() + i, std::min<size_t>(7, c.message.size() - i));
    uint8_t digest[16];
    char hex[33];
    xfer_md5_final(&ctx, digest);
    xfer_md5_hex(digest, hex);
    EXPECT_STREQ(hex, c.digest) << c.message;
  }
}

TEST(Md5, UnrolledTransformMatchesThePlainOne) {
  uint32_t seed = 1;
  // The fixed seed repeats the same 2000 inputs on every run, so a reported round can be
  // reproduced. The multiplication wraps modulo 2^32.
  auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; round++) {
    uint32_t fast[4], plain[4];
    uint8_t block[64];
    for (uint32_t &w : fast) w = next();
    // Takes the top byte, because the low bits of such a generator repeat after short periods.
    for (uint8_t &b : block) b = static_cast<uint8_t>(next() >> 24);
    // Copied before either call, since a transform updates its state in place and both must start
    // from the same words.
    std::copy(fast, fast + 4, plain);
    xfer_md5_transform(fast, block);
    xfer_md5_transform_plain(plain, block);
    ASSERT_TRUE(std::equal(fast, fast + 4, plain)) << round;
  }
}

}  // namespace
