// The backtracking matcher. Both text modes share one body, instantiated
// twice: byte mode reads one byte per character, UTF-8 mode decodes one
// code point per character (leniently, so unchecked subjects are safe).
#include <cstring>

#include "libs/string/pattern.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Matches one pattern at one subject position by recursive descent. do_match walks the pattern in
// a loop and handles plain items in place; captures and repetitions call match for the rest of the
// pattern, so a null result brings control back to try another length. All of them share the
// qvPatternState, whose capture list must be undone on failure and whose depth bounds the
// recursion. A mismatch is a null pointer, while a malformed pattern throws qvPatternFault. The
// exported functions choose the byte or UTF-8 instance from ms->utf8.
[[noreturn]] void fault(int32_t code) { throw qvPatternFault{code}; }

// Class bits of the byte-mode class letters.
enum : uint16_t {
  CL_ALPHA = 1,
  CL_CNTRL = 2,
  CL_DIGIT = 4,
  CL_GRAPH = 8,
  CL_LOWER = 16,
  CL_PUNCT = 32,
  CL_SPACE = 64,
  CL_UPPER = 128,
  CL_ALNUM = 256,
  CL_XDIGIT = 512,
};

struct qvByteClasses {
  // Indexed by byte value; an entry carries several class bits at once. 'A' holds alpha 1, graph
  // 8, upper 128, alnum 256 and hex digit 512, together 905.
  uint16_t bits[256];
};

// Letters, lower and upper case, alphanumerics and graphic characters come
// from the ISO-8859-1 tables; control, digit, punctuation, space and hex
// digit are the "C" locale's ASCII classes.
qvByteClasses build_byte_classes() {
  qvByteClasses t{};
  for (int c = 0; c < 256; c++) {
    uint16_t b = 0;
    if (rt_latin1_isalpha(c)) b |= CL_ALPHA;
    if (rt_latin1_islower(c)) b |= CL_LOWER;
    if (rt_latin1_isupper(c)) b |= CL_UPPER;
    if (rt_latin1_isalnum(c)) b |= CL_ALNUM;
    if (rt_latin1_isgraph(c)) b |= CL_GRAPH;
    if (c < 32 || c == 127) b |= CL_CNTRL;
    if (c >= '0' && c <= '9') b |= CL_DIGIT | CL_XDIGIT;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) b |= CL_XDIGIT;
    if (c == ' ' || (c >= '\t' && c <= '\r')) b |= CL_SPACE;
    // Punctuation is what remains of printable ASCII without space, digits and letters, so '_'
    // belongs to it.
    if (c > 32 && c < 127 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      b |= CL_PUNCT;
    t.bits[c] = b;
  }
  return t;
}

// Built once at start-up (the ISO-8859-1 tables it reads are constant
// data), so the class tests need no guard on every call.
const qvByteClasses byte_class_table = build_byte_classes();

inline const qvByteClasses& byte_classes() { return byte_class_table; }

inline uint32_t uchar(const char* p) { return static_cast<unsigned char>(*p); }

// One character of the text mode at p (p < end): its value and length.
template <bool U>
inline int read_char(const char* p, const char* end, uint32_t* c) {
  if constexpr (U) {
    // Bytes below 0x80 are whole characters in UTF-8, so ASCII text skips the decoder.
    if (static_cast<unsigned char>(*p) < 0x80) {
      *c = uchar(p);
      return 1;
    }
    return rt_utf8_decode(p, end, c);
  } else {
    (void)end;
    *c = uchar(p);
    return 1;
  }
}

// Requires p > start; byte mode does not check it, so callers compare first.
template <bool U>
inline const char* prev_char(const char* start, const char* p) {
  if constexpr (U)
    return rt_utf8_prev_char(start, p);
  else
    return p - 1;
}

template <bool U>
int match_class(uint32_t c, uint32_t cl) {
  return U ? strlib_pat_class_utf8(c, cl) : strlib_pat_class_byte(c, cl);
}

