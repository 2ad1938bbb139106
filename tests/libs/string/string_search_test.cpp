// Search, count, replace, compare and split; ReplaceStr and CountStr held
// against python3's str.replace and str.count on random text.
#include <random>

#include "libs/string/str_search.h"
#include "run_process.h"
#include "string_fixture.h"

// The third argument is true for a case-sensitive search and the fourth is the start position.
// Positions are characters: in "äbä" the search from 1 finds the second "ä" at 2, although its
// byte offset is 3. FindStr answers -1 for an empty text or a start at the end, where
// ReverseFindStr reports an error.
TEST_F(StringLib, FindsForwardAndBackward) {
  // For ReverseFindStr the start bounds the match from above: in "abcabc" with start 3, the "bc"
  // at 4 is passed over and the one at 1 is found.
  run({
      {BOTH, "FindStr", {"hello", "l"}, {2}},
      {BOTH, "FindStr", {"hello", "l", true, 3}, {3}},
      {BOTH, "FindStr", {"hello", "L", false}, {2}},
      {BOTH, "FindStr", {"hello", "L", true}, {-1}},
      {BOTH, "FindStr", {"hello", ""}, {-1}},
      {BOTH, "FindStr", {"", "a"}, {-1}},
      {BOTH, "FindStr", {"hello", "o", true, 5}, {-1}},
      {BOTH, "FindStr", {"hello", "o", true, -1}, {}, ERR_WRONGUSAGE},
      {BOTH, "FindStr", {std::string("a\0b", 3), "b"}, {2}},
      {UTF8,
       "FindStr",
       {"\xc3\xa4"
        "b\xc3\xa4",
        "\xc3\xa4", true, 1},
       {2}},
      {UTF8,
       "FindStr",
       {"x\xc3\x84"
        "b",
        "\xc3\xa4"
        "B",
        false},
       {1}},
      {LATIN1,
       "FindStr",
       {"x\xc4"
        "b",
        "\xe4"
        "B",
        false},
       {1}},
      {BOTH, "ReverseFindStr", {"abcabc", "bc"}, {4}},
      {BOTH, "ReverseFindStr", {"abcabc", "bc", true, 3}, {1}},
      {BOTH, "ReverseFindStr", {"abcabc", "BC", false}, {4}},
      {BOTH, "ReverseFindStr", {"abcabc", "x"}, {-1}},
      {BOTH, "ReverseFindStr", {"ab", "abc"}, {-1}},
      {BOTH, "ReverseFindStr", {"ab", ""}, {-1}},
      {BOTH, "ReverseFindStr", {"", "a"}, {}, ERR_WRONGUSAGE},
      {BOTH, "ReverseFindStr", {"abc", "a", true, 3}, {}, ERR_WRONGUSAGE},
      {UTF8, "ReverseFindStr", {"\xc3\xa4x\xc3\xa4x", "\xc3\xa4"}, {2}},
      {UTF8, "ReverseFindStr", {"\xc3\xa4x\xc3\xa4x", "\xc3\x84X", false, 1}, {0}},
  });
}

