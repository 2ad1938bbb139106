// The pattern commands: the documented cases, errors, the text modes,
// replacement values and the iterator.
#include "string_fixture.h"

// A row holds the text mode, the command, its arguments, the expected values and, where the call
// should fail, the error code. PatternFindStrDirect returns the first and last position, counted
// from 0, and then the captures. An empty match ends one before it starts, so "" at 3 gives 3, 2.
// The start may equal the length, but 4 or -1 is ERR_WRONGUSAGE for "abc".
TEST_F(StringLib, PatternFindCases) {
  // Position captures count from 1, so "()b()" in "abc" gives 2 and 3. "^" ties the match to the
  // start offset and not to the beginning of the text, which is why "^b" matches from 1. A "$"
  // that is not last stands for itself. "<(.-)>" on "<<a>>" captures "<a", because the leftmost
  // start wins and "-" shortens only the end.
  run({
      {BOTH, "PatternFindStrDirect", {"hello", "l+"}, {2, 3}},
      {BOTH, "PatternFindStrShort", {"hello", "(h)(e)"}, {"h", "e"}},
      {BOTH, "PatternFindStrShort", {"hello", "x"}, {-1}},
      {BOTH, "PatternFindStrShort", {"hello", "l+"}, {"ll"}},
      {BOTH, "PatternFindStrDirect", {"hello", "(l)(l)"}, {2, 3, "l", "l"}},
      {BOTH, "PatternFindStrShort", {"abc", "()b()"}, {2, 3}},
      {BOTH, "PatternFindStrShort", {"f(a(b)c)d", "%b()"}, {"(a(b)c)"}},
      {BOTH, "PatternFindStrShort", {"[x]", "%b[]"}, {"[x]"}},
      {BOTH, "PatternFindStrShort", {"'a' 'b'", "%b''"}, {"'a'"}},
      {BOTH, "PatternFindStrDirect", {"abc", "", 3}, {3, 2}},
      {BOTH, "PatternFindStrDirect", {"abc", "", 4}, {}, ERR_WRONGUSAGE},
      {BOTH, "PatternFindStrDirect", {"abc", "", -1}, {}, ERR_WRONGUSAGE},
      {BOTH, "PatternFindStrDirect", {"abcabc", "^b"}, {-1}},
      {BOTH, "PatternFindStrDirect", {"abcabc", "^b", 1}, {1, 1}},
      {BOTH, "PatternFindStrDirect", {"abcabc", "c$"}, {5, 5}},
      {BOTH, "PatternFindStrDirect", {"a$b", "$b"}, {1, 2}},
      {BOTH, "PatternFindStrShort", {"THE (quick) fox", "%f[%a]%a+"}, {"THE"}},
      {BOTH, "PatternFindStrShort", {"THE (quick) fox", "%f[%l]%a+"}, {"quick"}},
      {BOTH, "PatternFindStrShort", {"x = 12", "(%w+)%s*=%s*(%d+)"}, {"x", "12"}},
      {BOTH, "PatternFindStrShort", {"hello hello", "(l+)o %a+%1"}, {"ll"}},
      {BOTH, "PatternFindStrShort", {"key=", "(%w+)=(%w*)"}, {"key", ""}},
      {BOTH, "PatternFindStrShort", {"a]b", "[]]"}, {"]"}},
      {BOTH, "PatternFindStrShort", {"a-b", "[a%-]+"}, {"a-"}},
      {BOTH, "PatternFindStrShort", {"a-b", "[b-]+"}, {"-b"}},
      {BOTH, "PatternFindStrShort", {"<<a>>", "<(.-)>"}, {"<a"}},
      {BOTH, "PatternFindStrShort", {std::string("a\0b", 3), "%z"}, {std::string(1, '\0')}},
      {BOTH, "PatternFindStrShort", {"x%y", "%%"}, {"%"}},
      {BOTH, "PatternFindStrShort", {"a1!", "%g+"}, {"a1!"}},
  });
}

