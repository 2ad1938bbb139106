// Measuring, cutting, converting, classifying and encoding strings, in both
// text modes.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "string_fixture.h"

namespace {

// "ä" then "b": three bytes in UTF-8, two in ISO-8859-1.
const char* const AB_UTF8 =
    "\xc3\xa4"
    "b";
// The literal is cut in two because a hex escape takes as many hex digits as follow it, and "b" is
// one: "\xe4b" would be read as a single escape.
const char* const AB_LATIN1 =
    "\xe4"
    "b";
// The byte 0xff occurs in no valid UTF-8 text, while ISO-8859-1 reads the string as two
// characters. The valid "a" in front puts the bad byte at offset 1, which the ValidateStr case
// expects.
const std::string BAD_UTF8 = "a\xff";

// Caps this process's address space at what it maps now plus `headroom`
// bytes, so that building a result of gigabytes fails in the allocator
// (under the address sanitizer, with an abort).
void limit_address_space(rlim_t headroom) {
  std::ifstream status("/proc/self/status");
  std::string line;
  rlim_t mapped_kb = 0;
  // The number starts after the seven characters of "VmSize:". strtoull skips the blanks before it
  // and stops at the unit behind it; the value is in kilobytes, hence the factor 1024 below.
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) mapped_kb = std::strtoull(line.c_str() + 7, nullptr, 10);
  // Reading the current limits first keeps the hard limit as it is, because setrlimit writes both
  // fields and the soft limit may not exceed the hard one.
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = mapped_kb * 1024 + headroom;
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

// Positions and lengths count characters in UTF-8 mode and bytes in ISO-8859-1 mode. In AB_UTF8,
// "b" is character 1 but byte 2, so ByteOffset of 1 gives 2 and CharOffset of 2 gives 1.
// CharOffset of byte 1, inside the "ä", goes back to character 0. The position just past the end
// is an error for these two and for CharWidth, whereas MidStr gives an empty string there.
TEST_F(StringLib, CountsAndCutsCharactersByMode) {
  // In each row come the modes, the command, its arguments, the expected results and, for a
  // refusal, the error code. LeftStr and RightStr clamp a count that is too large, and MidStr
  // takes -1 as "up to the end". A fourth argument of 1 makes InsertStr overwrite: "XY" at 2
  // replaces "ll" in "hello" and leaves "heXYo". TrimStr wants exactly one character to trim, so
  // the two bytes of "ä" pass in UTF-8 mode and are refused in ISO-8859-1 mode.
  run({
      {UTF8, "StrLen", {AB_UTF8}, {2}},
      {UTF8, "ByteLen", {AB_UTF8}, {3}},
      {LATIN1, "StrLen", {AB_UTF8}, {3}},
      {LATIN1, "StrLen", {AB_LATIN1}, {2}},
      {UTF8, "MidStr", {AB_UTF8, 1, 1}, {"b"}},
      {UTF8, "MidStr", {AB_UTF8, 0, 1}, {"\xc3\xa4"}},
      {LATIN1, "MidStr", {AB_UTF8, 1, 1}, {"\xa4"}},
      {UTF8, "CharWidth", {AB_UTF8, 0}, {2}},
      {LATIN1, "CharWidth", {AB_UTF8, 0}, {1}},
      {UTF8, "ByteOffset", {AB_UTF8, 1}, {2}},
      {LATIN1, "ByteOffset", {AB_UTF8, 1}, {1}},
      {UTF8, "CharOffset", {AB_UTF8, 1}, {0}},
      {UTF8, "CharOffset", {AB_UTF8, 2}, {1}},
      {LATIN1, "CharOffset", {AB_UTF8, 1}, {1}},
      {UTF8, "CharOffset", {AB_UTF8, 3}, {}, ERR_WRONGUSAGE},
      {UTF8, "ByteOffset", {AB_UTF8, 2}, {}, ERR_WRONGUSAGE},
      {UTF8, "CharWidth", {AB_UTF8, 2}, {}, ERR_WRONGUSAGE},
      {UTF8, "LeftStr", {AB_UTF8, 1}, {"\xc3\xa4"}},
      {UTF8, "RightStr", {AB_UTF8, 1}, {"b"}},
      {UTF8, "ReverseStr", {AB_UTF8}, {"b\xc3\xa4"}},
      {LATIN1, "ReverseStr", {AB_UTF8}, {"b\xa4\xc3"}},
      {BOTH, "LeftStr", {"hello", 0}, {""}},
      {BOTH, "LeftStr", {"hello", -3}, {""}},
      {BOTH, "LeftStr", {"hello", 99}, {"hello"}},
      {BOTH, "RightStr", {"hello", 2}, {"lo"}},
      {BOTH, "RightStr", {"hello", 0}, {""}},
      {BOTH, "RightStr", {"hello", 9}, {"hello"}},
      {BOTH, "MidStr", {"hello", 1}, {"ello"}},
      {BOTH, "MidStr", {"hello", 1, -1}, {"ello"}},
      {BOTH, "MidStr", {"hello", 3, 10}, {"lo"}},
      {BOTH, "MidStr", {"hello", 5, 1}, {""}},
      {BOTH, "MidStr", {"hello", 1, 0}, {""}},
      {BOTH, "MidStr", {"hello", -2, 3}, {""}},
      {BOTH, "UnleftStr", {"hello", 2}, {"hel"}},
      {BOTH, "UnleftStr", {"hello", 7}, {""}},
      {BOTH, "UnleftStr", {"hello", -1}, {}, ERR_WRONGUSAGE},
      {BOTH, "UnrightStr", {"hello", 2}, {"llo"}},
      {BOTH, "UnrightStr", {"hello", -1}, {}, ERR_WRONGUSAGE},
      {BOTH, "UnmidStr", {"hello", 1, 3}, {"ho"}},
      {BOTH, "UnmidStr", {"hello", 3, 9}, {"hel"}},
      {BOTH, "UnmidStr", {"hello", 9, 1}, {"hello"}},
      {BOTH, "UnmidStr", {"hello", 1, -1}, {}, ERR_WRONGUSAGE},
      {UTF8, "UnmidStr", {"\xc3\xa4\xc3\xb6\xc3\xbc", 1, 1}, {"\xc3\xa4\xc3\xbc"}},
      {BOTH, "InsertStr", {"hello", "XY", 2}, {"heXYllo"}},
      {BOTH, "InsertStr", {"hello", "XY", 2, 1}, {"heXYo"}},
      {BOTH, "InsertStr", {"hello", "XY", 4, 1}, {"hellXY"}},
      {BOTH, "InsertStr", {"hello", "XY", 9}, {"helloXY"}},
      {BOTH, "InsertStr", {"", "XY", 0}, {"XY"}},
      {BOTH, "InsertStr", {"hello", "", 1}, {"hello"}},
      {BOTH, "InsertStr", {"hello", "XY", -1}, {}, ERR_WRONGUSAGE},
      {UTF8, "InsertStr", {AB_UTF8, "-", 1}, {"\xc3\xa4-b"}},
      {BOTH, "AddStr", {"ab", 12}, {"ab12"}},
      {BOTH, "RepeatStr", {"ab", 3}, {"ababab"}},
      {BOTH, "RepeatStr", {"ab", 0}, {""}},
      {BOTH, "RepeatStr", {"ab", -1}, {}, ERR_WRONGUSAGE},
      {BOTH, "TrimStr", {"xxabxx", "x", 0}, {"abxx"}},
      {BOTH, "TrimStr", {"xxabxx", "x", 1}, {"xxab"}},
      {BOTH, "TrimStr", {"xxxx", "x", 0}, {""}},
      {BOTH, "TrimStr", {"ab", "xy", 0}, {}, ERR_WRONGUSAGE},
      {BOTH, "TrimStr", {"ab", "", 0}, {}, ERR_WRONGUSAGE},
      {UTF8, "TrimStr", {"\xc3\xa4\xc3\xa4z\xc3\xa4", "\xc3\xa4", 0}, {"z\xc3\xa4"}},
      {LATIN1, "TrimStr", {"\xc3\xa4z", "\xc3\xa4", 0}, {}, ERR_WRONGUSAGE},
      {BOTH, "StripStr", {" \t\r\n ab c \v\f"}, {"ab c"}},
      {BOTH, "StripStr", {"   "}, {""}},
      {BOTH, "EmptyStr", {" \t\n"}, {1}},
      {BOTH, "EmptyStr", {""}, {1}},
      {BOTH, "EmptyStr", {" x "}, {0}},
  });
}

namespace {

// Calls commands whose results would be longer than the longest string the
// VM holds (4294967293 bytes) with the address space capped; returns how
// many did not give "Out of memory!".
int refused_past_the_string_limit(qvCommandCall& cc) {
  // The headroom of 256 MiB is enough for ordinary work but far below the gigabytes these results
  // would take.
  limit_address_space(rlim_t{256} << 20);
  // The second case is a near miss: 3 bytes times 1431655765 is 4294967295, two more than the
  // limit. Counts that do not fit a 32-bit signed integer are written as doubles.
  const struct {
    const char* cmd;
    std::vector<qvCallValue> args;
  } cases[] = {
      {"RepeatStr", {"255", 2147483647}}, {"RepeatStr", {"255", 1431655765}},  // 4294967295 bytes
      {"RepeatStr", {"x", 4294967293.0}}, {"PadNum", {7, 4294967293.0}},      {"PadNum", {7, 1e15}},
  };
  // This runs in a child process, where a gtest expectation would not reach the parent. The
  // failures are counted instead and the count leaves as the exit status, with the details on
  // stderr.
  int failures = 0;
  for (const auto& c : cases) {
    const int32_t code = cc.call_values(c.cmd, c.args).code;
    if (code != ERR_MEM) {
      std::fprintf(stderr, "%s gave %d\n", c.cmd, code);
      failures++;
    }
  }
  return failures;
}

}  // namespace

// Such a result is refused before any of it is built: in a child whose
// address space leaves no room for gigabytes, building it would fail in
// the allocator (under the address sanitizer, with an abort).
TEST_F(StringLib, ResultsPastTheStringLimitAreRefusedBeforeBuilding) {
  // EXPECT_EXIT runs the statement in a child process, so the lowered limit ends with that child
  // and later tests keep their memory. _Exit leaves without running exit handlers or static
  // destructors. The empty pattern accepts whatever the child printed.
  EXPECT_EXIT(std::_Exit(refused_past_the_string_limit(cc)), ::testing::ExitedWithCode(0), "");
}

TEST_F(StringLib, KeepsZeroBytesInsideStrings) {
  // The length has to be given, because building a std::string from the bare literal would stop at
  // the first zero byte and leave just "a". The expected values below need it for the same reason.
  const std::string z("a\0b\0c", 5);
  run({
      {BOTH, "StrLen", {z}, {5}},
      {BOTH, "MidStr", {z, 1, 3}, {std::string("\0b\0", 3)}},
      {BOTH, "RightStr", {z, 2}, {std::string("\0c", 2)}},
      {BOTH, "ReverseStr", {z}, {std::string("c\0b\0a", 5)}},
      {BOTH, "UpperStr", {z}, {std::string("A\0B\0C", 5)}},
      {BOTH, "StripStr", {z}, {z}},
  });
}

TEST_F(StringLib, RejectsInvalidUtf8OnlyWhereCharactersAreCounted) {
  rt_set_text_mode(RT_ENCODING_UTF8);
  // These commands have to decode characters, so they fail on the bad byte and name the argument
  // at fault, counted from 1.
  for (const char* cmd : {"StrLen", "LowerStr", "UpperStr", "IsAlpha", "Asc", "StrToArray"}) {
    qvCallResult r = cc.call(cmd, BAD_UTF8);
    EXPECT_EQ(r.code, ERR_INVALIDUTF8ARG) << cmd;
    EXPECT_EQ(r.error_arg, 1) << cmd;
  }
  // The valid first argument shows that error_arg points at the offending string and is not fixed
  // at 1.
  qvCallResult r = cc.call("InsertStr", "ok", BAD_UTF8, 0);
  EXPECT_EQ(r.code, ERR_INVALIDUTF8ARG);
  EXPECT_EQ(r.error_arg, 2);
  // Commands that can work on bytes accept the same string. ValidateStr gives a flag and a number:
  // 2 for the two characters of AB_UTF8, 1 for the offset of the bad byte in BAD_UTF8, and -1 in
  // ISO-8859-1 mode. As an explicit encoding, 1 selects UTF-8 and 0 selects ISO-8859-1.
  run({
      {UTF8, "ByteLen", {BAD_UTF8}, {2}},
      {UTF8,
       "ReverseStr",
       {BAD_UTF8},
       {"\xff"
        "a"}},
      {UTF8, "CharOffset", {BAD_UTF8, 1}, {1}},
      {UTF8, "ValidateStr", {BAD_UTF8}, {0, 1}},
      {UTF8, "ValidateStr", {AB_UTF8}, {1, 2}},
      {LATIN1, "ValidateStr", {BAD_UTF8}, {1, -1}},
      {LATIN1, "StrLen", {BAD_UTF8}, {2}},
      // The explicit encoding argument overrides the global mode.
      {LATIN1, "StrLen", {AB_UTF8, 1}, {2}},
      {UTF8, "StrLen", {BAD_UTF8, 0}, {2}},
  });
}

TEST_F(StringLib, MapsCaseInTheActiveMode) {
  // The Greek sigma changes both of its bytes, from ce a3 to cf 83, so mapping the last byte alone
  // would not pass.
  run({
      {UTF8, "UpperStr", {"strae \xc3\xa4"}, {"STRAE \xc3\x84"}},
      {UTF8, "LowerStr", {"\xce\xa3\xc3\x84X"}, {"\xcf\x83\xc3\xa4x"}},
      {LATIN1, "UpperStr", {"\xe4z"}, {"\xc4Z"}},
      {LATIN1, "LowerStr", {"\xc4Z"}, {"\xe4z"}},
      // ISO-8859-1 mode maps bytes, so UTF-8 text is not mapped as such.
      {LATIN1, "UpperStr", {"\xc3\xa4"}, {"\xc3\xa4"}},
  });
}

TEST_F(StringLib, CharacterCodes) {
  // An empty string answers 0 whatever the index, but in a string with text an index at its length
  // is an error. Chr of 0 is refused in UTF-8 mode and gives an empty string in ISO-8859-1 mode,
  // while ByteChr of 0 gives a string of one zero byte. ConvertStr with equal source and target
  // encodings returns its input unchanged, even when it is not valid UTF-8.
  run({
      {BOTH, "Asc", {"A"}, {65}},
      {BOTH, "Asc", {""}, {0}},
      {BOTH, "Asc", {"", 5}, {0}},
      {BOTH, "Asc", {std::string("\0x", 2), 1}, {0}},
      {BOTH, "Asc", {"ab", 2}, {}, ERR_WRONGUSAGE},
      {BOTH, "Asc", {"ab", -1}, {}, ERR_WRONGUSAGE},
      {UTF8, "Asc", {AB_UTF8, 0}, {0xE4}},
      {UTF8, "Asc", {AB_UTF8, 1}, {98}},
      {LATIN1, "Asc", {AB_UTF8, 0}, {0xC3}},
      {UTF8, "Chr", {0xE4}, {"\xc3\xa4"}},
      {UTF8, "Chr", {0x1F600}, {"\xf0\x9f\x98\x80"}},
      {UTF8, "Chr", {0}, {}, ERR_WRONGUSAGE},
      {UTF8, "Chr", {0x110000}, {}, ERR_WRONGUSAGE},
      {LATIN1, "Chr", {0xE4}, {"\xe4"}},
      {LATIN1, "Chr", {0}, {""}},
      {LATIN1, "Chr", {256}, {}, ERR_WRONGUSAGE},
      {BOTH, "ByteAsc", {AB_UTF8, 1}, {0xA4}},
      {BOTH, "ByteAsc", {AB_UTF8, 3}, {}, ERR_WRONGUSAGE},
      {BOTH, "ByteChr", {0}, {std::string(1, '\0')}},
      {BOTH, "ByteChr", {255}, {"\xff"}},
      {BOTH, "ByteChr", {256}, {}, ERR_WRONGUSAGE},
      {BOTH, "ByteChr", {-1}, {}, ERR_WRONGUSAGE},
      {BOTH, "ConvertStr", {"\xe4", 0, 1}, {"\xc3\xa4"}},
      {BOTH, "ConvertStr", {"\xc3\xa4", 1, 0}, {"\xe4"}},
      {BOTH, "ConvertStr", {"\xff\xfe", 1, 1}, {"\xff\xfe"}},
      {BOTH, "ConvertStr", {"x", 0, 5}, {}, ERR_TEXTCONVERT},
  });
}

TEST_F(StringLib, ArraysOfCodes) {
  rt_set_text_mode(RT_ENCODING_LATIN1);
  qvCallResult r = cc.call("StrToArray", "AB");
  ASSERT_EQ(r.code, 0);
  // This refers to a table held inside r, so it must be read before r is assigned again below.
  const qvCallTable& t = r[0].tab();
  // Two codes and a closing 0 make three entries, with indexes starting at 0.
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], qvCallValue(65));
  EXPECT_EQ(t[1], qvCallValue(66));
  EXPECT_EQ(t[2], qvCallValue(0));
  r = cc.call("ArrayToStr", r[0]);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "AB");

  // Direct calls use whatever mode is set at that moment; run() sets the mode for each case by
  // itself and leaves UTF-8 behind.
  rt_set_text_mode(RT_ENCODING_UTF8);
  r = cc.call("StrToArray", AB_UTF8);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r[0].tab()[0], qvCallValue(0xE4));
  EXPECT_EQ(r[0].tab()[2], qvCallValue(0));
  r = cc.call("ArrayToStr", r[0]);
  EXPECT_EQ(r.str(0), AB_UTF8);

  // Codes too large for the mode are treated differently: ISO-8859-1 keeps the low byte, so 0x141
  // becomes 0x41, "A", while UTF-8 refuses 0x110000, one past the last code point.
  run({
      // Stops at the first entry that is no number or is 0.
      {BOTH, "ArrayToStr", {qvCallTable{{0, 72}, {1, 105}, {2, "x"}, {3, 33}}}, {"Hi"}},
      {BOTH, "ArrayToStr", {qvCallTable{{0, 72}, {1, 0}, {2, 33}}}, {"H"}},
      {LATIN1, "ArrayToStr", {qvCallTable{{0, 0x141}}}, {"A"}},
      {UTF8, "ArrayToStr", {qvCallTable{{0, 0x110000}}}, {}, ERR_WRONGUSAGE},
      {BOTH, "ArrayToStr", {"AB"}, {}, ERR_TABEXPECTED},
  });
}

