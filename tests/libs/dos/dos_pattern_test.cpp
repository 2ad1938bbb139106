// The wildcard matcher: a table of cases, a comparison with a plain
// recursive matcher, and a differential run against python's fnmatch.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "libs/dos/dos_pattern_reference.h"
#include "libs/dos/files/dos_pattern.h"

namespace {

// Checks the wildcard matcher in three ways: against a table of expected answers, against the
// plain recursive matcher, and against python's fnmatch on 100000 random pairs. For the last,
// Generator makes a pattern and a name, to_python translates the pattern, and one python process
// answers all pairs in order with one digit each. Pattern lists and the cost of many stars have
// tests of their own.
struct Case {
  const char *pattern;
  const char *name;
  bool match;
};

TEST(DosPattern, TableOfCases) {
  // The class rules at work: a "]" right after "[" or "[!" is a member, a class that is not closed
  // is a literal "[", and a reversed range such as [c-a] stands for its three characters. Bytes
  // compare as unsigned, so [a-\xff] contains 0x7f.
  const Case cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", ".txt", true},
      {"*.txt", "a.txtx", false},
      {"*.txt", "a.TXT", false},
      {"abc*", "abc", true},
      {"abc*", "abd", false},
      {"*?", "", false},
      {"*?", "x", true},
      {"f#.txt", "f5.txt", true},
      {"f#.txt", "fX.txt", false},
      {"*#", "ab7", true},
      {"*#", "ab", false},
      {"[a-c]", "b", true},
      {"[!a-c]", "b", false},
      {"[!a-c]", "d", true},
      {"[c-a]", "c", true},
      {"[c-a]", "-", true},
      {"[c-a]", "a", true},
      {"[c-a]", "b", false},
      {"[]x]", "]", true},
      {"[]x]", "x", true},
      {"[!]x]", "]", false},
      {"[abc", "[abc", true},
      {"[abc", "a", false},
      {"[a-]", "-", true},
      {"", "", true},
      {"", "a", false},
      {"***", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"\xe9*", "\xe9t\xe9", true},
      {"[\xe0-\xff]", "\xe9", true},
      {"[a-\xff]", "\x7f", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dos_match_pattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    // The plain matcher has to pass the same table, since the random test uses it as a reference.
    EXPECT_EQ(dos_plain_match(c.pattern, 0, c.name, 0), c.match) << c.pattern << " / " << c.name;
  }
}

TEST(DosPattern, ListsEndAtAnEmptyAlternative) {
  // Alternatives are tried from left to right and an empty one ends the list without matching, not
  // even the empty name. So "x;;*.txt" does not reach "*.txt", while "a;b;" still finds b.
  const Case cases[] = {
      {"x;*.txt", "a.txt", true}, {";*.txt", "a.txt", false},   {";*.txt", "", false},
      {"x;;*.txt", "x", true},    {"x;;*.txt", "a.txt", false}, {"", "", false},
      {"a;b;c", "c", true},       {"a;b;", "b", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dos_match_pattern_list(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  // Long lists are matched in place, with no limit on their length.
  const std::string list = std::string(3000, 'x') + ";*.dat";
  EXPECT_TRUE(dos_match_pattern_list(list, "f.dat"));
}

TEST(DosPattern, ManyStarsStayPolynomial) {
  // Trying every place for every star would mean about 4 * 10^14 ways to choose the eight a's
  // among 255 before failing. The plain matcher works that way and is left out here.
  EXPECT_FALSE(dos_match_pattern("*a*a*a*a*a*a*a*a*b", std::string(255, 'a')));
  EXPECT_TRUE(dos_match_pattern("*a*a*a*a*a*a*a*a*b", std::string(254, 'a') + "b"));
}

// Random patterns over a small alphabet so that matches happen.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  std::string name() {
    std::string s;
    const int length = pick(8);
    for (int i = 0; i < length; i++) s += letter();
    return s;
  }
  std::string pattern() {
    std::string s;
    const int length = pick(7);
    for (int i = 0; i < length; i++) {
      switch (pick(9)) {
        case 0:
          s += '*';
          break;
        case 1:
          s += '?';
          break;
        case 2:
          s += '#';
          break;
        case 3:
          s += klass();
          break;
        case 4:
          // The bracket stays open unless a later "]" happens to close it, which covers both
          // readings of "[".
          if (pick(3) == 0) s += '[';
          break;
        default:
          s += letter();
      }
    }
    return s;
  }

 private:
  // The output of mt19937 is fixed by the standard but that of the library's distributions is not,
  // so the remainder keeps the pairs the same everywhere for one seed.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  char letter() {
    // The set has no tab and no newline, which separate the fields and lines of the python input.
    // The -1 in the index leaves out the terminating zero.
    static const char k_letters[] = "ab1.9\xe9\xff[]-!";
    return k_letters[pick(sizeof k_letters - 1)];
  }
  char member() {
    static const char k_members[] = "ab19.\xe9\xff";
    return k_members[pick(sizeof k_members - 1)];
  }
  std::string klass() {
    std::string s = pick(3) == 0 ? "[!" : "[";
    const int members = 1 + pick(3);
    bool ranged = false;
    for (int i = 0; i < members; i++) {
      char a = member();
      char b = member();
      // A range is built only upwards, because fnmatch does not read a reversed one as three
      // literal members.
      if (!ranged && pick(3) == 0 && static_cast<unsigned char>(a) < static_cast<unsigned char>(b)) {
        s += a;
        s += '-';
        s += b;
        ranged = true;
      } else {
        s += a;
      }
    }
    return s + "]";
  }
  std::mt19937 rng_;
};

// The pattern in python's fnmatch syntax: "#" becomes "[0-9]" outside
// classes, and an unclosed "[" a literal "[[]".
std::string to_python(const std::string &p) {
  std::string out;
  for (size_t i = 0; i < p.size(); i++) {
    if (p[i] == '#') {
      out += "[0-9]";
    } else if (p[i] == '[') {
      size_t j = i + 1;
      // The end of the class is found as the matcher finds it: a "!" is skipped, and a "]"
      // directly after that is a member.
      if (j < p.size() && p[j] == '!') j++;
      if (j < p.size() && p[j] == ']') j++;
      while (j < p.size() && p[j] != ']') j++;
      if (j >= p.size()) {
        out += "[[]";
      } else {
        out += p.substr(i, j - i + 1);
        // The class was copied whole, so a "#" in it stays as it is, and the loop goes on after
        // the "]".
        i = j;
      }
    } else {
      out += p[i];
    }
  }
  return out;
}

TEST_F(DosTest, PatternAgreesWithPythonFnmatch) {
  Generator gen(57);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string input;
  for (int i = 0; i < 100000; i++) {
    pairs.emplace_back(gen.pattern(), gen.name());
    input += to_python(pairs.back().first) + '\t' + pairs.back().second + '\n';
  }
  // Decoding as latin-1 turns each byte into one character, so "?" matches \xe9 as it does in the
  // matcher. The [:-1] drops the empty piece after the last newline.
  const std::string script =
      "import sys, fnmatch\n"
      "out = []\n"
      "for line in sys.stdin.buffer.read().decode('latin-1').split('\\n')[:-1]:\n"
      "    p, n = line.split('\\t')\n"
      "    out.append('1' if fnmatch.fnmatchcase(n, p) else '0')\n"
      "sys.stdout.write(''.join(out))\n";
  const qvProcessResult r = qv_run_process({"python3", "-c", script}, qv_input(input));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.size(), pairs.size());
  int disagreements = 0;
  for (size_t i = 0; i < pairs.size(); i++) {
    const bool ours = dos_match_pattern(pairs[i].first, pairs[i].second);
    // The counter rises on each disagreement, but only the first ten are printed.
    if (ours != (r.out[i] == '1') && disagreements++ < 10)
      ADD_FAILURE() << pairs[i].first << " / " << pairs[i].second << ": ours " << ours;
    if (ours != dos_plain_match(pairs[i].first, 0, pairs[i].second, 0) && disagreements++ < 10)
      ADD_FAILURE() << pairs[i].first << " / " << pairs[i].second << " differs from the plain matcher";
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