// Here p is at '[' and ec at the closing ']', as class_end found it. The set must have passed
// class_end, because the scan does not check for a missing end.
template <bool U>
int bracket_match(uint32_t c, const char* p, const char* ec) {
  // The answer for a member that fits; '^' flips it, and falling off the end of the set returns
  // the opposite.
  int sig = 1;
  p++;  // past '['
  if (*p == '^') {
    sig = 0;
    p++;
  }
  while (p < ec) {
    uint32_t first;
    if (*p == '%') {
      p++;
      p += read_char<U>(p, ec, &first);
      if (match_class<U>(c, first)) return sig;
      continue;
    }
    const char* q = p + read_char<U>(p, ec, &first);
    // A '-' makes a range only if a character follows it inside the set, so in "[a-]" it is a
    // literal member. Bounds are inclusive and compared by value; a reversed range such as "[z-a]"
    // matches nothing.
    if (q + 1 < ec && *q == '-') {
      uint32_t last;
      p = q + 1 + read_char<U>(q + 1, ec, &last);
      if (first <= c && c <= last) return sig;
    } else {
      if (first == c) return sig;
      p = q;
    }
  }
  return !sig;
}

// Returns the position just after one single-character item, where a repetition suffix may stand.
// This is also where a lone '%' and an unclosed '[' are detected, so it must run before
// single_match reads the item.
template <bool U>
const char* class_end(const qvPatternState* ms, const char* p) {
  const char* end = ms->p_end;
  char c = *p++;
  if (c == '%') {
    if (p >= end) fault(ERR_MALFORMPAT1);
    uint32_t cl;
    return p + read_char<U>(p, end, &cl);
  }
  if (c == '[') {
    if (p < end && *p == '^') p++;
    // The first member is taken whatever it is, so "[]]" holds "]".
    do {
      // The loop condition comes back here when p reaches the end, so an unclosed set faults
      // without reading *p there.
      if (p >= end) fault(ERR_MALFORMPAT2);
      // The character after '%' is skipped so that an escaped bracket does not close the set:
      // "[%]]" is one item.
      if (*p++ == '%' && p < end) p++;
    } while (p >= end || *p != ']');
    return p + 1;
  }
  if constexpr (U) {
    uint32_t ch;
    // Reads again from the first byte, since a literal can take several bytes and the suffix comes
    // after the last.
    return p - 1 + read_char<U>(p - 1, end, &ch);
  }
  return p;
}

template <bool U>
int single_match(const qvPatternState* ms, uint32_t c, const char* p, const char* ep) {
  switch (*p) {
    case '.':
      return 1;
    case '%': {
      uint32_t cl;
      // An escaped character that is no class letter is compared as itself, so "%." matches a full
      // stop.
      read_char<U>(p + 1, ep, &cl);
      return match_class<U>(c, cl);
    }
    case '[':
      return bracket_match<U>(c, p, ep - 1);
    default:
      if constexpr (U) {
        uint32_t lit;
        read_char<U>(p, ep, &lit);
        return lit == c;
      } else {
        (void)ms;
        return uchar(p) == c;
      }
  }
}

template <bool U>
const char* do_match(qvPatternState* ms, const char* s, const char* p);

template <bool U>
inline const char* match(qvPatternState* ms, const char* s, const char* p) {
  // Counts nested calls, not pattern length: the depth is given back on return, and runs of plain
  // items use none because do_match loops over them.
  if (ms->depth-- == 0) fault(ERR_COMPLEXPATTERN);
  const char* r = do_match<U>(ms, s, p);
  ms->depth++;
  return r;
}

// Opens a capture at s and matches the rest of the pattern inside this call. If the rest fails,
// the level drops again, so a later attempt reuses the slot.
template <bool U>
const char* start_capture(qvPatternState* ms, const char* s, const char* p, ptrdiff_t what) {
  if (ms->level >= STRLIB_PAT_MAXCAPTURES) fault(ERR_TOOMANYCAPTURES);
  ms->capture[ms->level].init = s;
  ms->capture[ms->level].len = what;
  ms->level++;
  const char* res = match<U>(ms, s, p);
  if (res == nullptr) ms->level--;
  return res;
}