TEST_F(StringLib, PatternPositionsFollowTheTextMode) {
  // Two letters of two bytes each and a "b" make 3 characters but 5 bytes. The literal is split
  // because the "b" would otherwise be read as another hex digit of the escape.
  const char* aab =
      "\xc3\xa4\xc3\xa4"
      "b";
  // In UTF-8 mode the start offset, the results, "." and the ends of a set range all work on whole
  // characters. The "b" is therefore at 2, while byte mode finds it at 4. A repetition also covers
  // both bytes of the letter before it. A stray \xff in the subject or in the pattern is refused
  // in UTF-8 mode, but is an ordinary character in byte mode.
  run({
      {UTF8, "PatternFindStrDirect", {aab, "b"}, {2, 2}},
      {LATIN1, "PatternFindStrDirect", {aab, "b"}, {4, 4}},
      {UTF8, "PatternFindStrDirect", {aab, "b", 1}, {2, 2}},
      {UTF8, "PatternFindStrDirect", {aab, ".", 1}, {1, 1}},
      {UTF8, "PatternFindStrShort", {aab, "()b"}, {3}},
      {LATIN1, "PatternFindStrShort", {aab, "()b"}, {5}},
      {UTF8, "PatternFindStrShort", {aab, "^.."}, {"\xc3\xa4\xc3\xa4"}},
      {UTF8, "PatternFindStrShort", {aab, "%a+"}, {aab}},
      {UTF8, "PatternFindStrShort", {"x\xc3\xa4y", "[\xc3\xa0-\xc3\xbf]"}, {"\xc3\xa4"}},
      {UTF8, "PatternFindStrShort", {"\xc3\x84x", "%u"}, {"\xc3\x84"}},
      {UTF8, "PatternFindStrShort", {"a\xc3\xa4\xc3\xa4", "\xc3\xa4*$"}, {"\xc3\xa4\xc3\xa4"}},
      {UTF8, "PatternFindStrShort", {"a\xc3\xa4\xc3\xa4", "a\xc3\xa4-$"}, {"a\xc3\xa4\xc3\xa4"}},
      // Byte mode classes take letters from the ISO-8859-1 tables.
      {LATIN1, "PatternFindStrShort", {"1\xe4\xc4z", "%a+"}, {"\xe4\xc4z"}},
      {LATIN1, "PatternFindStrShort", {"\xe4\xc4", "%u"}, {"\xc4"}},
      {LATIN1,
       "PatternFindStrShort",
       {"\xe4"
        "5",
        "%d"},
       {"5"}},
      {UTF8, "PatternFindStrShort", {"a\xff", "a"}, {}, ERR_INVALIDUTF8ARG},
      {UTF8, "PatternFindStrShort", {"a", "\xff"}, {}, ERR_INVALIDUTF8ARG},
      {LATIN1, "PatternFindStrShort", {"a\xff", "\xff"}, {"\xff"}},
  });
}

TEST_F(StringLib, PatternErrors) {
  // ERR_MALFORMPAT1 is for a pattern that ends in "%", ERR_MALFORMPAT2 for a set without its "]".
  // A back reference needs a capture that is already closed, so "(a%1)" fails just like "%1" with
  // no capture at all. In a replacement "%2" fails here because the pattern has no captures, and
  // "%" may be followed only by a digit or another "%".
  run({
      {BOTH, "PatternFindStrShort", {"abc", "[a"}, {}, ERR_MALFORMPAT2},
      {BOTH, "PatternFindStrShort", {"abc", "[%"}, {}, ERR_MALFORMPAT2},
      {BOTH, "PatternFindStrShort", {"abc", "abc%"}, {}, ERR_MALFORMPAT1},
      {BOTH, "PatternFindStrShort", {"abc", "%f"}, {}, ERR_MISSINGOPBRACK},
      {BOTH, "PatternFindStrShort", {"abc", "%fa"}, {}, ERR_MISSINGOPBRACK},
      {BOTH, "PatternFindStrShort", {"abc", "%b("}, {}, ERR_UNBALANCEDPAT},
      {BOTH, "PatternFindStrShort", {"abc", "a)"}, {}, ERR_INVPATCAP},
      {BOTH, "PatternFindStrShort", {"abc", "(a"}, {}, ERR_UNFINISHEDCAPTURE},
      {BOTH, "PatternFindStrShort", {"abc", "%1"}, {}, ERR_INVCAPIDX},
      {BOTH, "PatternFindStrShort", {"abc", "(a)%0"}, {}, ERR_INVCAPIDX},
      {BOTH, "PatternFindStrShort", {"abc", "(a%1)"}, {}, ERR_INVCAPIDX},
      {BOTH, "PatternFindStrShort", {"abc", std::string(33, '(') + std::string(33, ')')}, {}, ERR_TOOMANYCAPTURES},
      {BOTH, "PatternReplaceStr", {"abc", "%w", "%2"}, {}, ERR_INVCAPIDX},
      {BOTH, "PatternReplaceStr", {"abc", "b", "%x"}, {}, ERR_ESCREPLACE},
      {BOTH, "PatternReplaceStr", {"abc", "b", "x%"}, {}, ERR_ESCREPLACE},
      {BOTH, "PatternReplaceStr", {"abc", "b", true}, {}, ERR_WRONGUSAGE},
      {BOTH, "PatternFindStrShort", {"a"}, {}, ERR_MISSINGPARAMTR},
      {BOTH, "PatternFindStrShort", {"a", "b", 0, 0, 0}, {}, ERR_TOOMANYARGS},
  });
}

