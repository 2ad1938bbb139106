// Fonts linked into an applet: the chunk starts with a flags word naming
// the kind, and with flags 6 a block of its own length that is skipped.
#include <cstdio>
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_linked.h"
#include "runtime/vfs/vfs_names.h"
#include "temp_dir.h"
#include "text/fonts/font.h"
#include "text/fonts/font_tt.h"
#include "text_fixture.h"

namespace {

using LinkedFonts = qvTextTest;

// The casts keep the low eight bits of each shift, most significant byte first: 70000 is 0x11170
// and becomes 00 01 11 70.
std::string be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

TEST_F(LinkedFonts, TrueTypeHeaderWithASkippedBlock) {
  qvTempDir dir;
  const std::string vera = qv_read_file(std::string(QV_VERA_DIR) + "/Vera.ttf");
  ASSERT_FALSE(vera.empty());
  struct Case {
    uint32_t flags, length;
    int32_t want;
  };
  // Flags 2 have no block, so the font follows the flags word at once. The last case announces
  // 70000 bytes but writes 8; the whole chunk is shorter than that, so the skip runs past its end
  // and the open fails.
  for (const Case &c : {Case{6, 8, 0}, Case{2, 0, 0}, Case{6, 70000, ERR_READ}}) {
    std::string data = be32(c.flags);
    if (c.flags == 6) data += be32(c.length) + std::string(std::min<uint32_t>(c.length, 8), 'x');
    data += vera;
    // Ten bytes of something else before the chunk.
    const std::string container =
        dir.write("applet" + std::to_string(c.flags) + std::to_string(c.length), "0123456789" + data + "trailer");
    char name[2048];
    // The offset 10 matches the ten digits written before the data, and the size leaves out the
    // trailer, so the name covers exactly the chunk.
    ASSERT_TRUE(vfs_make_chunk_name("MySans", name, sizeof name, 10, data.size(), 0, container.c_str()));
    qvFont *font = nullptr;
    EXPECT_EQ(font_open(name, 20, FONTENGINE_NATIVE, 1, 0, 0, 1, &font), c.want) << c.flags << " " << c.length;
    if (font == nullptr) continue;
    EXPECT_EQ(font->kind, FONT_KIND_TRUETYPE);
    EXPECT_STREQ(font_tt_face(font)->family_name, "Bitstream Vera Sans");
    EXPECT_EQ(font->height, 20);
    font_close(font);
  }
}

// One linked font "::font:MySans" whose bytes lie in a file of the test.
qvLinkedFile linked_font{};
// Hands out a pointer to the record above, which therefore has to outlive the calls; the test
// refills it on each pass.
int linked_source(qvVmState *, qvVfsLinkedSet *out) {
  *out = {&linked_font, 0, ""};
  return 1;
}

TEST_F(LinkedFonts, SetFontOpensTheLinkedFaceByItsName) {
  qvTempDir dir;
  const std::string vera = qv_read_file(std::string(QV_VERA_DIR) + "/Vera.ttf");
  for (uint32_t length : {8u, 70000u}) {
    const std::string data = be32(6) + be32(length) + std::string(8, 'x') + vera;
    const std::string container = dir.write("applet" + std::to_string(length), data);
    linked_font = {};
    std::snprintf(linked_font.name, sizeof linked_font.name, "::font:MySans");
    std::snprintf(linked_font.container, sizeof linked_font.container, "%s", container.c_str());
    linked_font.size = static_cast<int64_t>(data.size());
    vfs_set_linked_source(linked_source);
    // Gives the passes different sizes, 20 + 8 % 7 = 21 and 20 + 70000 % 7 = 20, so the second
    // request differs from the one that just succeeded.
    qvCallResult r = cc.call("SetFont", "MySans", 20 + length % 7);
    // Removed before the checks, since a failing ASSERT leaves the test at once and would keep the
    // source installed for later tests.
    vfs_set_linked_source(nullptr);
    if (length == 8) {
      ASSERT_EQ(r.code, 0);
      EXPECT_STREQ(font_tt_face(text_current_font())->family_name, "Bitstream Vera Sans");
      EXPECT_STREQ(text_current_font()->name, "Bitstream Vera Sans");
    } else {
      EXPECT_EQ(r.code, ERR_READ);
    }
  }
}

}  // namespace
