// UTF-8 validation, lenient decoding, encoding, counting and stepping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/text/charset.h"
#include "support/generated_output.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/utf8_literal.h"

namespace {

int validate(const std::string &s, size_t *count) { return rt_utf8_validate(s.data(), s.size(), count); }

TEST(Utf8, ValidationTable) {
  struct Case {
    std::string bytes;
    int valid;
    size_t count;  // characters, or characters before the first bad sequence
  };
  const Case cases[] = {
      {"", 1, 0},
      {"plain", 1, 5},
      {u8(u8"aé€😀"), 1, 4},
      {"\xF0\x9F\x98\x80", 1, 1},  // U+1F600
      {"\xC3\x28", 0, 0},          // lead without its continuation
      {"ab\xC3\x28", 0, 2},
      {"\xF8\x88\x80\x80\x80", 0, 0},      // five-byte form
      {"\xFC\x84\x80\x80\x80\x80", 0, 0},  // six-byte form
      {"\xC0\x80", 0, 0},                  // overlong NUL
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},      // overlong three-byte
      {"\xE0\xA0\x80", 1, 1},      // U+0800
      {"\xED\x9F\xBF", 1, 1},      // U+D7FF
      {"\xED\xA0\x80", 0, 0},      // U+D800 surrogate
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong four-byte
      {"\xF4\x8F\xBF\xBF", 1, 1},  // U+10FFFF
      {"\xF4\x90\x80\x80", 0, 0},  // U+110000
      {"\xF5\x80\x80\x80", 0, 0},
      {"x\x80", 0, 1},                 // lone continuation
      {"x\xE2\x82", 0, 1},             // truncated at the end
      {std::string("a\0b", 3), 1, 3},  // zero bytes are characters
  };
  for (const Case &c : cases) {
    size_t count = 99;
    EXPECT_EQ(validate(c.bytes, &count), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(count, c.count) << testing::PrintToString(c.bytes);
    EXPECT_EQ(rt_utf8_validate(c.bytes.data(), c.bytes.size(), nullptr), c.valid);
    int invalid = -1;
    EXPECT_EQ(rt_utf8_count_valid(c.bytes.data(), c.bytes.size(), &invalid), c.valid ? c.count : 0);
    EXPECT_EQ(invalid, c.valid ? 0 : 1);
  }
  int invalid = 0;
  EXPECT_EQ(rt_utf8_strlen(u8(u8"héllo").c_str(), &invalid), 5u);
  EXPECT_EQ(invalid, 0);
  EXPECT_EQ(rt_utf8_strlen("h\xE9llo", &invalid), 0u);
  EXPECT_EQ(invalid, 1);
}

TEST(Utf8, LenientDecodeTable) {
  struct Case {
    std::string bytes;
    int length;
    uint32_t value;
  };
  const Case cases[] = {
      {"A", 1, 'A'},
      {"\xC3\x28", 1, 0xC3},  // lead stands alone
      {"\xC3\xA9", 2, 0xE9},
      {"\xC0\x80", 2, 0},  // overlong passes
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xE2\x82", 1, 0xE2},        // missing byte before the end
      {"\xED\xA0\x80", 3, 0xD800},  // surrogate passes
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x90\x80\x80", 4, 0x110000},
      {"\xF8\x88\x80\x80\x80", 5, 0x200000},  // five-byte form read
      {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000},
      {"\xFE\x80\x80\x80\x80\x80\x80", 1, 0xFE},  // asks for more than five
      {"\xFF", 1, 0xFF},
      {"\x80", 1, 0x80},  // continuation byte alone
      {"\xBF", 1, 0xBF},
  };
  for (const Case &c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(rt_utf8_decode(c.bytes.data(), c.bytes.data() + c.bytes.size(), &value), c.length)
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(value, c.value) << testing::PrintToString(c.bytes);
  }
  // The end cuts a sequence short: the lead then stands alone.
  const char *euro = "\xE2\x82\xAC";
  uint32_t v;
  EXPECT_EQ(rt_utf8_decode(euro, euro + 2, &v), 1);
  EXPECT_EQ(v, 0xE2u);
  EXPECT_EQ(rt_utf8_get_char(euro, euro, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(rt_utf8_get_char(euro, euro + 3, &v), 3);
  EXPECT_EQ(v, 0x20ACu);
}

TEST(Utf8, ReadCharTable) {
  struct Case {
    std::string text;
    uint32_t value;
    size_t advance;
  };
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC3(", 0xC3, 1},
      {"\xF8\x88\x80\x80\x80", 0x200000, 5},
      {"\xE2\x80\x80\x80\x80\x80\x80", '?', 7},  // more than six bytes
  };
  for (const Case &c : cases) {
    size_t index = 0;
    EXPECT_EQ(rt_utf8_read_char(c.text.c_str(), &index), c.value) << testing::PrintToString(c.text);
    EXPECT_EQ(index, c.advance);
  }
  size_t index = 1;
  EXPECT_EQ(rt_utf8_read_char("a\xC3\xA9", &index), 0xE9u);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(rt_utf8_read_char("a\xC3\xA9", &index), 0u);  // at the terminator
  EXPECT_EQ(index, 3u);
}

TEST(Utf8, Encode) {
  struct Case {
    uint32_t c;
    std::string bytes;
  };
  const Case cases[] = {
      {'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, ""},
      {0xFFFFFFFF, ""},
      {0, ""},
  };
  for (const Case &c : cases) {
    char buf[5];
    std::memset(buf, 'Z', sizeof buf);
    int n = rt_utf8_encode(buf, c.c);
    EXPECT_EQ(n, static_cast<int>(c.bytes.size())) << std::hex << c.c;
    EXPECT_EQ(std::string(buf), c.bytes) << std::hex << c.c;
  }
}

TEST(Utf8, CountingAndStepping) {
  std::string s = u8(u8"aé€😀b");  // 1 + 2 + 3 + 4 + 1 bytes
  const char *p = s.c_str();
  const char *end = p + s.size();
  EXPECT_EQ(rt_utf8_offset_of(p, 0), 0u);
  EXPECT_EQ(rt_utf8_offset_of(p, 3), 6u);
  EXPECT_EQ(rt_utf8_offset_of(p, 5), 11u);
  EXPECT_EQ(rt_utf8_offset_of(p, 50), 11u);  // stops at the terminator
  EXPECT_EQ(rt_utf8_char_count(p, s.size()), 5u);
  EXPECT_EQ(rt_utf8_char_count(p, 3), 2u);
  EXPECT_EQ(rt_utf8_count_chars(p, end), 5u);
  EXPECT_EQ(rt_utf8_count_range(p + 1, p + 6), 2u);

  // The counting rule does not look at the lead: "a" and a stray
  // continuation byte count as one character, up to four bytes.
  EXPECT_EQ(rt_utf8_char_count("a\x80", 2), 1u);
  EXPECT_EQ(rt_utf8_char_count("a\x80\x80\x80\x80", 5), 2u);
  EXPECT_EQ(rt_utf8_offset_of("a\x80z", 1), 2u);

  std::vector<const char *> stops;
  for (const char *q = p; q < end; q = rt_utf8_next_char(q, end)) stops.push_back(q);
  ASSERT_EQ(stops.size(), 5u);
  EXPECT_EQ(rt_utf8_next_char(end, end), end);
  const char *q = end;
  for (size_t i = stops.size(); i-- > 0;) {
    q = rt_utf8_prev_char(p, q);
    EXPECT_EQ(q, stops[i]);
  }
  EXPECT_EQ(rt_utf8_prev_char(p, p), p);

  // Stepping back over junk lands where stepping forward would.
  std::string junk = "x\xC3(\x80\x80\xE2\x82\xACy";
  const char *jp = junk.c_str(), *je = jp + junk.size();
  std::vector<const char *> fwd;
  for (const char *r = jp; r < je; r = rt_utf8_next_char(r, je)) fwd.push_back(r);
  const char *r = je;
  for (size_t i = fwd.size(); i-- > 0;) {
    r = rt_utf8_prev_char(jp, r);
    EXPECT_EQ(r - jp, fwd[i] - jp);
  }
}

TEST(Utf8, Sanitize) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {u8(u8"fine é€😀"), u8(u8"fine é€😀")},
      {"a\xC3(b", "a?(b"},
      {"\x80\xBF", "??"},
      {"end\xE2\x82", "end??"},           // runs past the end
      {"\xED\xA0\x80", "???"},            // surrogate: every byte
      {"\xF4\x90\x80\x80", "????"},       // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", "?????"},  // five-byte form
      {"\xC0\xAF", "??"},                 // overlong "/" does not slip through
      {"", ""},
  };
  for (const Case &c : cases) {
    std::vector<char> out(c.in.size() + 1, 'Z');
    rt_utf8_sanitize(c.in.c_str(), out.data());
    EXPECT_EQ(std::string(out.data()), c.out) << testing::PrintToString(c.in);
    EXPECT_TRUE(rt_utf8_validate(out.data(), std::strlen(out.data()), nullptr));
  }
}

// The validator against python3's strict decoder on 100,000 byte strings:
// edge cases around every lead byte and code-point boundary, then random
// strings from a fixed seed (tools/gen_utf8_corpus.py).
TEST(Utf8, AgreesWithPythonStrictDecoder) {
  qvTempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string script = qv_source_root() + "/tools/gen_utf8_corpus.py";
  qvProcessResult run = qv_run_process({"python3", script, dir.file("corpus.bin"), "100000"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string corpus = dir.read("corpus.bin");
  std::vector<char> data(corpus.begin(), corpus.end());
  size_t pos = 0, records = 0, valid_records = 0, mismatches = 0;
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, data.data() + at, 4);
    return v;
  };
  while (pos + 4 <= data.size()) {
    uint32_t len = u32(pos);
    ASSERT_LE(pos + 4 + len + 5, data.size());
    const char *bytes = data.data() + pos + 4;
    int expected_valid = data[pos + 4 + len];
    uint32_t expected_count = u32(pos + 4 + len + 1);
    size_t count = 0;
    int valid = rt_utf8_validate(bytes, len, &count);
    if (valid != expected_valid || count != expected_count) {
      if (++mismatches <= 10) {
        ADD_FAILURE() << "record " << records << ": " << testing::PrintToString(std::string(bytes, len)) << " python "
                      << expected_valid << "/" << expected_count << ", ours " << valid << "/" << count;
      }
    }
    valid_records += expected_valid;
    records++;
    pos += 4 + len + 5;
  }
  EXPECT_EQ(records, 100000u);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(valid_records, 10000u);  // both verdicts are well represented
  EXPECT_LT(valid_records, 90000u);
}

}  // namespace