TEST_F(StringLib, PatternDepthIsBounded) {
  std::string subject(300, 'a');
  std::string deep;
  // Each "a?" that matches goes one level deeper before the rest of the pattern is tried, so 300
  // of them pass the limit and the 150 below stay under it.
  for (int i = 0; i < 300; i++) deep += "a?";
  EXPECT_EQ(cc.call("PatternFindStrShort", subject, deep).code, ERR_COMPLEXPATTERN);
  // Replacing has to stop at the same bound and report it, not return a partly changed text.
  EXPECT_EQ(cc.call("PatternReplaceStr", subject, deep, "x").code, ERR_COMPLEXPATTERN);
  std::string shallow;
  for (int i = 0; i < 150; i++) shallow += "a?";
  qvCallResult r = cc.call("PatternFindStrDirect", subject, shallow);
  ASSERT_EQ(r.code, 0);
  // The 150 optional items take one "a" each, so the last matched position, counted from 0, is
  // 149.
  EXPECT_EQ(r.num(1), 149);
  // Repetitions backtrack without nesting deeper per character.
  r = cc.call("PatternFindStrDirect", std::string(100000, 'a') + "b", "a*b");
  ASSERT_EQ(r.code, 0);
  // The "b" follows 100000 letters, so it stands at position 100000. Nesting for each repeated
  // character would have hit the limit long before that.
  EXPECT_EQ(r.num(1), 100000);
}

TEST_F(StringLib, PatternReplaceCases) {
  // The second result is the number of matches, and the optional number after the replacement
  // limits it. An empty pattern matches before each character and once at the end, which makes 4
  // for "abc". "%1" without captures means the whole match. With a table the match is the key; a
  // missing or false entry keeps the text but still counts, so "a b" gives "1 b" and 2.
  run({
      {BOTH, "PatternReplaceStr", {"hello world", "o", "0"}, {"hell0 w0rld", 2}},
      {BOTH, "PatternReplaceStr", {"hello world", "o", "0", 1}, {"hell0 world", 1}},
      {BOTH, "PatternReplaceStr", {"hello world", "o", "0", 0}, {"hello world", 0}},
      {BOTH, "PatternReplaceStr", {"abc", "", "-"}, {"-a-b-c-", 4}},
      {BOTH, "PatternReplaceStr", {"hello world", "(%w+)", "<%1>"}, {"<hello> <world>", 2}},
      {BOTH, "PatternReplaceStr", {"hello", "l", "%0%0%%"}, {"hell%ll%o", 2}},
      {BOTH, "PatternReplaceStr", {"abc", "%w", "%1"}, {"abc", 3}},
      {BOTH, "PatternReplaceStr", {"abc", "()b", "%1"}, {"a2c", 1}},
      {BOTH, "PatternReplaceStr", {"aaa", "^a", "b"}, {"baa", 1}},
      {BOTH, "PatternReplaceStr", {"x", "^", "y"}, {"yx", 1}},
      {BOTH, "PatternReplaceStr", {"abc", "b", 7}, {"a7c", 1}},
      {BOTH, "PatternReplaceStr", {"a b", "%w", qvCallTable{{"a", "1"}}}, {"1 b", 2}},
      {BOTH, "PatternReplaceStr", {"a b", "%w", qvCallTable{{"a", false}}}, {"a b", 2}},
      {BOTH, "PatternReplaceStr", {"a b", "%w", qvCallTable{{"a", qvCallTable{}}}}, {}, ERR_INVREPLACE},
      {UTF8,
       "PatternReplaceStr",
       {"\xc3\xa4"
        "b",
        "", "-"},
       {"-\xc3\xa4-b-", 3}},
      {LATIN1,
       "PatternReplaceStr",
       {"\xc3\xa4"
        "b",
        "", "-"},
       {"-\xc3-\xa4-b-", 4}},
      // Bytes that are no UTF-8 pass through unchanged.
      {UTF8,
       "PatternReplaceStr",
       {"a\xff"
        "b",
        "b", "c"},
       {"a\xff"
        "c",
        1}},
      {UTF8, "PatternReplaceStr", {"\xc3\xa4", "(.)", "[%1]"}, {"[\xc3\xa4]", 1}},
  });
}

