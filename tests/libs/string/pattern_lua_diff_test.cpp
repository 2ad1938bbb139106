// Differential test of the pattern commands in byte mode against Debian's
// lua5.1: a seeded corpus of generated (subject, pattern, replacement,
// start) cases runs through PatternFindStrDirect, PatternFindStrShort,
// PatternReplaceStr and the iterator here, and through string.find,
// string.match, string.gsub and string.gmatch there. Every case must agree
// except where this system differs on purpose: letter classes on bytes
// 0x80-0xFF (the ISO-8859-1 tables), "%g" (a class here), the depth limit,
// and error texts (only "both fail" is compared).
#include <cstdio>
#include <random>

#include "run_process.h"
#include "string_fixture.h"

namespace {

constexpr int CASES = 4000;
// Must equal the 50 in the gmatch loop of LUA_SCRIPT, or a case with more matches would give lists
// of different length.
constexpr int MAX_ITERATIONS = 50;

// start is a zero-based byte offset from 0 up to and including the subject's size. The lua script
// adds 1 to it.
struct qvPatCase {
  std::string s, p, r;
  size_t start;
};

// Repeated characters are drawn more often, which makes runs for the repetition suffixes likely.
// generate() uses the length of 18 as a fixed number.
const char* const SUBJECT_CHARS = "aabbc  x()[]%-.1A\t";
const char* const ATOMS[] = {
    "a",    "b",      "c",      " ",      "x",  ".",  "%a", "%d", "%s",    "%w",    "%p",    "%l",
    "%u",   "%A",     "%S",     "%x",     "%c", "%%", "%.", "%(", "[abc]", "[^a ]", "[a-c]", "[%d%s]",
    "[]a]", "[^]]",   "[a-]",   "[%a-]",  "%z", "%W", "(",  ")",  "()",    "%1",    "%b()",  "%bab",
    "%b[]", "%f[%w]", "%f[^a]", "%f[%s]", "-",  "$",  "^",  "[",  "%",     "%f",    "%b(",
};
// Three of the seven entries are empty, so many atoms stay without a repetition.
const char* const SUFFIXES[] = {"", "", "", "*", "+", "-", "?"};
const char* const REPLACEMENTS[] = {"", "x", "%0", "<%1>", "%%", "[%0|%1]", "%2", "-"};

qvPatCase generate(std::mt19937& rng) {
  qvPatCase c;
  const size_t n = rng() % 14;
  for (size_t i = 0; i < n; i++) {
    // About one character in 20 is a high byte. On its own such a byte is not valid UTF-8, so
    // these cases run in byte mode only.
    const unsigned k = rng() % 40;
    if (k == 0)
      c.s += '\xe4';
    else if (k == 1)
      c.s += '\xc4';
    else
      c.s += SUBJECT_CHARS[rng() % 18];
  }
  const size_t items = 1 + rng() % 5;
  if (rng() % 6 == 0) c.p += '^';
  for (size_t i = 0; i < items; i++) {
    const char* atom = ATOMS[rng() % (sizeof ATOMS / sizeof ATOMS[0])];
    // Malformed atoms stay rare, so most cases test matching.
    const std::string a = atom;
    // Three out of four of these atoms are dropped without a substitute, so a pattern can have
    // fewer items than were drawn and can even be empty.
    if ((a == "[" || a == "%" || a == "%f" || a == "%b(" || a == ")" || a == "(") && rng() % 4 != 0) continue;
    c.p += a;
    // Only an item that matches a single character can be repeated. After a group, a back
    // reference, "%b()" or "%f[...]" the suffix would be an ordinary character. A bare "%" gets a
    // suffix too and then escapes it.
    const bool single = a.size() == 1 ? a != "(" && a != ")" && a != "^" && a != "$" && a != "-"
                                      : (a[0] == '%' && a.size() == 2 && a != "%1" && a != "%f") || a[0] == '[';
    if (single) c.p += SUFFIXES[rng() % 7];
  }
  // The whole pattern is wrapped after a leading "^" was added, so in "(^a)" that "^" is no longer
  // first and stands for itself. The "$" is added later and remains an anchor.
  if (rng() % 5 == 0) c.p = "(" + c.p + ")";
  if (rng() % 6 == 0) c.p += '$';
  c.r = REPLACEMENTS[rng() % (sizeof REPLACEMENTS / sizeof REPLACEMENTS[0])];
  c.start = c.s.empty() ? 0 : rng() % (c.s.size() + 1);
  return c;
}

bool has_high_byte(const std::string& s) {
  for (unsigned char ch : s) {
    if (ch >= 0x80) return true;
  }
  return false;
}

// Letter classes (and their complements) read the ISO-8859-1 tables here.
bool has_letter_class(const std::string& p) {
  for (size_t i = 0; i + 1 < p.size(); i++) {
    if (p[i] == '%') {
      if (std::string("aluwgALUWG").find(p[i + 1]) != std::string::npos) return true;
      // Steps over the escaped character, so that in "%%a" the second "%" does not start a class
      // "%a".
      i++;
    }
  }
  return false;
}

// Has to write values exactly as enc does in LUA_SCRIPT. The "s" keeps the string "1" apart from
// the number 1, and hex digits keep the separators "," ";" and "|" out of the text.
std::string encode_value(const qvCallValue& v) {
  if (v.kind == qvCallKind::Number) {
    char t[32];
    std::snprintf(t, sizeof t, "%.14g", v.number);
    return t;
  }
  if (v.kind == qvCallKind::String) return "s" + to_hex(v.text);
  return "n";
}

std::string encode(const std::vector<qvCallValue>& values, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < values.size(); i++) {
    if (i > from) out += ",";
    out += encode_value(values[i]);
  }
  return out;
}

