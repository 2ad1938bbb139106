// The embedded faces are the installed Vera files, byte for byte.
#include "text/fonts/builtin_fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Compares each embedded face's name, size and bytes with the matching file read from QV_VERA_DIR,
// taking faces by index from text_builtin_font.
std::vector<unsigned char> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BuiltinFonts, AreTheInstalledFilesInHostOrder) {
  struct Case {
    const char *file;
    const char *name;
    size_t size;
  };
  // Row i is checked against face i, so the rows must keep the order of the table behind
  // text_builtin_font.
  const Case cases[] = {
      {"Vera.ttf", "Bitstream Vera Sans", 65932},
      {"VeraMono.ttf", "Bitstream Vera Sans Mono", 49224},
      {"VeraSe.ttf", "Bitstream Vera Serif", 60280},
  };
  for (int i = 0; i < TEXT_BUILTIN_FONT_COUNT; i++) {
    const qvBuiltinFont *font = text_builtin_font(i);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name, cases[i].name);
    ASSERT_EQ(font->size, cases[i].size);
    const unsigned char sfnt[4] = {0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(font->data, sfnt, 4), 0);
    auto bytes = read_file(std::string(QV_VERA_DIR "/") + cases[i].file);
    // A file that cannot be opened reads as empty and stops here, before memcmp would read
    // font->size bytes from it.
    ASSERT_EQ(bytes.size(), font->size);
    EXPECT_EQ(std::memcmp(bytes.data(), font->data, font->size), 0);
  }
  EXPECT_EQ(text_builtin_font(-1), nullptr);
  EXPECT_EQ(text_builtin_font(TEXT_BUILTIN_FONT_COUNT), nullptr);
}

}  // namespace
