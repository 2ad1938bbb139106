// Language-aware order: the designed matrices, their packing, and the
// two-strength walk over them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dynlib/first_use.h"
#include "runtime/text/charset.h"
#include "runtime/text/collation_data.h"
#include "runtime/text/qvpk.h"
#include "support/generated_output.h"
#include "support/utf8_literal.h"

namespace {

namespace fs = std::filesystem;

fs::path generated_dir() { return fs::path(qv_source_root()) / "src" / "runtime" / "generated"; }

std::vector<uint8_t> read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string utf8_of(uint32_t c) {
  char buf[5];
  rt_utf8_encode(buf, c);
  return buf;
}

class Collate : public ::testing::Test {
 protected:
  void TearDown() override {
    rt_set_text_mode(RT_ENCODING_UTF8);
    rt_free_collation();
  }
  static int coll(const std::string &a, const std::string &b, int cs) { return rt_strcoll(a.c_str(), b.c_str(), cs); }
};

TEST_F(Collate, PackedMatricesUnpackToTheCommittedOnes) {
  struct Packed {
    const unsigned char *data;
    size_t size;
    const char *file;
  };
  const Packed packed[] = {{rt_collation_case_qvpk, rt_collation_case_qvpk_size, "collation_case.bin"},
                           {rt_collation_nocase_qvpk, rt_collation_nocase_qvpk_size, "collation_nocase.bin"}};
  for (const Packed &p : packed) {
    std::vector<uint8_t> committed = read_file(generated_dir() / p.file);
    ASSERT_EQ(committed.size(), RT_COLLATION_MATRIX_SIZE) << p.file;
    std::vector<uint8_t> out(RT_COLLATION_MATRIX_SIZE);
    size_t written = 0, stored = 0;
    EXPECT_EQ(rt_qvpk_inflate(p.data, p.size, out.data(), out.size(), &written, &stored), 0);
    EXPECT_EQ(written, out.size());
    EXPECT_EQ(stored, p.size);
    EXPECT_TRUE(out == committed) << p.file;
    // Every entry is an order, and the matrix is consistent with itself.
    for (size_t a = 0; a < RT_COLLATION_CHARS; a += 7) {
      EXPECT_EQ(out[a * RT_COLLATION_CHARS + a], 2);
      for (size_t b = 0; b < RT_COLLATION_CHARS; b++) {
        uint8_t ab = out[a * RT_COLLATION_CHARS + b], ba = out[b * RT_COLLATION_CHARS + a];
        ASSERT_TRUE(ab >= 1 && ab <= 3);
        ASSERT_EQ(ab + ba, 4) << a << "," << b;
      }
    }
  }
}

// Texts that differ only in an accent take the order of the accented
// characters in the matrix; with equal bases the walk reads exactly the
// matrix entry.
TEST_F(Collate, AccentsOrderByTheMatrix) {
  std::vector<uint8_t> m = read_file(generated_dir() / "collation_nocase.bin");
  ASSERT_EQ(m.size(), RT_COLLATION_MATRIX_SIZE);
  const char32_t families[][8] = {{U'a', U'à', U'á', U'â', U'ã', U'ä', U'å', U'ā'},
                                  {U'e', U'è', U'é', U'ê', U'ë', U'ē', U'ė', U'ę'},
                                  {U'o', U'ò', U'ó', U'ô', U'õ', U'ö', U'ø', U'ő'}};
  for (const auto &family : families) {
    for (char32_t x : family) {
      for (char32_t y : family) {
        std::string a = "c" + utf8_of(x) + "te", b = "c" + utf8_of(y) + "te";
        EXPECT_EQ(coll(a, b, 0), m[x * RT_COLLATION_CHARS + y] - 2) << a << " / " << b;
      }
    }
  }
  std::vector<std::string> words = {u8(u8"å"), u8(u8"ä"), "a", u8(u8"á"), u8(u8"â"), u8(u8"à"), u8(u8"ã")};
  std::sort(words.begin(), words.end(), [](const std::string &a, const std::string &b) { return coll(a, b, 0) < 0; });
  EXPECT_EQ(words, (std::vector<std::string>{"a", u8(u8"à"), u8(u8"á"), u8(u8"â"), u8(u8"ã"), u8(u8"ä"), u8(u8"å")}));
}

TEST_F(Collate, TwoStrengths) {
  struct Case {
    std::string a, b;
    int case_sensitive;
    int expected;
  };
  const Case cases[] = {
      {"apple", "banana", 0, -1},
      {"Apple", "banana", 0, -1},  // case does not beat the letters
      {"banana", "Apple", 1, 1},
      {"cafe", u8(u8"café"), 0, -1},  // the accented one after
      {u8(u8"café"), "cafe", 0, 1},
      {u8(u8"éa"), "eb", 0, -1},           // the accent counts only at the end
      {u8(u8"côte"), u8(u8"coté"), 0, 1},  // the first accent difference decides
      {u8(u8"Ærø"), u8(u8"aerø"), 0, 1},   // Æ is a letter after A, not "AE"
      {u8(u8"Øre"), "Ore", 0, 1},
      {u8(u8"Øre"), "Orf", 0, -1},        // a stroke is an accent of O
      {u8(u8"ſtraße"), "strasse", 0, 1},  // ß is a letter after s
      {u8(u8"straße"), "strat", 0, -1},   // ... and before t
      {"abc", "abcd", 0, -1},
      {"abcd", "abc", 0, 1},
      {"", "", 0, 0},
      {"", "a", 0, -1},
      {"same", "same", 1, 0},
      {"a", "A", 0, 0},   // case ignored
      {"a", "A", 1, -1},  // lower case first
      {"Ab", "ab", 1, 1},
      {u8(u8"Éa"), u8(u8"éa"), 0, 0},
      {u8(u8"Éa"), u8(u8"éa"), 1, 1},
      {"Aa", u8(u8"aá"), 1, 1},  // the first pair that the matrix orders decides
      {"2", u8(u8"²"), 0, -1},   // superscript beside its digit
      {u8(u8"²x"), "3", 0, -1},
      {"9", "a", 0, -1},  // digits before letters
      {" ", "!", 0, -1},
      {"\xC3(", "a", 0, 0},      // invalid UTF-8
      {u8(u8"aΩ"), "ab", 0, 0},  // a character above U+024F
      {u8(u8"µ"), "m", 0, 1},    // upper case outside the range: stands for itself
  };
  for (const Case &c : cases) {
    EXPECT_EQ(coll(c.a, c.b, c.case_sensitive), c.expected) << c.a << " / " << c.b << " cs=" << c.case_sensitive;
  }
}

TEST_F(Collate, Latin1ModeComparesBytes) {
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(rt_strcoll("abc", "abd", 1), -1);
  EXPECT_EQ(rt_strcoll("b", "A", 1), 1);
  EXPECT_EQ(rt_strcoll("\xE9", "\xC9", 1), 1);
  EXPECT_EQ(rt_strcoll("\xE9", "\xC9", 0), 0);
  EXPECT_LT(rt_strcoll("a", "B", 0), 0);
  EXPECT_EQ(rt_strcoll("\xC3(", "\xC3(", 0), 0);
}

TEST_F(Collate, FreedDataComesBack) {
  EXPECT_EQ(coll("a", "b", 0), -1);
  EXPECT_EQ(coll("a", "b", 1), -1);
  rt_free_collation();
  rt_free_collation();
  EXPECT_EQ(coll(u8(u8"é"), "e", 1), 1);
}

TEST(Qvpk, Reader) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>((i * 31) % 251);
  uLongf packed_len = compressBound(data.size());
  std::vector<uint8_t> container(8 + packed_len);
  std::memcpy(container.data(), "QVPK\0\0\x13\x88", 8);
  ASSERT_EQ(compress2(container.data() + 8, &packed_len, reinterpret_cast<const Bytef *>(data.data()), data.size(), 9),
            Z_OK);
  container.resize(8 + packed_len);

