// Base64, MD5 and CRC-32 against the published vectors and independent
// tools (md5sum, python3's zlib, base64).
#include <algorithm>
#include <cstring>

#include "dos_fixture.h"
#include "libs/dos/codecs/dos_codec.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"
#include "transfer/md5_internal.h"

namespace {

using ChecksumTest = DosTest;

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
  auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; round++) {
    uint32_t fast[4], plain[4];
    uint8_t block[64];
    for (uint32_t &w : fast) w = next();
    for (uint8_t &b : block) b = static_cast<uint8_t>(next() >> 24);
    std::copy(fast, fast + 4, plain);
    xfer_md5_transform(fast, block);
    xfer_md5_transform_plain(plain, block);
    ASSERT_TRUE(std::equal(fast, fast + 4, plain)) << round;
  }
}

TEST_F(ChecksumTest, FileDigestsMatchIndependentTools) {
  std::string data;
  for (int i = 0; i < 200000; i++) data.push_back(static_cast<char>((i * 131) ^ (i >> 5)));
  std::string file = put("data.bin", data);
  qvCallResult md5 = cc.call("MD5", file);
  ASSERT_EQ(md5.code, 0);
  EXPECT_EQ(md5.str(0), run("md5sum " + file).substr(0, 32));
  qvCallResult crc = cc.call("CRC32", file);
  ASSERT_EQ(crc.code, 0);
  std::string reference =
      run("python3 -c \"import sys,zlib; print(zlib.crc32(open(sys.argv[1],'rb').read()))\" " + file);
  EXPECT_EQ(crc.num(0), std::stod(reference));

  std::string empty = put("empty", "");
  EXPECT_EQ(cc.call("MD5", empty).str(0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(cc.call("CRC32", empty).num(0), 0);
  EXPECT_EQ(cc.call("MD5", "").code, ERR_WRONGUSAGE);
  qvCallResult missing = cc.call("CRC32", path("missing"));
  EXPECT_EQ(missing.code, ERR_READFILE);
  EXPECT_EQ(last_error_name(), path("missing"));
}

TEST_F(ChecksumTest, Base64FileLinesMatchTheBase64Tool) {
  std::string data;
  for (int i = 0; i < 100; i++) data.push_back(static_cast<char>(i * 37 + 11));
  put("raw", data);
  for (bool crlf : {false, true}) {
    dos_set_carriage_return(crlf ? 1 : 0);
    for (bool no_break : {false, true}) {
      qvVfsFile *out = vfs_open(path("b64").c_str(), VFS_OPEN_WRITE, nullptr);
      ASSERT_NE(out, nullptr);
      int64_t count = 0;
      EXPECT_EQ(dos_base64_encode_file(out, data.data(), data.size(), no_break, &count), 0);
      vfs_close(out);
      std::string text = get("b64");
      EXPECT_EQ(count, static_cast<int64_t>(text.size()));
      std::string reference = run(std::string("base64 -w ") + (no_break ? "0 " : "72 ") + path("raw"));
      if (!reference.empty() && reference.back() == '\n') reference.pop_back();  // files end without one
      if (crlf && !no_break) reference.insert(72, "\r");
      EXPECT_EQ(text, reference);
      EXPECT_EQ(text.size(), no_break ? 136u : crlf ? 138u : 137u);
      std::string decoded;
      EXPECT_EQ(xfer_base64_decode_string(text.data(), text.size(), decoded), 0);
      EXPECT_EQ(decoded, data);
    }
  }
}

}  // namespace
