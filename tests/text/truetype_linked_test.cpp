// Fonts linked into an applet: the chunk starts with a flags word naming
// the kind, and with flags 6 a block of its own length that is skipped.
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_names.h"
#include "temp_dir.h"
#include "text/font.h"
#include "text/font_tt.h"
#include "text_fixture.h"

namespace {

using LinkedFonts = qvTextTest;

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
  for (const Case &c : {Case{6, 8, 0}, Case{2, 0, 0}, Case{6, 70000, ERR_READ}}) {
    std::string data = be32(c.flags);
    if (c.flags == 6) data += be32(c.length) + std::string(std::min<uint32_t>(c.length, 8), 'x');
    data += vera;
    // Ten bytes of something else before the chunk.
    const std::string container =
        dir.write("applet" + std::to_string(c.flags) + std::to_string(c.length), "0123456789" + data + "trailer");
    char name[2048];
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

}  // namespace
