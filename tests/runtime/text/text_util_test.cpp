/*
 * Checks the helpers for bounded strings, paths, hex digits, bit positions, slot copies and the
 * current time, mostly by running tables of inputs with their expected results. The string tests
 * share one rule: a size counts the whole buffer including the terminator, and text that is too
 * long is cut, not refused. Several buffers are filled with 'Z' first, so a write beyond the
 * expected end shows up as a changed byte. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/os/os_thread.h"
#include "runtime/text/text_util.h"

namespace {

TEST(TextUtil, BoundedCopy) {
  struct Case {
    const char *text;
    size_t size;
    bool fits;
    const char *result;
  };
  // Size 6 holds five characters of "abcdef" and the terminator, so the copy is cut and reported
  // as not fitting; size 7 is the first that takes it whole.
  const Case cases[] = {
      {"abcdef", 4, false, "abc"}, {"abcdef", 7, true, "abcdef"}, {"abcdef", 6, false, "abcde"},
      {"", 1, true, ""},           {"x", 1, false, ""},           {"abc", 100, true, "abc"},
  };
  for (const Case &c : cases) {
    char buf[128];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(rt_copy_string_fit(buf, c.size, c.text), c.fits) << c.text << " / " << c.size;
    EXPECT_STREQ(buf, c.result);
    EXPECT_EQ(buf[c.size], 'Z') << "wrote past the size";
  }
  char guard[2] = {'Q', 'Q'};
  // With size 0 there is no room even for a terminator, so neither the byte before the destination
  // nor the one at it may change.
  EXPECT_FALSE(rt_copy_string_fit(guard + 1, 0, "abc"));
  rt_copy_string(guard + 1, 0, "abc");
  EXPECT_EQ(guard[0], 'Q');
  EXPECT_EQ(guard[1], 'Q');
}

TEST(TextUtil, BoundedAppend) {
  struct Case {
    const char *start;
    const char *text;
    size_t size;
    bool fits;
    const char *result;
  };
  // The size covers the text already there: "ab" in 5 bytes leaves room for two more characters
  // and the terminator, so "cde" loses its "e".
  const Case cases[] = {
      {"ab", "cd", 5, true, "abcd"}, {"ab", "cde", 5, false, "abcd"}, {"abcd", "e", 5, false, "abcd"},
      {"", "abc", 4, true, "abc"},   {"ab", "", 3, true, "ab"},
  };
  for (const Case &c : cases) {
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    std::strcpy(buf, c.start);
    EXPECT_EQ(rt_append_string_fit(buf, c.size, c.text), c.fits) << c.start << "+" << c.text;
    EXPECT_STREQ(buf, c.result);
    EXPECT_EQ(buf[c.size], 'Z');
  }
  // A buffer without a terminator inside its size holds nothing more.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(rt_append_string_fit(full, 4, "x"));
  // The last byte gives way to a terminator, so the "d" is lost but the array can be read as a
  // string.
  EXPECT_STREQ(full, "abc");
}

TEST(TextUtil, AddPathPart) {
  struct Case {
    const char *path;
    const char *part;
    size_t size;
    bool ok;
    const char *result;
  };
  // A cut part still counts as success: "dir/" in 7 bytes leaves two characters for the part.
  // Failure means that the separator did not fit, and the path then stays as it was. A colon does
  // not count as a separator, an empty path gets none.
  const Case cases[] = {
      {"", "file.txt", 64, true, "file.txt"},
      {"dir", "file.txt", 64, true, "dir/file.txt"},
      {"dir/", "file.txt", 64, true, "dir/file.txt"},
      {"dir\\", "file.txt", 64, true, "dir\\file.txt"},
      {"/", "etc", 64, true, "/etc"},
      {"vol:", "x", 64, true, "vol:/x"},
      {"dir", "file.txt", 7, true, "dir/fi"},  // the part is cut
      {"dir", "file.txt", 5, true, "dir/"},    // only the separator fits
      {"dirs", "file.txt", 5, false, "dirs"},  // not even the separator
  };
  for (const Case &c : cases) {
    char buf[64];
    std::strcpy(buf, c.path);
    EXPECT_EQ(rt_add_path_part(buf, c.part, c.size), c.ok) << c.path << " + " << c.part;
    EXPECT_STREQ(buf, c.result);
  }
}

TEST(TextUtil, PathCutting) {
  struct Case {
    const char *path;
    const char *directory;  // after cutting at rt_path_part_end
    const char *file;       // rt_file_part
  };
  // The separator before the file goes with the cut, but a leading "/" or "//" and a colon stay
  // with the directory.
  const Case cases[] = {
      {"dir/file.txt", "dir", "file.txt"},
      {"a/b/c", "a/b", "c"},
      {"a\\b\\c", "a\\b", "c"},
      {"vol:file", "vol:", "file"},
      {"vol:dir/file", "vol:dir", "file"},
      {"file.txt", "", "file.txt"},
      {"/file", "/", "file"},
      {"//server", "//", "server"},
      {"dir/", "dir", ""},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    char buf[64];
    std::strcpy(buf, c.path);
    // Must come before the cut, which ends the string in place and would hide the file name.
    EXPECT_STREQ(rt_file_part(static_cast<const char *>(buf)), c.file) << c.path;
    *rt_path_part_end(buf) = '\0';
    EXPECT_STREQ(buf, c.directory) << c.path;
  }
}

TEST(TextUtil, HexDigits) {
  struct Case {
    int64_t value;
    const char *digits;
  };
  // Negative values appear as their 64-bit two's complement, so 16 digits is the longest result.
  const Case cases[] = {
      {255, "ff"},
      {0, "0"},
      {1, "1"},
      {16, "10"},
      {0x7FFFFFFFFFFFFFFF, "7fffffffffffffff"},
      {-1, "ffffffffffffffff"},
      {INT64_MIN, "8000000000000000"},
  };
  for (const Case &c : cases) {
    char buf[20];
    std::memset(buf, 'Z', sizeof buf);
    int n = rt_hex_digits(c.value, buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.digits)));
    EXPECT_EQ(std::string(buf, n), c.digits);
    EXPECT_EQ(buf[n], 'Z') << "no terminator is written";
  }
  struct Number {
    double value;
    const char *text;
  };
  // The fraction is dropped toward zero (-1.5 becomes -1), NaN counts as 0, and values beyond the
  // 64-bit range stop at its limits.
  const Number numbers[] = {{255.9, "ff"},
                            {0.0, "0"},
                            {NAN, "0"},
                            {1e300, "7fffffffffffffff"},
                            {-1e300, "8000000000000000"},
                            {-1.5, "ffffffffffffffff"}};
  for (const Number &n : numbers) {
    char buf[20];
    rt_format_hex(buf, n.value);
    EXPECT_STREQ(buf, n.text) << n.value;
  }
}

TEST(TextUtil, BitIndex) {
  EXPECT_EQ(rt_bit_index(0), -1);
  EXPECT_EQ(rt_bit_index(1), 0);
  EXPECT_EQ(rt_bit_index(0x40000), 18);
  EXPECT_EQ(rt_bit_index(0x80000000u), 31);
  // 0x0C has bits 2 and 3 set; the lowest one is reported.
  EXPECT_EQ(rt_bit_index(0x0C), 2);
}

TEST(TextUtil, AppletSlotCopy) {
  uint8_t slot[RT_APPLET_SLOT_SIZE];
  for (size_t i = 0; i < sizeof slot; i++) slot[i] = static_cast<uint8_t>(i * 7);
  uint8_t *copy = rt_copy_applet_slot(slot);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, slot);
  EXPECT_EQ(std::memcmp(copy, slot, sizeof slot), 0);
  // The copy belongs to the caller and is released with os_free.
  os_free(copy);
  EXPECT_EQ(rt_copy_applet_slot(nullptr), nullptr);
}

TEST(TextUtil, NowBrokenDown) {
  time_t before = time(nullptr);
  struct tm now;
  rt_now_broken_down(&now);
  time_t after = time(nullptr);
  // mktime may normalize the structure it is given, so it works on a copy and the month checks
  // below see the original fields. It reads the fields as local time.
  struct tm copy = now;
  time_t t = mktime(&copy);
  EXPECT_GE(t, before - 1);
  EXPECT_LE(t, after + 1);
  EXPECT_GE(now.tm_mon, 0);
  EXPECT_LE(now.tm_mon, 11);
}

}  // namespace