// Matches do not overlap, so "aaaa" holds "aa" twice, not three times. Replaced text is not
// searched again: "aaa" with "a" turned into "aa" ends at six letters. A start position leaves the
// text before it in the result, so "a-b-c" from 2 gives "a-b+c". An empty search string matches
// nothing, also as a prefix.
TEST_F(StringLib, CountsReplacesAndComparesAffixes) {
  run({
      {BOTH, "CountStr", {"aaaa", "aa"}, {2}},
      {BOTH, "CountStr", {"aXaxa", "x", false}, {2}},
      {BOTH, "CountStr", {"abab", "ab", true, 1}, {1}},
      {BOTH, "CountStr", {"abab", ""}, {0}},
      {BOTH, "CountStr", {"abab", "a", true, 4}, {0}},
      {BOTH, "CountStr", {"abab", "a", true, -1}, {}, ERR_WRONGUSAGE},
      {BOTH, "ReplaceStr", {"a-b-c", "-", "+"}, {"a+b+c"}},
      {BOTH, "ReplaceStr", {"a-b-c", "-", "+", true, 2}, {"a-b+c"}},
      {BOTH, "ReplaceStr", {"a-b-c", "-", "+", true, 9}, {"a-b-c"}},
      {BOTH, "ReplaceStr", {"abc", "", "x"}, {"abc"}},
      {BOTH, "ReplaceStr", {"", "a", "x"}, {""}},
      {BOTH, "ReplaceStr", {"aXbx", "x", "", false}, {"ab"}},
      {BOTH, "ReplaceStr", {"aaa", "a", "aa"}, {"aaaaaa"}},
      {BOTH, "ReplaceStr", {"a", "a", "b", true, -1}, {}, ERR_WRONGUSAGE},
      {UTF8, "ReplaceStr", {"\xc3\xa4-\xc3\xa4", "\xc3\x84", "o", false, 1}, {"\xc3\xa4-o"}},
      {BOTH, "StartsWith", {"Hello", "he", false}, {1}},
      {BOTH, "StartsWith", {"Hello", "he", true}, {0}},
      {BOTH, "StartsWith", {"abc", ""}, {0}},
      {BOTH, "StartsWith", {"ab", "abc"}, {0}},
      {BOTH, "EndsWith", {"Hello", "LO", false}, {1}},
      {BOTH, "EndsWith", {"Hello", "lo"}, {1}},
      {BOTH, "EndsWith", {"Hello", "LO", true}, {0}},
      {UTF8, "EndsWith", {"x\xc3\xa4", "\xc3\x84", false}, {1}},
      {LATIN1, "EndsWith", {"x\xe4", "\xc4", false}, {1}},
      {BOTH, "CompareStr", {"abc", "abc"}, {0}},
      {LATIN1, "CompareStr", {"abc", "ABC", false}, {0}},
      {LATIN1, "CompareStr", {"a", "b"}, {-1}},
  });
}

// The setting lasts from call to call and applies where a call names no case rule. The two flags
// run in opposite directions: IgnoreCase takes 1 to ignore case, while FindStr takes true to
// respect it, and the explicit argument wins.
TEST_F(StringLib, IgnoreCaseSetsTheDefaultCaseRule) {
  EXPECT_EQ(cc.call("FindStr", "hello", "L").num(0), -1);
  ASSERT_EQ(cc.call("IgnoreCase", 1).code, 0);
  EXPECT_EQ(cc.call("FindStr", "hello", "L").num(0), 2);
  EXPECT_EQ(cc.call("FindStr", "hello", "L", true).num(0), -1);
  EXPECT_EQ(cc.call("StartsWith", "Hello", "HE").num(0), 1);
  ASSERT_EQ(cc.call("IgnoreCase", 0).code, 0);
  EXPECT_EQ(cc.call("StartsWith", "Hello", "HE").num(0), 0);
}

TEST_F(StringLib, SplitsAtSeparators) {
  // SplitStr returns a table indexed from 0 and the number of pieces. Comparing that number with
  // the table's size catches stray entries beyond it.
  auto pieces = [&](qvCallResult r) {
    std::vector<std::string> out;
    EXPECT_EQ(r.code, 0);
    // A lambda that returns a value cannot use ASSERT_EQ, which returns nothing, so the failed
    // call is left by hand before its missing results are read.
    if (r.code != 0) return out;
    for (size_t i = 0; i < static_cast<size_t>(r.num(1)); i++) out.push_back(r[0].tab()[i].str());
    EXPECT_EQ(r[0].tab().size(), out.size());
    return out;
  };
  using P = std::vector<std::string>;
  // Empty pieces are kept between, before and after separators, and an empty text gives one empty
  // piece. The number 1 as third argument drops them, so "a::b::::c" yields three pieces.
  EXPECT_EQ(pieces(cc.call("SplitStr", "a,,b", ",")), (P{"a", "", "b"}));
  EXPECT_EQ(pieces(cc.call("SplitStr", "a,,b", ",", 1)), (P{"a", "b"}));
  EXPECT_EQ(pieces(cc.call("SplitStr", ",a", ",", true)), (P{"", "a"}));
  EXPECT_EQ(pieces(cc.call("SplitStr", "a,", ",")), (P{"a", ""}));
  EXPECT_EQ(pieces(cc.call("SplitStr", "abc", ",")), (P{"abc"}));
  EXPECT_EQ(pieces(cc.call("SplitStr", "", ",")), (P{""}));
  EXPECT_EQ(pieces(cc.call("SplitStr", "a::b::::c", "::", 1)), (P{"a", "b", "c"}));
  EXPECT_EQ(pieces(cc.call("SplitStr", std::string("a,b\0c", 5), ",")), (P{"a", std::string("b\0c", 3)}));
  EXPECT_EQ(cc.call("SplitStr", "abc", "").code, ERR_WRONGUSAGE);
}