// Reads one case per line and answers with one line of four fields: find, match, gsub and gmatch.
// A call that raises an error yields "E" in its field. The iterator's results are counted with
// select('#'), because at the end lua5.1's gmatch returns no value at all, and that count of 0
// ends the list.
const char* const LUA_SCRIPT = R"(
local function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) end
local function unhex(h) return (h:gsub('..', function(x) return string.char(tonumber(x, 16)) end)) end
local function enc(...)
  local t = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    if type(v) == 'number' then t[#t + 1] = string.format('%.14g', v)
    elseif type(v) == 'string' then t[#t + 1] = 's' .. hex(v)
    else t[#t + 1] = 'n' end
  end
  return table.concat(t, ',')
end
local function wrap(ok, ...) if not ok then return 'E' end return enc(...) end
local function pack(...) return select('#', ...), {...} end
local out = {}
for line in io.read('*a'):gmatch('[^\n]+') do
  local hs, hp, hr, st = line:match('^(%x*) (%x*) (%x*) (%d+)$')
  local s, p, r = unhex(hs), unhex(hp), unhex(hr)
  st = tonumber(st)
  local f = wrap(pcall(string.find, s, p, st + 1))
  local m = wrap(pcall(string.match, s, p, st + 1))
  local g = wrap(pcall(string.gsub, s, p, r))
  local its = {}
  local ok = pcall(function()
    local iter = string.gmatch(s, p)
    for k = 1, 50 do
      local n, t = pack(iter())
      if n == 0 then break end
      its[#its + 1] = enc(unpack(t, 1, n))
    end
  end)
  local gm = ok and table.concat(its, ';') or 'E'
  out[#out + 1] = f .. '|' .. m .. '|' .. g .. '|' .. gm
end
io.write(table.concat(out, '\n'), '\n')
)";

}  // namespace

// All cases go to a single lua process as lines of text. The commands here then run them in the
// same order, and the two encoded lines are compared as strings.
TEST_F(StringLib, PatternsAgreeWithLua51) {
  std::mt19937 rng(51);
  std::vector<qvPatCase> cases;
  std::string input;
  for (int i = 0; i < CASES; i++) {
    cases.push_back(generate(rng));
    const qvPatCase& c = cases.back();
    // Hex lets tabs, spaces and high bytes pass through a format that is split at spaces and line
    // feeds.
    input += to_hex(c.s) + " " + to_hex(c.p) + " " + to_hex(c.r) + " " + std::to_string(c.start) + "\n";
  }
  std::string out;
  qvProcessResult run = qv_run_process({"lua5.1", "-e", LUA_SCRIPT}, qv_input(input));
  ASSERT_EQ(run.status, 0) << "lua5.1 did not run: " << run.err;
  out = std::move(run.out);

  int compared = 0, matched_somewhere = 0, matched_utf8 = 0;
  // One case through the four commands, encoded as the lua5.1 script does.
  auto run_case = [&](const qvPatCase& c, int enc, bool* too_deep, int* matched) {
    // Turns a failed call into "E" and notes when the depth limit was the cause, so that the
    // caller can drop the case.
    auto field = [&](const qvCallResult& r, std::string body) {
      if (r.code == ERR_COMPLEXPATTERN) *too_deep = true;
      return r.code != 0 ? std::string("E") : body;
    };
    qvCallResult d = cc.call("PatternFindStrDirect", c.s, c.p, c.start, enc);
    std::string f = "n";
    // A single -1 means no match, which lua reports as nil. A match has at least two numbers, so
    // the two cannot be confused.
    if (d.code == 0 && !(d.size() == 1 && d[0].kind == qvCallKind::Number && d.num(0) == -1)) {
      // Positions here count from 0 and lua's from 1: "l+" in "hello" is 2, 3 here and 3, 4 there.
      // Captures start at index 2 and are not shifted, because position captures count from 1 on
      // both sides.
      f = encode({d.num(0) + 1, d.num(1) + 1}) + (d.size() > 2 ? "," + encode(d.values, 2) : "");
      (*matched)++;
    }
    f = field(d, f);
    qvCallResult m = cc.call("PatternFindStrShort", c.s, c.p, c.start, enc);
    std::string ms = "n";
    // A lone position capture is a number too, but it is at least 1, so -1 still means no match.
    if (m.code == 0 && !(m.size() == 1 && m[0].kind == qvCallKind::Number && m.num(0) == -1)) ms = encode(m.values);
    ms = field(m, ms);
    // The limit is needed only to reach the mode argument behind it. A subject of n bytes has at
    // most n + 1 matches, counting the empty one at the end, so it cuts nothing off.
    qvCallResult g = cc.call("PatternReplaceStr", c.s, c.p, c.r, c.s.size() + 1, enc);
    const std::string gs = field(g, g.code == 0 ? encode(g.values) : "");
    std::string gm;
    qvCallResult it = cc.call("PatternFindStr", c.s, c.p, enc);
    EXPECT_EQ(it.code, 0);
    // The iterator is a function value, and call() takes a name, so it is stored as a global that
    // the next case overwrites.
    cc.set_global("DiffIter", it[0]);
    for (int k = 0; k < MAX_ITERATIONS; k++) {
      qvCallResult r = cc.call("DiffIter");
      if (r.code != 0) {
        if (r.code == ERR_COMPLEXPATTERN) *too_deep = true;
        // Throws away the matches collected so far, because the lua script also reports just "E"
        // when its loop fails midway.
        gm = "E";
        break;
      }
      if (r.size() == 0) break;
      gm += (k > 0 ? ";" : "") + encode(r.values);
    }
    return f + "|" + ms + "|" + gs + "|" + gm;
  };
  size_t pos = 0;
  for (const qvPatCase& c : cases) {
    const size_t eol = out.find('\n', pos);
    ASSERT_NE(eol, std::string::npos);
    const std::string want = out.substr(pos, eol - pos);
    // Has to move on before the skip below, or the following cases would be compared with the
    // wrong line.
    pos = eol + 1;
    if (has_high_byte(c.s) && has_letter_class(c.p)) continue;

    bool too_deep = false;
    const std::string got = run_case(c, 0, &too_deep, &matched_somewhere);
    // ASCII text reads the same in UTF-8 mode.
    const bool ascii = !has_high_byte(c.s) && !has_high_byte(c.p) && !has_high_byte(c.r);
    const std::string got_utf8 = ascii ? run_case(c, 1, &too_deep, &matched_utf8) : got;
    // lua5.1 allows deeper matching, so a case that hit the limit in one command says nothing
    // about agreement and is left out as a whole.
    if (too_deep) continue;
    compared++;
    // lua5.1's find takes a pattern without special characters as plain
    // text, so a stray ")" fails only here.
    std::string lua = want;
    const std::string f = got.substr(0, got.find('|'));
    // The find field is exactly "n" here, so replacing the first character changes that field and
    // leaves the other three alone.
    if (c.p.find_first_of("^$*+?.([%-") == std::string::npos && f == "E" && lua.rfind("n|", 0) == 0) lua[0] = 'E';
    EXPECT_EQ(got, lua) << "subject '" << c.s << "' pattern '" << c.p << "' replacement '" << c.r << "' start "
                        << c.start;
    EXPECT_EQ(got_utf8, got) << "UTF-8 mode: subject '" << c.s << "' pattern '" << c.p << "'";
  }
  // The corpus must really test something.
  EXPECT_GT(compared, CASES * 3 / 4);
  // Without this check a command that found nothing, or a generator whose patterns rarely fit,
  // could pass almost unnoticed. The bar is 4000 / 6, so more than 666 matches.
  EXPECT_GT(matched_somewhere, CASES / 6);
}