  std::vector<char> out(data.size());
  size_t written = 0, stored = 0;
  EXPECT_EQ(rt_qvpk_inflate(container.data(), container.size(), out.data(), out.size(), &written, &stored), 0);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(stored, container.size());
  EXPECT_EQ(std::string(out.data(), written), data);

  // A smaller buffer is filled and no more.
  std::vector<char> part(100, 'Z');
  EXPECT_EQ(rt_qvpk_inflate(container.data(), container.size(), part.data(), 99, &written, nullptr), 0);
  EXPECT_EQ(written, 99u);
  EXPECT_EQ(std::string(part.data(), 99), data.substr(0, 99));
  EXPECT_EQ(part[99], 'Z');

  // Not a container, cut short, damaged.
  std::vector<uint8_t> other = container;
  other[3] = 'Z';
  EXPECT_EQ(rt_qvpk_inflate(other.data(), other.size(), out.data(), out.size(), nullptr, nullptr), 1310);
  EXPECT_EQ(rt_qvpk_inflate("QV", 2, out.data(), out.size(), nullptr, nullptr), 1310);
  EXPECT_EQ(rt_qvpk_inflate("QVPK\0", 5, out.data(), out.size(), nullptr, nullptr), 1309);
  EXPECT_EQ(rt_qvpk_inflate(container.data(), container.size() - 10, out.data(), out.size(), &written, nullptr), 1309);
  EXPECT_LT(written, data.size());
  other = container;
  for (size_t i = 8; i < 20; i++) other[i] ^= 0x5A;
  EXPECT_EQ(rt_qvpk_inflate(other.data(), other.size(), out.data(), out.size(), nullptr, nullptr), 1309);

  // Without zlib: 1025, and read again once zlib is reachable.
  os_first_use_library_file(QV_DYNLIB_ZLIB, "libqv_nowhere.so.9");
  testing::internal::CaptureStderr();
  EXPECT_EQ(rt_qvpk_inflate(container.data(), container.size(), out.data(), out.size(), nullptr, nullptr), 1025);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open library libz.so.1"), std::string::npos);
  os_first_use_library_file(QV_DYNLIB_ZLIB, nullptr);
  EXPECT_EQ(rt_qvpk_inflate(container.data(), container.size(), out.data(), out.size(), &written, nullptr), 0);
  EXPECT_EQ(std::string(out.data(), written), data);
}

}  // namespace