// The two searches must give the same answer for the same input. Three letters and short strings
// make matches and near matches frequent, and the random lengths, 0 to 39 and 0 to 4, also bring
// up empty strings and needles longer than the text. The fixed seed repeats the same inputs on
// each run.
TEST(StringFind, MemmemAnswersAsThePlainScan) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; i++) {
    std::string h(rng() % 40, 'a'), n(rng() % 5, 'a');
    for (char& c : h) c = static_cast<char>('a' + rng() % 3);
    for (char& c : n) c = static_cast<char>('a' + rng() % 3);
    ASSERT_EQ(strlib_find(h.data(), n.data(), h.size(), n.size()),
              strlib_find_plain(h.data(), n.data(), h.size(), n.size()))
        << h << " / " << n;
  }
}

TEST_F(StringLib, ReplaceAndCountAgreeWithPython) {
  std::mt19937 rng(20261214);
  struct qvTriple {
    std::string s, t, r;
  };
  std::vector<qvTriple> cases;
  const char alphabet[] = "abc -";
  // The maximum comes first and both ends are included. Taking the remainder by 5 leaves out the
  // zero byte that ends the alphabet literal.
  auto text = [&](size_t max, size_t min) {
    std::string s(min + rng() % (max - min + 1), ' ');
    for (char& c : s) c = alphabet[rng() % 5];
    return s;
  };
  // The search string has at least one character because the two sides differ on an empty one:
  // python matches it between characters, while ReplaceStr returns the text unchanged and CountStr
  // gives 0.
  for (int i = 0; i < 2000; i++) cases.push_back({text(24, 0), text(3, 1), text(3, 0)});
  // One line per case (s, t and r in hex); python answers the replaced
  // text in hex and the count.
  std::string input;
  // Hex keeps the blanks inside the texts apart from those between the fields. An empty text
  // becomes an empty field, which python's split(' ') preserves.
  for (const qvTriple& c : cases) input += to_hex(c.s) + " " + to_hex(c.t) + " " + to_hex(c.r) + "\n";
  const std::string script =
      "import sys\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    s, t, r = (bytes.fromhex(x).decode() for x in (line + ' ').split(' ')[:3])\n"
      "    print(s.replace(t, r).encode().hex(), s.count(t))\n";
  std::string out;
  // One python process answers the whole batch, which avoids starting 2000 of them.
  qvProcessResult run = qv_run_process({"python3", "-c", script}, qv_input(input));
  ASSERT_EQ(run.status, 0) << "python3 did not run: " << run.err;
  out = std::move(run.out);
  size_t pos = 0;
  // Answers are matched to cases by order alone, one line each, so the script must print a line
  // for each line it reads.
  for (const qvTriple& c : cases) {
    const size_t eol = out.find('\n', pos);
    ASSERT_NE(eol, std::string::npos);
    const std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    // An empty replaced text puts this blank at position 0, which still leaves the count readable
    // behind it.
    const size_t sp = line.find(' ');
    const std::string want_hex = line.substr(0, sp);
    const double want_count = std::stod(line.substr(sp + 1));
    const std::string what = "'" + c.s + "' '" + c.t + "' '" + c.r + "'";
    // Case sensitivity is asked for explicitly, because python's replace and count distinguish
    // case.
    qvCallResult r = cc.call("ReplaceStr", c.s, c.t, c.r, true);
    ASSERT_EQ(r.code, 0) << what;
    EXPECT_EQ(to_hex(r.str(0)), want_hex) << what;
    r = cc.call("CountStr", c.s, c.t, true);
    ASSERT_EQ(r.code, 0) << what;
    EXPECT_EQ(r.num(0), want_count) << what;
  }
}