TEST_F(StringLib, ClassTestsAnswerPerMode) {
  // A positive answer is not always 1: in ISO-8859-1 mode some classes give another nonzero value,
  // and the exact value is compared here. The high bytes probe the edges of the classes: 0xf7 is
  // the division sign and no letter, 0xa0 is the no-break space and has no visible shape, and 0xa1
  // is visible but does not count as punctuation.
  run({
      {LATIN1, "IsDigit", {"5"}, {2048}},
      {UTF8, "IsDigit", {"5"}, {1}},
      {LATIN1, "IsSpace", {" "}, {8192}},
      {LATIN1, "IsXDigit", {"f"}, {4096}},
      {LATIN1, "IsPunct", {"!"}, {4}},
      {LATIN1, "IsCntrl", {"\t"}, {2}},
      {LATIN1, "IsAlpha", {"\xe4"}, {1}},
      {LATIN1, "IsAlpha", {"\xf7"}, {0}},
      {LATIN1, "IsAlNum", {"7"}, {1}},
      {LATIN1, "IsLower", {"\xe4"}, {1}},
      {LATIN1, "IsUpper", {"\xc4"}, {1}},
      {LATIN1, "IsGraph", {"\xa0"}, {0}},
      {LATIN1, "IsGraph", {"\xa1"}, {1}},
      {LATIN1, "IsPrint", {" "}, {1}},
      {LATIN1, "IsPunct", {"\xa1"}, {0}},
      {UTF8, "IsAlpha", {AB_UTF8, 0}, {1}},
      {UTF8, "IsUpper", {"\xc3\x84"}, {1}},
      {UTF8, "IsLower", {AB_UTF8, 1}, {1}},
      {UTF8, "IsSpace", {"a b", 1}, {1}},
      {UTF8, "IsPunct", {"!"}, {1}},
      {UTF8, "IsDigit", {"x"}, {0}},
      {BOTH, "IsAlpha", {""}, {}, ERR_WRONGUSAGE},
      {BOTH, "IsAlpha", {"ab", 2}, {}, ERR_WRONGUSAGE},
      {BOTH, "IsAlpha", {"ab", -1}, {}, ERR_WRONGUSAGE},
  });
}

TEST_F(StringLib, RegistersItsCommandsAsGlobals) {
  // 69 commands, Eval and FormatStr among them.
  size_t n = 0;
  while (lib_string_commands[n].name != nullptr) n++;
  // The count and the positions below are fixed, so adding, removing or moving a command in the
  // table means updating them here.
  EXPECT_EQ(n, 69u);
  EXPECT_STREQ(lib_string_commands[0].name, "LowerStr");
  EXPECT_STREQ(lib_string_commands[10].name, "FindStr");
  EXPECT_STREQ(lib_string_commands[29].name, "FormatStr");
  EXPECT_STREQ(lib_string_commands[32].name, "Eval");
  EXPECT_STREQ(lib_string_commands[n - 1].name, "IgnoreCase");
  // Being listed in the table is not enough: each name must also be found as a global in the VM
  // that SetUp loaded the library into.
  for (size_t i = 0; i < n; i++)
    EXPECT_EQ(cc.global(lib_string_commands[i].name).kind, qvCallKind::Ref) << lib_string_commands[i].name;
}
