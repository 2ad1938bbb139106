// File digests (MD5, CRC-32) and Base64 file lines against independent
// tools (md5sum, python3's zlib, base64).
#include <string>

#include "dos_fixture.h"
#include "libs/dos/codecs/dos_codec.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"
#include "transfer/codec.h"

namespace {

using ChecksumTest = DosTest;

TEST_F(ChecksumTest, FileDigestsMatchIndependentTools) {
  std::string data;
  // The i >> 5 term keeps the bytes from repeating every 256, which i * 131 alone would do once
  // cut to a char.
  for (int i = 0; i < 200000; i++) data.push_back(static_cast<char>((i * 131) ^ (i >> 5)));
  std::string file = put("data.bin", data);
  qvCallResult md5 = cc.call("MD5", file);
  ASSERT_EQ(md5.code, 0);
  // md5sum prints the digest and then the file name, so only the 32 hex digits are compared.
  EXPECT_EQ(md5.str(0), run("md5sum " + file).substr(0, 32));
  qvCallResult crc = cc.call("CRC32", file);
  ASSERT_EQ(crc.code, 0);
  std::string reference =
      run("python3 -c \"import sys,zlib; print(zlib.crc32(open(sys.argv[1],'rb').read()))\" " + file);
  // Python gives the CRC as an unsigned decimal, and a double holds any 32-bit value exactly, so
  // plain equality works.
  EXPECT_EQ(crc.num(0), std::stod(reference));

  std::string empty = put("empty", "");
  EXPECT_EQ(cc.call("MD5", empty).str(0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(cc.call("CRC32", empty).num(0), 0);
  // An empty file has a digest, but an empty name is a usage error.
  EXPECT_EQ(cc.call("MD5", "").code, ERR_WRONGUSAGE);
  qvCallResult missing = cc.call("CRC32", path("missing"));
  EXPECT_EQ(missing.code, ERR_READFILE);
  EXPECT_EQ(last_error_name(), path("missing"));
}

TEST_F(ChecksumTest, Base64FileLinesMatchTheBase64Tool) {
  std::string data;
  // These 100 bytes encode to 34 groups of 4, thus 136 characters; one break after 72 adds one
  // character, or two with a carriage return.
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
      // 136 characters hold a single break, so one "\r" before the newline at index 72 gives the
      // whole CRLF form.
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