// Closes the innermost capture still open; position captures carry another mark and are passed
// over. A ')' with no open capture faults.
template <bool U>
const char* end_capture(qvPatternState* ms, const char* s, const char* p) {
  int l = ms->level - 1;
  while (l >= 0 && ms->capture[l].len != STRLIB_CAP_UNFINISHED) l--;
  if (l < 0) fault(ERR_INVPATCAP);
  ms->capture[l].len = s - ms->capture[l].init;
  const char* res = match<U>(ms, s, p);
  // Reopened because a caller may retry with another length. For "(a*)ab" on "aab" the capture
  // first closes as "aa", the rest fails, and it closes again as "a".
  if (res == nullptr) ms->capture[l].len = STRLIB_CAP_UNFINISHED;
  return res;
}

const char* match_capture(qvPatternState* ms, const char* s, char digit) {
  int l = digit - '1';
  // "%0" gives index -1 and faults here, as does a capture that is not opened yet or not closed.
  if (l < 0 || l >= ms->level || ms->capture[l].len == STRLIB_CAP_UNFINISHED) fault(ERR_INVCAPIDX);
  ptrdiff_t len = ms->capture[l].len;
  // The remaining length is checked before memcmp so the comparison stays inside the subject.
  if (len >= 0 && ms->src_end - s >= len && std::memcmp(ms->capture[l].init, s, static_cast<size_t>(len)) == 0)
    return s + len;
  return nullptr;
}

// p is just after "%b".
template <bool U>
const char* match_balance(qvPatternState* ms, const char* s, const char* p, const char** p_after) {
  const char* end = ms->p_end;
  if (p >= end) fault(ERR_UNBALANCEDPAT);
  uint32_t x, y;
  const char* q = p + read_char<U>(p, end, &x);
  // Two delimiter characters are required. The position after them is stored before the subject is
  // looked at, because do_match continues from it.
  if (q >= end) fault(ERR_UNBALANCEDPAT);
  *p_after = q + read_char<U>(q, end, &y);
  if (s >= ms->src_end) return nullptr;
  uint32_t c;
  s += read_char<U>(s, ms->src_end, &c);
  if (c != x) return nullptr;
  int cont = 1;
  while (s < ms->src_end) {
    s += read_char<U>(s, ms->src_end, &c);
    // The closing character is tested first, so equal delimiters end at the second one. With "()"
    // on "(a(b)c)d" the count runs 1, 2, 1, 0 and the match is "(a(b)c)".
    if (c == y) {
      if (--cont == 0) return s;
    } else if (c == x) {
      cont++;
    }
  }
  return nullptr;
}

// Takes as many characters as fit, then gives them back until the rest matches. "a*ab" on "aaab"
// first takes three, fails on 'b', and succeeds with two.
template <bool U>
const char* max_expand(qvPatternState* ms, const char* s, const char* p, const char* ep) {
  const char* e = s;
  while (e < ms->src_end) {
    uint32_t c;
    int n = read_char<U>(e, ms->src_end, &c);
    if (!single_match<U>(ms, c, p, ep)) break;
    e += n;
  }
  // Longest first, back one character at a time.
  for (;;) {
    // The repetition suffix sits at ep, so the rest of the pattern starts one byte later.
    const char* res = match<U>(ms, e, ep + 1);
    if (res != nullptr) return res;
    if (e <= s) return nullptr;
    e = prev_char<U>(s, e);
  }
}

// Tries the rest first and takes another character only when that fails, so "<.->" on "<a><b>"
// stops at "<a>".
template <bool U>
const char* min_expand(qvPatternState* ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    const char* res = match<U>(ms, s, ep + 1);
    if (res != nullptr) return res;
    if (s >= ms->src_end) return nullptr;
    uint32_t c;
    int n = read_char<U>(s, ms->src_end, &c);
    if (!single_match<U>(ms, c, p, ep)) return nullptr;
    s += n;
  }
}