TEST_F(StringLib, PatternReplaceWithFunctions) {
  cc.add("Upper2", [](qvVmState* L) -> int32_t {
    size_t n;
    const char* s = vm_check_string(L, 1, &n);
    std::string u(s, n);
    // Subtracting 32 turns an ASCII lower-case letter into its capital and spoils any other byte,
    // so the pattern must pass this function only lower-case letters.
    for (char& c : u) c = static_cast<char>(c - 32);
    vm_push_bytes(L, u.data(), u.size());
    return 1;
  });
  cc.add("No", [](qvVmState* L) -> int32_t {
    vm_push_boolean(L, 0);
    return 1;
  });
  cc.add("Fails", [](qvVmState*) -> int32_t { return ERR_WRONGUSAGE; });
  // Returns how many arguments it was given, to show what the replacement function receives.
  cc.add("Pair", [](qvVmState* L) -> int32_t {
    vm_push_number(L, vm_get_top(L));
    return 1;
  });
  qvCallResult r = cc.call("PatternReplaceStr", "ab cd", "%w+", cc.global("Upper2"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "AB CD");
  r = cc.call("PatternReplaceStr", "ab cd", "%w+", cc.global("No"));
  EXPECT_EQ(r.str(0), "ab cd");
  // Returning false keeps the matched text, but both matches are still counted.
  EXPECT_EQ(r.num(1), 2);
  r = cc.call("PatternReplaceStr", "ab", "(a)(b)", cc.global("Pair"));
  // With two captures the function gets those two and not the whole match as well. The number it
  // returns is inserted as text.
  EXPECT_EQ(r.str(0), "2");
  // An error code from the function becomes the result of the whole command.
  EXPECT_EQ(cc.call("PatternReplaceStr", "ab", "a", cc.global("Fails")).code, ERR_WRONGUSAGE);
}

TEST_F(StringLib, PatternIterator) {
  // A negative enc leaves the mode argument out, so the default mode is tested too.
  auto collect = [&](const char* s, const char* p, int enc) {
    std::vector<std::string> out;
    qvCallResult it = enc < 0 ? cc.call("PatternFindStr", s, p) : cc.call("PatternFindStr", s, p, enc);
    EXPECT_EQ(it.code, 0);
    // The returned function can only be called by name, so it is stored as a global; each collect
    // call replaces the one before.
    cc.set_global("Iter", it[0]);
    // The limit ends the loop even if an empty match failed to move the iterator on.
    for (int i = 0; i < 50; i++) {
      qvCallResult r = cc.call("Iter");
      EXPECT_EQ(r.code, 0);
      if (r.size() == 0) break;
      // Position captures arrive as numbers and are written as text, so both kinds fit into one
      // list of strings.
      out.push_back(r[0].kind == qvCallKind::Number ? std::to_string(static_cast<int>(r.num(0))) : r.str(0));
    }
    return out;
  };
  using P = std::vector<std::string>;
  EXPECT_EQ(collect("one two  three", "%a+", -1), (P{"one", "two", "three"}));
  EXPECT_EQ(collect("abc", "", -1), (P{"", "", "", ""}));
  EXPECT_EQ(collect("k=v, a=b", "(%w+)=", -1), (P{"k", "a"}));
  // "^" is no anchor for the iterator but an ordinary character, so it matches the "^" in the
  // text.
  EXPECT_EQ(collect("a^b", "^b", -1), (P{"^b"}));
  EXPECT_EQ(collect("abc", "()", -1), (P{"1", "2", "3", "4"}));
  // An empty match moves on by a whole character in UTF-8 mode.
  EXPECT_EQ(collect("\xc3\xa4\xc3\xb6", "()", 1), (P{"1", "2", "3"}));
  EXPECT_EQ(collect("\xc3\xa4\xc3\xb6", ".", 1), (P{"\xc3\xa4", "\xc3\xb6"}));
  // In byte mode the same letter counts as two characters, so one letter already gives three
  // positions, as many as two letters give above.
  EXPECT_EQ(collect("\xc3\xa4", "()", 0), (P{"1", "2", "3"}));
}