template <bool U>
const char* do_match(qvPatternState* ms, const char* s, const char* p) {
  const char* const p_end = ms->p_end;
  for (;;) {
    // The whole pattern is used up, and s is the end of the match. Captures still open are not
    // noticed here; they fault when read.
    if (p == p_end) return s;
    switch (*p) {
      case '(':
        // "()" records a position and needs no closing item, so matching goes on after both
        // brackets.
        if (p + 1 < p_end && p[1] == ')') return start_capture<U>(ms, s, p + 2, STRLIB_CAP_POSITION);
        return start_capture<U>(ms, s, p + 1, STRLIB_CAP_UNFINISHED);
      case ')':
        return end_capture<U>(ms, s, p + 1);
      case '$':
        // '$' anchors only as the last pattern character; elsewhere it is compared as a literal.
        if (p + 1 == p_end) return s == ms->src_end ? s : nullptr;
        break;
      case '%':
        if (p + 1 >= p_end) break;  // class_end reports the lone '%'
        if (p[1] == 'b') {
          s = match_balance<U>(ms, s, p + 2, &p);
          if (s == nullptr) return nullptr;
          continue;
        }
        // Matches an empty place where the previous character is outside the set and the next one
        // inside. "%f[%a]" on "the cat" fits before 't' and before 'c'.
        if (p[1] == 'f') {
          p += 2;
          if (p >= p_end || *p != '[') fault(ERR_MISSINGOPBRACK);
          const char* ep = class_end<U>(ms, p);
          // Zero stands for the character beyond either edge of the subject.
          uint32_t prev = 0, cur = 0;
          // Looks back to the start of the subject, not of this attempt, so a search resumed in
          // the middle still sees the real neighbour.
          if (s > ms->src_init) read_char<U>(prev_char<U>(ms->src_init, s), ms->src_end, &prev);
          if (s < ms->src_end) read_char<U>(s, ms->src_end, &cur);
          if (bracket_match<U>(prev, p, ep - 1) || !bracket_match<U>(cur, p, ep - 1)) return nullptr;
          p = ep;
          continue;
        }
        if (p[1] >= '0' && p[1] <= '9') {
          s = match_capture(ms, s, p[1]);
          if (s == nullptr) return nullptr;
          p += 2;
          continue;
        }
        break;
      default:
        break;
    }
    // A single-character class and its suffix.
    const char* ep = class_end<U>(ms, p);
    // At the end of the subject m stays 0, yet the suffix is still examined, since '?', '*' and
    // '-' accept no character at all.
    int n = 0;
    int m = 0;
    if (s < ms->src_end) {
      uint32_t c;
      n = read_char<U>(s, ms->src_end, &c);
      m = single_match<U>(ms, c, p, ep);
    }
    const char suffix = ep < p_end ? *ep : '\0';
    switch (suffix) {
      case '?':
        // Taking the character needs a recursive try because it may have to be undone; leaving it
        // out simply continues the loop.
        if (m) {
          const char* res = match<U>(ms, s + n, ep + 1);
          if (res != nullptr) return res;
        }
        p = ep + 1;
        continue;
      case '*':
        return max_expand<U>(ms, s, p, ep);
      case '+':
        // The first character is consumed here and lies outside the range max_expand gives back,
        // so at least one remains.
        return m ? max_expand<U>(ms, s + n, p, ep) : nullptr;
      case '-':
        return min_expand<U>(ms, s, p, ep);
      default:
        if (!m) return nullptr;
        s += n;
        p = ep;
        continue;
    }
  }
}

}  // namespace

int strlib_pat_class_byte(uint32_t c, uint32_t cl) {
  // An upper-case class letter means the complement: the lower-case class is tested and the result
  // inverted.
  const uint32_t lower = (cl >= 'A' && cl <= 'Z') ? cl + 32 : cl;
  uint16_t bit;
  switch (lower) {
    case 'a':
      bit = CL_ALPHA;
      break;
    case 'c':
      bit = CL_CNTRL;
      break;
    case 'd':
      bit = CL_DIGIT;
      break;
    case 'g':
      bit = CL_GRAPH;
      break;
    case 'l':
      bit = CL_LOWER;
      break;
    case 'p':
      bit = CL_PUNCT;
      break;
    case 's':
      bit = CL_SPACE;
      break;
    case 'u':
      bit = CL_UPPER;
      break;
    case 'w':
      bit = CL_ALNUM;
      break;
    case 'x':
      bit = CL_XDIGIT;
      break;
    case 'z':
      // Zero has no bit in the table, so it is answered directly; 'Z' accepts every value except
      // zero.
      return (c == 0) == (lower == cl);
    default:
      return cl == c;
  }
  const int res = c < 256 && (byte_classes().bits[c] & bit) != 0;
  return lower == cl ? res : !res;
}

int strlib_pat_class_utf8(uint32_t c, uint32_t cl) {
  const uint32_t lower = rt_uni_tolower(cl);
  int res;
  switch (lower) {
    case 'a':
      res = rt_uni_isalpha(c);
      break;
    case 'c':
      res = rt_uni_iscntrl(c);
      break;
    case 'd':
      res = rt_uni_isdigit(c);
      break;
    case 'g':
      res = rt_uni_isgraph(c);
      break;
    case 'l':
      res = rt_uni_islower(c);
      break;
    case 'p':
      res = rt_uni_ispunct(c);
      break;
    case 's':
      res = rt_uni_isspace(c);
      break;
    case 'u':
      res = rt_uni_isupper(c);
      break;
    case 'w':
      res = rt_uni_isalnum(c);
      break;
    case 'x':
      res = rt_uni_isxdigit(c);
      break;
    case 'z':
      res = c == 0;
      break;
    default:
      return cl == c;
  }
  // Brings a predicate's nonzero result to 1, so plain and complemented classes both return 0 or
  // 1.
  res = res != 0;
  return lower == cl ? res : !res;
}

// Keeps pointers into the subject and pattern, which must outlive the state. A leading '^' must
// already be removed. The pattern start is not stored, so match calls pass it themselves.
void strlib_pat_init(qvPatternState* ms, qvVmState* L, const char* s, size_t ls, const char* p, size_t lp, int utf8) {
  ms->depth = STRLIB_PAT_MAXDEPTH;
  ms->src_init = s;
  ms->src_end = s + ls;
  ms->p_end = p + lp;
  ms->L = L;
  ms->level = 0;
  ms->utf8 = utf8;
}

// Returns a byte that every match has to begin with, or -1 if none is certain, so callers can jump
// ahead with memchr.
int strlib_pat_first_literal(const qvPatternState* ms, const char* p) {
  if (p >= ms->p_end) return -1;
  const unsigned char c = static_cast<unsigned char>(*p);
  // A multi-byte character is refused because the suffix test below looks at the very next byte,
  // which would be part of the character.
  if (std::strchr("^$*+?.([%-)", c) != nullptr || c == '\0' || (ms->utf8 && c >= 0x80)) return -1;
  // These suffixes allow zero occurrences: "a*b" can begin with 'b'. '+' is accepted because it
  // needs one.
  if (p + 1 < ms->p_end && (p[1] == '*' || p[1] == '?' || p[1] == '-')) return -1;
  return c;
}

const char* strlib_pat_match(qvPatternState* ms, const char* s, const char* p) {
  return ms->utf8 ? match<true>(ms, s, p) : match<false>(ms, s, p);
}

const char* strlib_pat_class_end(qvPatternState* ms, const char* p) {
  return ms->utf8 ? class_end<true>(ms, p) : class_end<false>(ms, p);
}

int strlib_pat_single_match(const qvPatternState* ms, uint32_t c, const char* p, const char* ep) {
  return ms->utf8 ? single_match<true>(ms, c, p, ep) : single_match<false>(ms, c, p, ep);
}

int strlib_pat_bracket_match(const qvPatternState* ms, uint32_t c, const char* p, const char* ec) {
  return ms->utf8 ? bracket_match<true>(c, p, ec) : bracket_match<false>(c, p, ec);
}
